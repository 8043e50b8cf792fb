#pragma once

// A small plan with what the plan views draw: costs, a subtree to fold, warnings, an object and
// details over two lines.

#include <string>
#include <utility>
#include <vector>

#include "db/explain/plan.h"

namespace velmo::test {

inline db::explain::PlanNode plan_node(std::string name, double self,
                                       std::vector<db::explain::PlanNode> children = {}) {
    db::explain::PlanNode out;
    out.operator_name = std::move(name);
    out.cost = self;
    out.est_rows = 1000;
    out.self_value = self;
    out.children = std::move(children);
    return out;
}

inline db::explain::ExplainPlan sample_plan() {
    db::explain::ExplainPlan plan;
    plan.self_metric = db::explain::SelfMetric::Cost;
    db::explain::PlanNode scan = plan_node("Seq Scan", 70);
    scan.object = "orders";
    scan.warnings = {db::explain::PlanWarning::FullTableScan, db::explain::PlanWarning::Sort};
    db::explain::PlanNode index = plan_node("Index Scan", 5);
    index.details = "Index Cond: (id = 1)\nFilter: (a > 2)\n";
    plan.roots = {plan_node("Hash Join", 25, {scan, plan_node("Hash", 0, {index})})};
    return plan;
}

}  // namespace velmo::test
