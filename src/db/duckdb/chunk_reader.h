#pragma once

// Reads a query's rows into a result set chunk by chunk: the common scalar types straight from
// DuckDB's vectors, the rest through an Arrow record batch. Chunks after the first are filled on
// worker threads while the next ones are fetched, each into rows set aside for it in order.

#include <duckdb.h>

#include <cstdint>
#include <vector>

#include "db/driver/query_result.h"
#include "db/duckdb/arrow_reader.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

// Reads at most `row_limit` rows of `result`; a further row sets truncated without being
// converted. `fields` are the Arrow fields of the result's columns, `options` its Arrow options.
DbResult<driver::ResultSet> read_chunks(duckdb_result* result,
                                        std::vector<driver::ResultColumn> columns,
                                        const std::vector<ArrowField>& fields,
                                        duckdb_arrow_options options, std::uint64_t row_limit);

}  // namespace velmo::db::duckdb
