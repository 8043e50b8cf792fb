/*
 * Checks how plan numbers become text and how explain nodes become the view's nodes, which carry
 * their texts behind pointers, their measures, their warnings as small codes, and their children.
 */
#include "ui/content/plan_model/plan_figures.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::plan_model {
namespace {

TEST(PlanFigures, DecimalTextRoundsGroupsAndNeverShowsMinusZero) {
    const std::pair<double, std::string_view> cases[] = {
        {0, "0"},
        {2.5, "2.5"},
        {100, "100"},
        {12.3, "12.3"},
        {0.123456, "0.1235"},
        {0.00012, "0.0001"},
        {0.00004, "0"},
        {-0.00004, "0"},
        {999.99996, "1,000"},
        {1234, "1,234"},
        {1234567.891, "1,234,567.891"},
        {-1234.5, "-1,234.5"},
        {-123, "-123"},
        {1000000, "1,000,000"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_decimal(value), text) << value;
}

TEST(PlanFigures, ViewNodesKeepFiguresTextsAndWarningCodes) {
    db::explain::PlanNode scan;
    scan.operator_name = "SCAN";
    scan.object = "t";
    scan.est_rows = 3;
    scan.warnings = {db::explain::PlanWarning::FullTableScan};
    db::explain::PlanNode root;
    root.operator_name = "Join";
    root.details = "on a";
    root.cost = 2;
    root.children = {scan, scan};
    const auto nodes = view_nodes({root});
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(*nodes[0].op, "Join");
    // A text the plan lacks is a null pointer, not an empty string, so it must be tested before it
    // is read.
    EXPECT_EQ(nodes[0].object, nullptr);
    EXPECT_EQ(*nodes[0].details, "on a");
    EXPECT_EQ(nodes[0].measures.cost, 2);
    ASSERT_EQ(nodes[0].children.size(), 2u);
    EXPECT_EQ(*nodes[0].children[1].object, "t");
    EXPECT_EQ(nodes[0].children[1].warnings, std::vector<std::uint8_t>{0});
    // Counts the whole tree, not the list's length: one root and its two children.
    EXPECT_EQ(node_count(nodes), 3u);
}

}  // namespace
}  // namespace velmo::ui::content::plan_model
