#include "db/explain/plan.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace velmo::db::explain {

namespace {

enum class Mode : std::uint8_t { None, Time, TimeTimesLoops, OwnTime, Cost };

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
            return node.time_ms;
        case Mode::TimeTimesLoops: {
            if (!node.time_ms) return std::nullopt;
            if (node.slowest_process_ms) return node.slowest_process_ms;
            const double total = node.loops ? *node.time_ms * *node.loops : *node.time_ms;
            // Processes side by side spend their loops at once: the node's time is one share.
            // Without each process' times that is the mean, short of the wall time where one
            // process did most of the work (the Gather then holds the rest).
            return node.processes && *node.processes > 1 ? total / *node.processes : total;
        }
        case Mode::Cost:
            return node.cost;
        case Mode::None:
            break;
    }
    return std::nullopt;
}

// A child's figure, or, where it has none, the sum of its own children's; both where its figure
// leaves theirs out.
double subtree_total(const PlanNode& node, Mode mode) {
    const auto figure = own_figure(node, mode);
    if (figure && !node.own_time_only) return *figure;
    double sum = figure.value_or(0);
    for (const PlanNode& child : node.children) sum += subtree_total(child, mode);
    return sum;
}

// The time of each InitPlan not yet counted against a node that reads it.
using InitPlanTimes = std::map<std::string, double>;

void collect_init_plan_times(const PlanNode& node, Mode mode, InitPlanTimes& out) {
    if (node.init_plan) out[*node.init_plan] += subtree_total(node, mode);
    for (const PlanNode& child : node.children) collect_init_plan_times(child, mode, out);
}

double fill(PlanNode& node, Mode mode, InitPlanTimes& left) {
    double sum = 0;
    for (PlanNode& child : node.children) sum += fill(child, mode, left);
    node.self_value.reset();
    const auto figure = own_figure(node, mode);
    if (!figure) return sum;
    double own = *figure;
    if (mode != Mode::OwnTime && !node.own_time_only) {
        for (const PlanNode& child : node.children) {
            if (!child.init_plan) {
                own -= subtree_total(child, mode);
            } else if (const auto it = left.find(*child.init_plan);
                       it != left.end() && !child.init_plan_of_cte) {
                own -= it->second;
                it->second = 0;
            }
        }
    }
    // An InitPlan's time is spent in the nodes that read it, in plan order, each holding at most
    // its own time: together they hold it once. What none of them held is the node's it hangs
    // under, but for a CTE.
    for (const std::string& key : node.reads_init_plans) {
        if (const auto it = left.find(key); it != left.end()) {
            const double spent = std::clamp(it->second, 0.0, std::max(own, 0.0));
            own -= spent;
            it->second -= spent;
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
    InitPlanTimes left;
    for (const PlanNode& root : plan.roots) collect_init_plan_times(root, rule.mode, left);
    double total = 0;
    for (PlanNode& root : plan.roots) total += fill(root, rule.mode, left);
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
