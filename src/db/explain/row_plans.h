#pragma once

// The plans that come as JSON in a column of their own (DuckDB) or as one row per operator
// (SQL Server's SHOWPLAN_ALL and STATISTICS PROFILE).

#include <expected>
#include <string>

#include "db/driver/query_result.h"
#include "db/explain/plan.h"

namespace velmo::db::explain {

// The JSON of the last column of each row: a plain plan (an array of operators) or an analysed
// profile (one object with its latency and operators, the EXPLAIN_ANALYZE wrapper removed).
std::expected<ExplainPlan, std::string> duckdb_plan(const driver::ResultSet& rows);

// One row per operator linked by NodeId and Parent; `actual` reads the two profile columns
// (Rows, Executes) that stand before the SHOWPLAN_ALL columns.
std::expected<ExplainPlan, std::string> read_sqlserver_plan(const driver::ResultSet& rows,
                                                            bool actual);

}  // namespace velmo::db::explain
