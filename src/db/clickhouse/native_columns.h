#pragma once

// Decodes the columns of a Native block into the rows set aside for them: each value read from
// the received bytes where they lie and written straight into its cell, one loop per column.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "db/clickhouse/native_bytes.h"
#include "db/clickhouse/native_types.h"
#include "db/driver/query_result.h"

namespace velmo::db::clickhouse::native {

// The cells of some rows of a block, row after row: runs of consecutive rows of the result's
// blocks, `columns` cells a row.
struct BlockCells {
    std::vector<driver::ResultSet::RowRun> runs;
    std::size_t columns = 0;
};

// Reads the values of column `column` of every row of `cells`; `nulls` is a Nullable column's
// null map, whose NULL rows hold a placeholder rather than a value.
std::expected<void, driver::DbError> read_column(ByteSource& source, BlockCells& cells,
                                                 std::size_t column, const ColumnPlan& plan,
                                                 std::span<const std::uint8_t> nulls = {});
// The null map of a Nullable column: one byte a row, before the values.
std::expected<void, driver::DbError> read_null_map(ByteSource& source, std::size_t rows,
                                                   std::vector<std::uint8_t>& nulls);
void apply_null_map(BlockCells& cells, std::size_t column, const std::vector<std::uint8_t>& nulls);

}  // namespace velmo::db::clickhouse::native
