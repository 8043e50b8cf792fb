#pragma once

// The plans that come as JSON in a column of their own (DuckDB) or as one row per operator
// (SQL Server's SHOWPLAN_ALL and STATISTICS PROFILE, SQLite's EXPLAIN QUERY PLAN linked here).

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/explain/plan.h"

namespace velmo::db::explain {

// The JSON of the last column of each row: a plain plan (an array of operators) or an analysed
// profile (one object with its latency and operators, the EXPLAIN_ANALYZE wrapper removed).
std::expected<ExplainPlan, std::string> duckdb_plan(const driver::ResultSet& rows);

// The readers link rows by recursion on a pooled thread's stack: deeper is refused.
inline constexpr std::size_t kMaxLinkedPlanDepth = 1000;

struct LinkedRow {
    std::int64_t id;
    std::int64_t parent;
    PlanNode node;
};
// Each row placed once, under a row of its parent's id (ids that point at each other cannot
// loop), below the roots `is_root` picks; "Execution plan nests more than 1000 levels deep"
// past kMaxLinkedPlanDepth.
std::expected<std::vector<PlanNode>, std::string> link_rows(
    std::vector<LinkedRow> rows, const std::function<bool(const LinkedRow&)>& is_root);

// One row per operator linked by NodeId and Parent; `actual` reads the two profile columns
// (Rows, Executes) that stand before the SHOWPLAN_ALL columns.
std::expected<ExplainPlan, std::string> read_sqlserver_plan(const driver::ResultSet& rows,
                                                            bool actual);

}  // namespace velmo::db::explain
