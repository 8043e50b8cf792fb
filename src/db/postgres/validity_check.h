#pragma once

// Whether a session's connection still answers, within a time limit: an empty query sent
// without waiting, its answer awaited at most that long.

#include <chrono>
#include <expected>
#include <string>

struct pg_conn;

namespace velmo::db::postgres {

inline constexpr std::chrono::seconds kValidityCheckLimit{5};

// Nothing when the server answered in time; else the client's own error text, or what ran out.
// A connection that did not answer in time is left mid-exchange: the caller drops it.
std::expected<void, std::string> check_valid(pg_conn* connection,
                                             std::chrono::milliseconds limit = kValidityCheckLimit);

}  // namespace velmo::db::postgres
