/*
 * Checks the search for join routes between two tables and the SELECT written from such a route.
 * The search walks foreign keys in both directions, within a limit on steps and on the number of
 * paths. Its result is a starting table and a list of steps, each naming the table it adds, the
 * table it joins from, the column pairs and the key used. The SQL tests build the same structure
 * by hand, so they do not depend on the search. They cover aliases, join conditions, schema
 * prefixes and the quoting of names.
 */
#include "db/sql/join_paths.h"

#include <gtest/gtest.h>

namespace velmo::db::join_path {
namespace {

// The schema belongs to the referenced table and comes last here so that it can default to public,
// the schema the searches below use. In the model's key it stands before the referenced table, so
// the order of the initializer matters.
JoinModelForeignKey fk(std::string table, std::string name, std::vector<std::string> columns,
                       std::string referenced_table, std::vector<std::string> referenced_columns,
                       std::string schema = "public") {
    return {std::move(table),
            std::move(name),
            std::move(columns),
            std::move(schema),
            std::move(referenced_table),
            std::move(referenced_columns)};
}

// Table names along each path, for compact comparison.
std::vector<std::vector<std::string>> routes(const std::vector<JoinPath>& paths) {
    // The key name is kept beside each table, as in "b/b_a", because two keys between the same
    // tables would otherwise give equal routes.
    std::vector<std::vector<std::string>> out;
    for (const auto& p : paths) {
        std::vector<std::string> r{p.from};
        for (const auto& s : p.steps) r.push_back(s.table + "/" + s.name);
        out.push_back(r);
    }
    return out;
}

TEST(FindJoinPaths, NoPathCases) {
    // A chain from a to f, one key per step, with g connected to nothing.
    JoinModel model{{"a", "b", "c", "d", "e", "f", "g"},
                    {fk("a", "a_b", {"b_id"}, "b", {"id"}), fk("b", "b_c", {"c_id"}, "c", {"id"}),
                     fk("c", "c_d", {"d_id"}, "d", {"id"}), fk("d", "d_e", {"e_id"}, "e", {"id"}),
                     fk("e", "e_f", {"f_id"}, "f", {"id"})}};
    struct Case {
        const char* what;
        const char* start;
        const char* end;
        std::size_t max_paths;
    };
    // The end "B" is unknown although b exists, so table names are matched by exact case. The last
    // case has a direct key and is empty only because zero paths are asked for.
    const Case cases[] = {
        {"start equals end", "a", "a", 5},
        {"unknown start", "x", "b", 5},
        {"unknown end", "a", "B", 5},
        {"unreachable table", "a", "g", 5},
        {"five steps away, beyond four hops", "a", "f", 5},
        {"no paths wanted", "a", "b", 0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(find_join_paths(model, "public", c.start, c.end, 4, c.max_paths).empty())
            << c.what;
    // Four steps are still within a limit of four, which also proves that the empty results above
    // do not come from a broken model.
    EXPECT_EQ(find_join_paths(model, "public", "a", "e", 4, 5).size(), 1u);
}

TEST(FindJoinPaths, SkipsSelfKeysOtherSchemasAndUnknownTables) {
    // Each key is a way the search could go wrong: a table joined to itself, a key into another
    // schema, and two keys that would link emp to dept through ghost, which is not in the table
    // list.
    JoinModel model{{"emp", "dept"},
                    {fk("emp", "emp_manager", {"manager_id"}, "emp", {"id"}),
                     fk("emp", "emp_dept_elsewhere", {"dept_id"}, "dept", {"id"}, "other"),
                     fk("emp", "emp_ghost", {"ghost_id"}, "ghost", {"id"}),
                     fk("ghost", "ghost_dept", {"dept_id"}, "dept", {"id"})}};
    EXPECT_TRUE(find_join_paths(model, "public", "emp", "dept", 4, 5).empty());
}

TEST(FindJoinPaths, ParallelKeysAreTwoPathsOrderedByName) {
    // The keys are declared in reverse name order, so the expected result can only come from
    // sorting.
    JoinModel model{{"order_items", "orders"},
                    {fk("order_items", "fk_z_refund", {"refund_order_id"}, "orders", {"id"}),
                     fk("order_items", "fk_a_order", {"order_id"}, "orders", {"id"})}};
    const auto paths = find_join_paths(model, "public", "order_items", "orders", 4, 5);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].steps[0].name, "fk_a_order");
    EXPECT_EQ(paths[1].steps[0].name, "fk_z_refund");
}

TEST(FindJoinPaths, OffersShortestPlusOneAndRanksThem) {
    // a-c directly, a-b-c and a-d-c in two steps, a-d-e-c in three (not offered).
    JoinModel model{{"a", "b", "c", "d", "e"},
                    {fk("a", "a_d", {"d_id"}, "d", {"id"}), fk("b", "b_a", {"a_id"}, "a", {"id"}),
                     fk("b", "b_c", {"c_id"}, "c", {"id"}), fk("d", "d_c", {"c_id"}, "c", {"id"}),
                     fk("d", "d_e", {"e_id"}, "e", {"id"}), fk("e", "e_c", {"c_id"}, "c", {"id"}),
                     fk("a", "a_c", {"c_id"}, "c", {"id"})}};
    // The shortest route has one step, so routes of up to two are offered. The two-step routes tie
    // and are ordered by name, b before d, although a_d is declared first. The key b_a is walked
    // from the referenced table back to its owner.
    const std::vector<std::vector<std::string>> expected = {
        {"a", "c/a_c"}, {"a", "b/b_a", "c/b_c"}, {"a", "d/a_d", "c/d_c"}};
    EXPECT_EQ(routes(find_join_paths(model, "public", "a", "c", 4, 5)), expected);
    // The limit on paths applies after ranking, so the best two remain.
    EXPECT_EQ(routes(find_join_paths(model, "public", "a", "c", 4, 2)),
              (std::vector<std::vector<std::string>>{expected[0], expected[1]}));
    // With one hop allowed, only the direct key.
    EXPECT_EQ(routes(find_join_paths(model, "public", "a", "c", 1, 5)),
              (std::vector<std::vector<std::string>>{expected[0]}));
}

TEST(FindJoinPaths, StepsCarryColumnPairsInWalkDirection) {
    // The key has three columns of its own but only two referenced ones. Columns are paired by
    // position, and extra, having no partner, is left out.
    JoinModel model{{"orders", "customers"},
                    {fk("orders", "orders_customer", {"customer_id", "region", "extra"},
                        "customers", {"id", "region"})}};
    const auto forward = find_join_paths(model, "public", "orders", "customers", 4, 5);
    ASSERT_EQ(forward.size(), 1u);
    // Each pair holds the column of the table being added first, then that of the table already
    // joined. Walking the key backward therefore swaps both the tables and the pairs, while the
    // key name stays.
    const JoinStep expected_forward{
        "customers", "orders", {{"id", "customer_id"}, {"region", "region"}}, "orders_customer"};
    EXPECT_EQ(forward[0], (JoinPath{"orders", {expected_forward}}));

    const auto backward = find_join_paths(model, "public", "customers", "orders", 4, 5);
    ASSERT_EQ(backward.size(), 1u);
    const JoinStep expected_backward{
        "orders", "customers", {{"customer_id", "id"}, {"region", "region"}}, "orders_customer"};
    EXPECT_EQ(backward[0], (JoinPath{"customers", {expected_backward}}));
}

TEST(FindJoinPaths, CyclesDoNotRevisitTables) {
    // a-b-c-a triangle plus c-d: every path to d visits each table at most once.
    JoinModel model{{"a", "b", "c", "d"},
                    {fk("a", "ab", {"b"}, "b", {"id"}), fk("b", "bc", {"c"}, "c", {"id"}),
                     fk("c", "ca", {"a"}, "a", {"id"}), fk("c", "cd", {"d"}, "d", {"id"})}};
    // Going against ca reaches d in two steps, so the three-step way through b is still within one
    // of the shortest.
    const std::vector<std::vector<std::string>> expected = {{"a", "c/ca", "d/cd"},
                                                            {"a", "b/ab", "c/bc", "d/cd"}};
    EXPECT_EQ(routes(find_join_paths(model, "public", "a", "d", 4, 5)), expected);
}

}  // namespace
}  // namespace velmo::db::join_path

namespace velmo::db::sql {
namespace {

using join_path::JoinPath;
using join_path::JoinStep;

// An alias is built from the initials of the words in a table name, so order_items becomes oi.
// Each condition puts the added table on the left and finds the other side's alias by the step's
// source table, which need not be the first table of the path.
TEST(JoinPathSql, WritesSelectWithAliasesAndConditions) {
    struct Case {
        const char* what;
        std::uint8_t dialect;
        JoinPath path;
        const char* sql;
    };
    // When orders already holds o, owners gets o2; "is" is a reserved word, so in_stock starts at
    // is2; and 123 has no letter to offer, so it falls back to t. In kunden_übersicht the second
    // word contributes b, its first ASCII letter. Several column pairs are joined with AND.
    const Case cases[] = {
        {"referencing to referenced",
         1,
         {"orders", {{"customers", "orders", {{"id", "customer_id"}}, "fk"}}},
         "SELECT *\nFROM orders AS o\nJOIN customers AS c ON c.id = o.customer_id"},
        {"referenced to referencing",
         1,
         {"customers", {{"orders", "customers", {{"customer_id", "id"}}, "fk"}}},
         "SELECT *\nFROM customers AS c\nJOIN orders AS o ON o.customer_id = c.id"},
        {"word initials and taken aliases",
         0,
         {"order_items",
          {{"orders", "order_items", {{"id", "order_id"}}, "a"},
           {"owners", "orders", {{"id", "owner_id"}, {"region", "region"}}, "b"}}},
         "SELECT *\nFROM order_items AS oi\nJOIN orders AS o ON o.id = oi.order_id\n"
         "JOIN owners AS o2 ON o2.id = o.owner_id AND o2.region = o.region"},
        {"reserved alias gets a number",
         1,
         {"in_stock", {{"items", "in_stock", {{"id", "item_id"}}, "a"}}},
         "SELECT *\nFROM in_stock AS is2\nJOIN items AS i ON i.id = is2.item_id"},
        {"names needing quotes per dialect",
         0,
         {"Order", {{"select", "Order", {{"select", "Id"}}, "a"}}},
         "SELECT *\nFROM `Order` AS o\nJOIN `select` AS s ON s.`select` = o.`Id`"},
        {"SQL Server brackets",
         5,
         {"order", {{"line items", "order", {{"order]id", "id"}}, "a"}}},
         "SELECT *\nFROM [order] AS o\nJOIN [line items] AS li ON li.[order]]id] = o.id"},
        {"alias base without letters",
         1,
         {"123", {{"_x_", "123", {{"a", "b"}}, "a"}}},
         "SELECT *\nFROM \"123\" AS t\nJOIN _x_ AS x ON x.a = t.b"},
        {"unknown from_table falls back to the first alias",
         1,
         {"a", {{"b", "zzz", {{"id", "b_id"}}, "k"}}},
         "SELECT *\nFROM a AS a\nJOIN b AS b ON b.id = a.b_id"},
        {"non-ASCII letters stay in a word, symbols break it",
         1,
         {"kunden_übersicht", {{"a€b", "kunden_übersicht", {{"x", "y"}}, "k"}}},
         "SELECT *\nFROM \"kunden_übersicht\" AS kb\nJOIN \"a€b\" AS ab ON ab.x = kb.y"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_path_sql(c.dialect, c.path), c.sql) << c.what;
}

TEST(JoinPathSql, SchemaQualifiesEveryTableButNoAlias) {
    // Schema and table are quoted separately, each only when it needs it: "Sales Dept" gets quotes
    // while orders beside it stays bare. A closing bracket inside a SQL Server name is doubled.
    const JoinPath path{"orders", {{"customers", "orders", {{"id", "customer_id"}}, "fk"}}};
    EXPECT_EQ(
        join_path_sql(1, path, "sales"),
        "SELECT *\nFROM sales.orders AS o\nJOIN sales.customers AS c ON c.id = o.customer_id");
    EXPECT_EQ(join_path_sql(1, path, "Sales Dept"),
              "SELECT *\nFROM \"Sales Dept\".orders AS o\nJOIN \"Sales Dept\".customers AS c ON "
              "c.id = o.customer_id");
    EXPECT_EQ(
        join_path_sql(5, path, "a]b"),
        "SELECT *\nFROM [a]]b].orders AS o\nJOIN [a]]b].customers AS c ON c.id = o.customer_id");
    EXPECT_EQ(
        join_path_sql(0, path, "user"),
        "SELECT *\nFROM `user`.orders AS o\nJOIN `user`.customers AS c ON c.id = o.customer_id");
    // An empty schema must act like none given; otherwise the text would begin with a stray dot.
    EXPECT_EQ(join_path_sql(1, path, ""), join_path_sql(1, path));
}

TEST(JoinPathSql, QuoteJoinName) {
    struct Case {
        std::uint8_t dialect;
        const char* name;
        const char* written;
    };
    // A name stays bare when it has only lower-case letters, digits and underscores, does not
    // start with a digit and is not reserved. Orders needs quotes because Postgres folds bare
    // names to lower case. Reserved words are compared whole, so values is quoted and valuesx is
    // not, and an empty name still yields a pair of quotes.
    const Case cases[] = {
        {1, "orders", "orders"},     {1, "_tmp1", "_tmp1"},
        {1, "Orders", "\"Orders\""}, {1, "order", "\"order\""},
        {1, "1st", "\"1st\""},       {1, "", "\"\""},
        {0, "user", "`user`"},       {4, "a`b", "`a\\`b`"},
        {1, "a\"b", "\"a\"\"b\""},   {1, "with space", "\"with space\""},
        {2, "values", "\"values\""}, {1, "valuesx", "valuesx"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_join_name(c.dialect, c.name), c.written) << c.name;
}

}  // namespace
}  // namespace velmo::db::sql
