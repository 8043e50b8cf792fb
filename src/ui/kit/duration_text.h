#pragma once

// The short text of a duration in seconds ("2d 3h", "3h 25m", "4m 5s", "59s"): the two largest
// units, smaller ones dropped, never rounded. The same in every language.

#include <cstdint>
#include <string>

namespace velmo::ui::kit {

std::string format_duration_short(std::uint64_t seconds);

}  // namespace velmo::ui::kit
