/*
 * Builds diagram models from hand-made relation lists and checks the cards, edges and positions
 * that come out. The helpers make tables and foreign keys, build_model turns them into nodes and
 * edges under the chosen options, and edge_anchors and apply_row_counts then work on the finished
 * model. Edges refer to nodes and rows by index, so the expectations also fix the order of both.
 */
#include "ui/er/diagram/er_model.h"

#include <gtest/gtest.h>

namespace velmo::ui::er::diagram {
namespace {

using db::driver::ForeignKeyInfo;
using db::driver::Relation;
using db::driver::RelationList;

Relation table(std::string name, std::vector<std::string> columns = {}, bool view = false) {
    Relation out;
    out.name = std::move(name);
    out.is_view = view;
    for (auto& column : columns)
        out.columns.push_back({std::move(column), "int", true, false, false});
    return out;
}

// The first of the pair is the table that holds the key; everything about the target sits in the
// info.
std::pair<std::string, ForeignKeyInfo> key(std::string table, std::string column,
                                           std::string schema, std::string referenced,
                                           std::string referenced_column = "id") {
    ForeignKeyInfo info;
    // The name has to be put together first, because the column and the table are moved from
    // further down.
    info.name = table + "_" + column + "_fk";
    info.columns = {std::move(column)};
    info.referenced_schema = std::move(schema);
    info.referenced_table = std::move(referenced);
    info.referenced_columns = {std::move(referenced_column)};
    return {std::move(table), std::move(info)};
}

TEST(ErModel, CardSizesFollowTheTextEstimate) {
    // The estimate for two letters is far below 10, so this is the least width; a card without
    // rows is just its header, 2 high.
    EXPECT_FLOAT_EQ(card_size("ab", {}).width, 10);
    EXPECT_FLOAT_EQ(card_size("ab", {}).height, 2);
    // Forty letters at 0.52 each make 20.8, and 3 more for the space around them gives 23.8.
    // Eighty would need 44.6 and are held at 24.
    EXPECT_NEAR(card_size(std::string(40, 'a'), {}).width, 23.8f, 1e-4);
    EXPECT_FLOAT_EQ(card_size(std::string(80, 'a'), {}).width, 24);
    // The header of 2, one row of 1.5 and 0.375 below the rows.
    EXPECT_FLOAT_EQ(card_size("t", {{"id", "int", true, false}}).height, 3.875f);
    // The accented letter counts once, at the wider 0.95, however many bytes it takes.
    EXPECT_FLOAT_EQ(text_width("\u00e9a"), 0.95f + 0.52f);
    // The pairs sit on both sides of each rounding step. 999950 would round to 1000.0k, so it
    // already moves on to the next unit.
    const std::pair<std::uint64_t, const char*> labels[] = {
        {0, "0"},       {999, "999"},       {1000, "1.0k"},   {1049, "1.0k"},
        {1050, "1.1k"}, {999949, "999.9k"}, {999950, "1.0M"}, {12345678, "12.3M"}};
    for (const auto& [count, text] : labels) EXPECT_EQ(row_count_label(count), text) << count;
}

TEST(ErModel, CardsEdgesForeignCardsAndFilters) {
    RelationList relations;
    relations.relations = {table("orders", {"id", "customer_id", "note"}),
                           table("customers", {"id", "name"}), table("active", {"id"}, true),
                           table("node", {"id", "parent_id"})};
    relations.foreign_keys = {
        key("orders", "customer_id", "public", "customers"),
        key("orders", "note", "audit", "notes"), key("orders", "id", "audit", "notes"),
        key("node", "parent_id", "public", "node"), key("orders", "id", "public", "active")};
    const Model model = build_model(relations, "public", {});
    // Tables first in their order (the view left out), then the foreign card.
    ASSERT_EQ(model.nodes.size(), 4u);
    EXPECT_EQ(model.nodes[0].name, "orders");
    // Colours go by the rank among all sorted names, hidden view included, so orders gets 3 and
    // not 2; showing or hiding views does not recolour the tables.
    EXPECT_EQ(model.nodes[0].color_index, 3u);  // active, customers, node, orders
    EXPECT_EQ(model.nodes[3].name, "notes");
    EXPECT_EQ(model.nodes[3].schema, "audit");
    EXPECT_FALSE(model.nodes[3].color_index.has_value());
    EXPECT_FLOAT_EQ(model.nodes[3].height, 2);
    // Two keys into the other schema share its card; the key to the hidden view is dropped.
    ASSERT_EQ(model.edges.size(), 4u);
    EXPECT_EQ(model.edges[1].to, 3u);
    EXPECT_EQ(model.edges[2].to, 3u);
    // Rows are indexes into the cards' columns: customer_id is the second of orders, id the first
    // of customers.
    EXPECT_EQ(model.edges[0].from_row, 1u);
    EXPECT_EQ(model.edges[0].to_row, 0u);
    EXPECT_TRUE(model.nodes[0].columns[1].is_foreign_key);
    EXPECT_EQ(model.positions.size(), model.nodes.size());
    // A self-reference leaves and enters on the right.
    const auto self = edge_anchors(model, model.edges[3]);
    EXPECT_FLOAT_EQ(self.start_side, 1);
    EXPECT_FLOAT_EQ(self.end_side, 1);

    ModelOptions names_only;
    names_only.columns_mode = ColumnsMode::NamesOnly;
    const Model thumb = build_model(relations, "public", names_only);
    for (const auto& node : thumb.nodes) {
        EXPECT_TRUE(node.columns.empty());
        EXPECT_FLOAT_EQ(node.height, 2);
    }
    // With no rows to aim at, the row indexes of the edge cannot be used and the line falls back
    // to the header.
    const auto anchors = edge_anchors(thumb, thumb.edges[0]);
    EXPECT_FLOAT_EQ(anchors.start.y, thumb.positions[0].y + 1);  // the middle of the header

    ModelOptions focus;
    // Orders is kept because it references customers. The notes card is two keys away from the
    // focus and still comes along, since it hangs on a kept table.
    focus.focus_table = "customers";
    const Model related = build_model(relations, "public", focus);
    // Orders and customers, and the other schema's card orders points to; node and the view are not
    // related.
    ASSERT_EQ(related.nodes.size(), 3u);
    EXPECT_EQ(related.nodes[0].name, "orders");
    EXPECT_EQ(related.nodes[1].name, "customers");
    EXPECT_EQ(related.nodes[2].schema, "audit");

    ModelOptions keys;
    keys.columns_mode = ColumnsMode::KeyColumns;
    const Model keyed = build_model(relations, "public", keys);
    std::vector<std::string> rows;
    for (const auto& column : keyed.nodes[0].columns) rows.push_back(column.name);
    // No column is flagged as a primary key here, so each row is there because a foreign key uses
    // it. The rows keep the table's order, not that of the keys, which name customer_id first and
    // id later.
    EXPECT_EQ(rows, (std::vector<std::string>{"id", "customer_id", "note"}));
    EXPECT_TRUE(build_model({}, "public", {}).nodes.empty());
}

TEST(ErModel, KeyColumnsKeepThePrimaryKeyAndMarkIt) {
    RelationList relations;
    Relation lone = table("lone", {"code", "part", "note"});  // no foreign key touches it
    lone.columns[0].is_primary_key = true;
    lone.columns[1].is_primary_key = true;
    Relation orders = table("orders", {"id", "customer_id", "note"});
    orders.columns[0].is_primary_key = true;
    Relation customers = table("customers", {"id", "name"});
    customers.columns[0].is_primary_key = true;
    relations.relations = {lone, orders, customers};
    relations.foreign_keys = {key("orders", "customer_id", "public", "customers")};
    ModelOptions keys;
    keys.columns_mode = ColumnsMode::KeyColumns;
    const Model model = build_model(relations, "public", keys);
    const auto rows = [&](std::size_t node) {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& column : model.nodes[node].columns)
            out.emplace_back(column.name, column.is_primary_key);
        return out;
    };
    using Rows = std::vector<std::pair<std::string, bool>>;
    // The note column is dropped while both parts of the key stay, although no edge needs them.
    EXPECT_EQ(rows(0), (Rows{{"code", true}, {"part", true}}));  // a composite key, nothing else
    EXPECT_EQ(rows(1), (Rows{{"id", true}, {"customer_id", false}}));
    EXPECT_EQ(rows(2), (Rows{{"id", true}}));
    // Every mode copies the flag.
    const Model all = build_model(relations, "public", {});
    EXPECT_TRUE(all.nodes[1].columns[0].is_primary_key);
    EXPECT_FALSE(all.nodes[1].columns[2].is_primary_key);
}

TEST(ErModel, RowCountsReachTheOwnSchemasCardsOnly) {
    RelationList relations;
    // Neither table has columns, so the key below names a column its card cannot show; the card
    // for the other schema must appear all the same.
    relations.relations = {table("a"), table("b")};
    relations.foreign_keys = {key("a", "b_id", "other", "b")};
    Model model = build_model(relations, "public", {});
    // Counts are matched by bare table name, and two cards are called b. Only the one in the
    // model's own schema may take the 7.
    apply_row_counts(model, {{"a", 5}, {"b", 7}});
    EXPECT_EQ(model.nodes[0].row_count, 5u);
    EXPECT_EQ(model.nodes[1].row_count, 7u);
    EXPECT_FALSE(model.nodes[2].row_count.has_value());  // the card of other.b
    // Applying replaces the earlier counts rather than merging into them: a table absent from the
    // new map loses its number.
    apply_row_counts(model, {});
    EXPECT_FALSE(model.nodes[0].row_count.has_value());
}

}  // namespace
}  // namespace velmo::ui::er::diagram
