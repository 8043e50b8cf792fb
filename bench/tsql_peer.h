#pragma once
// FreeTDS tsql as the peer of the TDS benchmarks: one batch run as a process of its own, timed.
#include <chrono>
#include <cstdlib>
#include <string>

#include "servers/test_servers.h"

namespace velmo::bench {

// Seconds the shell command took; -1 when it failed.
inline double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// tsql running one batch (double quotes are not allowed in it) against the test server, in the
// given database or the server's own; the password travels through the environment. `port` and
// `environment` (variables put before the command) choose another port and FreeTDS settings.
inline std::string tsql_command(const test_servers::TdsServer& s, const std::string& sql,
                                const std::string& database = {}, int port = 0,
                                const std::string& environment = {}) {
    ::setenv("VELMO_BENCH_TDS_PASSWORD", s.password.c_str(), 1);
    return "printf '%s\\ngo\\nexit\\n' \"" + sql + "\" | " + environment + " TDSVER=7.4 tsql -H " +
           s.host + " -p " + std::to_string(port ? port : s.port) + " -U " + s.user +
           " -P \"$VELMO_BENCH_TDS_PASSWORD\"" +
           (database.empty() ? std::string() : " -D " + database) + " >/dev/null 2>&1";
}

}  // namespace velmo::bench
