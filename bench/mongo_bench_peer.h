#pragma once

// The MongoDB benchmarks' peer: the wire-protocol test server named by VELMO_TEST_MONGO_* of
// .test-servers/servers.env, and the official Node driver that scripts/install-deps.sh fetches.

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmo::bench {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string mongo_uri() {
    return fmt::format("mongodb://{}:{}/?directConnection=true", env("VELMO_TEST_MONGO_HOST"),
                       env("VELMO_TEST_MONGO_PORT"));
}

inline constexpr const char* kNoNodeDriver =
    "no Node driver: run scripts/install-deps.sh or set VELMO_MONGO_NODE_MODULES";

// The Node driver's node_modules folder: VELMO_MONGO_NODE_MODULES when set, else the one
// scripts/install-deps.sh fetches; empty when it holds no driver.
inline std::string node_driver_modules() {
    std::string folder = env("VELMO_MONGO_NODE_MODULES");
#ifdef VELMO_MONGO_DRIVER_MODULES
    if (folder.empty()) folder = VELMO_MONGO_DRIVER_MODULES;
#endif
    std::error_code ignored;
    return std::filesystem::is_directory(std::filesystem::path(folder) / "mongodb", ignored)
               ? folder
               : "";
}

}  // namespace velmo::bench
