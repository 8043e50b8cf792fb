/*
 * The unit is chosen on truncated milliseconds: 999.9 ms gives "999 ms", 1000 ms gives "1.0 s".
 */
#include "lib/latency_text.h"

#include <fmt/format.h>

namespace velmo::lib {

std::string latency_text(std::chrono::nanoseconds latency) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(latency).count();
    if (ms <= 999) return fmt::format("{} ms", ms);
    return fmt::format("{:.1f} s", std::chrono::duration<double>(latency).count());
}

}  // namespace velmo::lib
