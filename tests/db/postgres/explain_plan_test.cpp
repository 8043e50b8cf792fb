// The plan PostgreSQL's EXPLAIN (ANALYZE, FORMAT JSON) gives is read so that each operator's own
// time is wall time: below a Gather the leader and its workers run side by side, and the own
// times together make the root's time.

#include <gtest/gtest.h>

#include <optional>

#include "db/explain/explain_statement.h"
#include "db/explain/parse_plan.h"
#include "db/postgres/session.h"
#include "driver_fixture.h"

namespace velmo::db::postgres::testing {
namespace {

using ExplainPlanTest = DriverTest;

TEST_F(ExplainPlanTest, ParallelOwnTimesMakeTheRootsTime) {
    run("CREATE TABLE " + table("t") +
        " AS SELECT g AS id, g % 10 AS k FROM generate_series(1, 200000) g");
    run("ANALYZE " + table("t"));
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& session = **opened;
    // Settings of this session alone that make even a small table's plan parallel.
    for (const char* setting :
         {"SET max_parallel_workers_per_gather = 2", "SET parallel_setup_cost = 0",
          "SET parallel_tuple_cost = 0", "SET min_parallel_table_scan_size = 0"})
        ASSERT_TRUE(session.execute(setting, {}));
    // A Gather with a scalar subquery of its own, and a Gather Merge with one.
    for (const char* statement : {"SELECT k, count(*) FROM t GROUP BY k ORDER BY k",
                                  "SELECT * FROM t WHERE id > (SELECT max(id) - 1000 FROM t)",
                                  "SELECT * FROM t WHERE id > (SELECT max(id) - 1000 FROM t) "
                                  "ORDER BY k"}) {
        SCOPED_TRACE(statement);
        const std::string sql =
            explain::explain_statement(explain::ExplainFormat::PostgresJson, statement, true);
        std::optional<explain::ExplainPlan> plan;
        double total = 0;
        bool parallel = false;
        // The server launches no worker while other sessions hold them all: such a run is
        // run again, a bounded number of times.
        for (int attempt = 0; attempt < 20 && !parallel; ++attempt) {
            auto result = session.execute(sql, {});
            ASSERT_TRUE(result) << result.error().display();
            ASSERT_TRUE(result->first_rows());
            auto parsed =
                explain::parse_plan(explain::ExplainFormat::PostgresJson, *result->first_rows());
            ASSERT_TRUE(parsed) << parsed.error();
            ASSERT_EQ(parsed->self_metric, explain::SelfMetric::Time);
            plan = std::move(*parsed);
            total = 0;
            const auto walk = [&](auto&& self, const explain::PlanNode& node) -> void {
                total += node.self_value.value_or(0);
                parallel = parallel || node.processes.value_or(1) > 1;
                for (const auto& child : node.children) self(self, child);
            };
            walk(walk, plan->roots.at(0));
        }
        ASSERT_TRUE(parallel) << "no worker ran the plan";
        const double root = plan->roots[0].time_ms.value_or(0);
        EXPECT_NEAR(total, root, 1e-9 * root);
    }
}

// A CTE read twice runs inside its scans, a scalar subquery inside the scan whose filter reads
// it: own times still make the root's.
TEST_F(ExplainPlanTest, InitPlanOwnTimesMakeTheRootsTime) {
    run("CREATE TABLE " + table("t") +
        " AS SELECT g AS id, g % 10 AS k FROM generate_series(1, 100000) g");
    const struct {
        const char* statement;
        int readers;  // the nodes that read an InitPlan
    } cases[] = {
        {"WITH c AS MATERIALIZED (SELECT k, count(*) AS n FROM t GROUP BY k) "
         "SELECT * FROM c a JOIN c b ON a.k = b.k",
         2},
        {"SELECT count(*) FROM t WHERE k < (SELECT max(id) FROM t WHERE id % 7 = 0)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const std::string sql =
            explain::explain_statement(explain::ExplainFormat::PostgresJson, c.statement, true);
        auto result = driver->execute(schema, sql, 100);
        ASSERT_TRUE(result) << result.error().display();
        ASSERT_TRUE(result->first_rows());
        auto plan =
            explain::parse_plan(explain::ExplainFormat::PostgresJson, *result->first_rows());
        ASSERT_TRUE(plan) << plan.error();
        double total = 0;
        int readers = 0;
        const auto walk = [&](auto&& self, const explain::PlanNode& node) -> void {
            total += node.self_value.value_or(0);
            readers += node.reads_init_plans.size() == 1;
            for (const auto& child : node.children) self(self, child);
        };
        walk(walk, plan->roots.at(0));
        ASSERT_EQ(readers, c.readers);
        const double root = plan->roots[0].time_ms.value_or(0);
        EXPECT_NEAR(total, root, 1e-9 * root);
    }
}

// Outside a transaction an EXPLAIN takes a shorter way to the server: its rows, columns, row cap
// and errors are those the prepared way gives inside one, and it runs no more than one statement.
TEST_F(ExplainPlanTest, AnExplainOutsideATransactionReadsAsInsideOne) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, k text)");
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& session = **opened;
    const struct {
        const char* sql;
        std::uint64_t row_limit;
    } cases[] = {
        {"EXPLAIN (FORMAT JSON) SELECT * FROM t WHERE id > 3", driver::RunOptions::kNoRowLimit},
        {"EXPLAIN (FORMAT XML) SELECT * FROM t", driver::RunOptions::kNoRowLimit},
        {"EXPLAIN (FORMAT YAML) SELECT * FROM t", driver::RunOptions::kNoRowLimit},
        {"/* a plan */ explain (costs off) SELECT * FROM t a JOIN t b USING (id)", 1},
        {"EXPLAIN SELECT * FROM t WHERE k = 'a;b'", driver::RunOptions::kNoRowLimit},
        {"EXPLAIN SELECT * FROM missing_table", driver::RunOptions::kNoRowLimit},
        {"EXPLAIN (FORMAT JSON, NONSENSE) SELECT 1", driver::RunOptions::kNoRowLimit},
        {"EXPLAIN SELECT 1; DROP TABLE t", driver::RunOptions::kNoRowLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        driver::RunOptions options;
        options.max_rows = c.row_limit;
        ASSERT_TRUE(session.execute("BEGIN", {}));
        const auto inside = session.execute(c.sql, options);
        ASSERT_TRUE(session.execute("ROLLBACK", {}));
        const auto outside = session.execute(c.sql, options);
        ASSERT_EQ(outside.has_value(), inside.has_value())
            << (outside ? inside.error().display() : outside.error().display());
        if (outside) {
            ASSERT_TRUE(outside->first_rows() && inside->first_rows());
            EXPECT_EQ(*outside->first_rows(), *inside->first_rows());
            EXPECT_EQ(outside->first_rows()->columns(), inside->first_rows()->columns());
            EXPECT_EQ(outside->first_rows()->truncated, c.row_limit == 1);
        } else {
            EXPECT_EQ(outside.error().display(), inside.error().display());
        }
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
    // Inside a transaction a statement the server cannot read leaves the transaction usable.
    ASSERT_TRUE(session.execute("BEGIN", {}));
    EXPECT_FALSE(session.execute("EXPLAIN SELECT * FROM missing_table", {}));
    const auto after = session.execute("SELECT 1", {});
    EXPECT_TRUE(after) << after.error().display();
    ASSERT_TRUE(session.execute("ROLLBACK", {}));
    // An EXPLAIN ANALYZE runs its statement once.
    const auto analysed =
        session.execute("EXPLAIN (ANALYZE, FORMAT JSON) INSERT INTO t VALUES (1, 'a')", {});
    ASSERT_TRUE(analysed) << analysed.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "1");
}

}  // namespace
}  // namespace velmo::db::postgres::testing
