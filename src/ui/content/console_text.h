#pragma once

// The texts the SQL console shows and copies from the connection's statement log: one entry per
// statement, a comment line with its local time (and "Velmo" for the application's own
// statements) over the statement ended by one semicolon.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/statement_log.h"

namespace velmo::ui::content {

// "-- 2026-12-27 05:58:10.123" for a time in milliseconds since 1970 UTC, shifted by the offset.
std::string console_time_header(std::int64_t time_ms, std::int64_t utc_offset_seconds);

// `app_label` follows the time of application statements; empty: the copy form, time alone.
std::string console_text(const std::vector<db::driver::SqlLogEntry>& entries,
                         std::int64_t utc_offset_seconds, std::string_view app_label);

}  // namespace velmo::ui::content
