#include "ui/content/plan_model/plan_graph_layout.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::plan_model {
namespace {

using db::explain::ExplainPlan;
using ExplainNode = db::explain::PlanNode;
using db::explain::SelfMetric;

ExplainNode node(std::string name, std::vector<ExplainNode> children = {}) {
    ExplainNode out;
    out.operator_name = std::move(name);
    out.children = std::move(children);
    return out;
}

std::vector<std::pair<float, float>> corners(const PlanGraphLayout& laid) {
    std::vector<std::pair<float, float>> out;
    for (const auto& n : laid.nodes) out.emplace_back(n.x, n.y);
    return out;
}

TEST(PlanGraphLayout, PlacesLeavesInSlotsAndParentsMidwayOverTheirOuterChildren) {
    const LayoutMetrics m = layout_metrics(16);
    EXPECT_FLOAT_EQ(m.node_width, 240);
    EXPECT_FLOAT_EQ(m.node_height, 54);

    // The worked example: a root over two leaves.
    const auto laid = layout({node("root", {node("a"), node("b")})}, {}, m);
    EXPECT_EQ(corners(laid),
              (std::vector<std::pair<float, float>>{{152, 20}, {20, 110}, {284, 110}}));
    ASSERT_EQ(laid.edges.size(), 2u);
    EXPECT_EQ(laid.edges[0].from, (Point{140, 110}));
    EXPECT_EQ(laid.edges[0].to, (Point{272, 74}));
    EXPECT_EQ(laid.edges[1].from, (Point{404, 110}));
    EXPECT_FLOAT_EQ(laid.width, 544);
    EXPECT_FLOAT_EQ(laid.height, 184);

    const auto empty = layout({}, {}, m);
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_FLOAT_EQ(empty.width, 40);
    EXPECT_FLOAT_EQ(empty.height, 40);

    // Two leaf roots stand side by side on one row.
    EXPECT_EQ(corners(layout({node("a"), node("b")}, {}, m)),
              (std::vector<std::pair<float, float>>{{20, 20}, {284, 20}}));
}

TEST(PlanGraphLayout, AFoldedNodeTakesOneSlotAndEdgesComeOutPerParent) {
    const LayoutMetrics m = layout_metrics(16);
    // Root with A (which has two children, one with a child of its own) and B.
    const std::vector<ExplainNode> roots = {
        node("root", {node("A", {node("A0", {node("A00")}), node("A1")}), node("B")})};
    const auto open = layout(roots, {}, m);
    std::vector<std::size_t> edge_children;
    for (const auto& e : open.edges) edge_children.push_back(e.child);
    // Pre-order: root 0, A 1, A0 2, A00 3, A1 4, B 5; A0's edge, then A's, then the root's.
    EXPECT_EQ(edge_children, (std::vector<std::size_t>{3, 2, 4, 1, 5}));
    // A parent whose only child is a parent sits right above it.
    EXPECT_FLOAT_EQ(open.nodes[2].x, open.nodes[3].x);

    const NodeMarks folded = {{0, 0}, {0, 1}, {7, 7}};  // B is a leaf and [7, 7] names nothing
    const auto closed = layout(roots, folded, m);
    ASSERT_EQ(closed.nodes.size(), 3u);
    EXPECT_EQ(closed.nodes[1].path, (NodePath{0, 0}));
    EXPECT_EQ(closed.nodes[1].hidden_count, 3u);
    EXPECT_FLOAT_EQ(closed.nodes[1].x, 20);
    EXPECT_FLOAT_EQ(closed.nodes[2].x, 284);  // the next slot
    EXPECT_EQ(closed.edges.size(), 2u);
}

TEST(PlanGraphEdges, RowsFollowTheAnalysisAndCountsReadCompactly) {
    ExplainNode child = node("scan");
    child.est_rows = 10;
    child.actual_rows = 7;
    const std::vector<ExplainNode> roots = {node("root", {child, node("bare")})};
    const auto laid = layout(roots, {}, layout_metrics(16));
    const auto planned = edge_records(laid, roots, false);
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(planned[0].rows, 10);
    EXPECT_EQ(planned[1].rows, std::nullopt);
    EXPECT_EQ(edge_records(laid, roots, true)[0].rows, 7);

    const std::pair<double, std::string_view> counts[] = {
        {0, "0"},       {999.4, "999"},   {999.5, "1.0K"},  {1234, "1.2K"},  {9960, "10K"},
        {12345, "12K"}, {999499, "999K"}, {999500, "1.0M"}, {2.5e9, "2.5B"}, {1.5e12, "1500B"},
    };
    for (const auto& [rows, text] : counts) EXPECT_EQ(format_row_count(rows), text) << rows;
}

// Where the engine reports actual rows as an average per loop, an edge carries them times the
// child's loops: the inner side of a nested loop passes its rows once per outer row. Engines that
// report every loop's rows together keep them as they are.
TEST(PlanGraphEdges, RowsAveragedPerLoopAreMultipliedByTheLoops) {
    const struct {
        std::optional<double> rows, loops;
        bool analyzed, per_loop;
        std::optional<double> edge;
    } cases[] = {
        {1, 2999, true, true, 2999},
        {66667, 3, true, true, 200001},
        {0, 5, true, true, 0},
        {4, std::nullopt, true, true, 4},
        {std::nullopt, 3, true, true, std::nullopt},
        {2999, 2999, true, false, 2999},
        // An estimate is per loop too, but no loops were counted for it.
        {10, 4, false, true, 10},
    };
    for (const auto& c : cases) {
        ExplainNode child = node("inner");
        child.est_rows = c.rows;
        child.actual_rows = c.rows;
        child.loops = c.loops;
        const std::vector<ExplainNode> roots = {node("loop", {child})};
        const auto laid = layout(roots, {}, layout_metrics(16));
        const auto edges = edge_records(laid, roots, c.analyzed, c.per_loop);
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0].rows, c.edge) << c.rows.value_or(-1) << " x " << c.loops.value_or(-1);
    }
}

// A MariaDB table counts the rows it read before its condition: its edge carries those it kept,
// in every loop.
TEST(PlanGraphEdges, RowsReadBeforeTheConditionPassOnlyTheirKeptShare) {
    ExplainNode child = node("ref");
    child.est_rows = 488;
    child.actual_rows = 1000;
    child.loops = 100;
    child.passed_share = 0.55554;
    const std::vector<ExplainNode> roots = {node("block", {child})};
    const auto laid = layout(roots, {}, layout_metrics(16));
    ASSERT_EQ(edge_records(laid, roots, true, true).size(), 1u);
    EXPECT_NEAR(edge_records(laid, roots, true, true)[0].rows.value_or(0), 55554, 1e-6);
    EXPECT_EQ(edge_records(laid, roots, false, true)[0].rows, 488);
}

ExplainPlan timed_plan(std::vector<double> self_values) {
    ExplainPlan plan;
    plan.self_metric = SelfMetric::Time;
    ExplainNode root = node("root");
    for (std::size_t i = 0; i < self_values.size(); ++i) {
        ExplainNode child = node("n" + std::to_string(i));
        child.self_value = self_values[i];
        root.children.push_back(child);
    }
    plan.roots = {root};
    return plan;
}

TEST(PlanGraphCards, HeatHotNodeAndTheFigureOfTheFoot) {
    {
        const ExplainPlan plan = timed_plan({20, 79.9, 0.01, 0.09});
        const auto laid = layout(plan.roots, {}, layout_metrics(16));
        const CardHeat heat = card_heat(plan, laid);
        EXPECT_DOUBLE_EQ(heat.total_self, 100);
        EXPECT_TRUE(heat.hot);
        EXPECT_EQ(heat.hot_index, 2u);  // the second child, after the root
        const auto& kids = plan.roots[0].children;
        EXPECT_DOUBLE_EQ(*heat_ratio(kids[1], heat), 1.0);
        EXPECT_EQ(heat_ratio(kids[3], heat), std::nullopt);  // under 5 %: neutral
        EXPECT_EQ(card_figure_text(kids[0], plan, heat), "20 ms  20.0%");
        EXPECT_EQ(card_figure_text(kids[2], plan, heat), "");         // tiny time and share
        EXPECT_EQ(card_figure_text(kids[3], plan, heat), "0.09 ms");  // share 0.0009 is not shown
    }
    // Exactly a fifth is hot; just under is not. Equal largest values: the later one is hottest.
    EXPECT_TRUE(card_heat(timed_plan({20, 20, 20, 20, 20}),
                          layout(timed_plan({20, 20, 20, 20, 20}).roots, {}, layout_metrics(16)))
                    .hot);
    const ExplainPlan under = timed_plan({19.9, 19.9, 19.9, 19.9, 19.9, 0.5});
    const CardHeat cold = card_heat(under, layout(under.roots, {}, layout_metrics(16)));
    EXPECT_FALSE(cold.hot);
    EXPECT_EQ(cold.hot_index, 5u);

    ExplainPlan cost = timed_plan({3, 1});
    cost.self_metric = SelfMetric::Cost;
    const CardHeat cost_heat = card_heat(cost, layout(cost.roots, {}, layout_metrics(16)));
    EXPECT_EQ(card_figure_text(cost.roots[0].children[0], cost, cost_heat), "3  75.0%");

    ExplainPlan plain;
    ExplainNode scan = node("scan");
    scan.est_rows = 1500;
    scan.actual_rows = 12;
    plain.roots = {scan};
    const CardHeat none = card_heat(plain, layout(plain.roots, {}, layout_metrics(16)));
    EXPECT_DOUBLE_EQ(none.total_self, 0);
    EXPECT_FALSE(none.hot);
    EXPECT_EQ(card_figure_text(scan, plain, none), "1,500");
    plain.analyzed = true;
    EXPECT_EQ(card_figure_text(scan, plain, none), "12");
    EXPECT_EQ(card_figure_text(node("bare"), plain, none), "");
}

TEST(PlanGraphZoom, StepsFitsAndKeepsTheAnchoredPoint) {
    // Five leaf roots side by side: 5 x 264 + 24 - 24 + ... wide.
    const std::vector<ExplainNode> roots = {node("a"), node("b"), node("c"), node("d"), node("e")};
    ScrollState scroll{600, 400, 0, 0};
    EXPECT_FLOAT_EQ(apply_zoom(roots, {}, 16, 1, {ZoomKind::Step, 0, 0, 1.25f}, scroll), 1.25f);
    EXPECT_FLOAT_EQ(apply_zoom(roots, {}, 16, 1.4f, {ZoomKind::Step, 0, 0, 1.25f}, scroll), 1.5f);
    EXPECT_FLOAT_EQ(apply_zoom(roots, {}, 16, 0.3f, {ZoomKind::Step, 0, 0, 0.8f}, scroll), 0.25f);
    // At a limit the offset stays.
    scroll = {600, 400, -100, -50};
    EXPECT_FLOAT_EQ(apply_zoom(roots, {}, 16, 1.5f, {ZoomKind::Step, 0, 0, 1.25f}, scroll), 1.5f);
    EXPECT_FLOAT_EQ(scroll.offset_x, -100);

    // Zooming about a point keeps the content under it (content wider than the viewport).
    scroll = {600, 400, -100, -50};
    const float next = apply_zoom(roots, {}, 16, 1, {ZoomKind::StepAt, 300, 200, 1.25f}, scroll);
    EXPECT_FLOAT_EQ(next, 1.25f);
    EXPECT_FLOAT_EQ(scroll.offset_x, 300 - 1.25f * (300 + 100));
    EXPECT_FLOAT_EQ(scroll.offset_y, 200 - 1.25f * (200 + 50));

    // Fit never enlarges beyond 100 %; the first fit is at least 60 % and centres the first root.
    scroll = {600, 400, -10, -10};
    const float fit = apply_zoom(roots, {}, 16, 1, {ZoomKind::Fit}, scroll);
    EXPECT_NEAR(fit, 600.0f / (5 * 264 - 24 + 40), 1e-4);
    EXPECT_FLOAT_EQ(scroll.offset_x, 0);
    // A root over five leaves: at 60 % it is 801.6 px wide and the root's card is centred.
    const std::vector<ExplainNode> wide = {node("root", roots)};
    const float opened = apply_zoom(wide, {}, 16, 1, {ZoomKind::FitOnOpen}, scroll);
    EXPECT_FLOAT_EQ(opened, 0.6f);
    EXPECT_NEAR(scroll.offset_x, 300 - (328.8f + 72), 1e-3);
    EXPECT_FLOAT_EQ(scroll.offset_y, 0);
    ScrollState small{2000, 2000, 0, 0};
    EXPECT_FLOAT_EQ(apply_zoom({node("one")}, {}, 16, 0.5f, {ZoomKind::Fit}, small), 1.0f);
    // No viewport yet: nothing changes.
    ScrollState none{};
    EXPECT_FLOAT_EQ(apply_zoom(roots, {}, 16, 0.8f, {ZoomKind::FitOnOpen}, none), 0.8f);
}

TEST(PlanGraphCards, EnterInLayoutOrderWithinAQuarterSecond) {
    EXPECT_EQ(enter_delay_ns(1, 100), 2'424'242);
    EXPECT_EQ(enter_delay_ns(99, 100), 99 * 2'424'242);
    EXPECT_EQ(enter_delay_ns(4, 5), 80'000'000);
    EXPECT_EQ(enter_delay_ns(12, 13), 240'000'000);
    EXPECT_EQ(enter_delay_ns(20, 13), 240'000'000);  // the index is capped at the last card
    EXPECT_EQ(enter_delay_ns(0, 1), 0);
    EXPECT_EQ(enter_delay_ns(0, 0), 0);
}

TEST(PlanGraphZoom, ScrollsACardIntoViewAndWalksTheTree) {
    const std::vector<ExplainNode> roots = {node("a"), node("b"),
                                            node("c", {node("c0"), node("c1")})};
    ScrollState scroll{500, 300, 0, 0};
    // The third root's first child is at x 548 (slot 2), y 110: it must come into view.
    scroll_to_node(roots, {}, 16, 1, {2, 0}, scroll);
    EXPECT_FLOAT_EQ(scroll.offset_x, 500 - (548 + 240 + 12));
    EXPECT_FLOAT_EQ(scroll.offset_y, 0);
    const float before = scroll.offset_x;
    scroll_to_node(roots, {}, 16, 1, {2, 0}, scroll);  // already in view
    EXPECT_FLOAT_EQ(scroll.offset_x, before);

    struct Case {
        std::optional<NodePath> from;
        Direction direction;
        std::optional<NodePath> to;
    };
    const NodeMarks folded = {{2}};
    const Case cases[] = {
        {std::nullopt, Direction::Down, NodePath{0}},
        {NodePath{0}, Direction::Up, NodePath{0}},
        {NodePath{0}, Direction::Left, NodePath{0}},
        {NodePath{0}, Direction::Right, NodePath{1}},
        {NodePath{2}, Direction::Right, NodePath{2}},
        {NodePath{2}, Direction::Down, NodePath{2, 0}},
        {NodePath{2, 0}, Direction::Right, NodePath{2, 1}},
        {NodePath{2, 1}, Direction::Up, NodePath{2}},
        {NodePath{0}, Direction::Down, NodePath{0}},  // a leaf stays
        {NodePath{9}, Direction::Down, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(navigate(roots, {}, c.from, c.direction), c.to);
    EXPECT_EQ(navigate(roots, folded, NodePath{2}, Direction::Down), (NodePath{2}));
    EXPECT_EQ(navigate({}, {}, std::nullopt, Direction::Down), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::content::plan_model
