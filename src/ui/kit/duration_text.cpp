/*
 * Splits a length of time into units by division and remainder and prints it from the largest unit
 * present, or in decimal seconds for a short elapsed time.
 */
#include "ui/kit/duration_text.h"

#include <fmt/format.h>

namespace velmo::ui::kit {

// 90061 seconds split into 1 day, 1 hour, 1 minute and 1 second, which gives "1d 1h".
std::string format_duration_short(std::uint64_t seconds) {
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t hours = (seconds % 86400) / 3600;
    const std::uint64_t minutes = (seconds % 3600) / 60;
    const std::uint64_t rest = seconds % 60;
    if (seconds >= 86400) return fmt::format("{}d {}h", days, hours);
    if (seconds >= 3600) return fmt::format("{}h {}m", hours, minutes);
    if (seconds >= 60) return fmt::format("{}m {}s", minutes, rest);
    return fmt::format("{}s", rest);
}

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    if (whole.count() < 60) {
        const double seconds = static_cast<double>(whole.count()) +
                               static_cast<double>((elapsed - whole).count()) / 1e9;
        return fmt::format("{:.1f}s", seconds);
    }
    // Negative lengths took the branch above, so this cast only sees 60 or more.
    return format_duration_short(static_cast<std::uint64_t>(whole.count()));
}

}  // namespace velmo::ui::kit
