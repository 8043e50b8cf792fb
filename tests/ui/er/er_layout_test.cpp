#include "ui/er/layout/er_layout.h"

#include <gtest/gtest.h>

namespace velmo::ui::er::layout {
namespace {

TEST(LayeredLayout, ReferencedTablesStandLeftAndLongEdgesBendThroughTheColumnsTheyCross) {
    {
        // A (0, 12 x 5) references B (1, 10 x 3.5).
        const auto laid = layered_layout({0, 1}, {{12, 5}, {10, 3.5f}}, {{0, 1}});
        EXPECT_EQ(laid.positions[1], (Point{0, 0.75f}));
        EXPECT_EQ(laid.positions[0], (Point{16, 0}));
        EXPECT_TRUE(laid.routes.empty());
        EXPECT_FLOAT_EQ(laid.width, 28);
        EXPECT_FLOAT_EQ(laid.height, 5);
    }
    {
        // A cycle of three: the edge closing it runs rightwards through a slot below B.
        const std::vector<Size> cards(3, {10, 3.5f});
        const auto laid = layered_layout({0, 1, 2}, cards, {{0, 1}, {1, 2}, {2, 0}});
        EXPECT_EQ(laid.positions[2], (Point{0, 1.5f}));
        EXPECT_EQ(laid.positions[1], (Point{16, 0}));
        EXPECT_EQ(laid.positions[0], (Point{32, 1.5f}));
        ASSERT_EQ(laid.routes.size(), 1u);
        EXPECT_EQ(laid.routes.at({2, 0}), (std::vector<Point>{{16, 6}, {26, 6}}));
        EXPECT_FLOAT_EQ(laid.width, 42);
        EXPECT_FLOAT_EQ(laid.height, 6.5f);
    }
    {
        // Two tables referencing each other: adjacent columns, no route.
        const auto laid = layered_layout({0, 1}, {{10, 2}, {10, 2}}, {{0, 1}, {1, 0}});
        EXPECT_FLOAT_EQ(laid.positions[1].x, 0);
        EXPECT_FLOAT_EQ(laid.positions[0].x, 16);
        EXPECT_TRUE(laid.routes.empty());
    }
    {
        // A->B, A->C, C->D: B is pulled next to C, so A->B needs no bend.
        const std::vector<Size> cards(4, {10, 2});
        const auto laid = layered_layout({0, 1, 2, 3}, cards, {{0, 1}, {0, 2}, {2, 3}});
        EXPECT_FLOAT_EQ(laid.positions[1].x, laid.positions[2].x);
        EXPECT_TRUE(laid.routes.empty());
    }
    {
        // From layer 3 to layer 0: two crossed columns, four points leftwards.
        const std::vector<Size> cards(4, {10, 2});
        const auto laid = layered_layout({0, 1, 2, 3}, cards, {{0, 1}, {0, 3}, {1, 2}, {2, 3}});
        ASSERT_TRUE(laid.routes.contains({0, 3}));
        const auto& bends = laid.routes.at({0, 3});
        ASSERT_EQ(bends.size(), 4u);
        EXPECT_GT(bends[0].x, bends[1].x);  // right then left in each column
        EXPECT_GT(bends[1].x, bends[2].x);
    }
}

TEST(PackComponents, GroupsInRowsAndKeyLessTablesInAGrid) {
    EXPECT_TRUE(pack_components({}, {}).positions.empty());
    {
        std::vector<Size> wide(9, {24, 2});
        const auto laid = pack_components(wide, {{3, 3}});  // a self-reference is key-less
        std::vector<Point> expected;
        for (int i = 0; i < 9; ++i)
            expected.push_back({static_cast<float>(i % 4) * 30, static_cast<float>(i / 4) * 4});
        EXPECT_EQ(laid.positions, expected);
        const auto narrow = pack_components(std::vector<Size>(8, {10, 2}), {});
        EXPECT_FLOAT_EQ(narrow.positions[7].x, 0);  // 7 columns of 16
        EXPECT_FLOAT_EQ(narrow.positions[7].y, 4);
        EXPECT_FLOAT_EQ(narrow.positions[6].x, 96);
    }
    {
        // Three pairs 50, 60 and 40 wide (each two cards of 22, 27 and 17 with the 6 gap).
        const std::vector<Size> cards = {{22, 3.5f}, {22, 3.5f}, {27, 3.5f}, {27, 3.5f},
                                         {17, 3.5f}, {17, 3.5f}, {10, 2}};
        const auto laid = pack_components(cards, {{0, 1}, {2, 3}, {4, 5}, {1, 0}});
        EXPECT_FLOAT_EQ(std::min(laid.positions[0].x, laid.positions[1].x), 0);
        EXPECT_FLOAT_EQ(std::min(laid.positions[2].x, laid.positions[3].x), 58);
        EXPECT_FLOAT_EQ(std::min(laid.positions[4].x, laid.positions[5].x), 0);
        EXPECT_FLOAT_EQ(laid.positions[4].y, 11.5f);
        // The key-less table starts 8 below the last row.
        EXPECT_EQ(laid.positions[6], (Point{0, 11.5f + 3.5f + 8}));
    }
    {
        // Two identical keys share one layout edge.
        const auto laid = pack_components({{10, 2}, {10, 2}}, {{0, 1}, {0, 1}, {5, 0}});
        EXPECT_FLOAT_EQ(laid.positions[1].x, 0);
        EXPECT_FLOAT_EQ(laid.positions[0].x, 16);
    }
}

}  // namespace
}  // namespace velmo::ui::er::layout
