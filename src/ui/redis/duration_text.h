#pragma once

// Durations of the Redis window (a key's time to live, a server's uptime) in the active language.

#include <cstdint>
#include <string>

namespace velmo::ui::redis {

// "5s", "1m 0s", "1h 0m", "2d 0h" in the active language.
std::string format_ttl(std::uint64_t seconds);

}  // namespace velmo::ui::redis
