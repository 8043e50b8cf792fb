// Explain statements, the form a connection gets, the analyze guard, and reading the plans of
// the MySQL tree form, SQLite rows and PostgreSQL JSON, with the passes every plan goes through.

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/explain/explain_statement.h"
#include "db/explain/json_values.h"
#include "db/explain/parse_plan.h"
#include "db/explain/row_plans.h"

namespace velmo::db::explain {
namespace {

using driver::CellValue;
using driver::ResultColumn;
using driver::ResultSet;

// Leaves every figure unset, so a test of own values sees only what `with` adds.
PlanNode node(std::string op, std::vector<PlanNode> children = {}) {
    PlanNode n;
    n.operator_name = std::move(op);
    n.children = std::move(children);
    return n;
}

// Takes the node by value and hands it back, so a tree can be written as one nested expression.
// Figures left out are set to nullopt and would overwrite any the node already had.
PlanNode with(PlanNode n, std::optional<double> cost, std::optional<double> time = std::nullopt,
              std::optional<double> loops = std::nullopt) {
    n.cost = cost;
    n.time_ms = time;
    n.loops = loops;
    return n;
}

// Puts the plan text in a single text column, one row per string. The tests pass either a whole
// document as one row or a tree plan with one line per row.
ResultSet text_rows(const std::vector<std::string>& texts) {
    ResultSet rows({ResultColumn{"plan", std::nullopt}});
    for (const auto& text : texts)
        rows.append_row(std::vector<CellValue>{CellValue::from_text(text)});
    return rows;
}

// Ids and parents come in as cells, not integers, so a test can also pass them as text, such as
// "4" or the unreadable "7a".
ResultSet sqlite_rows(const std::vector<std::tuple<CellValue, CellValue, std::string>>& lines) {
    ResultSet rows(std::vector<ResultColumn>{{"id", std::nullopt},
                                             {"parent", std::nullopt},
                                             {"notused", std::nullopt},
                                             {"detail", std::nullopt}});
    for (const auto& [id, parent, detail] : lines)
        rows.append_row(std::vector<CellValue>{id, parent, CellValue::from_int(0),
                                               CellValue::from_text(detail)});
    return rows;
}

TEST(ExplainStatements, PrefixEachFormAndSqlServerUsesSessionSettings) {
    struct Case {
        ExplainFormat format;
        bool analyze;
        std::string text;
    };
    // The analyze flag changes the text only for a format that has an analyze form: MysqlJson
    // asked with true still gives plain EXPLAIN FORMAT=JSON. MariaDB replaces the word EXPLAIN
    // instead of adding to it. The empty text for SqlServerShowplan says that no single prefixed
    // statement exists for it.
    const Case cases[] = {
        {ExplainFormat::PostgresJson, true, "EXPLAIN (ANALYZE, FORMAT JSON) SELECT 1"},
        {ExplainFormat::PostgresJson, false, "EXPLAIN (FORMAT JSON) SELECT 1"},
        {ExplainFormat::MariadbJson, true, "ANALYZE FORMAT=JSON SELECT 1"},
        {ExplainFormat::MysqlJson, true, "EXPLAIN FORMAT=JSON SELECT 1"},
        {ExplainFormat::MysqlTree, false, "EXPLAIN FORMAT=TREE SELECT 1"},
        {ExplainFormat::MysqlTree, true, "EXPLAIN ANALYZE SELECT 1"},
        {ExplainFormat::SqliteQueryPlan, false, "EXPLAIN QUERY PLAN SELECT 1"},
        {ExplainFormat::TidbJson, true, "EXPLAIN ANALYZE FORMAT='tidb_json' SELECT 1"},
        {ExplainFormat::ClickhouseJson, false, "EXPLAIN json = 1, indexes = 1 SELECT 1"},
        {ExplainFormat::SqlServerShowplan, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explain_statement(c.format, "SELECT 1", c.analyze), c.text);
    // The order matters: the setting goes on first, the statement runs without a prefix, and the
    // setting goes off last, so that later statements of the session are not profiled.
    EXPECT_EQ(explain_statements(ExplainFormat::SqlServerProfile, "SELECT 1", true),
              (std::vector<std::string>{"SET STATISTICS PROFILE ON", "SELECT 1",
                                        "SET STATISTICS PROFILE OFF"}));
    // The statement is copied untouched, with its leading space and its semicolon, hence the two
    // spaces after the bracket.
    EXPECT_EQ(explain_statements(ExplainFormat::DuckdbJson, " SELECT 1;", false),
              std::vector<std::string>{"EXPLAIN (FORMAT JSON)  SELECT 1;"});
}

TEST(ExplainStatements, FormOfAConnectionFollowsItsVersion) {
    struct Case {
        std::uint8_t dialect;
        std::optional<std::string> version;
        ExplainFormat form;
    };
    // A missing version is not the same as an unreadable one: for dialect 0, nullopt gives the
    // tree form, while "abc" gives JSON. 99999999999 does not fit 32 bits and also ends as JSON,
    // although it is above 8. The CockroachDB name must match in its exact case, so the lower-case
    // text falls back to PostgresJson, and the unknown dialect 255 gets MysqlTree.
    const Case cases[] = {
        {0, std::nullopt, ExplainFormat::MysqlTree},
        {0, "8.0.36", ExplainFormat::MysqlTree},
        {0, "5.7.44-log", ExplainFormat::MysqlJson},
        {0, "10.11.6-MariaDB-1", ExplainFormat::MariadbJson},
        {0, "8.0.11-TiDB-v7.5.0", ExplainFormat::TidbJson},
        {0, "abc", ExplainFormat::MysqlJson},
        {0, "99999999999", ExplainFormat::MysqlJson},
        {1, "CockroachDB CCL v23.1", ExplainFormat::CockroachText},
        {1, "cockroachdb v23", ExplainFormat::PostgresJson},
        {1, std::nullopt, ExplainFormat::PostgresJson},
        {5, std::nullopt, ExplainFormat::SqlServerShowplan},
        {255, std::nullopt, ExplainFormat::MysqlTree},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explain_form(c.dialect, c.version), c.form)
            << int(c.dialect) << " " << c.version.value_or("-");
    // MysqlJson has to be false here, in step with explain_statement, which ignores the analyze
    // flag for it.
    EXPECT_FALSE(has_analyze_form(ExplainFormat::SqliteQueryPlan));
    EXPECT_FALSE(has_analyze_form(ExplainFormat::ClickhouseJson));
    EXPECT_FALSE(has_analyze_form(ExplainFormat::MysqlJson));
    EXPECT_TRUE(has_analyze_form(ExplainFormat::CockroachText));
}

TEST(ExplainStatements, AnalyzeRunsOnlyReadOnlySelects) {
    constexpr std::uint8_t kPostgres = db::driver::kDialectPostgres;
    constexpr std::uint8_t kMySql = db::driver::kDialectMySql;
    struct Case {
        std::string_view sql;
        std::uint8_t dialect;
        bool passes;
    };
    // Only a statement that is a SELECT, or a WITH that ends in one, can pass; VALUES and SHOW are
    // refused along with the writes. SELECT INTO is refused because it creates a table. Function
    // names are matched through quotes, so "nextval" in double quotes is caught like the bare
    // word, and a call inside a CTE counts as much as one in the outer query.
    const Case cases[] = {
        {"WITH a AS (SELECT 1) SELECT * FROM a", kPostgres, true},
        {"WITH a AS (SELECT 1) DELETE FROM t", kPostgres, false},
        {"WITH a AS (SELECT 'DELETE') SELECT * FROM a", kPostgres, true},
        {"WITH a AS (SELECT 1) SELECT * FROM a /* UPDATE */", kPostgres, true},
        {"select 1", kPostgres, true},
        {"  -- note\n  SELECT 1", kPostgres, true},
        {"VALUES (1)", kPostgres, false},
        {"SHOW TABLES", kPostgres, false},
        {"SELECT * INTO copy FROM t", kPostgres, false},
        {"", kPostgres, false},
        // Analyze runs the statement: row locks and sequence steps would really happen.
        {"SELECT * FROM t FOR UPDATE", kPostgres, false},
        {"SELECT * FROM t FOR SHARE", kPostgres, false},
        {"SELECT * FROM t FOR NO KEY UPDATE SKIP LOCKED", kPostgres, false},
        {"SELECT * FROM t FOR UPDATE", kMySql, false},
        {"SELECT * FROM t LOCK IN SHARE MODE", kMySql, false},
        {"SELECT nextval('s')", kPostgres, false},
        {"SELECT setval('s', 10)", kPostgres, false},
        {"SELECT \"nextval\"('s')", kPostgres, false},
        {"WITH n AS (SELECT nextval('s')) SELECT * FROM n", kPostgres, false},
        {"SELECT pg_advisory_lock(1)", kPostgres, false},
        {"SELECT GET_LOCK('a', 1)", kMySql, false},
        // A domain's check, reached through its type given as a value, may write; a call for
        // the transaction's id writes nothing.
        {"SELECT array_in('{1}', 'd'::regtype, -1)", kPostgres, false},
        {"SELECT txid_current(), pg_current_xact_id()", kPostgres, true},
        // The same words as text or comments change nothing.
        {"SELECT 'nextval(1)', 'FOR UPDATE' FROM t", kPostgres, true},
        {"SELECT 1 /* FOR UPDATE */ -- setval('s', 1)\n", kPostgres, true},
        {"SELECT 'LOCK IN SHARE MODE' # FOR UPDATE\n", kMySql, true},
        {"SELECT $$nextval('s')$$", kPostgres, true},
    };
    // The dialect decides what is text and what is comment: `#` starts a comment in MySQL, and $$
    // quotes a string in PostgreSQL.
    for (const auto& c : cases) EXPECT_EQ(is_read_only_select(c.dialect, c.sql), c.passes) << c.sql;
}

TEST(PlanReading, MySqlTreeLines) {
    struct Case {
        std::string line;
        std::string op;
        std::optional<std::string> object;
        // What follows the colon, or what follows the object's name; nullopt when neither is
        // there.
        std::optional<std::string> details;
        std::optional<double> cost;
        // The second figure of the actual time range, the time to the last row: 0.0226..0.0534
        // gives 0.0534.
        std::optional<double> time;
        std::vector<PlanWarning> warnings;
        // True for "(never executed)" as well: the server ran the statement even though this step
        // had no turn.
        bool analyzed;
    };
    // `Index lookup on t using idx (a=1)` splits into the operator before "on", the object t and
    // the rest as details. A scan of <temporary> carries no full scan warning, unlike a scan of t.
    // In the last line the bracket of the figures is not closed, so they stay in the details as
    // text and the cost is empty instead of half read.
    const Case cases[] = {
        {"-> Filter: (t.a > 1)  (cost=0.35 rows=1)",
         "Filter",
         std::nullopt,
         "(t.a > 1)",
         0.35,
         std::nullopt,
         {},
         false},
        {"-> Index lookup on t using idx (a=1)  (cost=0.35 rows=1)",
         "Index lookup",
         "t",
         "using idx (a=1)",
         0.35,
         std::nullopt,
         {},
         false},
        {"-> Table scan on <temporary>",
         "Table scan",
         "<temporary>",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         false},
        {"-> Table scan on t",
         "Table scan",
         "t",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {PlanWarning::FullTableScan},
         false},
        {"-> Materialize  (cost=2.5 rows=3)",
         "Materialize",
         std::nullopt,
         std::nullopt,
         2.5,
         std::nullopt,
         {PlanWarning::TemporaryTable},
         false},
        {"-> Sort: t.a  (cost=1 rows=3)",
         "Sort",
         std::nullopt,
         "t.a",
         1,
         std::nullopt,
         {PlanWarning::Sort},
         false},
        {"-> Table scan on t  (cost=0.35 rows=2) (actual time=0.0226..0.0534 rows=5 loops=2)",
         "Table scan",
         "t",
         std::nullopt,
         0.35,
         0.0534,
         {PlanWarning::FullTableScan},
         true},
        {"-> Table scan on t  (cost=0.35 rows=2) (never executed)",
         "Table scan",
         "t",
         std::nullopt,
         0.35,
         std::nullopt,
         {PlanWarning::FullTableScan},
         true},
        // A figure is a decimal with an optional sign.
        {"-> Filter: x  (cost=+1.5e1 rows=1)",
         "Filter",
         std::nullopt,
         "x",
         15,
         std::nullopt,
         {},
         false},
        {"-> Limit: 10 row(s)  (cost=1 rows=2",
         "Limit",
         std::nullopt,
         "10 row(s)  (cost=1 rows=2",
         std::nullopt,
         std::nullopt,
         {},
         false},
    };
    for (const auto& c : cases) {
        auto plan = read_mysql_tree(c.line);
        // Stops the test before a failed reading is dereferenced, which would be undefined; the
        // asserts on sizes below do the same for indexing.
        ASSERT_TRUE(plan) << c.line;
        ASSERT_EQ(plan->roots.size(), 1u);
        const PlanNode& node = plan->roots[0];
        EXPECT_EQ(node.operator_name, c.op) << c.line;
        EXPECT_EQ(node.object, c.object) << c.line;
        EXPECT_EQ(node.details, c.details) << c.line;
        EXPECT_EQ(node.cost, c.cost) << c.line;
        EXPECT_EQ(node.time_ms, c.time) << c.line;
        EXPECT_EQ(node.warnings, c.warnings) << c.line;
        EXPECT_EQ(plan->analyzed, c.analyzed) << c.line;
    }
    // The indents are 0, 8 and 4, and the first line ends in CRLF. The third line is not as deep
    // as the second, so it hangs under the nearest earlier line with a smaller indent, the join at
    // 0. Both lines become its children although their indents differ.
    auto tree = read_mysql_tree(
        "-> Nested loop inner join\r\n        -> Filter: x\n    -> Table scan on b\n");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->roots.size(), 1u);
    ASSERT_EQ(tree->roots[0].children.size(), 2u);
    EXPECT_EQ(tree->roots[0].children[0].operator_name, "Filter");
    EXPECT_EQ(tree->roots[0].children[1].object, "b");
    // Text without a single arrow line is an error, not an empty plan, so the caller can tell the
    // two apart.
    EXPECT_EQ(read_mysql_tree("no arrows\nat all").error(), "Cannot recognize EXPLAIN tree output");
}

TEST(PlanReading, SqliteRowsLinkByParentId) {
    // A parent of 0 marks a top-level row, so these two rows are two roots. The temporary B-tree
    // is reported by its purpose: Sort for ORDER BY here, TemporaryTable for DISTINCT further
    // down.
    auto two = read_sqlite_plan(sqlite_rows(
        {{CellValue::from_int(2), CellValue::from_int(0), "SCAN t"},
         {CellValue::from_int(5), CellValue::from_int(0), "USE TEMP B-TREE FOR ORDER BY"}}));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].object, "t");
    EXPECT_EQ((*two)[0].warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_EQ((*two)[1].warnings, std::vector<PlanWarning>{PlanWarning::Sort});

    // The second row gives its id as the text "4" and names parent 2, so it goes under the SEARCH
    // row. The third names parent 0 again and stays a root, which leaves two roots from three
    // rows.
    auto nested = read_sqlite_plan(sqlite_rows(
        {{CellValue::from_int(2), CellValue::from_int(0), "SEARCH t USING INDEX i (a=?)"},
         {CellValue::from_text("4"), CellValue::from_int(2), "SCAN u"},
         {CellValue::from_int(6), CellValue::from_int(0), "USE TEMP B-TREE FOR DISTINCT"}}));
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->size(), 2u);
    EXPECT_EQ((*nested)[0].details, "USING INDEX i (a=?)");
    ASSERT_EQ((*nested)[0].children.size(), 1u);
    EXPECT_EQ((*nested)[0].children[0].object, "u");
    EXPECT_EQ((*nested)[1].warnings, std::vector<PlanWarning>{PlanWarning::TemporaryTable});

    auto orphan =
        read_sqlite_plan(sqlite_rows({{CellValue::from_int(3), CellValue::from_int(9), "SCAN t"}}));
    ASSERT_TRUE(orphan);
    // Parent 9 belongs to no row, so the row cannot be reached from the top level and is dropped
    // without an error.
    EXPECT_TRUE(orphan->empty());
    // Ids that point at each other end too.
    auto cycle =
        read_sqlite_plan(sqlite_rows({{CellValue::from_int(1), CellValue::from_int(2), "SCAN a"},
                                      {CellValue::from_int(2), CellValue::from_int(1), "SCAN b"}}));
    ASSERT_TRUE(cycle);
    // Rows 1 and 2 name each other as parent and neither hangs below 0, so both are left out like
    // the orphan.
    EXPECT_TRUE(cycle->empty());
    // An id must be a number as a whole: reading the 7 and ignoring the "a" could link rows
    // wrongly, so one such id fails the whole plan.
    EXPECT_EQ(read_sqlite_plan(
                  sqlite_rows({{CellValue::from_text("7a"), CellValue::from_int(0), "SCAN t"}}))
                  .error(),
              "Cannot recognize EXPLAIN QUERY PLAN output");
    // One sign is allowed before the digits. A second sign or an empty text gives nullopt, not 0,
    // which would read as a top-level parent.
    EXPECT_EQ(cell_integer(CellValue::from_text("+12")), 12);
    EXPECT_EQ(cell_integer(CellValue::from_text("-3")), -3);
    EXPECT_EQ(cell_integer(CellValue::from_text("+-3")), std::nullopt);
    EXPECT_EQ(cell_integer(CellValue::from_text("")), std::nullopt);
}

TEST(PlanReading, PostgresJsonNodes) {
    // Figures come both as numbers and as text: "Plan Rows": "12" and "Execution Time": "3.25" are
    // read, while " 3" with its leading space is not and leaves est_rows empty. The last two
    // entries of Plans, one without a node type and one that is no object, check that such entries
    // are left out without failing the plan.
    const std::string document = R"json([{"Plan": {
        "Node Type": "Hash Join", "Join Type": "Inner", "Total Cost": 10.5, "Plan Rows": "12",
        "Hash Cond": "(o.id = c.id)", "Actual Rows": 3, "Actual Total Time": 2, "Actual Loops": 1,
        "Plans": [
          {"Node Type": "Seq Scan", "Relation Name": "orders", "Alias": "o", "Total Cost": 4,
           "Filter": "(x > 1)", "Actual Total Time": 1, "Actual Loops": 1},
          {"Node Type": "Index Scan", "Relation Name": "c", "Alias": "c", "Index Name": "c_pkey",
           "Index Cond": "(id = 42)", "Filter": "(y)", "Plan Rows": " 3"},
          {"Node Type": "Sort", "Sort Key": ["", "b DESC"], "Sort Space Type": "Disk"},
          {"Plan Rows": 1},
          "not an object"
        ]},
      "Execution Time": "3.25"}])json";
    auto plan = parse_plan(ExplainFormat::PostgresJson, text_rows({document}));
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_TRUE(plan->analyzed);
    EXPECT_EQ(plan->total_time_ms, 3.25);
    ASSERT_EQ(plan->roots.size(), 1u);
    const PlanNode& join = plan->roots[0];
    EXPECT_EQ(join.operator_name, "Hash Join (Inner)");
    EXPECT_EQ(join.est_rows, 12);
    EXPECT_EQ(join.details, "(o.id = c.id)");
    // Nodes without a type go with their subtree.
    ASSERT_EQ(join.children.size(), 3u);
    // The alias is added only where it differs from the relation's name: "orders o", but plain "c"
    // for the next node.
    EXPECT_EQ(join.children[0].object, "orders o");
    EXPECT_EQ(join.children[0].warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_EQ(join.children[1].object, "c");
    // The index name comes first, then the index condition. The node also has a Filter, "(y)",
    // which is not shown beside the condition.
    EXPECT_EQ(join.children[1].details, "Index c_pkey \u00B7 (id = 42)");
    EXPECT_EQ(join.children[1].est_rows, std::nullopt);
    // Every string item counts, an empty one too.
    EXPECT_EQ(join.children[2].details, ", b DESC");
    EXPECT_EQ(join.children[2].warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    // Analyzed: own time per loop, less the children's.
    EXPECT_EQ(plan->self_metric, SelfMetric::Time);
    // The join takes 2 ms in one loop and its Seq Scan child 1 ms in one loop, so 2 - 1 = 1 is
    // left. The other children have no times and take nothing off.
    EXPECT_EQ(join.self_value, 1);
    EXPECT_EQ(join.children[0].self_value, 1);

    // Valid JSON that holds no plan gets its own message, apart from the syntax errors that
    // follow.
    EXPECT_EQ(parse_plan(ExplainFormat::PostgresJson, text_rows({"[]"})).error(),
              "Execution plan JSON has no Plan");
    // Bad syntax, and a number past any double, which the parser reports otherwise.
    for (const char* bad : {"{nope", R"([{"Plan": {"Total Cost": 1e9999}}])"}) {
        // Only the start is compared, as the rest of the message is the JSON parser's wording.
        EXPECT_TRUE(parse_plan(ExplainFormat::PostgresJson, text_rows({bad}))
                        .error()
                        .starts_with("Cannot parse execution plan JSON: "))
            << bad;
    }
    // The only cell is an integer, and a plan is read from text cells, so the result counts as
    // having no plan text.
    ResultSet numbers(std::vector<ResultColumn>{{"n", std::nullopt}});
    numbers.append_row(std::vector<CellValue>{CellValue::from_int(1)});
    EXPECT_EQ(parse_plan(ExplainFormat::PostgresJson, numbers).error(),
              "EXPLAIN returned no plan text");
}

// Each node's operator and own value in pre-order, -1 where it has none.
using OwnTimes = std::vector<std::pair<std::string, double>>;

// The plan's own values are `want`, and together they make `total`.
void expect_own_times(const PlanNode& root, const OwnTimes& want, double total) {
    // Collects the nodes in pre-order, the order `want` must be written in. A node without an own
    // value is listed as -1 but adds 0 to the sum, so the marker does not disturb the total.
    OwnTimes got;
    double sum = 0;
    // A lambda cannot call itself by name, so it takes itself as its first argument, and with that
    // parameter generic the return type has to be written out.
    const auto walk = [&](auto&& self, const PlanNode& n) -> void {
        got.emplace_back(n.operator_name, n.self_value.value_or(-1));
        sum += n.self_value.value_or(0);
        for (const PlanNode& child : n.children) self(self, child);
    };
    walk(walk, root);
    // The loop below indexes both lists together, so their lengths must agree first. A failed
    // ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first);
        // The expected values are differences of decimals that binary floating point does not hold
        // exactly, so they are compared within a tolerance.
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << want[i].first;
    }
    // Catches time that is counted twice or lost even where the single values look plausible.
    EXPECT_NEAR(sum, total, 1e-9);
}

// A parallel plan as PostgreSQL 15 gave it (trimmed, a time made finer): below the Gather the
// leader and two workers ran side by side, each node's time an average over them and its loops
// counting each. Own times are wall time, one share of the loops: together they make the root's
// time.
TEST(PlanReading, PostgresParallelNodesCountOneShareOfTheirLoops) {
    // Two workers and the leader make three processes below the Gather Merge, so a node there
    // counts as time x loops / 3. The Sort stays at 2.631 x 3 / 3 = 2.631 ms. The Memoize, with
    // 2999 loops, comes to 0.0001 x 2999 / 3, about 0.1 ms, and the Index Scan to 0.002 x 10 / 3,
    // about 0.0067 ms.
    const std::string document = R"json([{"Plan": {
        "Node Type": "Aggregate", "Actual Total Time": 7.927, "Actual Loops": 1, "Plans": [
        {"Node Type": "Gather Merge", "Workers Planned": 2, "Workers Launched": 2,
         "Actual Total Time": 7.917, "Actual Loops": 1, "Plans": [
          {"Node Type": "Sort", "Actual Total Time": 2.631, "Actual Loops": 3, "Plans": [
            {"Node Type": "Aggregate", "Actual Total Time": 2.611, "Actual Loops": 3, "Plans": [
              {"Node Type": "Nested Loop", "Actual Total Time": 2.517, "Actual Loops": 3,
               "Plans": [
                {"Node Type": "Seq Scan", "Parallel Aware": true, "Relation Name": "p",
                 "Actual Total Time": 2.251, "Actual Loops": 3},
                {"Node Type": "Memoize", "Actual Total Time": 0.0001, "Actual Loops": 2999,
                 "Plans": [{"Node Type": "Index Scan", "Relation Name": "s",
                            "Actual Total Time": 0.002, "Actual Loops": 10}]}]}]}]}]}]},
      "Execution Time": 8.091}])json";
    auto plan = parse_plan(ExplainFormat::PostgresJson, text_rows({document}));
    ASSERT_TRUE(plan) << plan.error();
    // Each value is a node's wall time less its children's: Gather Merge keeps 7.917 - 2.631 =
    // 5.286 and the Nested Loop 2.517 - 2.251 = 0.266 less the share of the Memoize. Without the
    // division by three, Memoize would take 0.2999 off and push the Nested Loop below zero.
    const OwnTimes want = {
        {"Aggregate", 0.01},
        {"Gather Merge", 5.286},
        {"Sort", 0.02},
        {"Aggregate", 0.094},
        {"Nested Loop", 0.266 - 2999 * 0.0001 / 3},
        {"Seq Scan", 2.251},
        {"Memoize", 2999 * 0.0001 / 3 - 10 * 0.002 / 3},
        {"Index Scan", 0.02 / 3},
    };
    expect_own_times(plan->roots[0], want, 7.927);
    // The figures themselves stay as the server reported them.
    const PlanNode& scan =
        plan->roots[0].children[0].children[0].children[0].children[0].children[0];
    EXPECT_EQ(scan.time_ms, 2.251);
    EXPECT_EQ(scan.loops, 3);
    // The number of processes is kept on the nodes below a Gather only; the Gather itself and the
    // nodes above it have none.
    EXPECT_EQ(scan.processes, 3);
    EXPECT_EQ(plan->roots[0].processes, std::nullopt);
    EXPECT_EQ(plan->roots[0].children[0].processes, std::nullopt);
}

// A PostgreSQL plan document whose own values are `own`, together `total`.
struct PostgresCase {
    const char* name;
    std::string document;
    // In pre-order, one entry per node, with an InitPlan in the place where the document lists it.
    OwnTimes own;
    // The root's own actual time, since the own values must add up to it.
    double total;
};

void expect_postgres_case(const PostgresCase& c) {
    // The cases share the checks below, so a failure's line number would not tell which plan was
    // read; the name in the trace does.
    SCOPED_TRACE(c.name);
    auto plan = parse_plan(ExplainFormat::PostgresJson, text_rows({c.document}));
    ASSERT_TRUE(plan) << plan.error();
    expect_own_times(plan->roots[0], c.own, c.total);
}

// Parallel plans as PostgreSQL 15 gave them (trimmed). The processes below a Gather are its outer
// child's loops over its own: each run of the Gather starts them anew. The Gather's InitPlan runs
// once in the leader, before the workers start, inside the Gather that evaluates it.
TEST(PlanReading, PostgresGathersCountTheirProcessesFromTheirOuterChild) {
    // In the third case the Gather runs 3 times at 17.173 ms, 51.519 in all. Its child has 9
    // loops, so 9 / 3 = 3 processes ran it and its share is 9 x 7.912 / 3 = 23.736, which leaves
    // the Gather 27.783. In the fourth the InitPlan is listed under the root, but the Gather names
    // $1 among its evaluated parameters, so the 4.142 comes off the Gather, and the root loses
    // only the Gather's 21.629.
    const PostgresCase cases[] = {
        {"a Gather with an uncorrelated scalar subquery",
         R"json([{"Plan": {"Node Type": "Gather", "Workers Launched": 2, "Params Evaluated": ["$1"],
     "Actual Total Time": 21.292, "Actual Loops": 1, "Plans": [
      {"Node Type": "Aggregate", "Parent Relationship": "InitPlan",
       "Subplan Name": "InitPlan 1 (returns $1)", "Actual Total Time": 11.561,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "Gather", "Parent Relationship": "Outer", "Workers Launched": 2,
         "Actual Total Time": 11.554, "Actual Loops": 1, "Plans": [
          {"Node Type": "Aggregate", "Parent Relationship": "Outer",
           "Actual Total Time": 8.672, "Actual Loops": 3, "Workers": [], "Plans": [
            {"Node Type": "Seq Scan", "Parent Relationship": "Outer",
             "Relation Name": "big", "Alias": "big_1", "Actual Total Time": 5.092,
             "Actual Loops": 3, "Workers": []}]}]}]},
      {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "big",
       "Alias": "big", "Filter": "(id > $1)", "Actual Total Time": 3.456,
       "Actual Loops": 3, "Workers": []}]},
      "Execution Time": 21.409}])json",
         {{"Gather", 21.292 - 11.561 - 3.456},
          {"Aggregate", 11.561 - 11.554},
          {"Gather", 11.554 - 8.672},
          {"Aggregate", 8.672 - 5.092},
          {"Seq Scan", 5.092},
          {"Seq Scan", 3.456}},
         21.292},
        {"a Gather Merge with one",
         R"json([{"Plan": {"Node Type": "Gather Merge", "Workers Launched": 2, "Params Evaluated": ["$1"],
     "Actual Total Time": 20.916, "Actual Loops": 1, "Plans": [
      {"Node Type": "Aggregate", "Parent Relationship": "InitPlan",
       "Subplan Name": "InitPlan 1 (returns $1)", "Actual Total Time": 11.788,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "Gather", "Parent Relationship": "Outer", "Workers Launched": 2,
         "Actual Total Time": 11.781, "Actual Loops": 1, "Plans": [
          {"Node Type": "Aggregate", "Parent Relationship": "Outer",
           "Actual Total Time": 8.904, "Actual Loops": 3, "Workers": [], "Plans": [
            {"Node Type": "Seq Scan", "Parent Relationship": "Outer",
             "Relation Name": "big", "Alias": "big_1", "Actual Total Time": 5.167,
             "Actual Loops": 3, "Workers": []}]}]}]},
      {"Node Type": "Sort", "Parent Relationship": "Outer", "Actual Total Time": 3.364,
       "Actual Loops": 3, "Workers": [{"Worker Number": 0}, {"Worker Number": 1}], "Plans": [
        {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "big",
         "Alias": "big", "Filter": "(id > $1)", "Actual Total Time": 3.276,
         "Actual Loops": 3, "Workers": []}]}]},
      "Execution Time": 21.063}])json",
         {{"Gather Merge", 20.916 - 11.788 - 3.364},
          {"Aggregate", 11.788 - 11.781},
          {"Gather", 11.781 - 8.904},
          {"Aggregate", 8.904 - 5.167},
          {"Seq Scan", 5.167},
          {"Sort", 3.364 - 3.276},
          {"Seq Scan", 3.276}},
         20.916},
        {"a Gather run three times",
         R"json([{"Plan": {"Node Type": "Aggregate", "Actual Total Time": 83.14, "Actual Loops": 1, "Plans": [
      {"Node Type": "Nested Loop", "Parent Relationship": "Outer",
       "Join Filter": "(small.k = (b.id % 1000))", "Actual Total Time": 83.094,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "Limit", "Parent Relationship": "Outer", "Actual Total Time": 0.047,
         "Actual Loops": 1, "Plans": [
          {"Node Type": "Seq Scan", "Parent Relationship": "Outer",
           "Relation Name": "small", "Alias": "small",
           "Filter": "(random() >= '0'::double precision)", "Actual Total Time": 0.043,
           "Actual Loops": 1}]},
        {"Node Type": "Gather", "Parent Relationship": "Inner", "Workers Launched": 2,
         "Actual Total Time": 17.173, "Actual Loops": 3, "Plans": [
          {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "big",
           "Alias": "b", "Actual Total Time": 7.912, "Actual Loops": 9, "Workers": []}]}]}]},
      "Execution Time": 83.202}])json",
         {{"Aggregate", 83.14 - 83.094},
          {"Nested Loop", 83.094 - 0.047 - 3 * 17.173},
          {"Limit", 0.047 - 0.043},
          {"Seq Scan", 0.043},
          {"Gather", 3 * 17.173 - 9 * 7.912 / 3},
          {"Seq Scan", 9 * 7.912 / 3}},
         83.14},
        {"a Gather evaluating its parent's InitPlan",
         R"json([{"Plan": {"Node Type": "Aggregate", "Actual Total Time": 21.698, "Actual Loops": 1, "Plans": [
      {"Node Type": "Aggregate", "Parent Relationship": "InitPlan",
       "Subplan Name": "InitPlan 1 (returns $1)", "Actual Total Time": 4.142,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "Gather", "Parent Relationship": "Outer", "Workers Launched": 1,
         "Actual Total Time": 4.139, "Actual Loops": 1, "Plans": [
          {"Node Type": "Aggregate", "Parent Relationship": "Outer",
           "Actual Total Time": 0.012, "Actual Loops": 2, "Workers": [], "Plans": [
            {"Node Type": "Seq Scan", "Parent Relationship": "Outer",
             "Relation Name": "small", "Alias": "small", "Actual Total Time": 0.007,
             "Actual Loops": 2, "Workers": []}]}]}]},
      {"Node Type": "Gather", "Parent Relationship": "Outer", "Workers Launched": 2,
       "Params Evaluated": ["$1"], "Actual Total Time": 21.629, "Actual Loops": 1, "Plans": [
        {"Node Type": "Aggregate", "Parent Relationship": "Outer",
         "Actual Total Time": 10.357, "Actual Loops": 3, "Workers": [], "Plans": [
          {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "big",
           "Alias": "big", "Filter": "(id > $1)", "Actual Total Time": 7.564,
           "Actual Loops": 3, "Workers": []}]}]}]},
      "Execution Time": 21.782}])json",
         {{"Aggregate", 21.698 - 21.629},
          {"Aggregate", 4.142 - 4.139},
          {"Gather", 4.139 - 0.012},
          {"Aggregate", 0.012 - 0.007},
          {"Seq Scan", 0.007},
          {"Gather", 21.629 - 4.142 - 10.357},
          {"Aggregate", 10.357 - 7.564},
          {"Seq Scan", 7.564}},
         21.698},
    };
    for (const PostgresCase& c : cases) expect_postgres_case(c);
}

// An uncorrelated scalar subquery runs once, inside the first node that reads what it returns,
// and a CTE inside the scans of the nearest CTE of its name (PostgreSQL 15, trimmed): each is
// counted once.
TEST(PlanReading, PostgresInitPlansCountOnceInTheNodesThatReadThem) {
    // In the first case the scan's filter reads $0, so its 23.497 ms hold the subquery's 23.471
    // and 0.026 is its own. The root takes off the scan alone; taking off the subquery as well
    // would leave it negative. In the second, the inner CTE Scan belongs to the `c` over big
    // listed beneath it and the outer one to the `c` over small, so 16.954 and 0.022 each come off
    // the right scan.
    const PostgresCase cases[] = {
        {"a filter reading a scalar subquery",
         R"json([{"Plan": {"Node Type": "Aggregate", "Actual Total Time": 23.505, "Actual Loops": 1, "Plans": [
      {"Node Type": "Aggregate", "Parent Relationship": "InitPlan",
       "Subplan Name": "InitPlan 1 (returns $0)", "Actual Total Time": 23.471,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "big",
         "Alias": "big", "Actual Total Time": 13.266, "Actual Loops": 1}]},
      {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "small",
       "Alias": "small", "Filter": "(k < $0)", "Actual Total Time": 23.497,
       "Actual Loops": 1}]},
      "Execution Time": 23.57}])json",
         {{"Aggregate", 23.505 - 23.497},
          {"Aggregate", 23.471 - 13.266},
          {"Seq Scan", 13.266},
          {"Seq Scan", 23.497 - 23.471}},
         23.505},
        {"two CTEs of one name at two query levels",
         R"json([{"Plan": {"Node Type": "Aggregate", "Actual Total Time": 59.851, "Actual Loops": 1, "Plans": [
      {"Node Type": "Seq Scan", "Parent Relationship": "InitPlan", "Subplan Name": "CTE c",
       "Relation Name": "small", "Alias": "small", "Actual Total Time": 0.022,
       "Actual Loops": 1},
      {"Node Type": "Aggregate", "Parent Relationship": "InitPlan",
       "Subplan Name": "InitPlan 3 (returns $2)", "Actual Total Time": 59.803,
       "Actual Loops": 1, "Plans": [
        {"Node Type": "CTE Scan", "Parent Relationship": "Outer", "CTE Name": "c",
         "Alias": "c_1", "Actual Total Time": 50.943, "Actual Loops": 1, "Plans": [
          {"Node Type": "Seq Scan", "Parent Relationship": "InitPlan",
           "Subplan Name": "CTE c", "Relation Name": "big", "Alias": "big",
           "Actual Total Time": 16.954, "Actual Loops": 1}]}]},
      {"Node Type": "CTE Scan", "Parent Relationship": "Outer", "CTE Name": "c",
       "Alias": "c", "Actual Total Time": 0.034, "Actual Loops": 1}]},
      "Execution Time": 62.05}])json",
         {{"Aggregate", 59.851 - 59.803 - 0.034},
          {"Seq Scan", 0.022},
          {"Aggregate", 59.803 - 50.943},
          {"CTE Scan", 50.943 - 16.954},
          {"Seq Scan", 16.954},
          {"CTE Scan", 0.034 - 0.022}},
         59.851},
    };
    for (const PostgresCase& c : cases) expect_postgres_case(c);
}

// EXPLAIN VERBOSE tells each worker's time (PostgreSQL 15, trimmed): here the one worker found no
// row of `small` and the leader ran the whole join, so each node's time is the slowest
// process', not the mean over the two.
TEST(PlanReading, PostgresVerbosePlansCountTheSlowestProcess) {
    // The node's own time is an average over both processes while "Workers" gives the worker's
    // part alone, so the leader's part has to be worked out from the two.
    const std::string document =
        R"json([{"Plan": {"Node Type": "Aggregate", "Actual Total Time": 52.939, "Actual Loops": 1,
     "Output": [], "Plans": [
      {"Node Type": "Gather", "Parent Relationship": "Outer", "Workers Launched": 1,
       "Actual Total Time": 52.932, "Actual Loops": 1, "Output": [], "Plans": [
        {"Node Type": "Aggregate", "Parent Relationship": "Outer",
         "Actual Total Time": 26.251, "Actual Loops": 2, "Output": [],
         "Workers": [{"Worker Number": 0, "Actual Total Time": 0.006, "Actual Loops": 1}], "Plans": [
          {"Node Type": "Nested Loop", "Parent Relationship": "Outer",
           "Actual Total Time": 25.536, "Actual Loops": 2,
           "Workers": [{"Worker Number": 0, "Actual Total Time": 0.002, "Actual Loops": 1}], "Plans": [
            {"Node Type": "Seq Scan", "Parent Relationship": "Outer",
             "Relation Name": "small", "Alias": "s", "Actual Total Time": 0.01,
             "Actual Loops": 2, "Output": [],
             "Workers": [{"Worker Number": 0, "Actual Total Time": 0.002, "Actual Loops": 1}]},
            {"Node Type": "Index Scan", "Parent Relationship": "Inner",
             "Relation Name": "big", "Alias": "a", "Filter": "(a.id < 50000)",
             "Actual Total Time": 0.484, "Actual Loops": 100, "Output": [], "Workers": []}]}]}]}]},
      "Execution Time": 52.997}])json";
    auto plan = parse_plan(ExplainFormat::PostgresJson, text_rows({document}));
    ASSERT_TRUE(plan) << plan.error();
    // The average times the loops is the sum over both processes, and less the worker's time it is
    // the leader's: 2 x 26.251 - 0.006 = 52.496 ms, far above the worker's 0.006, so the leader's
    // time counts.
    const double aggregate = 2 * 26.251 - 0.006, join = 2 * 25.536 - 0.002;
    // The Index Scan has an empty worker list, so all 100 loops belong to the leader and count in
    // full: 48.4 ms, not half of it.
    const double small = 2 * 0.01 - 0.002, index = 100 * 0.484;
    const OwnTimes want = {
        {"Aggregate", 52.939 - 52.932},
        {"Gather", 52.932 - aggregate},
        {"Aggregate", aggregate - join},
        {"Nested Loop", join - small - index},
        {"Seq Scan", small},
        {"Index Scan", index},
    };
    // A mean over the two processes would leave about half of the join's time in the Gather, where
    // no work was done; the sum would still agree, so it is the single values that show the
    // difference.
    expect_own_times(plan->roots[0], want, 52.939);
}

// A CTE read twice, as PostgreSQL 15 gave it (trimmed): its plan hangs under the join as an
// InitPlan but runs inside the CTE Scans that read it, so the join does not take it off again,
// and the scans leave it out of their own time.
TEST(PlanReading, PostgresCtePlansRunInsideTheirScans) {
    const std::string document = R"json([{"Plan": {
        "Node Type": "Hash Join", "Actual Total Time": 27.592, "Actual Loops": 1, "Plans": [
          {"Node Type": "Aggregate", "Parent Relationship": "InitPlan", "Subplan Name": "CTE c",
           "Actual Total Time": 27.515, "Actual Loops": 1, "Plans": [
             {"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Relation Name": "t",
              "Actual Total Time": 11.424, "Actual Loops": 1}]},
          {"Node Type": "CTE Scan", "Parent Relationship": "Outer", "CTE Name": "c", "Alias": "a",
           "Actual Total Time": 27.519, "Actual Loops": 1},
          {"Node Type": "Hash", "Parent Relationship": "Inner", "Actual Total Time": 0.024,
           "Actual Loops": 1, "Plans": [
             {"Node Type": "CTE Scan", "Parent Relationship": "Outer", "CTE Name": "c",
              "Alias": "b", "Actual Total Time": 0.004, "Actual Loops": 1}]}]},
      "Execution Time": 27.703}])json";
    auto plan = parse_plan(ExplainFormat::PostgresJson, text_rows({document}));
    ASSERT_TRUE(plan) << plan.error();
    // The join takes off its two readers, 27.592 - 27.519 - 0.024 = 0.049 ms, and not the CTE's
    // 27.515. The first scan holds the CTE's run and keeps 27.519 - 27.515 = 0.004. The second
    // scan took 0.004 ms altogether, so nothing of the CTE can be in it and it keeps all of that.
    const OwnTimes want = {
        {"Hash Join", 27.592 - 27.519 - 0.024},
        {"Aggregate", 27.515 - 11.424},
        {"Seq Scan", 11.424},
        {"CTE Scan", 27.519 - 27.515},
        {"Hash", 0.02},
        {"CTE Scan", 0.004},
    };
    expect_own_times(plan->roots[0], want, 27.592);
    const auto& cte = plan->roots[0].children[0].init_plan;
    ASSERT_TRUE(cte);
    EXPECT_TRUE(cte->starts_with("CTE c"));
    // A scan is tied to its plan by equal text: the scan's list must hold the very string the
    // CTE's node has in init_plan. Code that changes one of the two has to change the other.
    EXPECT_EQ(plan->roots[0].children[1].reads_init_plans, std::vector<std::string>{*cte});
    EXPECT_EQ(plan->roots[0].children[1].object, "a");
}

// ANALYZE FORMAT=JSON as MariaDB 10.11 gave it (trimmed). A query block's time holds all it
// runs, a filesort's only its own sort when the rows come from a temporary table filled before,
// and its reading of a table when it reads one itself, whichever took longer; a derived table's
// read leaves out its materialising. Own times make the block's time together.
TEST(PlanReading, MariaDbTimesCoverTheirChildrenByThePlansShape) {
    // A table counts with r_table_time_ms, and r_other_time_ms stays in the block's own time. In
    // the second case the filesort holds its table directly and keeps 0.043482702 - 0.023946122.
    // The third shows that size does not decide: the sort's 11.7 ms exceed the table's 6.37, yet a
    // temporary table stands between them, so the sort keeps all its time and the table comes off
    // the block.
    const struct {
        const char* name;
        std::string document;
        // Nodes such as "Nested loop" and "Temporary table" report no time and stand as -1. The
        // times below them are taken off the nearest node above that has one.
        OwnTimes own;
    } cases[] = {
        {"a sort over a temporary table",
         R"json({"query_optimization": {"r_total_time_ms": 0.17}, "query_block": {
           "select_id": 1, "r_loops": 1, "r_total_time_ms": 4.96441072,
           "filesort": {"sort_key": "count(0) desc", "r_loops": 1, "r_total_time_ms": 0.007503252,
             "temporary_table": {"nested_loop": [
               {"table": {"table_name": "a", "access_type": "ALL", "r_loops": 1,
                          "r_table_time_ms": 0.327702274, "r_other_time_ms": 0.214550822}},
               {"table": {"table_name": "b", "access_type": "eq_ref", "r_loops": 5000,
                          "r_table_time_ms": 1.376118528, "r_other_time_ms": 0.227237044}},
               {"table": {"table_name": "c", "access_type": "eq_ref", "r_loops": 5000,
                          "r_table_time_ms": 2.250985666, "r_other_time_ms": 0.539892636}}
             ]}}}})json",
         {{"Query Block #1", 4.96441072 - 0.007503252 - 0.327702274 - 1.376118528 - 2.250985666},
          {"Filesort", 0.007503252},
          {"Temporary table", -1},
          {"Nested loop", -1},
          {"ALL", 0.327702274},
          {"eq_ref", 1.376118528},
          {"eq_ref", 2.250985666}}},
        {"a sort reading its table and a subquery",
         R"json({"query_block": {"select_id": 1, "r_loops": 1, "r_total_time_ms": 3.25578864,
           "nested_loop": [{"read_sorted_file": {"filesort": {"r_loops": 1,
             "r_total_time_ms": 0.043482702, "table": {"table_name": "b", "access_type": "ALL",
             "r_loops": 1, "r_table_time_ms": 0.023946122, "r_other_time_ms": 0.00816619}}}}],
           "subqueries": [{"expression_cache": {"r_loops": 10, "query_block": {
             "select_id": 2, "r_loops": 10, "r_total_time_ms": 3.138277869,
             "nested_loop": [{"table": {"table_name": "a", "access_type": "ALL", "r_loops": 10,
               "r_table_time_ms": 2.31751087, "r_other_time_ms": 0.817924401}}]}}}]}})json",
         {{"Query Block #1", 3.25578864 - 0.043482702 - 3.138277869},
          {"Nested loop", -1},
          {"Read sorted file", -1},
          {"Filesort", 0.043482702 - 0.023946122},
          {"ALL", 0.023946122},
          {"Query Block #2", 3.138277869 - 2.31751087},
          {"Nested loop", -1},
          {"ALL", 2.31751087}}},
        {"a sort over a temporary table, slower than the reads that filled it",
         R"json({"query_block": {"select_id": 1, "r_loops": 1, "r_total_time_ms": 40.08379889,
           "filesort": {"sort_key": "count(0) desc, big.pad", "r_loops": 1,
             "r_total_time_ms": 11.70645938, "r_output_rows": 100000,
             "temporary_table": {"nested_loop": [{"table": {"table_name": "big",
               "access_type": "ALL", "r_loops": 1, "r_rows": 100000,
               "r_table_time_ms": 6.366308107, "r_other_time_ms": 19.55921573}}]}}}})json",
         {{"Query Block #1", 40.08379889 - 11.70645938 - 6.366308107},
          {"Filesort", 11.70645938},
          {"Temporary table", -1},
          {"Nested loop", -1},
          {"ALL", 6.366308107}}},
        {"a derived table read after it was materialised",
         R"json({"query_block": {"select_id": 1, "r_loops": 1, "r_total_time_ms": 10.37465724,
           "nested_loop": [
             {"table": {"table_name": "s", "access_type": "index", "r_loops": 1,
                        "r_table_time_ms": 0.022479623, "r_other_time_ms": 0.013228239}},
             {"table": {"table_name": "<derived2>", "access_type": "ref", "r_loops": 100,
                        "r_table_time_ms": 0.010998743, "r_other_time_ms": 0.024368378,
               "materialized": {"query_block": {"select_id": 2, "r_loops": 1,
                 "r_total_time_ms": 10.31051298, "filesort": {"sort_key": "big.k",
                   "r_loops": 1, "r_total_time_ms": 0.019486357, "temporary_table": {
                     "nested_loop": [{"table": {"table_name": "big", "access_type": "index",
                       "r_loops": 1, "r_table_time_ms": 4.917338263,
                       "r_other_time_ms": 5.343996773}}]}}}}}}]}})json",
         {{"Query Block #1", 10.37465724 - 0.022479623 - 0.010998743 - 10.31051298},
          {"Nested loop", -1},
          {"index", 0.022479623},
          {"ref", 0.010998743},
          {"Query Block #2", 10.31051298 - 0.019486357 - 4.917338263},
          {"Filesort", 0.019486357},
          {"Temporary table", -1},
          {"Nested loop", -1},
          {"index", 4.917338263}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = parse_plan(ExplainFormat::MariadbJson, text_rows({c.document}));
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->self_metric, SelfMetric::Time);
        // The total is the outer block's reported time, taken from the plan that was read, so it
        // needs no column in the cases.
        expect_own_times(plan->roots[0], c.own, *plan->roots[0].time_ms);
    }  // What a table kept of the rows it read.
    auto plan = parse_plan(ExplainFormat::MariadbJson, text_rows({R"json({"query_block": {
      "select_id": 1, "r_loops": 1, "r_total_time_ms": 1, "table": {"table_name": "b",
      "access_type": "ref", "r_loops": 100, "r_rows": 1000, "r_filtered": 55.554}}})json"}));
    ASSERT_TRUE(plan) << plan.error();
    // The server gives the kept rows as a percentage, while passed_share is a fraction: 55.554
    // becomes 0.55554.
    EXPECT_EQ(plan->roots[0].children.at(0).passed_share, 0.55554);
}

// Which readers' actual rows are an average per loop, which the graph multiplies by the loops.
TEST(PlanReading, RowsPerLoopFollowTheEngine) {
    // The documents are about the smallest each reader accepts. Most carry no actual rows at all,
    // which shows that the flag follows the format and not the figures found.
    const struct {
        ExplainFormat format;
        std::string document;
        bool per_loop;
    } cases[] = {
        {ExplainFormat::PostgresJson, R"([{"Plan": {"Node Type": "Seq Scan"}}])", true},
        {ExplainFormat::MysqlTree, "-> Table scan on t  (actual time=0..1 rows=2 loops=3)", true},
        {ExplainFormat::MariadbJson, R"({"query_block": {"select_id": 1}})", true},
        {ExplainFormat::DuckdbJson, R"({"children": [{"operator_name": "SEQ_SCAN"}]})", false},
        {ExplainFormat::ClickhouseJson, R"([{"Plan": {"Node Type": "Expression"}}])", false},
    };
    for (const auto& c : cases) {
        auto plan = parse_plan(c.format, text_rows({c.document}));
        ASSERT_TRUE(plan) << c.document << ": " << plan.error();
        EXPECT_EQ(plan->rows_per_loop, c.per_loop) << c.document;
    }
}

TEST(PlanReading, MySqlAndMariaDbJsonBlocks) {
    // This made-up document mixes members of the MySQL and MariaDB forms, such as cost_info beside
    // r_loops, because both are read as query blocks. It also has figures given as text, "1.25"
    // and "7", which must be read as numbers.
    const std::string document = R"json({"query_block": {
        "select_id": 1, "cost_info": {"query_cost": "1.25"}, "r_loops": 1,
        "ordering_operation": {"using_filesort": true, "nested_loop": [
            {"table": {"table_name": "t", "access_type": "ALL", "rows_examined_per_scan": 3,
                       "attached_condition": "(t.a > 1)", "key": "idx_a"}},
            {"table": {"table_name": "u", "rows": "7"}}]},
        "subqueries": [{"query_block": {"select_id": 2, "table": {"table_name": "s", "access_type": "ref"}}}],
        "union_result": {"using_temporary_table": true, "query_specifications": [
            {"query_block": {"select_id": 3}}]}}})json";
    auto plan = parse_plan(ExplainFormat::MariadbJson, text_rows({document}));
    ASSERT_TRUE(plan) << plan.error();
    // r_loops alone marks the plan as analyzed. With no r_total_time_ms in the document, the total
    // time stays empty instead of becoming 0.
    EXPECT_TRUE(plan->analyzed);
    EXPECT_EQ(plan->total_time_ms, std::nullopt);
    ASSERT_EQ(plan->roots.size(), 1u);
    const PlanNode& block = plan->roots[0];
    EXPECT_EQ(block.operator_name, "Query Block #1");
    EXPECT_EQ(block.cost, 1.25);
    // The ordering, the subquery and the union become children in that order, after the block's
    // own members such as the costs have been taken as figures.
    ASSERT_EQ(block.children.size(), 3u);
    const PlanNode& ordering = block.children[0];
    EXPECT_EQ(ordering.operator_name, "Ordering");
    EXPECT_EQ(ordering.warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    ASSERT_EQ(ordering.children.size(), 1u);
    const PlanNode& loop = ordering.children[0];
    EXPECT_EQ(loop.operator_name, "Nested loop");
    ASSERT_EQ(loop.children.size(), 2u);
    // The access type names the node. The second table has none and falls back to "table", and its
    // row estimate comes from "rows" where the first one's comes from rows_examined_per_scan.
    EXPECT_EQ(loop.children[0].operator_name, "ALL");
    EXPECT_EQ(loop.children[0].object, "t");
    EXPECT_EQ(loop.children[0].est_rows, 3);
    EXPECT_EQ(loop.children[0].details, "Index idx_a \u00B7 (t.a > 1)");
    EXPECT_EQ(loop.children[0].warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_EQ(loop.children[1].operator_name, "table");
    EXPECT_EQ(loop.children[1].est_rows, 7);
    // A query block that stands directly in "subqueries" or in a union's "query_specifications" is
    // named "Subquery", with its select_id, instead of "Query Block".
    EXPECT_EQ(block.children[1].operator_name, "Subquery #2");
    EXPECT_EQ(block.children[2].operator_name, "Union");
    EXPECT_EQ(block.children[2].warnings, std::vector<PlanWarning>{PlanWarning::TemporaryTable});
    ASSERT_EQ(block.children[2].children.size(), 1u);
    EXPECT_EQ(block.children[2].children[0].operator_name, "Subquery #3");
    EXPECT_EQ(parse_plan(ExplainFormat::MysqlJson, text_rows({"{\"x\": 1}"})).error(),
              "Execution plan JSON has no query_block");
}

TEST(PlanReading, DuckDbPlainAndProfiledPlans) {
    // A plain DuckDB EXPLAIN answers with a key and a value column, so the JSON is in the second
    // cell and the first, "physical_plan", must not be taken for it. The profiled result further
    // down has a single column, and the reader has to cope with both.
    ResultSet plain(
        std::vector<ResultColumn>{{"explain_key", std::nullopt}, {"explain_value", std::nullopt}});
    plain.append_row(
        std::vector<CellValue>{CellValue::from_text("physical_plan"), CellValue::from_text(R"json([
        {"name": "ORDER_BY", "children": [{"name": "SEQ_SCAN", "extra_info": {
            "Table": "t", "Estimated Cardinality": " 3", "Type": "Sequential Scan", "Projections": ["a", "b"]}}]},
        {"name": "HASH_JOIN", "extra_info": "text"}])json")});
    auto read = parse_plan(ExplainFormat::DuckdbJson, plain);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->analyzed);
    // The outer array holds two plans, and each becomes a root.
    ASSERT_EQ(read->roots.size(), 2u);
    EXPECT_EQ(read->roots[0].warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    const PlanNode& scan = read->roots[0].children.at(0);
    EXPECT_EQ(scan.object, "t");
    // The estimate is the text " 3"; here the leading space is accepted, while the PostgreSQL
    // reader refuses the same text.
    EXPECT_EQ(scan.est_rows, 3);
    // The table and the estimate have fields of their own and are left out here. The other entries
    // are joined as "key: value" with semicolons, and a list is written as compact JSON.
    EXPECT_EQ(scan.details, "Type: Sequential Scan; Projections: [\"a\",\"b\"]");
    EXPECT_EQ(scan.warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_TRUE(read->roots[1].warnings.empty());
    // extra_info is a plain text on this node, not an object, and is passed over without failing
    // the plan.
    EXPECT_EQ(read->roots[1].details, std::nullopt);

    auto profiled =
        parse_plan(ExplainFormat::DuckdbJson, text_rows({R"json({"latency": "0.5", "children": [
        {"operator_name": "EXPLAIN_ANALYZE", "children": [
            {"operator_name": "PROJECTION", "operator_timing": 0.0125, "operator_cardinality": " 42 ",
             "children": [{"operator_name": "EXPLAIN_ANALYZE"}]}]}]})json"}));
    ASSERT_TRUE(profiled) << profiled.error();
    EXPECT_TRUE(profiled->analyzed);
    // DuckDB reports seconds and the plan holds milliseconds: a latency of "0.5" is 500 and an
    // operator timing of 0.0125 is 12.5.
    EXPECT_EQ(profiled->total_time_ms, 500);
    ASSERT_EQ(profiled->roots.size(), 1u);
    // The outer EXPLAIN_ANALYZE only wraps the statement's plan, so it is dropped and its child
    // becomes the root.
    EXPECT_EQ(profiled->roots[0].operator_name, "PROJECTION");
    EXPECT_EQ(profiled->roots[0].time_ms, 12.5);
    EXPECT_EQ(profiled->roots[0].actual_rows, 42);
    ASSERT_EQ(profiled->roots[0].children.size(), 1u);  // a wrapper deeper down stays
    EXPECT_EQ(profiled->self_metric, SelfMetric::Time);

    // A lone number is valid JSON, so the refusal comes from its shape and not from the parser.
    EXPECT_EQ(parse_plan(ExplainFormat::DuckdbJson, text_rows({"7"})).error(),
              "Execution plan JSON has an unexpected shape");
    ResultSet numbers(std::vector<ResultColumn>{{"n", std::nullopt}});
    numbers.append_row(std::vector<CellValue>{CellValue::from_int(1)});
    EXPECT_EQ(parse_plan(ExplainFormat::DuckdbJson, numbers).error(),
              "EXPLAIN returned no plan text");
}

TEST(PlanReading, SqlServerOperatorRowsLinkByNodeId) {
    // Builds one operator row of 13 cells: 2 and 3 are the node's id and its parent's, 4 the
    // operator, 8 the estimated rows and 12 the cost. Cells not set here keep their default value.
    // Without `op` the row stands for the statement itself.
    const auto row = [](std::optional<std::string> op, std::int64_t id, std::int64_t parent,
                        double rows, double cost) {
        std::vector<CellValue> cells(13);
        cells[0] = CellValue::from_text("stmt");
        cells[2] = CellValue::from_int(id);
        cells[3] = CellValue::from_int(parent);
        if (op) cells[4] = CellValue::from_text(*op);
        cells[5] = CellValue::from_text("Logical");
        cells[6] = CellValue::from_text("OBJECT:([t])");
        cells[8] = CellValue::from_float(rows);
        cells[12] = CellValue::from_float(cost);
        return cells;
    };
    std::vector<ResultColumn> columns(13, ResultColumn{"c", std::nullopt});
    ResultSet estimated(columns);
    estimated.append_row(row(std::nullopt, 1, 0, 0, 0));  // the statement row
    estimated.append_row(row("Sort", 2, 1, 10, 0.5));
    estimated.append_row(row("Clustered Index Scan", 3, 2, 10, 0.25));
    auto plan = parse_plan(ExplainFormat::SqlServerShowplan, estimated);
    ASSERT_TRUE(plan) << plan.error();
    // The statement row, id 1, has no operator and makes no node. Sort names it as parent and so
    // becomes the only root, with the scan, whose parent is 2, below it.
    ASSERT_EQ(plan->roots.size(), 1u);
    EXPECT_EQ(plan->roots[0].operator_name, "Sort");
    EXPECT_EQ(plan->roots[0].warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    EXPECT_EQ(plan->roots[0].object, "Logical");
    ASSERT_EQ(plan->roots[0].children.size(), 1u);
    EXPECT_EQ(plan->roots[0].children[0].warnings,
              std::vector<PlanWarning>{PlanWarning::FullTableScan});
    // A showplan has estimates and no times, so the own values rest on cost.
    EXPECT_EQ(plan->self_metric, SelfMetric::Cost);

    // A profile has two more columns in front, the actual rows and the number of executions, so
    // the cells used above sit two places further right and the row is 15 wide.
    std::vector<ResultColumn> profile_columns(15, ResultColumn{"c", std::nullopt});
    ResultSet profile(profile_columns);
    std::vector<CellValue> cells = row("Clustered Index Seek", 2, 1, 1, 0.1);
    // The actual rows come as the text "12" and must still be read as a number.
    cells.insert(cells.begin(), {CellValue::from_text("12"), CellValue::from_int(1)});
    profile.append_row(cells);
    auto actual = parse_plan(ExplainFormat::SqlServerProfile, profile);
    ASSERT_TRUE(actual) << actual.error();
    EXPECT_TRUE(actual->analyzed);
    EXPECT_EQ(actual->roots.at(0).actual_rows, 12);
    EXPECT_EQ(actual->roots.at(0).loops, 1);
    // A seek touches only part of the index, so it has no full scan warning, unlike the Clustered
    // Index Scan above.
    EXPECT_TRUE(actual->roots.at(0).warnings.empty());

    ResultSet broken(columns);
    // A node id that is no number leaves nothing to link by, so the whole plan is refused instead
    // of losing one row.
    auto bad = row("Sort", 2, 1, 1, 1);
    bad[2] = CellValue::from_text("x");
    broken.append_row(bad);
    EXPECT_EQ(parse_plan(ExplainFormat::SqlServerShowplan, broken).error(),
              "Cannot recognize SQL Server execution plan output");
}

TEST(PlanReading, ClickHouseStepsAndTheirIndexes) {
    auto plan = parse_plan(ExplainFormat::ClickhouseJson, text_rows({R"json([{"Plan": {
        "Node Type": "Expression", "Description": "(Projection + Before ORDER BY)", "Plans": [
          {"Node Type": "Sorting", "Plans": [
            {"Node Type": "ReadFromMergeTree", "Description": "db.t", "Indexes": [
              {"Type": "MinMax", "Condition": "true"}, {"Type": "PrimaryKey", "Condition": "true",
               "Selected Granules": "1", "Initial Granules": 12}]}]},
          {"Node Type": "ReadFromMergeTree", "Description": "db.u", "Indexes": [
              {"Condition": "(id in [5, 5])", "Selected Granules": 1, "Initial Granules": 12}]},
          {"Node Type": "ReadFromMergeTree", "Description": "db.v", "Plans": []},
          {"Node Type": "ReadFromMergeTree", "Description": "db.w", "Indexes": [
              {"Type": "Skip", "Condition": "(a > 1)", "Selected Granules": 1e16,
               "Initial Granules": 2.5e16}]}]}}])json"}));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->roots.size(), 1u);
    const PlanNode& root = plan->roots[0];
    // A step's description goes to its details, except for ReadFromMergeTree, where it is the
    // table's name and goes to the object.
    EXPECT_EQ(root.details, "(Projection + Before ORDER BY)");
    EXPECT_EQ(root.object, std::nullopt);
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[0].warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    const PlanNode& full = root.children[0].children.at(0);
    EXPECT_EQ(full.object, "db.t");
    // Indexes are joined with semicolons as type and condition, and granules are added only where
    // an index reports them, here the second. Its counts come as the text "1" and the number 12.
    EXPECT_EQ(full.details, "MinMax (true); PrimaryKey (true) \u00B7 granules 1/12");
    // Both conditions are "true", so no index narrows the read, and it counts as a full scan
    // although the granules say 1 of 12.
    EXPECT_EQ(full.warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    // This index has no type, which leaves the text before the space empty. The condition brings
    // its own brackets, hence the doubled ones.
    EXPECT_EQ(root.children[1].details, " ((id in [5, 5])) \u00B7 granules 1/12");
    EXPECT_TRUE(root.children[1].warnings.empty());
    // A read with no index entries is treated like one whose conditions are all "true".
    EXPECT_EQ(root.children[2].warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_EQ(root.children[2].details, std::nullopt);
    // Counts past the exponent threshold keep all their digits.
    EXPECT_EQ(root.children[3].details,
              "Skip ((a > 1)) \u00B7 granules 10000000000000000/25000000000000000");
    // The document has neither costs nor times, so there is nothing to compute own values from.
    EXPECT_EQ(plan->self_metric, SelfMetric::None);
}

TEST(PlanReading, CockroachBulletTrees) {
    // Header lines come before the tree, and a bullet starts a node. Its attribute lines follow
    // with box-drawing characters or blanks in front, which must be stripped before the name and
    // value are split.
    const std::string text =
        "distribution: local\n"
        "execution time: 2ms\n"
        "\n"
        "\u2022 sort\n"
        "\u2502 estimated row count: 1,000 (100% of the table; stats collected 2 minutes ago)\n"
        "\u2502 order: +name\n"
        "\u2502 order too: -id\n"
        "\u2502\n"
        "\u2514\u2500\u2500 \u2022 scan\n"
        "      actual row count: 3\n"
        "      table: users@users_pkey\n"
        "      spans: FULL SCAN\n"
        "Diagram: https://example.invalid\n"
        "\n"
        "\u2022 ignored after the blank line\n";
    auto plan = parse_plan(ExplainFormat::CockroachText, text_rows({text}));
    ASSERT_TRUE(plan) << plan.error();
    // The "execution time: 2ms" header supplies the total time asserted next, and a plan that was
    // only estimated would not have it.
    EXPECT_TRUE(plan->analyzed);
    EXPECT_EQ(plan->total_time_ms, 2);
    // The tree ends at the blank line after the Diagram line, so the last bullet is no second
    // root. The blank line between the header and the first bullet does not end it.
    ASSERT_EQ(plan->roots.size(), 1u);
    const PlanNode& sort = plan->roots[0];
    EXPECT_EQ(sort.warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    // The comma in "1,000" is a thousands separator, and the bracketed remark after the number is
    // ignored.
    EXPECT_EQ(sort.est_rows, 1000);
    // Attributes without a field of their own are kept as written, in their order, and joined with
    // semicolons. The lone branch character on the fourth attribute line adds nothing.
    EXPECT_EQ(sort.details, "order: +name; order too: -id");
    ASSERT_EQ(sort.children.size(), 1u);
    const PlanNode& scan = sort.children[0];
    EXPECT_EQ(scan.object, "users@users_pkey");
    EXPECT_EQ(scan.actual_rows, 3);
    EXPECT_EQ(scan.details, "spans: FULL SCAN");
    EXPECT_EQ(scan.warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    // A header without any bullet is not a plan and gives an error.
    EXPECT_EQ(parse_plan(ExplainFormat::CockroachText, text_rows({"distribution: local"})).error(),
              "Cannot recognize CockroachDB EXPLAIN output");
}

TEST(PlanReading, SelfValuesAndTheNodeCap) {
    // Costs that are all 0 give no self values at all.
    ExplainPlan zero;
    zero.roots.push_back(with(node("A", {with(node("B"), 0)}), 0));
    fill_self_values(ExplainFormat::PostgresJson, zero);
    EXPECT_EQ(zero.self_metric, SelfMetric::None);
    EXPECT_EQ(zero.roots[0].self_value, std::nullopt);

    ExplainPlan loops;
    loops.analyzed = true;
    // Times are per loop and are multiplied out before the subtraction: A has 2 x 3 = 6 ms, B has
    // 1 x 4 = 4, which leaves A 2. Subtracting the bare figures would give 1.
    loops.roots.push_back(
        with(node("A", {with(node("B"), std::nullopt, 1, 4)}), std::nullopt, 2, 3));
    fill_self_values(ExplainFormat::PostgresJson, loops);
    EXPECT_EQ(loops.roots[0].self_value, 2);

    ExplainPlan grandchildren;
    // B has no cost, so its children stand in for it: A keeps 10 - 1 - 2 = 7. Looking only at
    // direct children would leave A all 10.
    grandchildren.roots.push_back(
        with(node("A", {node("B", {with(node("C"), 1), with(node("D"), 2)})}), 10));
    fill_self_values(ExplainFormat::MysqlTree, grandchildren);
    EXPECT_EQ(grandchildren.self_metric, SelfMetric::Cost);
    EXPECT_EQ(grandchildren.roots[0].self_value, 7);

    ExplainPlan child_over;
    child_over.analyzed = true;
    child_over.roots.push_back(
        with(node("A", {with(node("B"), std::nullopt, 7)}), std::nullopt, 5));
    // Copied before child_over is filled in, so that both calls start from the same untouched
    // figures.
    ExplainPlan cockroach = child_over;
    fill_self_values(ExplainFormat::TidbJson, child_over);
    // The child's 7 ms exceed the parent's 5, and the own value stops at 0 instead of becoming -2.
    EXPECT_EQ(child_over.roots[0].self_value, 0);

    fill_self_values(ExplainFormat::CockroachText, cockroach);
    // The same plan has times, yet under the CockroachDB format it gets no own values.
    EXPECT_EQ(cockroach.self_metric, SelfMetric::None);

    // 2000 nodes stay; the 2001st in pre-order goes.
    const auto chain = [](std::size_t nodes) {
        // The lines have no indent, so the nodes are `nodes` separate roots side by side, and the
        // root count below equals the node count.
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < nodes; ++i) lines.push_back("-> Node " + std::to_string(i));
        return text_rows(lines);
    };
    auto full = parse_plan(ExplainFormat::MysqlTree, chain(kMaxPlanNodes));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->roots.size(), kMaxPlanNodes);
    EXPECT_FALSE(full->truncated);
    auto over = parse_plan(ExplainFormat::MysqlTree, chain(kMaxPlanNodes + 1));
    ASSERT_TRUE(over);
    // The plan is cut to the cap and flagged, not refused, so a caller must look at `truncated` to
    // know that nodes are gone.
    EXPECT_EQ(over->roots.size(), kMaxPlanNodes);
    EXPECT_TRUE(over->truncated);
}

TEST(PlanReading, TooLargeAResultIsNotRead) {
    // "-> A" takes 4 bytes, so kMaxPlanBytes - 4 blanks bring the text to the limit exactly, and
    // it is still read. One blank more is refused.
    auto exactly = parse_plan(ExplainFormat::MysqlTree,
                              text_rows({"-> A" + std::string(kMaxPlanBytes - 4, ' ')}));
    EXPECT_TRUE(exactly);
    auto over = parse_plan(ExplainFormat::MysqlTree,
                           text_rows({"-> A" + std::string(kMaxPlanBytes - 3, ' ')}));
    ASSERT_FALSE(over);
    // Unlike the node cap, the size limit leaves no partial plan, only this message.
    EXPECT_EQ(over.error(), "Execution plan is too large (1024 KB), showing raw output only");
}

// A plan of `nodes` nodes, each the only child of the one above, in one JSON form.
struct ChainForm {
    ExplainFormat format;
    // The text is `before`, then `open` once per node, `middle` once, `close` once per node and
    // `after`. The opening and closing parts must balance, or the reading fails for its syntax
    // instead of its depth.
    std::string before, open, middle, close, after;
    std::size_t depth_of_each;  // levels of JSON a node takes
    std::size_t depth_around;   // levels of JSON around the outer node

    std::string text(std::size_t nodes) const {
        std::string text = before;
        for (std::size_t i = 0; i < nodes; ++i) text += open;
        text += middle;
        for (std::size_t i = 0; i < nodes; ++i) text += close;
        return text + after;
    }
    // The largest number of nodes within the depth limit. With 1000 levels, two around the outer
    // node and two per node, that is (1000 - 2) / 2 = 499. The division rounds down: with one
    // level around, 999 / 2 is 499 too, and a 500th node would need 1001 levels.
    std::size_t deepest() const { return (kMaxPlanJsonDepth - depth_around) / depth_of_each; }
};

// Follows the first child down and counts the root as 1. It is a loop and not a recursion, so a
// deep plan costs no stack here.
std::size_t chain_depth(const PlanNode& root) {
    std::size_t depth = 1;
    for (const PlanNode* node = &root; !node->children.empty(); node = &node->children[0]) ++depth;
    return depth;
}

TEST(PlanReading, JsonNestedTooDeepIsRefusedNotRead) {
    // The same text is expected for every JSON form, so the limit has to apply in the same way
    // whichever reader the format picks.
    const std::string refused =
        "Cannot parse execution plan JSON: nested more than 1000 levels deep";
    const std::vector<ChainForm> forms = {
        {ExplainFormat::PostgresJson, R"([{"Plan": )", R"({"Node Type": "Result", "Plans": [)", "",
         "]}", "}]", 2, 2},
        {ExplainFormat::MysqlJson, "", R"({"query_block": )", "{}", "}", "", 1, 1},
        {ExplainFormat::MariadbJson, "", R"({"query_block": )", "{}", "}", "", 1, 1},
        {ExplainFormat::TidbJson, "[", R"({"id": "Projection", "subOperators": [)", "", "]}", "]",
         2, 1},
        {ExplainFormat::ClickhouseJson, R"([{"Plan": )",
         R"({"Node Type": "Expression", "Plans": [)", "", "]}", "}]", 2, 2},
        {ExplainFormat::DuckdbJson, "[", R"({"name": "PROJECTION", "children": [)", "", "]}", "]",
         2, 1},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.open);
        auto deepest = parse_plan(form.format, text_rows({form.text(form.deepest())}));
        ASSERT_TRUE(deepest) << deepest.error();
        EXPECT_EQ(
            chain_depth(deepest->roots.at(0)),
            form.format == ExplainFormat::MysqlJson || form.format == ExplainFormat::MariadbJson
                ? form.deepest()  // the inner {} is the last block
                : form.deepest());
        // One node more is the smallest step past the limit, so together with the reading above it
        // fixes the limit from both sides.
        auto deeper = parse_plan(form.format, text_rows({form.text(form.deepest() + 1)}));
        ASSERT_FALSE(deeper);
        EXPECT_EQ(deeper.error(), refused);
        // Deep enough to overflow any stack the reading runs on.
        EXPECT_EQ(parse_plan(form.format, text_rows({form.text(17'000)})).error(), refused);
        // Cut short far down: refused for its depth before its end is reached.
        EXPECT_EQ(parse_plan(form.format, text_rows({std::string(5000, '[')})).error(), refused);
    }
    // Brackets inside strings, escaped quotes among them, are text.
    const std::string brackets = std::string(3000, '[') + "\\\"" + std::string(3000, '{');
    // The filter has 6000 brackets in one string, far past the limit, with an escaped quote in the
    // middle. A depth count that took this quote for the end of the string would count the 3000
    // braces after it and refuse a plan that is only a few levels deep.
    auto in_text = parse_plan(
        ExplainFormat::PostgresJson,
        text_rows({R"([{"Plan": {"Node Type": "Result", "Filter": ")" + brackets + R"("}}])"}));
    ASSERT_TRUE(in_text) << in_text.error();
    // The escape is resolved in the details: the backslash is gone and the quote stays.
    EXPECT_EQ(in_text->roots.at(0).details, std::string(3000, '[') + "\"" + std::string(3000, '{'));
}

// Rows linked by their parent's id, each the only child of the one above.
TEST(PlanReading, RowsLinkedTooDeepAreRefusedNotRead) {
    // Row 1 names parent 0 and is the root, and each later row names the one before it, so
    // `levels` rows make a plan of that many levels.
    const auto sqlite_chain = [](std::int64_t levels) {
        std::vector<std::tuple<CellValue, CellValue, std::string>> lines;
        for (std::int64_t id = 1; id <= levels; ++id)
            lines.emplace_back(CellValue::from_int(id), CellValue::from_int(id - 1), "SCAN t");
        return sqlite_rows(lines);
    };
    // Only the id, parent and operator cells are filled, which is enough to link the rows. Parent
    // 0 belongs to no row here, and the row that names it becomes the root.
    const auto sqlserver_chain = [](std::int64_t levels) {
        ResultSet rows(std::vector<ResultColumn>(13, ResultColumn{"c", std::nullopt}));
        for (std::int64_t id = 1; id <= levels; ++id) {
            std::vector<CellValue> cells(13);
            cells[2] = CellValue::from_int(id);
            cells[3] = CellValue::from_int(id - 1);
            cells[4] = CellValue::from_text("Nested Loops");
            rows.append_row(std::move(cells));
        }
        return rows;
    };
    const std::int64_t deepest = kMaxLinkedPlanDepth;
    // The two lambdas have different types, so std::function gives them a common one to sit in a
    // single list.
    for (const auto& [format, chain] :
         std::vector<std::pair<ExplainFormat, std::function<ResultSet(std::int64_t)>>>{
             {ExplainFormat::SqliteQueryPlan, sqlite_chain},
             {ExplainFormat::SqlServerShowplan, sqlserver_chain}}) {
        SCOPED_TRACE(static_cast<int>(format));
        auto read = parse_plan(format, chain(deepest));
        ASSERT_TRUE(read) << read.error();
        // At the limit itself the chain must arrive whole, with no level cut off.
        EXPECT_EQ(chain_depth(read->roots.at(0)), kMaxLinkedPlanDepth);
        for (const std::int64_t levels :
             {deepest + 1, std::int64_t{9'000}}) {  // within the size read
            // One level too many tests the limit, and 9000 tests that a far deeper chain gets the
            // same answer. The rows must stay below the size limit, or the message would be the
            // one about size.
            auto deeper = parse_plan(format, chain(levels));
            ASSERT_FALSE(deeper);
            EXPECT_EQ(deeper.error(), "Execution plan nests more than 1000 levels deep");
        }
    }
}

}  // namespace
}  // namespace velmo::db::explain
