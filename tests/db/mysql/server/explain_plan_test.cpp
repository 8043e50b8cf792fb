// The plan MariaDB's ANALYZE FORMAT=JSON gives is read so that each operator's own time is a part
// of the statement's: together they make the time of the query block that runs them all.

#include <gtest/gtest.h>

#include "db/explain/explain_statement.h"
#include "db/explain/parse_plan.h"
#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using ExplainPlanTest = MariaDbTest;

TEST_F(ExplainPlanTest, OwnTimesMakeTheQueryBlocksTime) {
    const std::string a = table("plan_a"), b = table("plan_b");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, k INT)", a));
    run(fmt::format("INSERT INTO `{}` SELECT seq, seq % 10 FROM seq_1_to_5000", a));
    run(fmt::format("CREATE TABLE `{}` (k INT PRIMARY KEY, name VARCHAR(10))", b));
    run(fmt::format("INSERT INTO `{}` SELECT seq, CONCAT('n', seq) FROM seq_0_to_9", b));
    // A sort over a temporary table, a sort reading its table, a subquery per row.
    const std::string statements[] = {
        fmt::format("SELECT b.name, COUNT(*) FROM `{0}` x JOIN `{1}` b ON b.k = x.k WHERE x.id IN "
                    "(SELECT id FROM `{0}` WHERE k < 5) GROUP BY b.name ORDER BY 2 DESC",
                    a, b),
        fmt::format("SELECT b.name, (SELECT COUNT(*) FROM `{0}` x WHERE x.k = b.k) FROM `{1}` b "
                    "ORDER BY name",
                    a, b),
    };
    for (const std::string& statement : statements) {
        SCOPED_TRACE(statement);
        const std::string sql =
            explain::explain_statement(explain::ExplainFormat::MariadbJson, statement, true);
        auto result = driver_->execute(server_.database, sql, 100);
        ASSERT_TRUE(result) << result.error().display();
        ASSERT_TRUE(result->first_rows());
        auto plan = explain::parse_plan(explain::ExplainFormat::MariadbJson, *result->first_rows());
        ASSERT_TRUE(plan) << plan.error();
        ASSERT_EQ(plan->self_metric, explain::SelfMetric::Time);
        ASSERT_EQ(plan->roots.size(), 1u);
        double total = 0;
        const auto walk = [&](auto&& self, const explain::PlanNode& node) -> void {
            if (node.self_value) {
                total += *node.self_value;
                EXPECT_LE(*node.self_value, *node.time_ms) << node.operator_name;
            }
            for (const auto& child : node.children) self(self, child);
        };
        walk(walk, plan->roots[0]);
        const double block = plan->roots[0].time_ms.value_or(0);
        EXPECT_NEAR(total, block, block * 1e-9);
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
