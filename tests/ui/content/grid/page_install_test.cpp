#include "ui/content/grid/page_install.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"

namespace velmo::ui::content::grid {
namespace {

using testing::I;
using testing::state_of;
using testing::T;

TEST(GridPageInstall, RowsFollowTheirKeys) {
    GridState old_page =
        state_of({{"id", ""}, {"v", ""}}, {{I(1), T("a")}, {I(2), T("b")}, {I(3), T("c")}});
    old_page.primary_key = {"id"};
    GridState new_page = state_of({{"id", ""}, {"v", ""}}, {{I(3), T("c")}, {I(1), T("a")}});
    new_page.primary_key = {"id"};
    const auto map = map_rows_by_key(row_keys(old_page), row_keys(new_page));
    EXPECT_EQ(map.exact, (std::vector<std::optional<std::size_t>>{1, std::nullopt, 0}));
    // The vanished row 2 lands on the next surviving row.
    EXPECT_EQ(map.nearest, (std::vector<std::optional<std::size_t>>{1, 0, 0}));
}

// Old keys 1..5 against new pages; nearest and exact per old row.
TEST(GridPageInstall, NearestMappingFallsOnTheNeighbours) {
    using Map = std::vector<std::optional<std::size_t>>;
    auto keys = [](std::vector<int> ids) {
        std::vector<RowKey> out;
        for (int id : ids) out.push_back(std::vector<CellValue>{I(id)});
        return out;
    };
    struct Case {
        std::vector<int> now;
        Map exact;
        Map nearest;
    };
    const std::vector<Case> cases = {
        // 3 deleted: it goes to 4's new place.
        {{1, 2, 4, 5}, {0, 1, std::nullopt, 2, 3}, {0, 1, 2, 2, 3}},
        // the last rows deleted: they go to the last surviving row before them.
        {{1, 2, 3}, {0, 1, 2, std::nullopt, std::nullopt}, {0, 1, 2, 2, 2}},
        // nothing survives: nothing to go to.
        {{9}, Map(5), Map(5)},
        // two new rows with one key: the later wins.
        {{1, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const auto map = map_rows_by_key(keys({1, 2, 3, 4, 5}), keys(c.now));
        EXPECT_EQ(map.exact, c.exact);
        EXPECT_EQ(map.nearest, c.nearest);
    }
}

TEST(GridPageInstall, NoUsableKeyMatchesNothing) {
    GridState page = state_of({{"id", ""}}, {{I(1)}});
    EXPECT_FALSE(row_keys(page)[0]);
    page.primary_key = {"missing"};
    EXPECT_FALSE(row_keys(page)[0]);
    // Without a key a row keeps its number, clamped to the new rows; none when no row is left.
    EXPECT_EQ(map_rows_by_key(std::vector<RowKey>(3), std::vector<RowKey>(2)).nearest,
              (std::vector<std::optional<std::size_t>>{0, 1, 1}));
    EXPECT_EQ(map_rows_by_key(std::vector<RowKey>(2), {}).nearest,
              (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
    // A key of another kind with the same numeric value is another key.
    GridState a = state_of({{"id", ""}}, {{I(1)}});
    GridState b = state_of({{"id", ""}}, {{testing::F(1.0)}});
    a.primary_key = b.primary_key = {"id"};
    EXPECT_EQ(map_rows_by_key(row_keys(a), row_keys(b)).exact[0], std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::content::grid
