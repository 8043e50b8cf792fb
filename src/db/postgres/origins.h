#pragma once

// Which table column each result column comes from, named afresh from the catalogue for every
// statement (a renamed table shows under its new name at once).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_result.h"

struct pg_conn;

namespace velmo::db::postgres {

using driver::ColumnOrigin;

// What the row description says of one result column; 0 where the server sent none.
struct SourceColumn {
    std::uint32_t table_oid = 0;
    int column_number = 0;
};

// The distinct table OIDs in ascending order.
std::vector<std::uint32_t> origin_table_oids(const std::vector<SourceColumn>& columns);

// One origin per column; no query when no column comes from a table, and all absent when the
// query fails. The caller keeps a failure from touching a transaction of the user's.
std::vector<std::optional<ColumnOrigin>> result_column_origins(
    pg_conn* connection, const std::vector<SourceColumn>& columns);

}  // namespace velmo::db::postgres
