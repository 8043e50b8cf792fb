#pragma once

// Stopping a ClickHouse statement by its query id, with a request of its own.

#include <expected>
#include <string>

#include "db/clickhouse/transport.h"

namespace velmo::db::clickhouse {

// "KILL QUERY WHERE query_id = {p1:String} SYNC" with the id bound as p1, outside any session
// and under an id of prefix "velmo-kill"; the server answers once the statement has stopped, and
// the answer is read to its end. A server that takes no query parameters (before 20.1) is asked
// again with the id as a literal.
std::expected<void, ClickHouseFailure> kill_query(ClickHouseTransport& transport,
                                                  const std::string& query_id);

}  // namespace velmo::db::clickhouse
