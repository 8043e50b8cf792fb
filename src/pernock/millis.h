#pragma once

#include <chrono>

namespace velmo::pernock {

using Millis = std::chrono::milliseconds;

}  // namespace velmo::pernock
