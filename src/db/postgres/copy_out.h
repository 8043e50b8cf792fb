#pragma once

// A table's rows as CSV the server writes itself (COPY … TO STDOUT), for a CSV export: nothing is
// decoded on this side, and only booleans (t or f from the server) and the text NULL (bare from
// the server) are mended as the rows stream in. The bytes are those the row stream's cells give
// through the export writer (RFC 4180 quoting, NULL as an empty field, an empty text as "", bytes
// as 0x and hex digits, times in UTC); a table with another column whose server text differs
// from its cell's is declined, and so is anything else the COPY cannot carry exactly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgres/driver.h"

namespace velmo::db::postgres {

using driver::DelimitedTextSink;

// The rows of `table` under `query`, without a header, `delimiter` (',', ';' or a tab) between
// fields, read in a transaction of a connection of its own; a stop ends with Cancelled. Absent
// when the export must go through the row stream instead (decided before `columns` is called):
// CockroachDB, a filter of the user's own SQL or with bound values, a server encoding other
// than UTF8, a column of a type not taken.
std::optional<DbResult<std::uint64_t>> copy_csv_out(const PostgresDriver& driver,
                                                    const std::string& schema,
                                                    const std::string& table,
                                                    const driver::GridQuery& query, char delimiter,
                                                    const DelimitedTextSink& sink);

}  // namespace velmo::db::postgres
