#pragma once

// PostgreSQL's EXPLAIN (FORMAT JSON) node objects as plan nodes.

#include "db/explain/pg_plan_document.h"
#include "db/explain/plan_node.h"

namespace velmo::db::explain {

// Never fails: what a node lacks stays absent (a node without "Node Type" has an empty operator,
// which the plan reading then removes).
PlanNode pg_json_node(const PgNodeObject& value);

}  // namespace velmo::db::explain
