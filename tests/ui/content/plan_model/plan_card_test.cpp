// What the plan graph's cards and detail panel show, without a window.
#include "ui/content/plan_model/plan_card.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmo::ui::content::plan_model {
namespace {

using db::explain::ExplainPlan;
using ExplainNode = db::explain::PlanNode;
using db::explain::SelfMetric;

// Only the name is set here; every other member keeps its default, so each test fills in just the
// figures it is about.
ExplainNode leaf(std::string name) {
    ExplainNode out;
    out.operator_name = std::move(name);
    return out;
}

TEST(PlanCard, TextLinesDropTheirBreaksAndTheSecondLinePrefersTheObject) {
    // The text is cut at its first break and a carriage return before the cut goes too. A leading
    // break is not skipped: "\nb" gives an empty line, not "b".
    const std::pair<std::string_view, std::string> firsts[] = {
        {"", ""}, {"Filter: a", "Filter: a"}, {"a\r\nb", "a"}, {"\nb", ""}, {"a\r", "a"}};
    for (const auto& [text, line] : firsts) EXPECT_EQ(first_line(text), line) << text;

    using Lines = std::vector<std::string>;
    const std::pair<std::string_view, Lines> all[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        // Only the closing break adds no line; an empty line inside stays.
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
    };
    for (const auto& [text, lines] : all) EXPECT_EQ(detail_lines(text), lines) << text;

    auto node = leaf("Seq Scan");
    EXPECT_EQ(card_second_line(node).text, "");
    node.details = "Filter: (id > 1)\nRows Removed: 3";
    EXPECT_EQ(card_second_line(node).text, "Filter: (id > 1)");
    EXPECT_FALSE(card_second_line(node).mono);
    // The details are still set here, so this shows the object winning over them, not merely
    // standing in when they are missing. The mono flag goes with the object alone.
    node.object = "public.users";
    EXPECT_EQ(card_second_line(node).text, "public.users");
    EXPECT_TRUE(card_second_line(node).mono);
}

TEST(PlanCard, IconsCaptionsAndTheZoomText) {
    // The argument is a warning code as the view nodes carry it; a full table scan, for one, has
    // code 0.
    EXPECT_STREQ(warning_icon(0), "icons/triangle-alert.svg");
    EXPECT_STREQ(warning_icon(1), "icons/arrow-up-down.svg");
    EXPECT_STREQ(warning_icon(2), "icons/layers.svg");
    EXPECT_STREQ(caption_key(SelfMetric::Time), "query.plan_view.color_by_time");
    EXPECT_STREQ(caption_key(SelfMetric::Cost), "query.plan_view.color_by_cost");
    EXPECT_STREQ(caption_key(SelfMetric::None), "query.plan_view.color_none");
    // The percentage is rounded to a whole number: two steps of 1.25 make 1.5625, shown as 156%.
    const std::pair<float, const char*> zooms[] = {
        {1.0f, "100%"}, {0.25f, "25%"}, {1.5f, "150%"}, {0.8f, "80%"}, {1.25f * 1.25f, "156%"}};
    for (const auto& [zoom, text] : zooms) EXPECT_EQ(zoom_text(zoom), text) << zoom;
    // These values fit 1 + dy / 300 held between 0.5 and 2: 30 gives 1.1 and -150 gives 0.5, while
    // -600 and 900 run into the limits.
    const std::pair<double, float> wheels[] = {{0, 1.0f},    {30, 1.1f},  {-150, 0.5f},
                                               {-600, 0.5f}, {300, 2.0f}, {900, 2.0f}};
    for (const auto& [dy, factor] : wheels) EXPECT_FLOAT_EQ(wheel_zoom_factor(dy), factor) << dy;
}

TEST(PlanCard, TheHeatTintsACardTheHottestIsRimmedRedAndTheSelectedInThePrimary) {
    // The heat is filled in by hand instead of being computed from a plan, so the shares are
    // exact: warm has 25 / 100 = 0.25 of the total, which is half of max_share, and cool has 0.02.
    CardHeat heat;
    heat.total_self = 100;
    heat.max_share = 0.5;
    heat.hot = true;
    // The hottest card is known by its index, not by its node, so the cases below can pass the
    // same warm node as card 0 and as card 1.
    heat.hot_index = 1;
    auto cool = leaf("cool");
    cool.self_value = 2;  // under 5 %: neutral
    auto warm = leaf("warm");
    warm.self_value = 25;  // half the hottest
    struct Case {
        const ExplainNode* node;
        std::size_t index;
        bool selected;
        std::string fill;
        std::optional<double> fill_opacity;
        std::string border;
        std::optional<double> border_opacity;
        int width;
    };
    // Selection outranks heat on the border only: the selected hottest card gets the primary
    // colour there but keeps its tinted fill. Being either hottest or selected widens the border
    // to 2, and being both adds nothing more.
    const Case cases[] = {
        {&cool, 0, false, "background", std::nullopt, "border", std::nullopt, 1},
        {&warm, 0, false, "danger.background", 0.12, "danger.background", 0.625, 1},
        {&warm, 1, false, "danger.background", 0.12, "danger.background", std::nullopt, 2},
        {&warm, 1, true, "danger.background", 0.12, "primary.background", std::nullopt, 2},
        {&cool, 0, true, "background", std::nullopt, "primary.background", std::nullopt, 2},
    };
    for (const auto& c : cases) {
        const auto look = card_look(*c.node, heat, c.index, c.selected);
        EXPECT_EQ(look.fill, c.fill) << c.node->operator_name << c.index << c.selected;
        EXPECT_EQ(look.border, c.border) << c.node->operator_name << c.index << c.selected;
        EXPECT_EQ(look.border_width, c.width) << c.node->operator_name << c.index;
        EXPECT_EQ(look.selected, c.selected);
        // -1 stands for none: the theme's colour as it is.
        EXPECT_DOUBLE_EQ(look.fill_opacity.value_or(-1), c.fill_opacity.value_or(-1));
        EXPECT_DOUBLE_EQ(look.border_opacity.value_or(-1), c.border_opacity.value_or(-1));
    }
}

TEST(PlanCard, EachEdgeKnowsItsParentsCard) {
    auto root = leaf("root");
    auto a = leaf("a");
    a.children = {leaf("a1"), leaf("a2")};
    root.children = {a, leaf("b")};
    const auto laid = layout({root}, {}, layout_metrics(16));
    // Pre-order: root 0, a 1, a1 2, a2 3, b 4; a parent's edges follow its descendants'.
    const auto parents = edge_parents(laid);
    // The two lists run in parallel: parents[e] is the card index of the parent in laid.edges[e],
    // whose own child index names the other end.
    ASSERT_EQ(parents.size(), laid.edges.size());
    std::vector<std::pair<std::size_t, std::size_t>> child_parent;
    child_parent.reserve(parents.size());
    for (std::size_t e = 0; e < laid.edges.size(); ++e)
        child_parent.emplace_back(laid.edges[e].child, parents[e]);
    // Sorted by child, so the check holds whatever order the layout emits its edges in.
    std::ranges::sort(child_parent);
    EXPECT_EQ(child_parent,
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {2, 1}, {3, 1}, {4, 0}}));
}

TEST(PlanCard, CardsAreMadeWithinHalfTheViewportsLargerSide) {
    const LayoutMetrics metrics{100, 40, 0, 0, 0};
    // A 400 x 200 viewport scrolled 1000 right and 500 down: a card counts when any part of it
    // reaches into x 800 to 1600 and y 300 to 900.
    const ScrollState scroll{400, 200, -1000, -500};
    // The margin is half of 400, the larger side, on both axes: x 1000 to 1400 widens by 200 each
    // way, and so does y 500 to 700.
    struct Case {
        float x, y;
        bool near;
    };
    // Both limits are inclusive and the card's size counts. A card at x 700 is 100 wide and just
    // touches 800, so it is near, while 699 falls short; at y 260 its height of 40 reaches 300.
    const Case cases[] = {
        {1000, 500, true}, {699, 500, false},  {700, 500, true},
        {1600, 500, true}, {1601, 500, false}, {1000, 259, false},
        {1000, 260, true}, {1000, 900, true},  {1000, 901, false},
    };
    for (const auto& c : cases) {
        LaidOutNode laid;
        laid.x = c.x;
        laid.y = c.y;
        EXPECT_EQ(card_near_view(laid, metrics, scroll), c.near) << c.x << "," << c.y;
    }
}

TEST(PlanCard, TheDetailListsOwnFigureShareAndTheMeasuresTheNodeHas) {
    ExplainPlan plan;
    plan.self_metric = SelfMetric::Time;
    CardHeat heat;
    heat.total_self = 8;
    auto node = leaf("Hash Join");
    node.self_value = 2;
    node.est_rows = 1200;
    node.loops = 1;
    // Joining key and value into one string lets a single comparison check which figures are
    // there, their order and their text. Each figure ends in a space, the last one too.
    const auto labels = [](const std::vector<DetailFigure>& figures) {
        std::string out;
        for (const auto& figure : figures)
            out += std::string(figure.label_key) + "=" + figure.value + " ";
        return out;
    };
    // The share is 2 / 8 = 25.0%. Cost, time and actual rows were never set, so they have no entry
    // at all.
    EXPECT_EQ(labels(detail_figures(plan, node, heat)),
              "query.plan_graph.self_time=2 query.plan_graph.share=25.0% "
              "query.plan_view.estimated_rows=1,200 query.plan_view.loops=1 ");
    plan.self_metric = SelfMetric::Cost;
    // The first 28 characters are exactly the own figure; the rest of the list is left out of this
    // check.
    EXPECT_EQ(labels(detail_figures(plan, node, heat)).substr(0, 28),
              "query.plan_graph.self_cost=2");
    // Without a plan-wide measure there is no own figure and no share.
    plan.self_metric = SelfMetric::None;
    // Set in a different order from the one they are listed in, to show that the list has its own.
    // Zero actual rows are a measured value and still listed, while self_value is still 2 but no
    // longer appears.
    node.cost = 10.5;
    node.actual_rows = 0;
    node.time_ms = 0.25;
    EXPECT_EQ(labels(detail_figures(plan, node, CardHeat{})),
              "query.plan_view.estimated_rows=1,200 query.plan_view.actual_rows=0 "
              "query.plan_view.cost=10.5 query.plan_view.time_ms=0.25 query.plan_view.loops=1 ");
}

}  // namespace
}  // namespace velmo::ui::content::plan_model
