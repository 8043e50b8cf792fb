#pragma once

// A read plan and the two passes every plan goes through after its reader: each node's own share
// of time or cost, and the cap on the number of nodes the views lay out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/explain/explain_format.h"
#include "db/explain/plan_node.h"

namespace velmo::db::explain {

inline constexpr std::size_t kMaxPlanNodes = 2000;
inline constexpr std::size_t kMaxPlanBytes = 1'048'576;

// What the nodes' self values hold.
enum class SelfMetric : std::uint8_t { Time = 0, Cost = 1, None = 2 };

struct ExplainPlan {
    std::optional<double> total_time_ms;
    std::vector<PlanNode> roots;
    bool analyzed = false;
    // Actual rows are an average over the node's loops (PostgreSQL, MySQL's tree, MariaDB), not
    // the rows of all of them.
    bool rows_per_loop = false;
    bool truncated = false;
    SelfMetric self_metric = SelfMetric::None;
};

// Own time or own cost per node, by the format's rule; none where it reports nothing comparable.
void fill_self_values(ExplainFormat format, ExplainPlan& plan);

// Keeps the first `budget` nodes in pre-order; true when it dropped nodes for lack of budget.
// Children whose operator is empty go with their subtree.
bool cap_plan_nodes(PlanNode& node, std::size_t& budget);

// True when a node at any depth carries estimated rows, a cost, actual rows or a time.
bool plan_is_measured(const PlanNode& node);

}  // namespace velmo::db::explain
