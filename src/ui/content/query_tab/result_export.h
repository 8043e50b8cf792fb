#pragma once

// The Export of a query result: the shown rows written to a file as CSV, tab-separated text or
// JSON, streamed in pieces so a large result never builds one text in memory.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/driver/query_result.h"

namespace velmo::ui::content::query_tab {

enum class ExportFormat : std::uint8_t { Csv, Tsv, Json };

// ".csv", ".tsv" or ".json".
std::string_view export_extension(ExportFormat format);

// Writes the columns and rows to `path` (replaced); the error text names what failed.
std::expected<void, std::string> write_result_file(const db::driver::ResultSet& rows, ExportFormat format,
                                                   const std::string& path);

// The same text as one string (small results, tests).
std::string result_text(const db::driver::ResultSet& rows, ExportFormat format);

}  // namespace velmo::ui::content::query_tab
