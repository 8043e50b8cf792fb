// The tab strip's order decisions, without a window.
#include "ui/content/tab_list.h"

#include <gtest/gtest.h>

namespace velmo::ui::content {
namespace {

std::vector<ContentTab> strip() {
    // Ids 1..4: a query, a kept table, a preview table, a kept table.
    return {{1, ContentTabKind::Query, "Query 1", nullptr, true},
            {2, ContentTabKind::Table, "a", nullptr, true},
            {3, ContentTabKind::Table, "b", nullptr, false},
            {4, ContentTabKind::Table, "c", nullptr, true}};
}

TEST(TabList, APreviewOpenReplacesTheUnpinnedTabOfAPreviewingKindOnly) {
    auto tabs = strip();
    EXPECT_EQ(preview_index(tabs), 2u);
    tabs[2].pinned = true;
    EXPECT_EQ(preview_index(tabs), std::nullopt);
    // A query tab does not preview, pinned or not.
    tabs[0].pinned = false;
    EXPECT_EQ(preview_index(tabs), std::nullopt);
}

TEST(TabList, CloseOthersAndCloseToTheRightNameTheirTabsInOrder) {
    const auto tabs = strip();
    EXPECT_EQ(ids_other_than(tabs, 2), (std::vector<std::uint64_t>{1, 3, 4}));
    EXPECT_EQ(ids_right_of(tabs, 2), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_TRUE(ids_right_of(tabs, 4).empty());
    EXPECT_TRUE(ids_right_of(tabs, 9).empty());
    EXPECT_EQ(index_of(tabs, 3), 2u);
    EXPECT_EQ(index_of(tabs, 9), std::nullopt);
}

TEST(TabList, ClosingTheActiveTabActivatesTheOneInItsPlaceOrTheNewLast) {
    struct Case {
        std::optional<std::size_t> active;
        std::size_t removed;
        std::size_t size;  // after the close
        AfterClose expected;
    };
    const Case cases[] = {
        {1, 1, 3, {1, true}},              // the right neighbour moves in
        {3, 3, 3, {2, true}},              // the last closed: the new last
        {0, 0, 0, {std::nullopt, false}},  // nothing left
        {3, 1, 3, {2, false}},             // a tab before the active one: it moves left
        {1, 3, 3, {1, false}},             // a tab after it: nothing moves
        {std::nullopt, 0, 2, {std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        EXPECT_EQ(active_after_close(c.active, c.removed, c.size), c.expected);
    }
}

TEST(TabList, TheNextQueryNumberIsOnePastTheHighestShownInEitherLanguage) {
    EXPECT_EQ(next_query_number({}), 1u);
    const std::vector<std::string> titles{"Query 2", "查询 7", "orders", "Query x"};
    EXPECT_EQ(next_query_number(titles), 8u);
}

}  // namespace
}  // namespace velmo::ui::content
