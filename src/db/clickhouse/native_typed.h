#pragma once

// The rows of a held Native block handed to a reader as typed columns, a few rows at a time,
// with no cell built: numbers as arrays, strings as views of the received bytes, dates and the
// other texts written one value at a time as their cells would hold them. The column-width pass
// reads every row of a large result so, without a decoded copy of its ranges.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "db/clickhouse/native_reader.h"
#include "db/driver/query_result.h"

namespace velmo::db::clickhouse::native {

// Hands rows [first, first + count) of a range of `rows` rows, whose columns' bytes lie in
// `spans` (per column: a Nullable column's null map for every row, then its values), to `visit`
// as typed columns, until it says stop. Each value is as its cell would be: the same number, the
// same payload and kind. The layout must have been found whole.
void visit_typed_rows(std::span<const NativeColumn> columns,
                      std::span<const std::vector<std::string_view>> spans, std::size_t rows,
                      std::size_t first, std::size_t count,
                      const driver::ResultSet::ColumnsVisit& visit);

}  // namespace velmo::db::clickhouse::native
