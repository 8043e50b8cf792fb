#pragma once

// The rows of a result given to a writer (row_writer.h) as they are decoded, never stored. A
// writer that keeps its rows as JSON text gets each column's values written straight into it
// by a way chosen once by the column's type, with no cell in between; values of other types,
// and texts that need escaping or shortening, go through the writer's calls as decode_into
// gives them, and so does every value for a writer of another kind.

#include <cstdint>
#include <vector>

#include "db/driver/row_writer.h"
#include "db/postgres/query.h"
#include "db/postgres/value.h"

namespace velmo::db::postgres {

// The first `limit` rows of `result`, whose columns have the types `oids`.
PgResult<void> write_rows(const pg_result* result, const value::TypeMap& types,
                          const std::vector<value::Oid>& oids, std::uint64_t limit,
                          driver::RowWriter& writer);

}  // namespace velmo::db::postgres
