#pragma once

// How long a round trip to a server took, as the sidebar card and the connection test show it.

#include <chrono>
#include <string>

namespace velmo::lib {

// Whole milliseconds with " ms" up to 999 ms, else seconds with one decimal and " s".
std::string latency_text(std::chrono::nanoseconds latency);

}  // namespace velmo::lib
