#include "db/explain/plan.h"

#include <algorithm>
#include <map>
#include <string>

namespace velmo::db::explain {

namespace {

// CoveringTime: a figure holds its children's time only where it is not below theirs. MariaDB
// times a query block over all it runs, but a filesort over its own work alone, which the
// temporary table its rows came from was filled before.
enum class Mode : std::uint8_t { None, Time, TimeTimesLoops, OwnTime, CoveringTime, Cost };

struct Rule {
    Mode mode;
    SelfMetric metric;
};

Rule rule_for(ExplainFormat format, bool analyzed) {
    switch (format) {
        case ExplainFormat::MysqlTree:
        case ExplainFormat::PostgresJson:
            return analyzed ? Rule{Mode::TimeTimesLoops, SelfMetric::Time}
                            : Rule{Mode::Cost, SelfMetric::Cost};
        case ExplainFormat::MariadbJson:
            return analyzed ? Rule{Mode::CoveringTime, SelfMetric::Time}
                            : Rule{Mode::None, SelfMetric::None};
        case ExplainFormat::TidbJson:
            return analyzed ? Rule{Mode::Time, SelfMetric::Time}
                            : Rule{Mode::None, SelfMetric::None};
        case ExplainFormat::DuckdbJson:
            return analyzed ? Rule{Mode::OwnTime, SelfMetric::Time}
                            : Rule{Mode::None, SelfMetric::None};
        case ExplainFormat::SqlServerShowplan:
        case ExplainFormat::SqlServerProfile:
            return {Mode::Cost, SelfMetric::Cost};
        default:
            return {Mode::None, SelfMetric::None};
    }
}

std::optional<double> own_figure(const PlanNode& node, Mode mode) {
    switch (mode) {
        case Mode::Time:
        case Mode::OwnTime:
        case Mode::CoveringTime:
            return node.time_ms;
        case Mode::TimeTimesLoops: {
            if (!node.time_ms) return std::nullopt;
            const double total = node.loops ? *node.time_ms * *node.loops : *node.time_ms;
            // Processes side by side spend their loops at once: the node's time is one share.
            return node.processes && *node.processes > 1 ? total / *node.processes : total;
        }
        case Mode::Cost:
            return node.cost;
        case Mode::None:
            break;
    }
    return std::nullopt;
}

// A child's figure, or, where it has none, the sum of its own children's.
double subtree_total(const PlanNode& node, Mode mode) {
    if (auto figure = own_figure(node, mode)) return *figure;
    double sum = 0;
    for (const PlanNode& child : node.children) sum += subtree_total(child, mode);
    return sum;
}

// The time of each CTE's plan not yet counted against a CTE Scan that reads it.
using CteTimes = std::map<std::string, double>;

void collect_cte_times(const PlanNode& node, Mode mode, CteTimes& out) {
    if (node.cte_plan) out[*node.cte_plan] += subtree_total(node, mode);
    for (const PlanNode& child : node.children) collect_cte_times(child, mode, out);
}

double fill(PlanNode& node, Mode mode, CteTimes& cte_left) {
    double sum = 0;
    for (PlanNode& child : node.children) sum += fill(child, mode, cte_left);
    node.self_value.reset();
    const auto figure = own_figure(node, mode);
    if (!figure) return sum;
    double own = *figure;
    if (mode == Mode::CoveringTime) {
        // `sum` is the time the children's subtrees account for.
        if (sum <= own) own -= sum;
    } else if (mode != Mode::OwnTime) {
        for (const PlanNode& child : node.children)
            if (mode != Mode::TimeTimesLoops || !child.cte_plan) own -= subtree_total(child, mode);
    }
    // The CTE's time is spent in the scans that read it, in plan order, each holding at most its
    // own time: together they hold it once.
    if (mode == Mode::TimeTimesLoops && node.cte_read) {
        if (const auto left = cte_left.find(*node.cte_read); left != cte_left.end()) {
            const double spent = std::clamp(left->second, 0.0, std::max(own, 0.0));
            own -= spent;
            left->second -= spent;
        }
    }
    node.self_value = own > 0 ? own : 0;
    return sum + *node.self_value;
}

void clear_self(PlanNode& node) {
    node.self_value.reset();
    for (PlanNode& child : node.children) clear_self(child);
}

}  // namespace

void fill_self_values(ExplainFormat format, ExplainPlan& plan) {
    const Rule rule = rule_for(format, plan.analyzed);
    if (rule.mode == Mode::None) return;
    CteTimes cte_left;
    if (rule.mode == Mode::TimeTimesLoops)
        for (const PlanNode& root : plan.roots) collect_cte_times(root, rule.mode, cte_left);
    double total = 0;
    for (PlanNode& root : plan.roots) total += fill(root, rule.mode, cte_left);
    if (total > 0) {
        plan.self_metric = rule.metric;
        return;
    }
    for (PlanNode& root : plan.roots) clear_self(root);
}

std::size_t PlanNode::descendant_count() const {
    std::size_t count = 0;
    for (const PlanNode& child : children) count += 1 + child.descendant_count();
    return count;
}

bool cap_plan_nodes(PlanNode& node, std::size_t& budget) {
    if (budget == 0) {
        node = PlanNode{};
        return true;
    }
    --budget;
    bool truncated = false;
    for (PlanNode& child : node.children) truncated = cap_plan_nodes(child, budget) || truncated;
    std::erase_if(node.children, [](const PlanNode& child) { return child.operator_name.empty(); });
    return truncated;
}

bool plan_is_measured(const PlanNode& node) {
    if (node.est_rows || node.cost || node.actual_rows || node.time_ms) return true;
    return std::ranges::any_of(node.children,
                               [](const PlanNode& child) { return plan_is_measured(child); });
}

}  // namespace velmo::db::explain
