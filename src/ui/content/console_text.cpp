/*
 * Turns statement log entries into SQL text, each a comment line with its local time above the
 * statement, with an empty line between entries.
 */
#include "ui/content/console_text.h"

#include <fmt/format.h>

#include <chrono>

namespace velmo::ui::content {

std::string console_time_header(std::int64_t time_ms, std::int64_t utc_offset_seconds) {
    using namespace std::chrono;
    // The offset comes in seconds and the time in milliseconds, hence the factor. The day is then
    // rounded down, not towards zero, so -1 ms shows as 23:59:59.999 on 1969-12-31 and the clock
    // is never negative.
    const sys_time<milliseconds> local{milliseconds(time_ms + 1000 * utc_offset_seconds)};
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    return fmt::format("-- {:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}",
                       static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

std::string console_text(const std::vector<db::driver::SqlLogEntry>& entries,
                         std::int64_t utc_offset_seconds, std::string_view app_label) {
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) out += "\n\n";
        out += console_time_header(entry.time, utc_offset_seconds);
        if (!app_label.empty() && entry.source == db::driver::SqlLogSource::App) {
            out += " \u00B7 ";
            out += app_label;
        }
        out += '\n';
        // Closing semicolons are cut before one is added, so "SELECT 1", "SELECT 1;" and "SELECT
        // 1;;" come out the same.
        std::string_view body = entry.text;
        while (!body.empty() && body.back() == ';') body.remove_suffix(1);
        out += body;
        out += ';';
    }
    return out;
}

}  // namespace velmo::ui::content
