/*
 * Runs a backup, export, import or restore from start to end and returns a summary, a failure text
 * or a cancellation. Each run obtains its driver first, then opens its file, then hands both to
 * the transfer engine with the shared progress counters and the cancel flag. A failed step returns
 * at once, so the later ones do not begin. Backup and JSON export commit their output here, after
 * the engine reports Done, while CSV export gives its output away to the engine.
 */
#include "ui/content/mongo_transfer_dialog/job_runs.h"

#include <filesystem>

#include "db/mongo/driver/mongo_driver.h"
#include "lib/i18n.h"
#include "transfer/export_file.h"
#include "transfer/mongo/backup.h"
#include "transfer/mongo/export.h"
#include "transfer/mongo/import_input.h"
#include "transfer/mongo/restore.h"

namespace velmo::ui::content::mongo_transfer_dialog {

namespace {

namespace i18n = lib::i18n;
namespace body = transfer::mongo::body;

// The number goes in as plain digits without separators: 12345 fills `n` with "12345".
std::string counted(const char* key, std::uint64_t n) {
    return i18n::t(key, {{"n", std::to_string(n)}});
}

// Failed and Cancelled as they are; Done goes on with `done`.
template <typename Done>
MongoTransferOutcome on_done(transfer::mongo::TransferBodyOutcome outcome, Done done) {
    // `outcome` is held by value, so the failure can be moved out instead of copied.
    if (auto* failed = std::get_if<body::Failed>(&outcome)) return std::move(*failed);
    if (std::holds_alternative<body::Cancelled>(outcome)) return body::Cancelled{};
    // std::get throws for any alternative but Done, so the failed and cancelled cases must be
    // dealt with first.
    return done(std::get<body::Done>(outcome).count);
}

}  // namespace

db::driver::ConflictPolicy conflict_policy(std::uint8_t conflict) {
    const std::vector<std::string> id{"_id"};
    switch (conflict) {
        case 1:
            return {db::driver::ConflictPolicy::Skip{id}};
        case 2:
            return {db::driver::ConflictPolicy::Update{id}};
        case 3:
            return {db::driver::ConflictPolicy::Replace{id, {}}};
        default:
            // 0 and 4 to 255 end here alike, so an out-of-range value cannot turn into an update
            // or a replace.
            return {};
    }
}

// Returns a text when the import must not go on and nullopt when the name is free. Names are
// compared exactly: "Users" does not collide with "users".
std::optional<std::string> ensure_collection_absent(const db::driver::Driver& driver,
                                                    const std::string& database,
                                                    const std::string& collection) {
    auto names = driver.list_tables(database);
    // Without the list nobody can tell that the name is free, so a driver error refuses too.
    if (!names) return names.error().display();
    for (const auto& name : *names) {
        if (name == collection)
            return i18n::t("admin.mongo_transfer_dialog.collection_exists", {{"name", collection}});
    }
    return std::nullopt;
}

MongoTransferOutcome run_backup(const std::string& path, const std::string& database,
                                const storage::MongoDriverOpener& driver,
                                TransferProgress& progress, const std::atomic<bool>& cancel) {
    auto mongo = driver();
    if (!mongo) return body::Failed{mongo.error()};
    auto output = transfer::TempOutput::create(path);
    if (!output) return body::Failed{transfer::write_error_text(output.error())};
    // The engine only borrows `output`; the callback commits it. on_done() calls the callback
    // before it returns, so the locals captured by reference are still alive.
    return on_done(transfer::mongo::backup_database(**mongo, database, *output, progress, cancel),
                   [&](std::uint64_t n) -> MongoTransferOutcome {
                       // Reached on Done only: a failed or cancelled backup returns without a
                       // commit. A commit that fails turns the finished backup into a failure.
                       if (auto failed = output->commit())
                           return body::Failed{transfer::write_error_text(*failed)};
                       MongoTransferSummary summary;
                       std::error_code unknown;
                       // Asked after the commit, when the file stands at `path`. The error_code
                       // overload does not throw, and an error leaves the size empty instead of
                       // failing a written backup.
                       if (const auto size = std::filesystem::file_size(path, unknown); !unknown)
                           summary.size = size;
                       summary.message =
                           counted("admin.mongo_transfer_dialog.backed_up_docs_count", n);
                       summary.path = path;
                       summary.documents = n;
                       return summary;
                   });
}

MongoTransferOutcome run_export(const std::string& path, const std::string& database,
                                const std::string& collection, const std::string& filter,
                                const storage::MongoDriverOpener& driver, bool canonical,
                                MongoExportFormat format, TransferProgress& progress,
                                const std::atomic<bool>& cancel) {
    auto mongo = driver();
    if (!mongo) return body::Failed{mongo.error()};
    auto output = transfer::TempOutput::create(path);
    if (!output) return body::Failed{transfer::write_error_text(output.error())};
    const auto summary = [](const char* key, std::uint64_t n) -> MongoTransferOutcome {
        MongoTransferSummary done;
        done.message = counted(key, n);
        done.documents = n;
        return done;
    };
    // `output` is moved into the CSV engine and must not be used afterwards, so this branch has no
    // commit of its own. `canonical` is not passed on either.
    if (format == MongoExportFormat::Csv) {
        // The filter never reaches a CSV export: it always holds the whole collection.
        return on_done(transfer::mongo::export_csv(**mongo, database, collection,
                                                   std::move(*output), progress, cancel),
                       [&](std::uint64_t n) {
                           return summary("admin.mongo_transfer_dialog.exported_rows_count", n);
                       });
    }
    // Csv has returned above, so the comparison gives true for JsonLines and false for JsonArray.
    const transfer::mongo::JsonExportOptions options{filter, format != MongoExportFormat::JsonArray,
                                                     canonical};
    return on_done(transfer::mongo::export_json(**mongo, database, collection, options, *output,
                                                progress, cancel),
                   [&](std::uint64_t n) -> MongoTransferOutcome {
                       if (auto failed = output->commit())
                           return body::Failed{transfer::write_error_text(*failed)};
                       return summary("admin.mongo_transfer_dialog.exported_docs_count", n);
                   });
}

MongoTransferOutcome run_import(const ImportJobInput& input,
                                const storage::MongoDriverOpener& driver,
                                TransferProgress& progress, const std::atomic<bool>& cancel) {
    auto mongo = driver();
    if (!mongo) return body::Failed{mongo.error()};
    // Checked before the file is opened and before anything is written. An import into an existing
    // collection must skip this, or it would be refused for the very name it aims at.
    if (input.new_collection) {
        if (auto taken = ensure_collection_absent(**mongo, input.database, input.collection))
            return body::Failed{*taken};
    }
    // The reader gets the address of the shared byte counter, so `progress` must stay alive while
    // the reader is in use.
    auto reader = transfer::mongo::FileReader::open(input.path, &progress.bytes_done);
    if (!reader)
        return body::Failed{
            i18n::t("admin.mongo_transfer_dialog.cannot_open_file", {{"error", reader.error()}})};
    progress.bytes_total.store(reader->size());
    db::driver::ImportOptions options;
    options.conflict = conflict_policy(input.conflict);
    options.skip_failed_rows = input.skip_errors;
    options.empty_first = input.clear_before_import;
    auto outcome = transfer::mongo::read_import_input(
        **mongo, input.database, input.collection, options, std::move(*reader), progress, cancel);
    // on_done() does not fit here: success carries a whole ImportSummary, not a bare count.
    if (auto* failed = std::get_if<body::Failed>(&outcome)) return std::move(*failed);
    if (std::holds_alternative<body::Cancelled>(outcome)) return body::Cancelled{};
    auto& report = std::get<db::driver::ImportSummary>(outcome);
    MongoTransferSummary summary;
    summary.documents = report.written;
    summary.message =
        counted(input.conflict != 0 ? "admin.mongo_transfer_dialog.processed_docs_count"
                                    : "admin.mongo_transfer_dialog.imported_docs_count",
                report.written);
    // Moved last, because the lines above still read `written` from the same report.
    summary.import_report = std::move(report);
    return summary;
}

MongoTransferOutcome run_restore(const std::string& path, const std::string& database,
                                 bool drop_existing, const storage::MongoDriverOpener& driver,
                                 TransferProgress& progress, const std::atomic<bool>& cancel) {
    auto mongo = driver();
    if (!mongo) return body::Failed{mongo.error()};
    auto reader = transfer::mongo::FileReader::open(path);
    if (!reader)
        return body::Failed{
            i18n::t("admin.mongo_transfer_dialog.cannot_open_file", {{"error", reader.error()}})};
    return on_done(transfer::mongo::restore_database(**mongo, database, std::move(*reader),
                                                     drop_existing, progress, cancel),
                   [](std::uint64_t n) -> MongoTransferOutcome {
                       // Size and path stay empty, since a restore writes no local file.
                       MongoTransferSummary summary;
                       summary.message =
                           counted("admin.mongo_transfer_dialog.restored_docs_count", n);
                       summary.documents = n;
                       return summary;
                   });
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
