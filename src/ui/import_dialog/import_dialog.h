#pragma once

// The CSV import dialog's entry: what it imports into and whom it tells when an import ends.

#include <functional>
#include <string>

#include "storage/connection_enums.h"
#include "storage/driver_opening.h"

class QWidget;

namespace velmo::ui::import_dialog {

struct CsvImportTarget {
    std::string connection_name;
    std::string schema;
    std::string table;  // empty for a new table
    storage::DriverOpener opener;
    bool new_table = false;
    bool confirm_writes = false;  // ask before writing
    storage::DbKind kind = storage::DbKind::Sqlite;
};

// Called with the name of the table an import wrote into.
using CsvImportDone = std::function<void(const std::string& table)>;

// Opens the import dialog of `path` over `window`, titled with the target's table (or as an
// import into a new table); it reaches the database only through the target's opener.
void open_for_table(CsvImportTarget target, const std::string& path, CsvImportDone done,
                    QWidget* window);

}  // namespace velmo::ui::import_dialog
