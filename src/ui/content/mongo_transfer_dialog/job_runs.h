#pragma once

// The four jobs of the MongoDB transfer dialog, each run on the background pool from copies of
// the dialog's inputs: they obtain the driver, open the file, call the engine, finish the file and
// word the result. They speak to the dialog only through the progress counters and the cancel flag.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "db/driver/import_request.h"
#include "storage/driver_opening.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/transfer_progress.h"

namespace velmo::ui::content::mongo_transfer_dialog {

enum class MongoExportFormat : std::uint8_t { JsonArray = 0, JsonLines = 1, Csv = 2 };

struct MongoTransferSummary {
    std::optional<std::uint64_t> size;  // the written file's
    std::string message;
    std::optional<std::string> path;
    std::optional<db::driver::ImportSummary> import_report;
    std::uint64_t documents = 0;
};

using MongoTransferOutcome = std::variant<MongoTransferSummary, transfer::mongo::body::Failed,
                                          transfer::mongo::body::Cancelled>;

using transfer::TransferProgress;

MongoTransferOutcome run_backup(const std::string& path, const std::string& database,
                                const storage::MongoDriverOpener& driver,
                                TransferProgress& progress, const std::atomic<bool>& cancel);

MongoTransferOutcome run_export(const std::string& path, const std::string& database,
                                const std::string& collection, const std::string& filter,
                                const storage::MongoDriverOpener& driver, bool canonical,
                                MongoExportFormat format, TransferProgress& progress,
                                const std::atomic<bool>& cancel);

struct ImportJobInput {
    std::string path;
    std::string database;
    std::string collection;
    bool new_collection = false;
    bool clear_before_import = false;
    bool skip_errors = false;
    std::uint8_t conflict = 0;  // 0 fail, 1 skip, 2 update, 3 replace
};
MongoTransferOutcome run_import(const ImportJobInput& input,
                                const storage::MongoDriverOpener& driver,
                                TransferProgress& progress, const std::atomic<bool>& cancel);

MongoTransferOutcome run_restore(const std::string& path, const std::string& database,
                                 bool drop_existing, const storage::MongoDriverOpener& driver,
                                 TransferProgress& progress, const std::atomic<bool>& cancel);

// The policy of the dialog's `conflict` value, by _id; any value above 3 fails on an existing _id.
db::driver::ConflictPolicy conflict_policy(std::uint8_t conflict);

// Fails with "Collection "name" already exists" (or the driver's error) before anything is read.
std::optional<std::string> ensure_collection_absent(const db::driver::Driver& driver,
                                                    const std::string& database,
                                                    const std::string& collection);

}  // namespace velmo::ui::content::mongo_transfer_dialog
