#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace velmo::lib {

// Runs `part(p)` for each p in [0, parts): part 0 on the calling thread, the others on threads of
// their own, and on the caller too where no thread can be had. Returns once every part has ended,
// also when the caller's part throws, so no part outlives what it reads.
template <typename Part>
void run_in_parts(std::size_t parts, const Part& part) {
    std::vector<std::jthread> threads;
    if (parts > 1) threads.reserve(parts - 1);
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            threads.emplace_back([&part, p] { part(p); });
        } catch (const std::system_error&) {
            part(p);
        }
    }
    if (parts > 0) part(0);
}

}  // namespace velmo::lib
