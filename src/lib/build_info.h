#pragma once

// What the executable was built as: the program version and the platform's names.

#include <string_view>

namespace velmo::lib {

inline constexpr std::string_view kProgramVersion = "0.8.2";

// The operating system the executable was built for: "linux", "windows" or "macos".
constexpr std::string_view build_os() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

// The processor architecture the executable was built for.
constexpr std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace velmo::lib
