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

TEST(GridWidths, LargeResultsAreMeasuredOnABoundedSample) {
    const auto rows = width_sample_rows(1'000'000);
    EXPECT_EQ(rows.size(), kWidthSampleRows);
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_LT(rows.back(), 1'000'000u);
    EXPECT_GT(rows.back(), 900'000u);  // the sample reaches the end of the result
    EXPECT_EQ(width_sample_rows(10).size(), 10u);
}

}  // namespace
}  // namespace velmo::ui::content::grid
