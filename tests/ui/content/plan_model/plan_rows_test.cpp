#include "ui/content/plan_model/plan_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmo::ui::content::plan_model {
namespace {

PlanNode node(std::vector<PlanNode> children = {}) {
    PlanNode n;
    n.op = std::make_shared<const std::string>("Scan");
    n.children = std::move(children);
    return n;
}

TEST(PlanRows, CollapseAllAndFlattening) {
    EXPECT_TRUE(flatten_plan({}, {}).empty());
    EXPECT_TRUE(collapse_all({}).empty());

    const std::vector<PlanNode> plan{node({node(), node()})};
    const NodeMarks all = collapse_all(plan);
    EXPECT_EQ(all, (NodeMarks{{0}}));

    const auto collapsed = flatten_plan(plan, all);
    ASSERT_EQ(collapsed.size(), 1u);
    EXPECT_TRUE(collapsed[0].collapsed);
    EXPECT_TRUE(collapsed[0].has_children);
    EXPECT_EQ(collapsed[0].hidden_count, 2u);

    const auto open = flatten_plan(plan, {});
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].path, (NodePath{0}));
    EXPECT_EQ(open[1].path, (NodePath{0, 0}));
    EXPECT_EQ(open[2].path, (NodePath{0, 1}));
    EXPECT_EQ(open[2].depth, 1u);
    EXPECT_FALSE(open[1].has_children);
}

TEST(PlanRows, MarksOnLeavesAndBelowCollapsedNodes) {
    const std::vector<PlanNode> plan{node({node({node(), node(), node()})}), node()};
    EXPECT_EQ(collapse_all(plan), (NodeMarks{{0}, {0, 0}}));
    // A mark on a leaf does nothing; a mark below a collapsed node waits for it to open.
    EXPECT_EQ(flatten_plan(plan, {{1}}).size(), 6u);
    const auto rows = flatten_plan(plan, {{0}, {0, 0}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hidden_count, 4u);
    EXPECT_EQ(flatten_plan(plan, {{0, 0}}).size(), 3u);
}

TEST(PlanEdges, WidthAlphaAndCurve) {
    const struct {
        std::optional<double> rows;
        float base;
        float width;
    } cases[] = {{std::nullopt, 1, 1}, {0.0, 1, 1},  {9.0, 1, 1.5f},           {99.0, 1, 2},
                 {999999.0, 1, 4},     {1e12, 1, 4}, {std::nullopt, 0.25f, 1}, {99.0, 0.5f, 1}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(edge_width(c.rows, c.base), c.width);
    EXPECT_FLOAT_EQ(edge_alpha(0.5f, 2), 0.5f);
    EXPECT_FLOAT_EQ(edge_alpha(0.5f, -1), 0);
    EXPECT_EQ(edge_curve({std::nullopt, {10, 0}, {30, 40}, 1}, {100, 200}),
              (EdgeCurve{{110, 200}, {110, 220}, {130, 220}, {130, 240}}));
}

// The point of a cubic at t, for checking that pieces lie on the curve they came from.
Point point_at(const EdgeCurve& c, float t) {
    const float u = 1 - t;
    const auto mix = [&](float a, float b, float cc, float d) {
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * cc + t * t * t * d;
    };
    return {mix(c.start.x, c.control1.x, c.control2.x, c.end.x),
            mix(c.start.y, c.control1.y, c.control2.y, c.end.y)};
}

TEST(PlanEdges, OnlyThePiecesNearTheViewAreKept) {
    // A curve 100,000 px wide seen through a 1,000 px window.
    const EdgeCurve wide{{0, 0}, {0, 50}, {100000, 50}, {100000, 100}};
    const auto pieces = visible_pieces(wide, {40000, 0}, {41000, 100}, 4);
    ASSERT_FALSE(pieces.empty());
    EXPECT_LT(pieces.size(), 8u);
    // Consecutive, on the curve, and covering the window's whole width.
    for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i - 1].end, pieces[i].start);
    EXPECT_LE(pieces.front().start.x, 40000 - 4);
    EXPECT_GE(pieces.back().end.x, 41000 + 4);
    const Point half = point_at(pieces.front(), 0.5f);
    bool on_curve = false;
    for (int k = 0; k <= 100000 && !on_curve; ++k) {
        const Point p = point_at(wide, static_cast<float>(k) / 100000);
        on_curve = std::abs(p.x - half.x) < 1 && std::abs(p.y - half.y) < 0.01;
    }
    EXPECT_TRUE(on_curve);

    // Nowhere near: nothing; a short curve inside the view: itself, whole.
    EXPECT_TRUE(visible_pieces(wide, {0, 500}, {1000, 600}, 4).empty());
    const EdgeCurve small{{10, 10}, {10, 20}, {30, 20}, {30, 30}};
    EXPECT_EQ(visible_pieces(small, {0, 0}, {100, 100}, 4), std::vector<EdgeCurve>{small});
}

// At a set piece size, a strip of the view gets the very pieces the whole view gets there, so
// the strip draws the same pixels; without one, a narrower strip cuts the curve finer.
TEST(PlanEdges, AStripGetsTheWholeViewsPiecesAtASetSize) {
    const EdgeCurve wide{{0, 0}, {0, 50}, {100000, 50}, {100000, 100}};
    const auto whole = visible_pieces(wide, {40000, 0}, {41000, 100}, 4, 1008);
    for (const auto& [left, right] :
         {std::pair{40000.0f, 40100.0f}, {40500.0f, 40510.0f}, std::pair{40990.0f, 41000.0f}}) {
        SCOPED_TRACE(left);
        const auto strip = visible_pieces(wide, {left, 0}, {right, 100}, 4, 1008);
        ASSERT_FALSE(strip.empty());
        for (const auto& piece : strip) EXPECT_NE(std::ranges::find(whole, piece), whole.end());
    }
    const auto finer = visible_pieces(wide, {40500, 0}, {40510, 100}, 4);
    EXPECT_EQ(std::ranges::find(whole, finer.front()), whole.end());
}

}  // namespace
}  // namespace velmo::ui::content::plan_model
