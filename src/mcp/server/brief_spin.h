#pragma once

// Waking a sleeping thread costs tens of microseconds, several times what a small AI read takes
// on a warm connection. A thread that expects work or an answer within moments watches for it
// briefly before it sleeps.

#include <chrono>
#include <thread>

namespace velmo::mcp::server {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// True as soon as `ready()` holds, false once `limit` has passed without it.
template <typename Ready>
bool spin_until(Ready&& ready, std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace velmo::mcp::server
