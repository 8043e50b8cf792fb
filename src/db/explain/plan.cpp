#include "db/explain/plan.h"

#include <algorithm>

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

double fill(PlanNode& node, Mode mode) {
    double sum = 0;
    for (PlanNode& child : node.children) sum += fill(child, mode);
    node.self_value.reset();
    const auto figure = own_figure(node, mode);
    if (!figure) return sum;
    double own = *figure;
    if (mode == Mode::CoveringTime) {
        // `sum` is the time the children's subtrees account for.
        if (sum <= own) own -= sum;
    } else if (mode != Mode::OwnTime) {
        for (const PlanNode& child : node.children) own -= subtree_total(child, mode);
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
    double total = 0;
    for (PlanNode& root : plan.roots) total += fill(root, rule.mode);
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
