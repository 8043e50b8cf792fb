#pragma once

// What every plan view shows the same way: the number text of a figure, and a read plan in the
// form the views walk.

#include <string>
#include <vector>

#include "db/explain/plan_node.h"
#include "ui/content/plan_model/plan_rows.h"

namespace velmo::ui::content::plan_model {

// Four decimals at most, trailing zeros dropped, thousands grouped with ","; never "-0".
std::string format_decimal(double value);

// The views' nodes of a read plan; warnings keep their codes.
std::vector<PlanNode> view_nodes(const std::vector<db::explain::PlanNode>& roots);

// Every node of the plan, folding ignored.
std::size_t node_count(const std::vector<PlanNode>& roots);

}  // namespace velmo::ui::content::plan_model
