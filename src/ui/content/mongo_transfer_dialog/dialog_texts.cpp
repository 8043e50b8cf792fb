/*
 * Builds the strings the dialog shows or proposes: default file names, the filter's error text and
 * the progress line. The date is made separately by utc_date_text() and passed to the name
 * builders as text, so they never read the clock and give the same name for the same arguments.
 * Progress is read from atomic counters that a running job may be changing.
 */
#include "ui/content/mongo_transfer_dialog/dialog_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "db/mongo/shell/value_reader.h"
#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "transfer/file_stem.h"

namespace velmo::ui::content::mongo_transfer_dialog {

namespace i18n = lib::i18n;

std::string utc_date_text(std::chrono::system_clock::time_point now) {
    // Times before the epoch are clamped to it, so a clock set too early yields 19700101.
    // Otherwise the time is floored to its UTC day: 23:59 UTC on 5 March 2024 gives 20240305,
    // whatever the local zone.
    const auto since = std::max(now, std::chrono::system_clock::time_point{});
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(since)};
    return fmt::format("{:04}{:02}{:02}", static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string default_export_file_name(std::string_view connection, std::string_view collection,
                                     MongoExportFormat format, std::string_view date) {
    std::string name;
    transfer::file_name_part(connection, name);
    name += '-';
    // Relies on file_name_part() appending to name; if it assigned, the connection and the hyphen
    // already there would be lost.
    transfer::file_name_part(collection, name);
    name += '-';
    name += date;
    name += format == MongoExportFormat::Csv         ? ".csv"
            : format == MongoExportFormat::JsonLines ? ".jsonl"
                                                     : ".json";
    return name;
}

std::string default_backup_file_name(std::string_view connection, std::string_view database,
                                     std::string_view date) {
    std::string name;
    transfer::file_name_part(connection, name);
    name += '-';
    transfer::file_name_part(database, name);
    name += '-';
    name += date;
    name += ".velmo-mongo.jsonl";
    return name;
}

// The returned optional holds an error, so nullopt means the filter is acceptable. Blank text
// counts as no filter and is not parsed.
std::optional<std::string> check_export_filter(std::string_view text) {
    const auto trimmed = lib::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    auto parsed = db::mongo::shell::parse_document(trimmed);
    if (parsed) return std::nullopt;
    return i18n::t("admin.mongo_transfer_dialog.filter_syntax_error",
                   {{"error", parsed.error().message + " (at character " +
                                  std::to_string(parsed.error().position + 1) + ")"}});
}

ProgressLine progress_line(const transfer::TransferProgress& progress) {
    // Each counter is loaded once into a local, so the text and the fraction below use the same
    // numbers.
    const auto done = progress.done.load();
    const auto total = progress.total.load();
    // A total of 0 means there is no document count to divide by. With one, 50 of 200 gives 0.25.
    if (total != 0) {
        return {i18n::t("admin.mongo_transfer_dialog.progress_documents",
                        {{"done", std::to_string(done)}, {"total", std::to_string(total)}}),
                static_cast<float>(static_cast<double>(done) / static_cast<double>(total))};
    }
    ProgressLine line{
        i18n::t("admin.mongo_transfer_dialog.completed_progress", {{"done", std::to_string(done)}}),
        std::nullopt};
    // Without a total, bytes stand in for documents. The cap keeps the bar short of full even when
    // all bytes are read: 500 of 1000 gives 0.5, 1000 of 1000 gives 0.99. With no byte size
    // either, fraction stays nullopt.
    if (const auto size = progress.bytes_total.load(); size != 0) {
        line.fraction =
            std::min(0.99f, static_cast<float>(static_cast<double>(progress.bytes_done.load()) /
                                               static_cast<double>(size)));
    }
    return line;
}

std::string file_size_text(std::uint64_t bytes) {
    return lib::format_byte_size(bytes);
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
