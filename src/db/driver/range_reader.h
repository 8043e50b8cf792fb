#pragma once

// Reads a result's rows for a writer that keeps none of them (a copy, an export), without
// filling its lazy rows: a row of a lazy range not yet filled is read from a copy of that range
// decoded aside on the reader's own thread. The copies of the last two ranges read are kept (a
// check reading a batch across a range boundary column by column, then the writer reading it
// row by row, decodes each range once); the older one's memory takes the next range. Going over
// every row in order so holds two ranges' cells beside the result, where filling the ranges
// would keep every cell. One thread reads through a reader.

#include <cstddef>
#include <span>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"

namespace velmo::db::driver {

class RangeReader {
  public:
    // `rows` (none: a reader of nothing) must outlive the reader and is only read meanwhile.
    explicit RangeReader(const ResultSet* rows) : rows_(rows) {}

    const ResultSet* rows() const { return rows_; }
    // The cells of row `index`, in place or in its range's copy; they last until a row of a
    // third range is read.
    std::span<const CellValue> row(std::size_t index) {
        if (last_.holds(index)) return last_.row(index);
        return row_elsewhere(index);
    }

  private:
    std::span<const CellValue> row_elsewhere(std::size_t index);

    const ResultSet* rows_;
    // The range read last, and the one read before it.
    ResultSet::DecodedRange last_;
    ResultSet::DecodedRange before_;
};

}  // namespace velmo::db::driver
