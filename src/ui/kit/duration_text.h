#pragma once

// The short text of a duration in seconds ("2d 3h", "3h 25m", "4m 5s", "59s"): the two largest
// units, smaller ones dropped, never rounded. The same in every language.

#include <chrono>
#include <cstdint>
#include <string>

namespace velmo::ui::kit {

std::string format_duration_short(std::uint64_t seconds);

// The elapsed time of a finished task: "12.3s" below a minute (one decimal, rounded half to even
// as the double stands), else the short form ("1m 0s", "1h 0m", "1d 0h").
std::string elapsed_text(std::chrono::nanoseconds elapsed);

}  // namespace velmo::ui::kit
