#pragma once

// Sorting a result in the grid without moving its rows: a display order (a permutation of row
// indexes) built with a comparator that is a strict weak ordering over every kind of cell. NULLs
// come first, then numbers of all three kinds compared by exact value (NaN after every other
// number), then texts, date-times and documents by their bytes, then byte strings. An ordering
// that is not strict and weak makes std::sort read out of bounds, so NaN and mixed kinds are
// ranked, never compared with <.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"

namespace velmo::ui::content::grid {

// -1, 0 or 1. Equal values of different number kinds (1, 1u, 1.0) compare equal.
int compare_cells(const db::driver::CellValue& a, const db::driver::CellValue& b);

// The rows of `result` ordered by `column` (stable, so equal values keep their order). Nothing
// when `cancel` was set during the sort.
std::optional<std::vector<std::uint32_t>> sorted_row_order(
    const db::driver::ResultSet& result, std::size_t column, bool descending,
    const std::atomic<bool>* cancel = nullptr);

}  // namespace velmo::ui::content::grid
