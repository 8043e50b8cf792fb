#pragma once

// Everything the structure editor shows about one PostgreSQL table or view, read in one
// transaction that is never committed.

#include <string>
#include <string_view>
#include <utility>

#include "db/driver/table_catalog.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// Runs its own transaction on the connection, which must not be inside one.
Result<driver::TableDescription> describe_table(pg_conn* connection, const std::string& schema,
                                                const std::string& table, bool cockroach);

// (timing, events) of a trigger definition: BEFORE / AFTER / INSTEAD OF and the events up to ON.
std::pair<std::string, std::string> trigger_timing(std::string_view definition);

}  // namespace velmo::db::postgres::catalog
