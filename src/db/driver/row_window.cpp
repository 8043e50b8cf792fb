#include "db/driver/row_window.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace velmo::db::driver {

namespace {

// Each copy takes the whole budget: the reader mostly waits on the range decoded ahead (which
// writes the texts too), and a range read with none ahead is decoded alone; splitting the
// budget between two took a fifth longer to read every row.
std::size_t copy_threads() {
    static const std::size_t threads = copy_decode_threads(decode_worker_count(), 1);
    return threads;
}

}  // namespace

RowWindow& RowWindow::operator=(const RowWindow& other) {
    if (this != &other) {
        reset();
        texts_ = other.texts_;
    }
    return *this;
}

RowWindow::~RowWindow() {
    reset();
}

void RowWindow::reset() noexcept {
    if (ahead_.valid()) ahead_.wait();
    ahead_ = {};
    shown_.clear();
    other_.clear();
    spare_.clear();
    quiet_from_ = 0;
    quiet_end_ = kNever;
    rows_ = nullptr;
}

std::span<const CellValue> RowWindow::row_elsewhere(const ResultSet& rows, std::size_t index) {
    if (&rows != rows_) {
        reset();
        rows_ = &rows;
    }
    if (rows.lazy_rows_left() == 0) {
        // Every row is filled now: they are read in place.
        if (shown_.count() != 0 || other_.count() != 0 || ahead_.valid()) {
            reset();
            rows_ = &rows;
        }
        return rows.row(index);
    }
    if (!shown_.holds(index)) {
        const std::size_t before = shown_.first();
        const std::size_t after = shown_.first() + shown_.count();
        const bool read_before = shown_.count() != 0;
        bool again = other_.holds(index);
        if (again) {
            std::swap(shown_, other_);
        } else {
            if (ahead_.valid()) (void)ahead_.get();
            // Not in a lazy range still to fill (or no copy to be had): read in place.
            if (!spare_.holds(index) && !rows.decode_range(index, spare_, copy_threads(), texts_))
                return rows.row(index);
            // The shown range becomes the other one, the other one's memory the spare.
            std::swap(other_, shown_);
            std::swap(shown_, spare_);
        }
        quiet_from_ = 0;
        quiet_end_ = kNever;
        // A range first reached from its neighbour has the one beyond it wanted next; one read
        // again, or reached by a jump, waits to see which way rows are read.
        if (!again && read_before && index == after) {
            decode_ahead(shown_.first() + shown_.count());
        } else if (!again && read_before && index + 1 == before) {
            if (shown_.first() != 0) decode_ahead(shown_.first() - 1);
        } else {
            quiet_from_ = shown_.first() + shown_.count() / 4;
            quiet_end_ = shown_.first() + shown_.count() / 4 * 3;
        }
    }
    if (index >= quiet_end_) {
        quiet_end_ = kNever;
        decode_ahead(shown_.first() + shown_.count());
    } else if (index < quiet_from_) {
        quiet_from_ = 0;
        if (shown_.first() != 0) decode_ahead(shown_.first() - 1);
    }
    return shown_.row(index);
}

void RowWindow::decode_ahead(std::size_t at) {
    if (at >= rows_->row_count() || other_.holds(at)) return;
    if (ahead_.valid()) {
        // The helper keeps its range until it is done; a range wanted meanwhile is not decoded
        // ahead, and is decoded when it is read, as without a helper.
        if (ahead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        (void)ahead_.get();
    }
    if (spare_.holds(at)) return;
    try {
        ahead_ = std::async(std::launch::async, [rows = rows_, at, into = &spare_, texts = texts_] {
            return rows->decode_range(at, *into, copy_threads(), texts);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the range is decoded when it is reached.
        ahead_ = {};
    }
}

}  // namespace velmo::db::driver
