#include "transfer/backup/backup_job.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "db/duckdb/backup_folder.h"
#include "lib/i18n.h"
#include "transfer/backup/script_writer.h"
#include "transfer/end_mark.h"
#include "transfer/export_file.h"

namespace velmo::transfer::backup {

namespace {

std::chrono::nanoseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start);
}

// The text in `locale`, else the key.
std::string text_in(std::string_view locale, std::string_view key,
                    std::initializer_list<lib::i18n::Arg> args = {}) {
    const std::string text = lib::i18n::try_translate_in(locale, key).value_or(std::string(key));
    return lib::i18n::substitute(text, std::span<const lib::i18n::Arg>(args.begin(), args.size()));
}

}  // namespace

bool report_progress(BackupProgress& progress, std::vector<std::string>& outside_snapshot,
                     const std::atomic<bool>& cancel, const BackupEvent& event) {
    std::lock_guard lock(progress.mutex);
    if (const auto* started = std::get_if<event::ObjectStarted>(&event))
        progress.begin_object(started->index, started->total, started->name,
                              std::chrono::steady_clock::now());
    else if (const auto* rows = std::get_if<event::RowsWritten>(&event))
        progress.current_rows = rows->rows;
    else
        outside_snapshot.push_back(std::get<event::OutsideSnapshot>(event).table);
    return cancel.load();
}

BackupJobResult run_backup_job(const BackupJobInputs& inputs) {
    const auto started = std::chrono::steady_clock::now();
    auto driver = inputs.driver();
    if (!driver) return job_end::Failed{std::move(driver.error())};
    if (inputs.duckdb_folder) {
        const auto* duckdb = duckdb_driver_of(**driver);
        if (!duckdb)
            return job_end::Failed{backup_error_text(error::Db{
                db::driver::DbError::unsupported(lib::i18n::translate("transfer.backup.backup"))})};
        const std::string token = make_end_token();
        auto tables = db::duckdb::write_backup(
            *duckdb, inputs.target, *inputs.cancel,
            [slot = inputs.cancel_slot](std::shared_ptr<db::driver::CancelHandle> handle) {
                if (slot) slot->store(std::move(handle));
            },
            {announcement_line(token), end_line_of(token)});
        if (!tables) {
            if (tables.error().is_cancelled()) return job_end::Cancelled{};
            return job_end::Failed{backup_error_text(error::Db{std::move(tables.error())})};
        }
        return job_end::Completed{outcome::DuckDbFolder{*tables, since(started)}};
    }
    auto output = TempOutput::create(inputs.target);
    if (!output)
        return job_end::Failed{lib::i18n::translate("admin.backup_dialog.failed_create_file",
                                                    {{"e", output.error()}})};
    std::vector<std::string> outside_snapshot;
    const ScriptSink sink = [&](std::string_view bytes) { return output->write(bytes); };
    const ProgressCallback progress = [&](const BackupEvent& event) {
        return report_progress(*inputs.progress, outside_snapshot, *inputs.cancel, event);
    };
    auto rows =
        write_sql_backup_in_snapshot(**driver, inputs.database, inputs.options, sink, progress);
    if (!rows) {
        // The output dies here without commit: its temporary file goes, the target stays.
        if (std::holds_alternative<error::Cancelled>(rows.error())) return job_end::Cancelled{};
        return job_end::Failed{backup_error_text(rows.error())};
    }
    if (auto failed = output->commit())
        return job_end::Failed{
            lib::i18n::translate("admin.backup_dialog.failed_write_file", {{"e", *failed}})};
    std::error_code ec;
    const auto size = std::filesystem::file_size(inputs.target, ec);
    return job_end::Completed{outcome::SqlScript{std::move(outside_snapshot), since(started),
                                                 inputs.chosen_objects, *rows, ec ? 0 : size}};
}

std::optional<std::string> outside_snapshot_notice(const std::vector<std::string>& tables,
                                                   std::string_view locale) {
    if (tables.empty()) return std::nullopt;
    const std::string separator = text_in(locale, "admin.backup_dialog.outside_snapshot_separator");
    std::string head;
    for (std::size_t i = 0; i < tables.size() && i < 5; ++i) {
        if (i > 0) head += separator;
        head += tables[i];
    }
    const std::string list = tables.size() > 5
                                 ? text_in(locale, "admin.backup_dialog.outside_snapshot_more",
                                           {{"list", head}, {"count", tables.size() - 5}})
                                 : head;
    return text_in(locale, "admin.backup_dialog.outside_snapshot_notice", {{"tables", list}});
}

BackupNotice completion_notice(const BackupOutcome& outcome, std::string_view locale) {
    if (const auto* folder = std::get_if<outcome::DuckDbFolder>(&outcome)) {
        return {false, lib::i18n::translate("admin.backup_dialog.duckdb_backup_complete",
                                            {{"tables", folder->tables},
                                             {"seconds", seconds_text(folder->elapsed)}})};
    }
    const auto& script = std::get<outcome::SqlScript>(outcome);
    std::string text =
        lib::i18n::translate("admin.backup_dialog.backup_complete_rows", {{"rows", script.rows}});
    const auto notice =
        outside_snapshot_notice(script.outside_snapshot, locale == "zh-CN" ? "zh-CN" : "en");
    if (!notice) return {false, std::move(text)};
    return {true, text + "\n" + *notice};
}

}  // namespace velmo::transfer::backup
