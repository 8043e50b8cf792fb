#pragma once
// FreeTDS tsql as the peer of the TDS benchmarks: one batch run as a process of its own.
#include <string>
#include <vector>

#include "servers/test_servers.h"

namespace velmo::bench {

// tsql running one batch (double quotes are not allowed in it) against the test server, in the
// given database or the server's own, its output thrown away; the password comes from
// VELMO_BENCH_TDS_PASSWORD (tsql_env). `port` and `environment` (variables put before the
// command) choose another port and FreeTDS settings.
inline std::string tsql_command(const test_servers::TdsServer& s, const std::string& sql,
                                const std::string& database = {}, int port = 0,
                                const std::string& environment = {}) {
    return "printf '%s\\ngo\\nexit\\n' \"" + sql + "\" | " + environment + " TDSVER=7.4 tsql -H " +
           s.host + " -p " + std::to_string(port ? port : s.port) + " -U " + s.user +
           " -P \"$VELMO_BENCH_TDS_PASSWORD\"" +
           (database.empty() ? std::string() : " -D " + database) + " >/dev/null 2>&1";
}

// The variables tsql_command reads, for the process that runs it.
inline std::vector<std::string> tsql_env(const test_servers::TdsServer& s) {
    return {"VELMO_BENCH_TDS_PASSWORD=" + s.password};
}

}  // namespace velmo::bench
