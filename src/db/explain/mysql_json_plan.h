#pragma once

// The JSON plans of MySQL before 8 and of MariaDB (EXPLAIN FORMAT=JSON, ANALYZE FORMAT=JSON):
// query blocks, tables, joins, subqueries and operations as plan nodes.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/explain/plan_node.h"

namespace velmo::db::explain {

// One node for a query block: the label, " #" and its select_id, its cost and what it holds.
PlanNode mysql_block_node(const nlohmann::ordered_json& block, const std::string& label);

// The nodes an object contributes, entries in document order; none for anything else.
std::vector<PlanNode> mysql_json_nodes(const nlohmann::ordered_json& value);

}  // namespace velmo::db::explain
