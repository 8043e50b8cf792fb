#pragma once

// Writing exported rows to a file: CSV (comma, semicolon, or tab for a TSV file, with an optional
// byte-order mark, header line and NULL text) or a JSON array of objects keyed by column name.
// The rows go to a temporary file beside the target, which replaces the target only when every
// row is written; a failed or cancelled export leaves the target as it was.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "db/driver/query_result.h"

namespace velmo::ui::export_dialog {

enum class FormatKind : std::uint8_t { Csv = 0, Json = 1, Sql = 2 };

struct CsvOptions {
    char delimiter = ',';  // ',', '\t' or ';'
    bool header = true;
    bool null_as_text = false;  // NULL written as the text NULL, else as an empty field
    bool bom = false;           // EF BB BF first
};

struct ExportFormat {
    FormatKind kind = FormatKind::Csv;
    CsvOptions csv;
};

// "csv", "tsv" (tab as delimiter) or "json".
std::string_view extension(const ExportFormat& format);
// The source's name, a dot and the extension: "query_result.tsv".
std::string default_file_name(std::string_view name, const ExportFormat& format);

// The whole file's text (small results, tests).
std::string export_text(const db::driver::ResultSet& rows, const ExportFormat& format);

namespace outcome {
struct Done {
    std::uint64_t rows = 0;
};
struct Cancelled {};
struct Failed {
    std::string message;
};
}  // namespace outcome
using ExportOutcome = std::variant<outcome::Done, outcome::Cancelled, outcome::Failed>;

// Writes the rows to `target`; `progress` counts rows written, `cancel` stops at the next batch.
ExportOutcome write_export(const db::driver::ResultSet& rows, const ExportFormat& format,
                           const std::filesystem::path& target, std::atomic<std::uint64_t>& progress,
                           const std::atomic<bool>& cancel);

}  // namespace velmo::ui::export_dialog
