#pragma once

// The MongoDB benchmarks' peer: the wire-protocol test server named by VELMO_TEST_MONGO_* of
// .test-servers/servers.env.

#include <fmt/format.h>

#include <cstdlib>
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

}  // namespace velmo::bench
