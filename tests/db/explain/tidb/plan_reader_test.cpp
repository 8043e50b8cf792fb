/*
 * Checks how TiDB's JSON plans become PlanNode trees, and how the small parsers beneath that treat
 * odd input. The first three tests hand whole documents to read_plan: an analyzed join, a plain
 * plan, and JSON that is no plan. The last one feeds tables of single values to parse_plan,
 * parse_duration_ms, execute_info_value and json_text. Throughout, a field that cannot be read is
 * expected to come back empty while the node stays; an error is expected just for a document of
 * the wrong shape.
 */
#include "db/explain/tidb/plan_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "db/explain/json_values.h"

namespace velmo::db::explain::tidb {
namespace {

using json = nlohmann::ordered_json;

// EXPLAIN ANALYZE FORMAT='tidb_json' of a join, as a TiDB 7.5 server answers it.
constexpr const char* kAnalyzed = R"json([
  {"id": "HashJoin_8(Build)", "estRows": "10000.00", "actRows": "3", "taskType": "root",
   "executeInfo": "time:1.2ms, loops:2, build_hash_table:{total:1ms}",
   "operatorInfo": "inner join, equal:[eq(a.id, b.id)]",
   "subOperators": [
     {"id": "TableReader_12", "estRows": 3, "actRows": 3, "taskType": "root",
      "executeInfo": "time:601.6µs, loops:1, cop_task: {num: 1}",
      "subOperators": [
        {"id": "TableFullScan_11", "estRows": "no number", "taskType": "cop[tikv]",
         "accessObject": "table:a", "operatorInfo": "keep order:false",
         "executeInfo": "tikv_task:{time:0s}, time:10ns"}
      ]},
     {"id": "Sort_4", "taskType": "cop[tikv]", "operatorInfo": "", "subOperators": {}}
   ]}
])json";

// The sample mixes figures given as strings and as numbers, since both forms must read alike: the
// join's estRows is "10000.00", the reader's is a bare 3.
TEST(TidbPlanReader, ReadsNamesFiguresDetailsAndMarkers) {
    auto plan = read_plan(json::parse(kAnalyzed));
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_TRUE(plan->analyzed);
    ASSERT_EQ(plan->roots.size(), 1U);
    const PlanNode& join = plan->roots[0];
    EXPECT_EQ(join.operator_name, "HashJoin (Build)");
    EXPECT_EQ(join.est_rows, 10000.0);
    EXPECT_EQ(join.actual_rows, 3.0);
    EXPECT_EQ(join.time_ms, 1.2);
    EXPECT_EQ(join.loops, 2.0);
    EXPECT_EQ(join.details, "inner join, equal:[eq(a.id, b.id)]");  // root: the info alone
    EXPECT_TRUE(join.warnings.empty());
    EXPECT_FALSE(join.cost);
    ASSERT_EQ(join.children.size(), 2U);

    const PlanNode& reader = join.children[0];
    EXPECT_EQ(reader.operator_name, "TableReader");
    // The unit is the two-byte µ followed by s: 601.6 microseconds are 0.6016 ms.
    EXPECT_DOUBLE_EQ(*reader.time_ms, 0.6016);
    ASSERT_EQ(reader.children.size(), 1U);
    const PlanNode& scan = reader.children[0];
    EXPECT_EQ(scan.operator_name, "TableFullScan");
    EXPECT_EQ(scan.warnings, std::vector<PlanWarning>{PlanWarning::FullTableScan});
    EXPECT_EQ(scan.object, "table:a");
    EXPECT_EQ(scan.details, "cop[tikv] \u00b7 keep order:false");
    // An estimate that is no number leaves the field empty and does not fail the plan.
    EXPECT_FALSE(scan.est_rows);
    // The scan's text is "tikv_task:{time:0s}, time:10ns". The inner time follows a brace and is
    // passed over, so the result is 10 ns, or 0.00001 ms, and not 0.
    EXPECT_DOUBLE_EQ(*scan.time_ms, 0.00001);  // the first "time:" item after a separator

    const PlanNode& sort = join.children[1];
    EXPECT_EQ(sort.warnings, std::vector<PlanWarning>{PlanWarning::Sort});
    // With empty operator info the task type stands alone, without the dot that joins the two for
    // the scan.
    EXPECT_EQ(sort.details, "cop[tikv]");
    // Its subOperators is an object where an array belongs, which reads as no children.
    EXPECT_TRUE(sort.children.empty());
}

// Without executeInfo the plan does not count as analyzed. The second entry has a number for its
// id: it still becomes a root, with an empty name, so odd entries are not dropped.
TEST(TidbPlanReader, PlainExplainHasNoActualFigures) {
    auto plan = read_plan(json::parse(
        R"([{"id": "Projection_3", "estRows": "1.00", "taskType": "root"}, {"id": 5}])"));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->analyzed);
    ASSERT_EQ(plan->roots.size(), 2U);
    EXPECT_FALSE(plan->roots[0].time_ms);
    EXPECT_FALSE(plan->roots[0].details);
    EXPECT_EQ(plan->roots[1].operator_name, "");
}

// An empty array is refused as well, with the same message as a value of another type.
TEST(TidbPlanReader, RefusesWhatIsNoPlanArray) {
    for (const char* text : {"{}", "[]", "\"plan\"", "null"}) {
        auto plan = read_plan(json::parse(text));
        ASSERT_FALSE(plan) << text;
        EXPECT_EQ(plan.error(), "Cannot recognize TiDB plan JSON");
    }
}

TEST(TidbPlanReader, OperatorNamesDurationsAndExecuteInfo) {
    struct Name {
        const char* id;
        const char* name;
    };
    // The suffix is cut when digits follow the last underscore: "Point_Get_1" loses "_1" but keeps
    // its inner underscore, while "Projection_" and "Selection_x9" stay whole. A marker after the
    // number is set off by a space, and a doubled closing parenthesis becomes a single one.
    for (const auto& c :
         {Name{"Point_Get_1", "Point_Get"}, Name{"Projection_", "Projection_"},
          Name{"TopN_7", "TopN"}, Name{"IndexLookUp_10(Probe))", "IndexLookUp (Probe)"},
          Name{"Selection_x9", "Selection_x9"}}) {
        bool actuals = false;
        EXPECT_EQ(parse_plan(json{{"id", c.id}}, actuals).operator_name, c.name) << c.id;
    }
    struct Duration {
        const char* text;
        std::optional<double> ms;
    };
    // Parts add up: "1m2.5s" is 60000 + 2500 = 62500 ms. A number without a unit, a unit without a
    // number, an unknown unit or a second decimal point gives no value at all, not a partial one.
    for (const auto& c :
         {Duration{"1m2.5s", 62500}, Duration{"2h", 7'200'000}, Duration{" 3ms ", 3},
          Duration{"", std::nullopt}, Duration{"5", std::nullopt}, Duration{"5d", std::nullopt},
          Duration{"ms", std::nullopt}, Duration{"1.2.3s", std::nullopt}}) {
        const auto got = parse_duration_ms(c.text);
        // This must be an ASSERT, because the comparison below dereferences both values.
        ASSERT_EQ(got.has_value(), c.ms.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.ms) << c.text;
        }
    }
    struct Count {
        json value;
        std::optional<double> rows;
    };
    // One leading plus is accepted, but not a plus before a minus, a plus alone or a leading
    // space. Infinity counts as a number; a JSON boolean does not.
    for (const auto& c :
         {Count{"10000.00", 10000}, Count{3, 3}, Count{"+5", 5}, Count{"-2.5e1", -25},
          Count{"INF", std::numeric_limits<double>::infinity()}, Count{"+-1", std::nullopt},
          Count{"+", std::nullopt}, Count{" 1", std::nullopt}, Count{"no number", std::nullopt},
          Count{true, std::nullopt}}) {
        bool actuals = false;
        EXPECT_EQ(parse_plan(json{{"estRows", c.value}}, actuals).est_rows, c.rows)
            << c.value.dump();
    }
    bool actuals = false;
    EXPECT_EQ(parse_plan(json{{"executeInfo", "time:1ms, loops:+2"}}, actuals).loops, 2);
    // The first match after a comma and a space wins. In the next check the space is missing, so
    // the key is not found.
    EXPECT_EQ(execute_info_value("a:1, time:2ms, time:3ms", "time:"), "2ms");
    EXPECT_EQ(execute_info_value("a:1,time:2ms", "time:"), std::nullopt);
    // Texts go through the readers' shared helper, which joins an array's strings.
    EXPECT_EQ(json_text(nullptr), std::nullopt);
    // The number between the strings is skipped, not converted; an array holding no strings gives
    // no text, not an empty one.
    const json array = json::array({"a", 1, "b"});
    EXPECT_EQ(json_text(&array), "a, b");
    const json empty = json::array({1});
    EXPECT_EQ(json_text(&empty), std::nullopt);
}

}  // namespace
}  // namespace velmo::db::explain::tidb
