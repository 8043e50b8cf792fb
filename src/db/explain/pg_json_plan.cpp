#include "db/explain/pg_json_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::db::explain {

namespace {

// The InitPlans a node may read: a CTE by its name, any other by the texts naming what it
// returns ("$1", or "(InitPlan 1)" from PostgreSQL 17 on).
struct InitPlanScope {
    std::map<std::string, std::string> ctes;
    std::vector<std::pair<std::string, std::string>> params;  // text, InitPlan key
    bool verbose = false;  // EXPLAIN VERBOSE: nodes tell their output and their workers' times
};

bool names_param(std::string_view text, std::string_view param) {
    for (std::size_t at = text.find(param); at != std::string_view::npos;
         at = text.find(param, at + 1)) {
        const std::size_t end = at + param.size();
        if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end])))
            return true;  // "$1" is not "$12"
    }
    return false;
}

// Whether one of the node's own texts (not its children's) names `param`; with `first`, only
// those it evaluates before it reads any row of its children.
bool reads_param(const PgNodeObject& value, std::string_view param, bool first) {
    for (const auto& [key, item] : value.members) {
        if (key == "Plans" || key == "Subplan Name" || key == "Parent Relationship") continue;
        if (first && key != "Params Evaluated" && key != "One-Time Filter") continue;
        if (const auto* text = std::get_if<std::string>(&item); text && names_param(*text, param))
            return true;
        if (const auto* items = std::get_if<std::vector<std::string>>(&item))
            for (const auto& element : *items)
                if (names_param(element, param)) return true;
    }
    return false;
}

// "InitPlan 1 (returns $0,$1)" names $0 and $1; "InitPlan 1" alone is named "(InitPlan 1)".
std::vector<std::string> returned_params(const std::string& name) {
    const std::size_t open = name.find("(returns ");
    if (open == std::string::npos) return {"(" + name + ")"};
    std::vector<std::string> params;
    std::size_t at = open + 9;
    while (at < name.size()) {
        const std::size_t end = name.find_first_of(",)", at);
        if (end == std::string::npos) break;
        params.push_back(name.substr(at, end - at));
        at = end + 1;
        if (name[end] == ')') break;
    }
    return params;
}

// With VERBOSE each node below a Gather tells the times of the workers that ran it; the leader
// ran the rest.
std::optional<double> slowest_process(const PgNodeObject& value, double total) {
    if (!value.workers) return std::nullopt;
    double slowest = 0, leader = total;
    for (const auto& worker : *value.workers) {
        const auto time = worker.total_time;
        const auto loops = worker.loops;
        if (!time || !loops) return std::nullopt;
        slowest = std::max(slowest, *time * *loops);
        leader -= *time * *loops;
    }
    return std::max(slowest, leader);
}

// The child a node reads its rows from ("Outer"; a plan cut short may leave it unnamed).
bool is_outer(const PgNodeObject& child) {
    const auto relation = child.text("Parent Relationship");
    return !relation || relation == "Outer";
}

PlanNode pg_node(const PgNodeObject& value, std::optional<double> processes,
                 const InitPlanScope& scope, int& ctes_seen) {
    PlanNode node;
    node.processes = processes;
    const std::string type = value.text("Node Type").value_or("");
    node.operator_name = type;
    if (auto join = value.text("Join Type");
        join && (type.ends_with("Join") || type == "Nested Loop"))
        node.operator_name = type + " (" + *join + ")";

    const auto relation = value.text("Relation Name");
    const auto alias = value.text("Alias");
    if (relation && alias) {
        node.object = *relation == *alias ? *relation : *relation + " " + *alias;
    } else if (relation || alias) {
        node.object = relation ? relation : alias;
    } else {
        node.object = value.text("CTE Name");
    }

    std::optional<std::string> index;
    if (auto name = value.text("Index Name")) index = "Index " + *name;
    std::optional<std::string> condition;
    for (const char* key : {"Index Cond", "Hash Cond", "Merge Cond", "Join Filter", "Filter",
                            "Recheck Cond", "Sort Key", "Group Key"}) {
        condition = value.text(key);
        if (condition) break;
    }
    if (index && condition) {
        node.details = *index + " \u00B7 " + *condition;
    } else {
        node.details = index ? index : condition;
    }

    node.est_rows = value.number("Plan Rows");
    node.cost = value.number("Total Cost");
    node.actual_rows = value.number("Actual Rows");
    node.time_ms = value.number("Actual Total Time");
    node.loops = value.number("Actual Loops");

    if (scope.verbose && processes && node.time_ms && node.loops)
        node.slowest_process_ms = slowest_process(value, *node.time_ms * *node.loops);

    InitPlanScope below = scope;
    for (const auto& [param, key] : scope.params) {
        if (!reads_param(value, param, false)) continue;
        if (std::ranges::find(node.reads_init_plans, key) == node.reads_init_plans.end())
            node.reads_init_plans.push_back(key);
        // Evaluated before the children run: none of them evaluates it again.
        if (reads_param(value, param, true))
            std::erase_if(below.params, [&](const auto& p) { return p.second == key; });
    }

    if (type == "Seq Scan") node.warnings.push_back(PlanWarning::FullTableScan);
    if (type.ends_with("Sort") &&
        value.text("Sort Space Type") == std::optional<std::string>("Disk"))
        node.warnings.push_back(PlanWarning::Sort);

    const std::vector<PgNodeObject>& plans = value.plans;
    // An InitPlan runs once, inside the first node that reads what it returns: below this node,
    // or this node itself, which then takes it off as any child's.
    std::vector<std::optional<std::string>> keys;
    for (const auto& child : plans) {
        keys.emplace_back();
        const auto name = child.text("Subplan Name");
        if (!name || child.text("Parent Relationship") != std::optional<std::string>("InitPlan"))
            continue;
        if (name->starts_with("CTE ")) {
            keys.back() = *name + "#" + std::to_string(++ctes_seen);
            below.ctes[name->substr(4)] = *keys.back();
            continue;
        }
        keys.back() = name->substr(0, name->find(" ("));
        for (std::string& param : returned_params(*name))
            if (!reads_param(value, param, true))
                below.params.emplace_back(std::move(param), *keys.back());
    }
    // The nearest CTE of the name: one that hangs under the scan itself, too.
    if (type == "CTE Scan")
        if (const auto name = value.text("CTE Name"))
            if (const auto it = below.ctes.find(*name); it != below.ctes.end())
                node.reads_init_plans.push_back(it->second);
    // Below a Gather the leader and each launched worker run the plan, and its outer child loops
    // once in each of them each time the Gather runs. The leader alone evaluates the Gather's
    // InitPlans and SubPlans.
    std::optional<double> outer_processes = processes;
    if (type == "Gather" || type == "Gather Merge")
        for (const auto& child : plans)
            if (is_outer(child))
                if (const auto loops = child.number("Actual Loops");
                    loops && node.loops && *node.loops > 0)
                    outer_processes = *loops / *node.loops;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const auto& child = plans[i];
        if (!child.is_object) {
            node.children.emplace_back();
            continue;
        }
        const bool outer = is_outer(child);
        InitPlanScope own_scope = below;
        if (keys[i])
            std::erase_if(own_scope.params, [&](const auto& p) { return p.second == *keys[i]; });
        PlanNode built = pg_node(child, outer ? outer_processes : processes, own_scope, ctes_seen);
        built.init_plan = keys[i];
        built.init_plan_of_cte = keys[i] && keys[i]->starts_with("CTE ");
        node.children.push_back(std::move(built));
    }
    return node;
}

}  // namespace

PlanNode pg_json_node(const PgNodeObject& value) {
    int ctes_seen = 0;
    InitPlanScope scope;
    scope.verbose = value.member("Output") != nullptr;
    return pg_node(value, std::nullopt, scope, ctes_seen);
}

}  // namespace velmo::db::explain
