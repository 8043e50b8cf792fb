#include "ui/kit/duration_text.h"

#include <fmt/format.h>

namespace velmo::ui::kit {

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

}  // namespace velmo::ui::kit
