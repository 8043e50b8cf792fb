/*
 * Runs one backup to its end and words the result. run_backup_job opens the driver, then either
 * has DuckDB write a folder or streams an SQL script into a temporary output that is committed to
 * the target once complete. While the script is written, report_progress sorts events into the
 * shared progress and the script's outcome. completion_notice turns the finished outcome into a
 * message and says whether it is a warning.
 */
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

// The steady clock keeps the duration right when the system time is changed during a backup.
std::chrono::nanoseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start);
}

// The text in `locale`, else the key.
std::string text_in(std::string_view locale, std::string_view key,
                    std::initializer_list<lib::i18n::Arg> args = {}) {
    // The arguments are filled in afterwards, since try_translate_in is given only the key.
    const std::string text = lib::i18n::try_translate_in(locale, key).value_or(std::string(key));
    return lib::i18n::substitute(text, std::span<const lib::i18n::Arg>(args.begin(), args.size()));
}

}  // namespace

bool report_progress(BackupProgress& progress, outcome::SqlScript& script,
                     const std::atomic<bool>& cancel, const BackupEvent& event) {
    // The lock is held for the whole dispatch, so a reader that takes the same mutex sees index,
    // total and name change together. The last branch takes whatever is left with std::get, which
    // throws if a new kind of event gets no branch of its own.
    std::lock_guard lock(progress.mutex);
    if (const auto* started = std::get_if<event::ObjectStarted>(&event))
        progress.begin_object(started->index, started->total, started->name,
                              std::chrono::steady_clock::now());
    else if (const auto* rows = std::get_if<event::RowsWritten>(&event))
        progress.current_rows = rows->rows;
    else if (const auto* outside = std::get_if<event::OutsideSnapshot>(&event))
        script.outside_snapshot.push_back(outside->table);
    else
        script.rows_left_out.push_back(std::get<event::RowsLeftOut>(event));
    // Each event hands the cancel flag back to the writer, so a request to cancel reaches it with
    // the next event.
    return cancel.load();
}

BackupJobResult run_backup_job(const BackupJobInputs& inputs) {
    // Taken before the driver is opened, so the reported time includes connecting.
    const auto started = std::chrono::steady_clock::now();
    auto driver = inputs.driver();
    if (!driver) return job_end::Failed{std::move(driver.error())};
    if (inputs.duckdb_folder) {
        // Null when the driver is not a DuckDB one; a folder backup is then refused as
        // unsupported.
        const auto* duckdb = duckdb_driver_of(**driver);
        if (!duckdb)
            return job_end::Failed{backup_error_text(error::Db{
                db::driver::DbError::unsupported(lib::i18n::translate("transfer.backup.backup"))})};
        // Made once and used for both lines below, so that the announcement and the end line carry
        // the same token.
        const std::string token = make_end_token();
        auto tables = db::duckdb::write_backup(
            *duckdb, inputs.target, *inputs.cancel,
            [slot = inputs.cancel_slot](std::shared_ptr<db::driver::CancelHandle> handle) {
                if (slot) slot->store(std::move(handle));
            },
            {announcement_line(token), end_line_of(token)});
        if (!tables) {
            // Cancellation arrives as an error here and is sorted out first, so it does not show
            // up as a failure.
            if (tables.error().is_cancelled()) return job_end::Cancelled{};
            return job_end::Failed{backup_error_text(error::Db{std::move(tables.error())})};
        }
        return job_end::Completed{outcome::DuckDbFolder{*tables, since(started)}};
    }
    auto output = TempOutput::create(inputs.target);
    if (!output)
        return job_end::Failed{lib::i18n::translate("admin.backup_dialog.failed_create_file",
                                                    {{"e", output.error()}})};
    // The lambdas below hold this, the output and the inputs by reference, so they are valid only
    // during this call.
    outcome::SqlScript script;
    const ScriptSink sink = [&](std::string_view bytes) { return output->write(bytes); };
    const ProgressCallback progress = [&](const BackupEvent& event) {
        return report_progress(*inputs.progress, script, *inputs.cancel, event);
    };
    auto rows =
        write_sql_backup_in_snapshot(**driver, inputs.database, inputs.options, sink, progress);
    if (!rows) {
        // The output dies here without commit: its temporary file goes, the target stays.
        if (std::holds_alternative<error::Cancelled>(rows.error())) return job_end::Cancelled{};
        return job_end::Failed{backup_error_text(rows.error())};
    }
    // commit() returns the error text, so a value here means failure. Success is reported only
    // after this step.
    if (auto failed = output->commit())
        return job_end::Failed{
            lib::i18n::translate("admin.backup_dialog.failed_write_file", {{"e", *failed}})};
    std::error_code ec;
    // Measured after the commit, when the target holds the new file. If the size cannot be read
    // the backup still counts as completed, with size 0 in place of the error value file_size
    // returns.
    const auto size = std::filesystem::file_size(inputs.target, ec);
    // The two table lists in `script` were already filled by events during the write; only the
    // totals are added here.
    script.elapsed = since(started);
    script.objects = inputs.chosen_objects;
    script.rows = *rows;
    script.file_size = ec ? 0 : size;
    return job_end::Completed{std::move(script)};
}

std::optional<std::string> outside_snapshot_notice(const std::vector<std::string>& tables,
                                                   std::string_view locale) {
    if (tables.empty()) return std::nullopt;
    const std::string separator = text_in(locale, "admin.backup_dialog.outside_snapshot_separator");
    std::string head;
    // At most five tables are named. With 7, five are joined and the "more" text gets a count of
    // 2; with exactly 5 the list stands alone.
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

std::optional<std::string> rows_left_out_notice(const std::vector<event::RowsLeftOut>& tables,
                                                std::string_view locale) {
    using db::driver::RowsReason;
    // Unknown leaves the switch for the final return, which also serves a value outside the
    // enumerators.
    const auto reason_key = [](RowsReason reason) {
        switch (reason) {
            case RowsReason::OtherTables:
                return "admin.backup_dialog.rows_left_out_other_tables";
            case RowsReason::Outside:
                return "admin.backup_dialog.rows_left_out_outside";
            case RowsReason::None:
                return "admin.backup_dialog.rows_left_out_none";
            case RowsReason::Unreadable:
                return "admin.backup_dialog.rows_left_out_unreadable";
            case RowsReason::Waiting:
                return "admin.backup_dialog.rows_left_out_waiting";
            case RowsReason::Unknown:
                break;
        }
        return "admin.backup_dialog.rows_left_out_unknown";
    };
    // True for the reasons that put a table in the "not saved" sentence; OtherTables, Outside and
    // None go to the other one.
    const auto lost = [](const event::RowsLeftOut& table) {
        const RowsReason reason = table.why.reason;
        return reason == RowsReason::Unreadable || reason == RowsReason::Unknown ||
               reason == RowsReason::Waiting;
    };
    const std::string separator = text_in(locale, "admin.backup_dialog.rows_left_out_separator");
    // Rows that are nowhere in the file, then tables whose rows live elsewhere: each its own
    // sentence, so the one cannot read as the other.
    std::string out;
    // The first pass takes the tables whose rows are missing, the second the rest, so the more
    // serious sentence comes first.
    for (const bool missing : {true, false}) {
        std::string head;
        std::size_t count = 0;
        for (const auto& table : tables) {
            // Filtered before counting, so each sentence has its own limit of five and its own
            // remainder.
            if (lost(table) != missing) continue;
            // The count goes on past five while the text stops growing. With 7 matching tables,
            // the sixth sees 5 and is skipped, and the count ends at 7, leaving 2 for the "more"
            // text.
            if (count++ >= 5) continue;
            if (!head.empty()) head += separator;
            head += text_in(locale, "admin.backup_dialog.rows_left_out_table",
                            {{"table", table.table},
                             {"engine", table.why.engine},
                             {"reason", text_in(locale, reason_key(table.why.reason))}});
        }
        // No table falls in this group, so its sentence is left out.
        if (count == 0) continue;
        const std::string list = count > 5
                                     ? text_in(locale, "admin.backup_dialog.outside_snapshot_more",
                                               {{"list", head}, {"count", count - 5}})
                                     : head;
        // The line break goes in only when the first pass wrote a sentence, so the text does not
        // begin with an empty line.
        if (!out.empty()) out += "\n";
        out += text_in(locale,
                       missing ? "admin.backup_dialog.rows_not_saved_notice"
                               : "admin.backup_dialog.rows_left_out_notice",
                       {{"tables", list}});
    }
    if (out.empty()) return std::nullopt;
    return out;
}

BackupNotice completion_notice(const BackupOutcome& outcome, std::string_view locale) {
    if (const auto* folder = std::get_if<outcome::DuckDbFolder>(&outcome)) {
        // A folder backup carries no table lists, so its notice is not a warning.
        return {false, lib::i18n::translate("admin.backup_dialog.duckdb_backup_complete",
                                            {{"tables", folder->tables},
                                             {"seconds", seconds_text(folder->elapsed)}})};
    }
    const auto& script = std::get<outcome::SqlScript>(outcome);
    std::string text =
        lib::i18n::translate("admin.backup_dialog.backup_complete_rows", {{"rows", script.rows}});
    // The two notices come in Simplified Chinese for exactly "zh-CN" and in English for any other
    // locale, "zh-TW" included.
    const std::string_view language = locale == "zh-CN" ? "zh-CN" : "en";
    bool warning = false;
    for (const auto& notice : {outside_snapshot_notice(script.outside_snapshot, language),
                               rows_left_out_notice(script.rows_left_out, language)}) {
        // An absent notice adds neither a line nor the warning; one present is enough to make the
        // whole message a warning.
        if (!notice) continue;
        text += "\n" + *notice;
        warning = true;
    }
    return {warning, std::move(text)};
}

}  // namespace velmo::transfer::backup
