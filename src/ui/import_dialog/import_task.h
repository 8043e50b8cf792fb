#pragma once

// The background half of an import: creates the new table when there is one, opens the file's
// rows and hands them to the driver's import, then words the outcome.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/import_request.h"
#include "db/driver/new_name_check.h"
#include "storage/driver_opening.h"
#include "transfer/csv_import/rows.h"

namespace velmo::ui::import_dialog {

struct TaskResult;

struct ImportRequest {
    storage::DriverOpener opener;
    std::string schema;
    std::string table;
    std::string path;
    transfer::csv_import::CsvParseOptions options;
    std::vector<std::size_t> sources;
    std::vector<transfer::csv_import::ValueKind> kinds;
    std::vector<std::string> columns;
    std::vector<std::string> create_statements;  // a new table not created yet
    std::vector<db::driver::NewName> new_names;  // its name and its columns', checked first
    db::driver::ImportOptions import_options;
    // A failure undoes everything: stop mode, one transaction, a table that keeps transactions.
    bool undoable = true;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_read =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> rows_done =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

TaskResult import_task(const ImportRequest& request);

// Whether the import's failure is likely a NULL read from an empty field, which the failure then
// says with the option that reads it so.
bool empty_as_null_likely_refused(const ImportRequest& request, const db::driver::DbError& error);

}  // namespace velmo::ui::import_dialog
