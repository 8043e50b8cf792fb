// The ER tab's marks and path picking without a window: a three-table chain
// orders → customers → regions, with a lone table beside it.
#include "ui/er/tab/er_marks.h"

#include <gtest/gtest.h>

namespace velmo::ui::er::tab {
namespace {

// Describes the same four tables twice, as a diagram model whose edges are node positions and as a
// relation list keyed by table names. Picking searches the list, and the mark functions then carry
// the found path over to the model, so table, foreign key and column names must agree between the
// two. The tests feed each pick back into pick_table as the next click, then ask about single
// cards by position.
diagram::Model chain() {
    diagram::Model model;
    for (const char* name : {"orders", "customers", "regions", "notes"})
        model.nodes.push_back({std::nullopt, std::nullopt, name, {}, std::nullopt, 10, 4, false});
    // Edge ends are positions in nodes, so 0 to 1 is orders to customers. Reordering the names
    // above would silently join other tables. Node 3, notes, stays without an edge.
    model.edges.push_back({std::nullopt, std::nullopt, "orders_customer", {}, 0, 1});
    model.edges.push_back({std::nullopt, std::nullopt, "customers_region", {}, 1, 2});
    model.positions = {{0, 0}, {20, 0}, {40, 0}, {0, 20}};
    return model;
}

db::driver::RelationList relations() {
    db::driver::RelationList list;
    for (const char* name : {"orders", "customers", "regions", "notes"})
        list.relations.emplace_back().name = name;
    list.foreign_keys.push_back(
        {"orders", {"orders_customer", {"customer_id"}, "main", "customers", {"id"}, "", ""}});
    list.foreign_keys.push_back(
        {"customers", {"customers_region", {"region_id"}, "main", "regions", {"id"}, "", ""}});
    return list;
}

TEST(ErMarks, TwoClicksFindThePathAndItsTablesEdgesAndColumnsAreMarked) {
    const auto model = chain();
    const auto list = relations();
    JoinPick pick = pick_table({}, "orders", "main", &list);
    EXPECT_EQ(pick.kind, JoinPick::Kind::PickingEnd);
    EXPECT_FALSE(first_path_tables(pick));
    // The start is highlighted while the end is picked; a second click on it starts again.
    EXPECT_TRUE(card_highlighted({model, pick, std::nullopt, std::nullopt, ""}, 0));
    // The result is not stored, so pick still has orders as its start for the next click.
    EXPECT_EQ(pick_table(pick, "orders", "main", &list).kind, JoinPick::Kind::PickingEnd);

    pick = pick_table(pick, "regions", "main", &list);
    ASSERT_EQ(pick.kind, JoinPick::Kind::Found);
    ASSERT_NE(pick.shown(), nullptr);
    EXPECT_EQ(first_path_tables(pick),
              (std::vector<std::string>{"orders", "customers", "regions"}));
    EXPECT_EQ(join_path_edges(model, pick), (std::set<std::size_t>{0, 1}));
    // customers sits mid-path, so both keys meet there: id is what orders.customer_id refers to,
    // and region_id leads on to regions.id.
    EXPECT_EQ(path_columns(model, pick, 1), (std::set<std::string>{"id", "region_id"}));
    const MarkState marks{model, pick, std::nullopt, std::nullopt, ""};
    for (std::size_t node = 0; node < 3; ++node) {
        EXPECT_TRUE(on_join_path(model, pick, node));
        EXPECT_FALSE(card_dimmed(marks, node));
    }
    EXPECT_TRUE(card_dimmed(marks, 3));
}

TEST(ErMarks, ATableWithNoPathBetweenFindsNothingAndWithoutRelationsNothingIsSearched) {
    const auto list = relations();
    const JoinPick start = pick_table({}, "notes", "main", &list);
    const JoinPick none = pick_table(start, "orders", "main", &list);
    EXPECT_EQ(none.kind, JoinPick::Kind::Found);
    EXPECT_EQ(none.shown(), nullptr);
    EXPECT_FALSE(first_path_tables(none));
    EXPECT_TRUE(pick_table(start, "orders", "main", nullptr).paths.empty());
}

TEST(ErMarks, HoverDimsAllButTheCardAndItsNeighboursAndFindDimsWhatItDoesNotHold) {
    const auto model = chain();
    const JoinPick idle;
    // Node 1 shares an edge with 0 and with 2, which leaves notes as the one card to dim.
    const MarkState hover{model, idle, std::nullopt, 1, ""};
    EXPECT_FALSE(card_dimmed(hover, 0));
    EXPECT_FALSE(card_dimmed(hover, 1));
    EXPECT_FALSE(card_dimmed(hover, 2));
    EXPECT_TRUE(card_dimmed(hover, 3));
    // Node 3 is in focus while the find text matches customers, so highlighting is checked apart
    // from dimming.
    const MarkState find{model, idle, 3, std::nullopt, "cust"};
    EXPECT_FALSE(card_dimmed(find, 1));
    EXPECT_TRUE(card_dimmed(find, 0));
    EXPECT_TRUE(card_highlighted(find, 3));
    EXPECT_FALSE(card_highlighted(find, 0));
}

}  // namespace
}  // namespace velmo::ui::er::tab
