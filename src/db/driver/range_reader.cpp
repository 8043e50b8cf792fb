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
    // One range is decoded at a time: its copy may take every thread a copy may have.
    static const std::size_t threads = copy_decode_threads(decode_worker_count(), 1);
    if (!rows_->in_unfilled_range(index) || !rows_->decode_range(index, before_, threads))
        return rows_->row(index);
    std::swap(last_, before_);
    return last_.row(index);
}

}  // namespace velmo::db::driver
