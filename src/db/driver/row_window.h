#pragma once

// Reads a result's rows one at a time for showing them, without filling its lazy rows: a row of
// a lazy range not yet filled is read from a copy of that range decoded aside. The copies of the
// last two ranges read are kept, so a screen across a range boundary is repainted from them. Once
// rows are read range after range, or the last or first quarter of a range is reached, the range
// next in that direction is decoded ahead on a helper thread into a third copy. Going over every
// row so holds at most three ranges' copies beside the result, where filling the ranges would
// keep every cell. One thread reads through a window.

#include <cstddef>
#include <future>
#include <span>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"

namespace velmo::db::driver {

class RowWindow {
  public:
    RowWindow() = default;
    // What a window holds is its reader's: a copy starts empty, writing the same texts.
    RowWindow(const RowWindow& other) : texts_(other.texts_) {}
    RowWindow& operator=(const RowWindow& other);
    ~RowWindow();

    // The cells of row `index` of `rows`, in place or in its range's copy; they last until the
    // next call or `reset`. `rows` must outlive the window or its next `reset`, and is only read
    // meanwhile (a range filled later holds what its copy holds).
    std::span<const CellValue> row(const ResultSet& rows, std::size_t index) {
        if (&rows == rows_ && shown_.holds(index) && index - quiet_from_ < quiet_end_ - quiet_from_)
            return shown_.row(index);
        return row_elsewhere(rows, index);
    }
    // The text the window's writer wrote of cell `column` of row `index`, the row read last,
    // where it was written beside the row's copy; empty otherwise.
    std::string_view text(std::size_t index, std::size_t column) const {
        return shown_.holds(index) ? shown_.text(index, column) : std::string_view();
    }
    // The copies' texts are then written on the threads decoding them, so a reader going through
    // every row only reads them.
    void write_texts_with(CellTextWriter writer) noexcept { texts_ = writer; }
    // Lets go of the copies, once the range decoded ahead is done.
    void reset() noexcept;

  private:
    // `row` for a row the shown copy does not hold.
    std::span<const CellValue> row_elsewhere(const ResultSet& rows, std::size_t index);
    // Starts decoding the range holding row `at` into `spare_`, unless no copy is wanted for it
    // or the helper is still busy with another.
    void decode_ahead(std::size_t at);

    const ResultSet* rows_ = nullptr;
    // The range read last, and the one read before it.
    ResultSet::DecodedRange shown_;
    ResultSet::DecodedRange other_;
    // The range decoded ahead, or the memory of one read before; the helper's while `ahead_` is
    // pending.
    ResultSet::DecodedRange spare_;
    std::future<bool> ahead_;
    // Reading the shown range outside [quiet_from_, quiet_end_) decodes the range beyond that
    // end ahead.
    std::size_t quiet_from_ = 0;
    std::size_t quiet_end_ = kNever;
    CellTextWriter texts_;
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
};

}  // namespace velmo::db::driver
