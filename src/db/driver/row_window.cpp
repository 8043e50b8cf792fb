#include "db/driver/row_window.h"

#include <system_error>
#include <utility>

namespace velmo::db::driver {

RowWindow& RowWindow::operator=(const RowWindow& other) {
    if (this != &other) reset();
    return *this;
}

RowWindow::~RowWindow() {
    reset();
}

void RowWindow::reset() noexcept {
    if (ahead_.valid()) ahead_.wait();
    ahead_ = {};
    shown_.clear();
    spare_.clear();
    ahead_from_ = kNever;
    rows_ = nullptr;
}

std::span<const CellValue> RowWindow::row_elsewhere(const ResultSet& rows, std::size_t index) {
    if (&rows != rows_) {
        reset();
        rows_ = &rows;
    }
    if (rows.lazy_rows_left() == 0) {
        // Every row is filled now: they are read in place.
        if (shown_.count() != 0 || ahead_.valid()) {
            reset();
            rows_ = &rows;
        }
        return rows.row(index);
    }
    if (shown_.holds(index)) {
        // Near the end of the shown range: the next one is wanted soon.
        ahead_from_ = kNever;
        if (!ahead_.valid()) decode_ahead();
        return shown_.row(index);
    }
    const bool in_turn = shown_.count() != 0 && index == shown_.first() + shown_.count();
    bool decoded = ahead_.valid() && ahead_.get() && spare_.holds(index);
    if (!decoded) decoded = rows.decode_range(index, spare_);
    // Not in a lazy range still to fill (or no copy to be had): read in place.
    if (!decoded) return rows.row(index);
    std::swap(shown_, spare_);
    ahead_from_ = kNever;
    if (in_turn)
        decode_ahead();
    else
        ahead_from_ = shown_.first() + shown_.count() / 4 * 3;
    return shown_.row(index);
}

void RowWindow::decode_ahead() {
    const std::size_t after = shown_.first() + shown_.count();
    if (after >= rows_->row_count()) return;
    try {
        ahead_ = std::async(std::launch::async, [rows = rows_, after, into = &spare_] {
            return rows->decode_range(after, *into);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the range is decoded when it is reached.
        ahead_ = {};
    }
}

}  // namespace velmo::db::driver
