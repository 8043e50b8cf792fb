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
    // `in_place`: every row is read in place, as reading it would (filling its range), for a
    // reader that would have a range decoded for nearly every row.
    explicit RangeReader(const ResultSet* rows, bool in_place = false)
        : rows_(rows), in_place_(in_place || rows == nullptr || rows->lazy_rows_left() == 0) {}

    const ResultSet* rows() const { return rows_; }
    // The cells of row `index`, in place or in its range's copy. Cells in place last as long as
    // the result; a copy's last until a row of a third range not yet filled is read.
    std::span<const CellValue> row(std::size_t index) {
        if (in_place_) return rows_->row(index);
        if (last_.holds(index)) return last_.row(index);
        return row_elsewhere(index);
    }

  private:
    std::span<const CellValue> row_elsewhere(std::size_t index);

    const ResultSet* rows_;
    // Told so, or every row was filled when the reader was made.
    bool in_place_;
    // The range read last, and the one read before it.
    ResultSet::DecodedRange last_;
    ResultSet::DecodedRange before_;
};

}  // namespace velmo::db::driver
