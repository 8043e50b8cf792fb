#pragma once

// Storage sizes, row estimates and comments of PostgreSQL tables for the details panel and the
// overview page. CockroachDB has only the comment and no size listing.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// Every field empty when no relation of that name exists.
Result<driver::TableInfo> table_info(pg_conn* connection, const std::string& schema,
                                     const std::string& table, bool cockroach);

// Ordinary and partitioned tables of the schema, not partitions nor foreign tables.
Result<std::vector<driver::TableSizeRow>> table_sizes(pg_conn* connection,
                                                      const std::string& schema);

// The statement table_sizes runs, with the schema as $1.
std::string_view table_sizes_statement();
// The refusal of table_sizes on CockroachDB, given before any client is taken.
driver::DbError table_sizes_unsupported();

}  // namespace velmo::db::postgres::catalog
