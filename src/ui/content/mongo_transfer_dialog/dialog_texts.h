#pragma once

// The MongoDB transfer dialog's rules that need no widget: proposed file names, the export filter
// check, the progress line, and the completion page's sizes and times.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/transfer_progress.h"
#include "ui/content/mongo_transfer_dialog/job_runs.h"
#include "ui/kit/duration_text.h"

namespace velmo::ui::content::mongo_transfer_dialog {

// "20240131": the UTC date of `now` (a clock before 1970 counts as 1970-01-01).
std::string utc_date_text(std::chrono::system_clock::time_point now);
// "<connection>-<collection>-<date>.json" (".jsonl", ".csv"), both names made file-safe.
std::string default_export_file_name(std::string_view connection, std::string_view collection,
                                     MongoExportFormat format, std::string_view date);
// "<connection>-<database>-<date>.velmo-mongo.jsonl".
std::string default_backup_file_name(std::string_view connection, std::string_view database,
                                     std::string_view date);

// None for a filter that parses as one document (blank text included), else "Filter syntax
// error: …" with the parser's message and position.
std::optional<std::string> check_export_filter(std::string_view text);

struct ProgressLine {
    std::string status;
    std::optional<float> fraction;
};
// "%{done} / %{total} documents" with done ÷ total; else "Completed %{done}" with the bytes read
// (at most 0.99: reading never shows complete), or no fraction.
ProgressLine progress_line(const transfer::TransferProgress& progress);

// "1023 B", "1.5 KB", "100 KB", "1024 TB": steps of 1024, one decimal below 100 unless the
// fraction is under 0.05, rounded half to even.
std::string file_size_text(std::uint64_t bytes);
using kit::elapsed_text;

}  // namespace velmo::ui::content::mongo_transfer_dialog
