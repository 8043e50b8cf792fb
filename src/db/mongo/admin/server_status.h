#pragma once

// What the server status tab shows: a fixed set of serverStatus fields, the whole reply as
// indented shell text, and the operation counters turned into rates per second.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"

namespace velmo::db::mongo::admin {

using Counters = std::vector<std::pair<std::string, std::int64_t>>;

struct MongoServerStatus {
    std::string host;
    std::string version;
    std::string storage_engine;
    Counters opcounters;  // the numeric fields, in the reply's order
    std::string raw_text;
    std::int64_t uptime_secs = 0;
    std::int64_t connections_current = 0;
    std::int64_t connections_available = 0;
    std::int64_t mem_resident_mb = 0;
    std::int64_t mem_virtual_mb = 0;
    // The server's clock at the reply ("localTime"), else its "uptimeMillis": rates are measured
    // on the server, not by when the answers happened to arrive.
    std::optional<std::int64_t> local_time_millis;
    std::optional<std::int64_t> uptime_millis;
};

MongoServerStatus server_status_from_reply(const bson_t& reply);
// { serverStatus: 1 } on "admin".
std::expected<MongoServerStatus, driver::DbError> server_status(const ClientPool& client);

// One sample the next rates are measured against.
struct CounterSample {
    std::optional<std::int64_t> local_time_millis;
    std::optional<std::int64_t> uptime_millis;
    Counters counters;
};
CounterSample sample_of(const MongoServerStatus& status);

// Per counter of `now`, the increase per second since `before`, by the servers' localTime (or,
// without it on both sides, uptimeMillis); none for a new counter, a counter that went down, or
// when no later server time is known.
std::vector<std::optional<double>> counter_rates(const std::optional<CounterSample>& before,
                                                 const MongoServerStatus& now);

}  // namespace velmo::db::mongo::admin
