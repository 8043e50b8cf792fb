/*
 * Changes and reads the selection held in GridState: a cell range, or a set of rows with an anchor
 * for extending it. Mouse drags, keyboard steps and row clicks each write one form and clear the
 * other. A range may reach past the current rows or cover hidden columns, so readers go through
 * block_rows and block_columns, which trim it. After a reload, remap_after_reload has to run with
 * the old-to-new row mapping, because the stored numbers still refer to the old rows.
 */
#include "ui/content/grid/selection.h"

#include <algorithm>

namespace velmo::ui::content::grid::selection {

void begin_drag(GridState& state, Cell clicked, bool shift, std::optional<Cell> cursor) {
    if (!state.range_selection) return;
    Cell anchor = clicked;
    // With anchor (2,1) and focus (4,3), a Shift press on (7,0) keeps (2,1) and moves the focus to
    // (7,0). Without a range or cursor, Shift acts as a plain press.
    if (shift && state.range) {
        anchor = {state.range->anchor_row, state.range->anchor_column};
    } else if (shift && cursor) {
        anchor = *cursor;
    }
    state.range = CellRange{anchor.row, anchor.column, clicked.row, clicked.column};
    state.dragging = true;
    state.selected_rows.clear();
    state.row_anchor.reset();
}

bool drag_to(GridState& state, Cell over, bool button_held) {
    // The release may happen where the grid does not see it, so a move without the button ends the
    // drag too.
    if (!button_held) {
        end_drag(state);
        return false;
    }
    if (!state.dragging || !state.range) return false;
    // Moves within one cell report no change, so a caller can skip repainting.
    if (state.range->focus_row == over.row && state.range->focus_column == over.column)
        return false;
    state.range->focus_row = over.row;
    state.range->focus_column = over.column;
    return true;
}

void end_drag(GridState& state) {
    state.dragging = false;
    state.auto_scroll_dir = 0;
}

void select_for_menu(GridState& state, Cell clicked) {
    if (state.range && state.range->contains(clicked.row, clicked.column)) return;
    // When ranges are off, the row selection is left as it was; the drag still ends below.
    if (state.range_selection) {
        state.range = CellRange{clicked.row, clicked.column, clicked.row, clicked.column};
        state.selected_rows.clear();
        state.row_anchor.reset();
    }
    end_drag(state);
}

namespace {

// Shared last step of the keyboard moves. The row and column must already be within the grid; an
// existing range's anchor takes precedence over `start`.
bool set_focus(GridState& state, std::optional<Cell> start, std::size_t row, std::size_t column) {
    if (!state.range_selection) return false;
    if (!state.range && !start) return false;
    if (state.row_count() == 0 || state.column_count() == 0) return false;
    const Cell anchor =
        state.range ? Cell{state.range->anchor_row, state.range->anchor_column} : *start;
    state.range = CellRange{anchor.row, anchor.column, row, column};
    state.selected_rows.clear();
    state.row_anchor.reset();
    return true;
}

}  // namespace

bool extend_focus(GridState& state, std::optional<Cell> start, long drow, long dcol) {
    if (!state.range_selection || (!state.range && !start) || state.row_count() == 0 ||
        state.column_count() == 0)
        return false;
    const Cell focus =
        state.range ? Cell{state.range->focus_row, state.range->focus_column} : *start;
    const long rows = static_cast<long>(state.row_count());
    const long columns = static_cast<long>(state.column_count());
    // Signed arithmetic lets a step go below zero before it is clamped: row 0 with drow -1 stays
    // 0.
    const long row = std::clamp(static_cast<long>(focus.row) + drow, 0L, rows - 1);
    long column = std::clamp(static_cast<long>(focus.column) + dcol, 0L, columns - 1);
    // A sideways step that lands on a hidden column goes on in the same direction. From column 2
    // of 5 with 3 hidden, a step right gives 4; with 3 and 4 hidden it runs off the end and
    // returns to 2. Vertical steps keep the column even if it is hidden.
    if (dcol != 0 && !state.hidden_columns().empty()) {
        const long step = dcol > 0 ? 1 : -1;
        while (state.is_column_hidden(static_cast<std::size_t>(column))) {
            const long next = column + step;
            if (next < 0 || next >= columns) {
                column = static_cast<long>(focus.column);
                break;
            }
            column = next;
        }
    }
    return set_focus(state, start, static_cast<std::size_t>(row), static_cast<std::size_t>(column));
}

bool extend_to(GridState& state, std::optional<Cell> start, Cell focus) {
    // Must come before the clamps below, where a count of zero minus 1 would wrap to a huge index.
    if (state.row_count() == 0 || state.column_count() == 0) return false;
    return set_focus(state, start, std::min(focus.row, state.row_count() - 1),
                     std::min(focus.column, state.column_count() - 1));
}

void select_all(GridState& state) {
    if (!state.range_selection || state.row_count() == 0 || state.column_count() == 0) return;
    // The corners span hidden columns as well; block_columns drops them when the range is read.
    state.range = CellRange{0, 0, state.row_count() - 1, state.column_count() - 1};
    state.selected_rows.clear();
    state.row_anchor.reset();
    state.dragging = false;
}

void pick_rows(std::set<std::size_t>& rows, std::optional<std::size_t>& anchor, std::size_t row,
               bool extend, bool toggle) {
    if (toggle) {
        // erase returns 0 when the row was not in the set, which is the case where it has to be
        // added.
        if (!rows.erase(row)) rows.insert(row);
        anchor = row;
    } else if (extend) {
        // The anchor is not moved here, so repeated extending pivots on it: anchor 3 and a click
        // on 6 gives 3 to 6, then a click on 1 gives 1 to 3. Without an anchor the row stands
        // alone and the anchor stays unset.
        const std::size_t from = std::min(anchor.value_or(row), row);
        const std::size_t to = std::max(anchor.value_or(row), row);
        rows.clear();
        for (std::size_t r = from; r <= to; ++r) rows.insert(rows.end(), r);
    } else {
        rows = {row};
        anchor = row;
    }
}

void select_rows(GridState& state, std::size_t row, bool extend, bool toggle) {
    pick_rows(state.selected_rows, state.row_anchor, row, extend, toggle);
    state.range.reset();
    state.dragging = false;
}

void remap_after_reload(GridState& state, const std::vector<std::optional<std::size_t>>& map) {
    std::set<std::size_t> rows;
    // Rows without a new place drop out. Two old rows may map to the same new one, and the set
    // then keeps it once.
    for (const std::size_t row : state.selected_rows)
        if (row < map.size())
            if (const auto& moved = map[row]) rows.insert(*moved);
    state.selected_rows = std::move(rows);
    if (state.row_anchor) {
        const std::size_t old = *state.row_anchor;
        state.row_anchor.reset();
        // The anchor becomes unset when its row has no new place, so the next extending click
        // starts from the clicked row.
        if (old < map.size()) state.row_anchor = map[old];
    }
    state.range.reset();
    state.dragging = false;
}

std::vector<std::size_t> block_columns(const GridState& state, const CellRange& range) {
    std::vector<std::size_t> columns;
    // The count is tested before subtracting because 0 - 1 would wrap. A range that starts past
    // the last column gives an empty list.
    const std::size_t last =
        std::min(range.right(), state.column_count() ? state.column_count() - 1 : 0);
    if (state.column_count() == 0) return columns;
    for (std::size_t c = range.left(); c <= last; ++c)
        if (!state.is_column_hidden(c)) columns.push_back(c);
    return columns;
}

std::pair<std::size_t, std::size_t> block_rows(const GridState& state, const CellRange& range) {
    // Returns a half-open pair. With 10 rows, a range over rows 8 to 12 gives {8, 10}; one over 12
    // to 14 gives {12, 12}, since the max keeps the end from falling below the start and `end -
    // first` from wrapping.
    const std::size_t end = std::min(range.bottom() + 1, state.row_count());
    return {range.top(), std::max(range.top(), end)};
}

std::vector<Cell> selected_cells(const GridState& state, Cell clicked) {
    std::vector<Cell> cells;
    if (state.range) {
        const auto columns = block_columns(state, *state.range);
        const auto [first, end] = block_rows(state, *state.range);
        for (std::size_t r = first; r < end; ++r)
            for (const std::size_t c : columns) cells.push_back({r, c});
        return cells;
    }
    if (clicked.row < state.row_count()) cells.push_back(clicked);
    return cells;
}

// Gives the size of selected_cells without building the list, so a very large range costs no
// memory per cell.
std::size_t selected_cell_count(const GridState& state, Cell clicked) {
    if (state.range) {
        const auto [first, end] = block_rows(state, *state.range);
        return (end - first) * block_columns(state, *state.range).size();
    }
    return clicked.row < state.row_count() ? 1 : 0;
}

std::vector<std::size_t> row_command_targets(const GridState& state, std::size_t row) {
    // A row outside the selection is acted on alone, and the selection is not touched. Several
    // targets come in ascending order, as the set holds them.
    if (state.selected_rows.size() > 1 && state.selected_rows.contains(row))
        return {state.selected_rows.begin(), state.selected_rows.end()};
    return {row};
}

std::optional<std::size_t> command_row(const GridState& state, std::optional<Cell> cursor) {
    // The set is ordered, so this is the topmost selected row, not the one clicked last.
    if (!state.selected_rows.empty()) return *state.selected_rows.begin();
    if (cursor) return cursor->row;
    return std::nullopt;
}

}  // namespace velmo::ui::content::grid::selection
