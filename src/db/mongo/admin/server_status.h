#pragma once

// What the server status tab shows: a fixed set of serverStatus fields, the whole reply as
// indented shell text, and the operation counters turned into rates per second.

#include <chrono>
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
};

MongoServerStatus server_status_from_reply(const bson_t& reply);
// { serverStatus: 1 } on "admin".
std::expected<MongoServerStatus, driver::DbError> server_status(const ClientPool& client);

// The counters of one reading and when it reached the tab, on the monotonic clock: a server
// clock that steps (or a server without one) does not bend the rates.
struct CounterSample {
    std::chrono::steady_clock::time_point at;
    Counters counters;
};

// Per counter of `now`, the increase per second since `before`; none for a new counter, a
// counter that went down, or when no time has passed between the two.
std::vector<std::optional<double>> counter_rates(const std::optional<CounterSample>& before,
                                                 const CounterSample& now);

}  // namespace velmo::db::mongo::admin
