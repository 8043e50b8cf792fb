/*
 * Turns the JSON plans of MySQL and MariaDB into PlanNode trees. mysql_json_nodes goes through an
 * object's keys in the order written and hands tables, blocks and known operations to their own
 * builders, which call it again for what lies inside them. A container with an unknown key makes
 * no node: whatever is found in it moves up to the level of the container. Values that differ
 * between the servers are looked up under one name, then under the other.
 */
#include "db/explain/mysql_json_plan.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "db/explain/json_values.h"

namespace velmo::db::explain {

using nlohmann::ordered_json;

namespace {

std::optional<double> number(const ordered_json& object, const char* key) {
    return json_number(json_member(object, key));
}

std::optional<std::string> text(const ordered_json& object, const char* key) {
    return json_text(json_member(object, key));
}

bool is_true(const ordered_json& object, const char* key) {
    const ordered_json* value = json_member(object, key);
    // Only a JSON true counts; a number or the text "true" does not.
    return value && value->is_boolean() && value->get<bool>();
}

// A JSON key, the operator name shown for it, and a warning that comes with the key itself,
// whatever its value says.
struct Operation {
    std::string_view key;
    std::string_view op;
    std::optional<PlanWarning> flag;
};

// Keys are matched exactly, and two of them share the name Window. Adding a row needs the array
// size raised with it.
constexpr std::array<Operation, 10> kOperations = {{
    {"filesort", "Filesort", PlanWarning::Sort},
    {"windowing", "Window", std::nullopt},
    {"window_functions_computation", "Window", std::nullopt},
    {"union_result", "Union", std::nullopt},
    {"materialized", "Materialized", PlanWarning::TemporaryTable},
    {"temporary_table", "Temporary table", PlanWarning::TemporaryTable},
    {"read_sorted_file", "Read sorted file", std::nullopt},
    {"ordering_operation", "Ordering", std::nullopt},
    {"grouping_operation", "Grouping", std::nullopt},
    {"duplicates_removal", "Duplicates removal", std::nullopt},
}};

PlanNode table_node(const ordered_json& table) {
    PlanNode node;
    node.operator_name = text(table, "access_type").value_or("table");
    // ALL is the servers' access type for reading a whole table.
    if (node.operator_name == "ALL") node.warnings.push_back(PlanWarning::FullTableScan);
    node.object = text(table, "table_name");
    const auto key = text(table, "key");
    const auto condition = text(table, "attached_condition");
    // Key "k1" and condition "a > 1" give "Index k1 · a > 1"; with one of them missing the other
    // stands alone, and with neither the details stay empty.
    if (key && condition) {
        node.details = "Index " + *key + " \u00B7 " + *condition;
    } else if (key) {
        node.details = "Index " + *key;
    } else {
        node.details = condition;
    }
    node.est_rows = number(table, "rows");
    if (!node.est_rows) node.est_rows = number(table, "rows_examined_per_scan");
    node.cost = number(table, "cost");
    if (!node.cost) {
        // MySQL's prefix_cost is cumulative: it covers the join up to and including this table,
        // not the table alone.
        if (const auto* info = json_member(table, "cost_info"))
            node.cost = number(*info, "prefix_cost");
    }
    node.actual_rows = number(table, "r_rows");
    node.time_ms = number(table, "r_table_time_ms");
    node.loops = number(table, "r_loops");
    // The server gives a percentage, the node keeps a share: 25 becomes 0.25.
    if (const auto filtered = number(table, "r_filtered")) node.passed_share = *filtered / 100;
    // Its time leaves out the materialising, which ran before it read a row.
    if (const auto* materialized = json_member(table, "materialized")) {
        node.children = mysql_json_nodes(*materialized);
        node.own_time_only = true;
    }
    return node;
}

PlanNode operation_node(const Operation& operation, const ordered_json& value) {
    PlanNode node;
    node.operator_name = std::string(operation.op);
    if (operation.flag) node.warnings.push_back(*operation.flag);
    // These two flags cover operations whose warning depends on the plan, such as a grouping that
    // may or may not sort.
    if (is_true(value, "using_filesort")) node.warnings.push_back(PlanWarning::Sort);
    if (is_true(value, "using_temporary_table"))
        node.warnings.push_back(PlanWarning::TemporaryTable);
    node.details = text(value, "sort_key");
    node.time_ms = number(value, "r_total_time_ms");
    node.actual_rows = number(value, "r_output_rows");
    node.loops = number(value, "r_loops");
    // The whole value is walked again, so a table or operation nested in this one becomes its
    // child.
    node.children = mysql_json_nodes(value);
    // A sort over a temporary table times its sort alone: the table was filled before.
    node.own_time_only =
        operation.key == "filesort" && value.contains("temporary_table") && node.time_ms;
    return node;
}

void append(std::vector<PlanNode>& out, std::vector<PlanNode> more) {
    for (auto& node : more) out.push_back(std::move(node));
}

}  // namespace

PlanNode mysql_block_node(const ordered_json& block, const std::string& label) {
    PlanNode node;
    node.operator_name = label;
    if (auto id = number(block, "select_id")) node.operator_name += fmt::format(" #{}", *id);
    node.cost = number(block, "cost");
    // A cost directly on the block is preferred; otherwise query_cost, the estimate for the whole
    // block, is taken from cost_info.
    if (!node.cost) {
        if (const auto* info = json_member(block, "cost_info"))
            node.cost = number(*info, "query_cost");
    }
    node.time_ms = number(block, "r_total_time_ms");
    node.loops = number(block, "r_loops");
    node.children = mysql_json_nodes(block);
    return node;
}

std::vector<PlanNode> mysql_json_nodes(const ordered_json& value) {
    std::vector<PlanNode> nodes;
    // Lets callers pass array elements unchecked: a string or number among them yields no nodes.
    if (!value.is_object()) return nodes;
    // The named keys are tested before the general array and object branches, which would
    // otherwise flatten a nested loop or lose a table's own node. Plain values under other keys
    // are passed over here, as the builders read them.
    for (const auto& [key, entry] : value.items()) {
        if (key == "table") {
            nodes.push_back(table_node(entry));
        } else if (key == "query_block") {
            nodes.push_back(mysql_block_node(entry, "Query Block"));
        } else if (key == "subqueries" || key == "query_specifications") {
            if (!entry.is_array()) continue;
            for (const auto& element : entry) {
                // Handled here to get the label "Subquery"; through mysql_json_nodes the same
                // block would be called "Query Block".
                if (const auto* block = json_member(element, "query_block")) {
                    nodes.push_back(mysql_block_node(*block, "Subquery"));
                } else {
                    append(nodes, mysql_json_nodes(element));
                }
            }
        } else if (key == "nested_loop") {
            // The loop gets a node of its own, with the joined tables as children in the order
            // listed.
            PlanNode loop;
            loop.operator_name = "Nested loop";
            if (entry.is_array())
                for (const auto& element : entry) append(loop.children, mysql_json_nodes(element));
            nodes.push_back(std::move(loop));
        } else if (entry.is_array()) {
            for (const auto& element : entry) append(nodes, mysql_json_nodes(element));
        } else if (entry.is_object()) {
            // An operation is looked up only when its value is an object; an array under the same
            // key was flattened by the branch above.
            const auto found =
                std::ranges::find(kOperations, std::string_view(key), &Operation::key);
            if (found != kOperations.end()) {
                nodes.push_back(operation_node(*found, entry));
            } else {
                // For example "buffer_result": {"table": {...}} adds the table's node straight to
                // this level.
                append(nodes, mysql_json_nodes(entry));
            }
        }
    }
    return nodes;
}

}  // namespace velmo::db::explain
