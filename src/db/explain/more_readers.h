#pragma once

// ClickHouse's JSON plan steps and CockroachDB's text tree as plan nodes.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "db/explain/plan.h"

namespace velmo::db::explain {

// One step of EXPLAIN json = 1, indexes = 1 with its sub-steps; never fails.
PlanNode clickhouse_node(const nlohmann::ordered_json& value);
// "PrimaryKey (id = 5) · granules 1/12", one line per index.
std::vector<std::string> clickhouse_index_lines(const nlohmann::ordered_json& indexes);

// The bullet tree of EXPLAIN and EXPLAIN ANALYZE, with its execution time header.
std::expected<ExplainPlan, std::string> cockroach_text_plan(std::string_view text);

}  // namespace velmo::db::explain
