#pragma once

// The statistics line of a cell range: "Count n" and, when some cells are numbers, their sum,
// average, minimum and maximum. Streams over the range, so a large one can be counted in the
// background and stopped; rows of a held result are read as the copies read them, without
// filling their ranges.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

struct SelectionStats {
    std::size_t count = 0;    // cells that are not NULL
    std::size_t numeric = 0;  // numbers and texts that read as one (infinities and NaN left out)
    double sum = 0;
    double min = 0;
    double max = 0;
};

// Where the cells are read: the GUI thread reads what it paints, so a small selection dragged over
// a held result decodes no range again; a worker reads through a reader of its own.
enum class StatsRead { Painted, Copied };

// Nothing without a range of more than one cell, or when cancelled.
std::optional<SelectionStats> selection_stats(const GridState& state,
                                              const std::atomic<bool>* cancel = nullptr,
                                              StatsRead read = StatsRead::Copied);
// "Count 3 · Sum 6 · Avg 2 · Min 1 · Max 3".
std::string selection_stats_line(const SelectionStats& stats);

}  // namespace velmo::ui::content::grid
