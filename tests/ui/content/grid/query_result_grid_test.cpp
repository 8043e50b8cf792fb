/*
 * Takes one QueryResultGrid through its life: install a result, read it through the grid's state,
 * stage a deletion, discard it, then take the rows back out.
 */
#include "ui/content/grid/query_result_grid.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "ui/content/grid/grid_model.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;

TEST(QueryResultGrid, ShowsTakesBackAndDiscards) {
    QWidget parent;
    QueryResultGrid result_grid(&parent);
    result_grid.set_dialect(db::driver::kDialectMySql);
    db::driver::ResultSet rows(std::vector<db::driver::ResultColumn>{{"id", std::nullopt}});
    rows.append_row(std::vector<CellValue>{I(1)});
    rows.append_row(std::vector<CellValue>{I(2)});
    result_grid.install({{"id", "int(11)"}}, std::move(rows));
    // This is a reference to the grid's own state, so the deletion staged through it below shows
    // up in staged_change_count.
    GridState& state = result_grid.grid()->state();
    EXPECT_EQ(result_grid.row_count(), 2u);
    EXPECT_EQ(state.column_type(0), "int(11)");
    EXPECT_FALSE(state.can_add_rows);
    EXPECT_EQ(state.dialect, db::driver::kDialectMySql);
    EXPECT_TRUE(state.on_sort);  // query results sort in the grid
    state.pending.deleted = {1};
    EXPECT_EQ(result_grid.staged_change_count(), 1u);
    result_grid.discard_staged();
    EXPECT_EQ(result_grid.staged_change_count(), 0u);
    // Taking the rows empties the grid: both leave with the returned result, and the count after
    // it is 0.
    EXPECT_EQ(result_grid.take_rows().row_count(), 2u);
    EXPECT_EQ(result_grid.row_count(), 0u);
}

}  // namespace
}  // namespace velmo::ui::content::grid
