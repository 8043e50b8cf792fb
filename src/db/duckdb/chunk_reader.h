#pragma once

// Reads a query's rows into a result set chunk by chunk: the common scalar types straight from
// DuckDB's vectors, the rest through an Arrow record batch. Chunks after the first are filled on
// worker threads while the next ones are fetched, each into rows set aside for it in order; or
// the chunks are kept and their rows filled when first read.

#include <duckdb.h>

#include <cstdint>
#include <vector>

#include "db/driver/query_result.h"
#include "db/duckdb/arrow_reader.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

// When a result's cells are built: as the chunks arrive, or (`WhenRead`) each range of rows when
// one of them is first read, the result keeping DuckDB's chunks until then. Only a streamed
// result's chunks may be kept: a materialized one's may live in the database's own memory.
enum class CellBuilding : std::uint8_t { Now, WhenRead };

// Reads at most `row_limit` rows of `result`; a further row sets truncated without being
// converted. `fields` are the Arrow fields of the result's columns, `options` its Arrow options.
DbResult<driver::ResultSet> read_chunks(duckdb_result* result,
                                        std::vector<driver::ResultColumn> columns,
                                        std::vector<ArrowField> fields,
                                        duckdb_arrow_options options, std::uint64_t row_limit,
                                        CellBuilding building = CellBuilding::Now);

// Reads at most `row_limit` rows of a materialized `result`, which the rows take over as their
// store: each range of them is built when first read from the result's own chunks, so the rows
// hold no second copy of the values read straight from DuckDB's vectors (the others are kept in
// their Arrow form). `fields` are the Arrow fields of the result's columns, `options` its Arrow
// options.
DbResult<driver::ResultSet> keep_materialized(duckdb_result result,
                                              std::vector<driver::ResultColumn> columns,
                                              std::vector<ArrowField> fields,
                                              duckdb_arrow_options options,
                                              std::uint64_t row_limit);

// Whether every column of the statement's answer is read straight from DuckDB's vectors, none
// through Arrow (whose conversion a materialized read would run on one thread and keep beside
// the result).
bool reads_directly(duckdb_prepared_statement statement);

}  // namespace velmo::db::duckdb
