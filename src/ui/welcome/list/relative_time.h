#pragma once

// A short "how long ago" text for a card's last-opened time, in the active language.

#include <cstdint>
#include <string>

namespace velmo::ui::welcome::list {

// Both in seconds since the Unix epoch; an earlier time after `now` counts as now.
std::string relative_time_text(std::int64_t now, std::int64_t earlier);

}  // namespace velmo::ui::welcome::list
