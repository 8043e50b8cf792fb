#include "db/driver/query_result.h"

#include <algorithm>

namespace velmo::db::driver {

void ResultSet::append_row(std::span<const CellValue> row) {
    const std::size_t width = columns_.size();
    const std::size_t taken = std::min(width, row.size());
    cells_.insert(cells_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(taken));
    cells_.resize(cells_.size() + (width - taken));
    ++rows_;
}

void ResultSet::append_row(std::vector<CellValue>&& row) {
    const std::size_t width = columns_.size();
    row.resize(width);
    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()),
                  std::make_move_iterator(row.end()));
    ++rows_;
}

std::span<CellValue> ResultSet::append_empty_row() {
    cells_.resize(cells_.size() + columns_.size());
    ++rows_;
    return row(rows_ - 1);
}

void ResultSet::truncate_rows(std::size_t rows) {
    if (rows >= rows_) return;
    cells_.resize(rows * columns_.size());
    rows_ = rows;
}

const CellValue* QueryResult::first_cell() const {
    const ResultSet* rows = first_rows();
    if (rows == nullptr || rows->empty() || rows->column_count() == 0) return nullptr;
    return &rows->cell(0, 0);
}

}  // namespace velmo::db::driver
