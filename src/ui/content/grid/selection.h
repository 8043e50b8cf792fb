#pragma once

// The grid's own selection: one rectangular cell range (anchor and focus, never a list of cells)
// or a set of whole rows chosen through the row numbers. Starting either clears the other.

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid::selection {

struct Cell {
    std::size_t row = 0;
    std::size_t column = 0;  // data column
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Left press on a data cell. With Shift the range's anchor stays, or without a range the
// cursor's cell becomes the anchor.
void begin_drag(GridState& state, Cell clicked, bool shift, std::optional<Cell> cursor);
// Pointer over a cell while the button is held; false when nothing changed.
bool drag_to(GridState& state, Cell over, bool button_held);
void end_drag(GridState& state);
// Right press: a range holding the cell stays, else the range becomes the cell.
void select_for_menu(GridState& state, Cell clicked);
// Shift+arrow steps from the range's focus (or from `start` without a range). False when
// nothing was done.
bool extend_focus(GridState& state, std::optional<Cell> start, long drow, long dcol);
// Sets the range's focus to an absolute cell (Shift+Home/End/Page keys), anchor kept.
bool extend_to(GridState& state, std::optional<Cell> start, Cell focus);
// Every cell: the range from the first to the last cell.
void select_all(GridState& state);
// A click on a row number.
void select_rows(GridState& state, std::size_t row, bool extend, bool toggle);
// The rows and anchor such a click leaves, for a grid that keeps them itself: toggle adds or
// drops the row, extend spans from the anchor, else the row alone.
void pick_rows(std::set<std::size_t>& rows, std::optional<std::size_t>& anchor, std::size_t row,
               bool extend, bool toggle);
// After a reload: rows follow the mapping (old row -> new row), the range goes.
void remap_after_reload(GridState& state, const std::vector<std::optional<std::size_t>>& map);

// The data columns a range covers, hidden ones left out.
std::vector<std::size_t> block_columns(const GridState& state, const CellRange& range);
// The rows a range covers that exist.
std::pair<std::size_t, std::size_t> block_rows(const GridState& state, const CellRange& range);

// The cells a cell command acts on: the range's existing, shown cells, else the clicked cell.
std::vector<Cell> selected_cells(const GridState& state, Cell clicked);
std::size_t selected_cell_count(const GridState& state, Cell clicked);

// The rows a row command acts on: the selected rows when the clicked one is among several.
std::vector<std::size_t> row_command_targets(const GridState& state, std::size_t row);
// The row a row command from a key or menu starts from: the first selected row, else the cursor's.
std::optional<std::size_t> command_row(const GridState& state, std::optional<Cell> cursor);

}  // namespace velmo::ui::content::grid::selection
