#include "db/driver/range_reader.h"

#include <utility>

namespace velmo::db::driver {

std::span<const CellValue> RangeReader::row_elsewhere(std::size_t index) {
    if (before_.holds(index)) {
        std::swap(last_, before_);
        return last_.row(index);
    }
    // A range filled meanwhile, or one whose filler decodes no copy, is read in place.
    if (rows_->lazy_rows_left() == 0 || !rows_->decode_range(index, before_))
        return rows_->row(index);
    std::swap(last_, before_);
    return last_.row(index);
}

}  // namespace velmo::db::driver
