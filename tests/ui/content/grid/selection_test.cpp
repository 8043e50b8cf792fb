/*
 * Builds small in-memory grids, drives them through the selection calls and checks what is left in
 * GridState: the range, the selected rows, the row anchor and the drag flag. A range and a set of
 * selected rows replace each other, so several cases set one up and then check that the other is
 * gone. Calls within a test build on the state the earlier ones left, so their order matters.
 */
#include "ui/content/grid/selection.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"

namespace velmo::ui::content::grid::selection {
namespace {

using testing::I;
using testing::state_of;

// Columns are named c0, c1 and so on, the names by which tests hide them; every cell is 0. With no
// rows the columns still exist.
GridState grid(std::size_t rows, std::size_t columns) {
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t c = 0; c < columns; ++c) names.emplace_back("c" + std::to_string(c), "");
    std::vector<std::vector<CellValue>> data(rows, std::vector<CellValue>(columns, I(0)));
    return state_of(std::move(names), std::move(data));
}

TEST(GridSelection, ColumnMappingWithRowNumbersAndHiddenColumns) {
    GridState s = grid(2, 3);
    s.row_numbers = true;
    EXPECT_EQ(s.data_column_index(0), std::nullopt);
    // Row numbers take shown position 0, so data columns start one later.
    EXPECT_EQ(s.data_column_index(1), 0u);
    EXPECT_EQ(s.data_column_index(5), 4u);  // unchecked without hidden columns
    s.set_hidden_columns({"c1"});
    // Shown positions are now row numbers, c0, c2: position 2 gives data column 2, and position 3
    // is past the end.
    EXPECT_EQ(s.data_column_index(2), 2u);
    EXPECT_EQ(s.data_column_index(3), std::nullopt);
    s.apply_column_widths({99, 101, 202});  // row numbers, c0, c2
    // The row numbers' 99 is dropped and hidden c1 reads 150, which was not passed in;
    // column_widths is indexed by data column, kept_widths by name.
    EXPECT_EQ(s.column_widths, (std::vector<float>{101, 150, 202}));
    EXPECT_EQ(s.kept_widths.at("c2"), 202);
}

TEST(GridSelection, RowNumberWidthFollowsTheLargestNumber) {
    GridState s = grid(0, 1);
    EXPECT_FLOAT_EQ(s.row_number_width(), 27.5f);
    s = grid(9, 1);
    EXPECT_FLOAT_EQ(s.row_number_width(), 27.5f);
    s = grid(10, 1);
    EXPECT_FLOAT_EQ(s.row_number_width(), 35.0f);
    s = grid(100, 1);
    s.row_offset = 900;
    // The largest number is 900 + 100 = 1000: four digits at 7.5 each plus 20 give 50. An empty
    // grid is as wide as one digit.
    EXPECT_FLOAT_EQ(s.row_number_width(), 50.0f);
}

TEST(GridSelection, DragBuildsARangeAndShiftKeepsTheAnchor) {
    GridState s = grid(10, 4);
    begin_drag(s, {2, 1}, false, std::nullopt);
    EXPECT_TRUE(s.dragging);
    EXPECT_TRUE(drag_to(s, {5, 3}, true));
    EXPECT_EQ(*s.range, (CellRange{2, 1, 5, 3}));
    // False because the focus is already there: the result tells whether the range changed.
    EXPECT_FALSE(drag_to(s, {5, 3}, true));
    EXPECT_FALSE(drag_to(s, {6, 3}, false));  // no button: the drag ends
    EXPECT_FALSE(s.dragging);
    begin_drag(s, {0, 0}, true, std::nullopt);
    // The anchor (2, 1) stays first even when the focus lies above it; a range is not sorted.
    EXPECT_EQ(*s.range, (CellRange{2, 1, 0, 0}));
    // Shift-click without a range starts at the cursor.
    s.range.reset();
    begin_drag(s, {4, 2}, true, Cell{1, 1});
    EXPECT_EQ(*s.range, (CellRange{1, 1, 4, 2}));
    s.range_selection = false;
    s.range.reset();
    begin_drag(s, {1, 1}, false, std::nullopt);
    EXPECT_FALSE(s.range);
}

TEST(GridSelection, RightClickKeepsARangeThatHoldsTheCell) {
    GridState s = grid(10, 4);
    s.range = CellRange{1, 1, 3, 2};
    select_for_menu(s, {2, 2});
    EXPECT_EQ(*s.range, (CellRange{1, 1, 3, 2}));
    select_for_menu(s, {8, 0});
    EXPECT_EQ(*s.range, (CellRange{8, 0, 8, 0}));
}

TEST(GridSelection, ExtendStepsClampAndJumpHiddenColumns) {
    GridState s = grid(5, 4);
    EXPECT_FALSE(extend_focus(s, std::nullopt, 1, 0));  // no range, no cursor
    // The range starts at the cursor and then takes the step. True comes back even when the step
    // is clamped, so it does not mean the focus moved.
    EXPECT_TRUE(extend_focus(s, Cell{0, 3}, 0, 1));
    EXPECT_EQ(*s.range, (CellRange{0, 3, 0, 3}));  // last column: no move
    EXPECT_TRUE(extend_focus(s, std::nullopt, -1, 0));
    EXPECT_EQ(*s.range, (CellRange{0, 3, 0, 3}));  // first row: no move, anchor kept
    s.range = CellRange{0, 0, 0, 0};
    s.set_hidden_columns({"c1"});
    extend_focus(s, std::nullopt, 0, 1);
    // The focus is a data column index: from 0, one step passes hidden c1 and lands on 2.
    EXPECT_EQ(s.range->focus_column, 2u);
    s.set_hidden_columns({"c3"});
    s.range = CellRange{0, 2, 0, 2};
    extend_focus(s, std::nullopt, 0, 1);
    EXPECT_EQ(s.range->focus_column, 2u);  // every column to the right hidden
    EXPECT_TRUE(extend_focus(s, std::nullopt, 100, 0));
    EXPECT_EQ(s.range->focus_row, 4u);
}

TEST(GridSelection, RowClicksSelectToggleAndExtend) {
    GridState s = grid(10, 2);
    s.range = CellRange{0, 0, 1, 1};
    select_rows(s, 7, true, false);  // shift without anchor: only row 7, no anchor
    EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{7}));
    EXPECT_FALSE(s.row_anchor);
    EXPECT_FALSE(s.range);
    select_rows(s, 7, false, false);
    select_rows(s, 3, true, false);
    EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{3, 4, 5, 6, 7}));
    select_rows(s, 5, false, true);
    EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{3, 4, 6, 7}));
    // The toggled row becomes the anchor even though it has just been deselected.
    EXPECT_EQ(s.row_anchor, 5u);
    // Starting a range clears the rows.
    begin_drag(s, {0, 0}, false, std::nullopt);
    EXPECT_TRUE(s.selected_rows.empty());
}

TEST(GridSelection, RemapAfterReloadFollowsRows) {
    GridState s = grid(5, 1);
    s.selected_rows = {0, 2, 4};
    s.row_anchor = 4;
    s.range = CellRange{0, 0, 1, 0};
    // The mapping is indexed by old row and holds the new one: 0 goes to 1, 2 goes to 0, and 4 has
    // no entry, so it is dropped.
    remap_after_reload(s, {1, std::nullopt, 0, std::nullopt});
    EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{0, 1}));
    EXPECT_FALSE(s.row_anchor);  // beyond the mapping
    EXPECT_FALSE(s.range);
}

TEST(GridSelection, SelectedCellsAndRowTargets) {
    GridState s = grid(3, 3);
    s.set_hidden_columns({"c1"});
    s.range = CellRange{1, 2, 5, 0};  // rows past the end are left out
    const auto cells = selected_cells(s, {0, 0});
    // Row by row, with columns ascending although the range runs from 2 back to 0, and hidden c1
    // skipped.
    EXPECT_EQ(cells, (std::vector<Cell>{{1, 0}, {1, 2}, {2, 0}, {2, 2}}));
    EXPECT_EQ(selected_cell_count(s, {0, 0}), 4u);
    s.range.reset();
    // Without a range the cursor's cell stands in, but row 9 does not exist.
    EXPECT_EQ(selected_cells(s, {9, 0}).size(), 0u);
    s.selected_rows = {0, 2};
    EXPECT_EQ(row_command_targets(s, 2), (std::vector<std::size_t>{0, 2}));
    // A row outside the selection is targeted alone; one inside it brings the whole selection.
    EXPECT_EQ(row_command_targets(s, 1), (std::vector<std::size_t>{1}));
    s.selected_rows = {1};
    EXPECT_EQ(row_command_targets(s, 1), (std::vector<std::size_t>{1}));
}

TEST(GridSelection, SelectAllCoversEveryCell) {
    GridState s = grid(4, 3);
    select_all(s);
    EXPECT_EQ(*s.range, (CellRange{0, 0, 3, 2}));
    GridState empty = grid(0, 3);
    select_all(empty);
    EXPECT_FALSE(empty.range);
}

}  // namespace
}  // namespace velmo::ui::content::grid::selection
