#include "db/driver/range_reader.h"

#include <utility>

namespace velmo::db::driver {

std::span<const CellValue> RangeReader::row_elsewhere(std::size_t index) {
    if (before_.holds(index)) {
        std::swap(last_, before_);
        return last_.row(index);
    }
    // A row in place (of the first rows, or of a range filled meanwhile) is read there and the
    // two copies kept; a range whose filler decodes no copy is read in place too.
    if (!rows_->in_unfilled_range(index) || !rows_->decode_range(index, before_))
        return rows_->row(index);
    std::swap(last_, before_);
    return last_.row(index);
}

}  // namespace velmo::db::driver
