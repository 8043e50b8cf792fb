#pragma once

// Reading the answers of queries sent as one pipeline of the extended protocol.

#include <cstddef>
#include <string>
#include <vector>

#include "db/postgres/query.h"

struct pg_conn;

namespace velmo::db::postgres {

// What each queued query answered: its last result.
struct Answers {
    std::vector<OwnedResult> results;
    std::size_t count = 0;
};

// Queues one query of no parameters; false when libpq would not take it.
bool send(pg_conn* connection, const std::string& text, int result_format);

// Reads the answers of the queries from `first` up to `end` and the sync after them; false when
// it stopped early on a broken connection. libpq sleeps on the socket until each answer comes.
bool receive(pg_conn* connection, std::size_t first, std::size_t end, Answers& answers);

// Neither a command's nor a query's success: an error, or skipped after one.
bool failed(const OwnedResult& result);

}  // namespace velmo::db::postgres
