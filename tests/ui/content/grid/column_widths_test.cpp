#include "ui/content/grid/column_widths.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::N;
using testing::state_of;
using testing::T;

float width_of(GridState s, std::size_t column = 0) {
    return compute_column_widths(WidthInputs::from(s))[column];
}

TEST(GridWidths, FittedToHeaderAndValuesWithinBounds) {
    std::vector<std::vector<CellValue>> ids;
    for (int i = 1; i <= 9; ++i) ids.push_back({I(i)});
    EXPECT_EQ(width_of(state_of({{"id", ""}}, ids)), 80.0f);
    EXPECT_EQ(width_of(state_of({{"t", ""}}, {{T(std::string(500, 'a'))}})), 320.0f);
    EXPECT_EQ(width_of(state_of({{"n", ""}}, {{N()}})), 80.0f);
    EXPECT_EQ(width_of(state_of({{"东京东京东京东京东京东京东京东京东京东京", ""}}, {})), 320.0f);
    GridState pk = state_of({{"id", ""}}, {{T("")}});
    pk.primary_key = {"id"};
    EXPECT_EQ(width_of(pk), 80.0f);  // 16 + 18 + 40 clamped up
    GridState tags = state_of({{"k", ""}}, {{T("PK, UNI")}});
    tags.column_kinds[0] = 2;
    EXPECT_EQ(auto_column_width(WidthInputs::from(tags), 0), 82.0f + 40.0f);
    GridState medium = state_of({{"name", ""}}, {{T(std::string(20, 'x'))}});
    EXPECT_EQ(width_of(medium), 200.0f);
}

TEST(GridWidths, KeptWidthsWinUnclamped) {
    GridState s = state_of({{"a", ""}, {"b", ""}}, {{I(1), I(2)}});
    s.kept_widths["b"] = 40.0f;
    const auto widths = compute_column_widths(WidthInputs::from(s));
    EXPECT_EQ(widths, (std::vector<float>{80.0f, 40.0f}));
}

// Every loaded row is measured, however many there are: one wide value far down widens its
// column.
TEST(GridWidths, EveryLoadedRowIsMeasured) {
    std::vector<std::vector<CellValue>> rows(30'001, {T("a")});
    rows[25'001] = {T(std::string(30, 'w'))};
    const GridState s = state_of({{"v", ""}}, rows);
    EXPECT_EQ(auto_column_width(WidthInputs::from(s), 0), 30 * 8.0f + 40.0f);
}

}  // namespace
}  // namespace velmo::ui::content::grid
