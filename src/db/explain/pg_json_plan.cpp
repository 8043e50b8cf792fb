#include "db/explain/pg_json_plan.h"

#include <string>

#include "db/explain/json_values.h"

namespace velmo::db::explain {

using nlohmann::ordered_json;

namespace {

PlanNode pg_node(const ordered_json& value, std::optional<double> processes) {
    PlanNode node;
    node.processes = processes;
    const std::string type = json_text(json_member(value, "Node Type")).value_or("");
    node.operator_name = type;
    if (auto join = json_text(json_member(value, "Join Type"));
        join && (type.ends_with("Join") || type == "Nested Loop"))
        node.operator_name = type + " (" + *join + ")";

    const auto relation = json_text(json_member(value, "Relation Name"));
    const auto alias = json_text(json_member(value, "Alias"));
    if (relation && alias) {
        node.object = *relation == *alias ? *relation : *relation + " " + *alias;
    } else if (relation || alias) {
        node.object = relation ? relation : alias;
    } else {
        node.object = json_text(json_member(value, "CTE Name"));
    }

    std::optional<std::string> index;
    if (auto name = json_text(json_member(value, "Index Name"))) index = "Index " + *name;
    std::optional<std::string> condition;
    for (const char* key : {"Index Cond", "Hash Cond", "Merge Cond", "Join Filter", "Filter",
                            "Recheck Cond", "Sort Key", "Group Key"}) {
        condition = json_text(json_member(value, key));
        if (condition) break;
    }
    if (index && condition) {
        node.details = *index + " \u00B7 " + *condition;
    } else {
        node.details = index ? index : condition;
    }

    node.est_rows = json_number(json_member(value, "Plan Rows"));
    node.cost = json_number(json_member(value, "Total Cost"));
    node.actual_rows = json_number(json_member(value, "Actual Rows"));
    node.time_ms = json_number(json_member(value, "Actual Total Time"));
    node.loops = json_number(json_member(value, "Actual Loops"));

    if (const auto name = json_text(json_member(value, "Subplan Name"));
        name && name->starts_with("CTE ") &&
        json_text(json_member(value, "Parent Relationship")) ==
            std::optional<std::string>("InitPlan"))
        node.cte_plan = name->substr(4);
    if (type == "CTE Scan") node.cte_read = json_text(json_member(value, "CTE Name"));

    if (type == "Seq Scan") node.warnings.push_back(PlanWarning::FullTableScan);
    if (type.ends_with("Sort") &&
        json_text(json_member(value, "Sort Space Type")) == std::optional<std::string>("Disk"))
        node.warnings.push_back(PlanWarning::Sort);

    if (const auto* plans = json_member(value, "Plans"); plans != nullptr && plans->is_array()) {
        // Below a Gather the leader and each launched worker run the plan, and the node right
        // under it loops once in each of them.
        if ((type == "Gather" || type == "Gather Merge") && !plans->empty())
            if (const auto loops = json_number(json_member(plans->front(), "Actual Loops")))
                processes = *loops;
        for (const auto& child : *plans)
            node.children.push_back(child.is_object() ? pg_node(child, processes) : PlanNode{});
    }
    return node;
}

}  // namespace

PlanNode pg_json_node(const ordered_json& value) {
    return pg_node(value, std::nullopt);
}

}  // namespace velmo::db::explain
