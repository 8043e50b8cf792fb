#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "ui/content/grid/page_install.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::state_of;
using testing::T;

TEST(GridPageInstall, RowsFollowTheirKeys) {
    GridState old_page = state_of({{"id", ""}, {"v", ""}}, {{I(1), T("a")}, {I(2), T("b")}, {I(3), T("c")}});
    old_page.primary_key = {"id"};
    GridState new_page = state_of({{"id", ""}, {"v", ""}}, {{I(3), T("c")}, {I(1), T("a")}});
    new_page.primary_key = {"id"};
    const auto map = map_rows_by_key(row_keys(old_page), row_keys(new_page));
    EXPECT_EQ(map, (std::vector<std::optional<std::size_t>>{1, std::nullopt, 0}));
}

TEST(GridPageInstall, NoUsableKeyMatchesNothing) {
    GridState page = state_of({{"id", ""}}, {{I(1)}});
    EXPECT_FALSE(row_keys(page)[0]);
    page.primary_key = {"missing"};
    EXPECT_FALSE(row_keys(page)[0]);
    EXPECT_EQ(map_rows_by_key(row_keys(page), row_keys(page))[0], std::nullopt);
    // A key of another kind with the same numeric value is another key.
    GridState a = state_of({{"id", ""}}, {{I(1)}});
    GridState b = state_of({{"id", ""}}, {{testing::F(1.0)}});
    a.primary_key = b.primary_key = {"id"};
    EXPECT_EQ(map_rows_by_key(row_keys(a), row_keys(b))[0], std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::content::grid
