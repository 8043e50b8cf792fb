/*
 * Builds an ExplainPlan from the rows two engines return for an EXPLAIN. DuckDB's text cells are
 * joined into one JSON document, whose nested objects are walked recursively into PlanNodes. SQL
 * Server's rows each become a flat entry with an id and a parent id, which `link_rows` then nests
 * into trees. Input that can't be read comes back as an error text, not as a partial plan. Self
 * values are not set here: `fill_self_values` derives them later from the times, costs and
 * `analyzed` flag left in the plan.
 */
#include "db/explain/row_plans.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "db/explain/json_values.h"
#include "db/explain/parse_plan.h"
#include "lib/white_space.h"

namespace velmo::db::explain {

using nlohmann::ordered_json;

namespace {

// A number, or a string holding one once trimmed.
std::optional<double> duckdb_number(const ordered_json* value) {
    // Null stands for an absent member, so callers can pass a lookup's result straight in.
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (!value->is_string()) return std::nullopt;
    return number_from_text(lib::trim_white_space(value->get_ref<const std::string&>()));
}

// A node without a name thus gets an empty operator, and `cap_plan_nodes` later drops such a child
// with its subtree.
std::string string_or_empty(const ordered_json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Shared by the plain and the profiled form, which differ in the name's key and in the measured
// figures. An `extra_info` of {"Table": "t", "Estimated Cardinality": "100", "Filters": "a>1",
// "Projections": ["a","b"]} gives object t, 100 estimated rows and the details `Filters: a>1;
// Projections: ["a","b"]`.
PlanNode duckdb_node_base(std::string name, const ordered_json* extra) {
    PlanNode node;
    node.operator_name = std::move(name);
    if (node.operator_name == "SEQ_SCAN") node.warnings.push_back(PlanWarning::FullTableScan);
    if (node.operator_name == "ORDER_BY" || node.operator_name == "TOP_N")
        node.warnings.push_back(PlanWarning::Sort);
    if (extra == nullptr || !extra->is_object()) return node;
    std::string details;
    // The ordered JSON type keeps the document's member order, so the details read in the order
    // the engine wrote them.
    for (const auto& [key, value] : extra->items()) {
        if (key == "Table") {
            if (value.is_string()) node.object = value.get<std::string>();
            continue;
        }
        if (key == "Estimated Cardinality") {
            node.est_rows = duckdb_number(&value);
            continue;
        }
        if (!details.empty()) details += "; ";
        details += key + ": " + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    if (!details.empty()) node.details = std::move(details);
    return node;
}

PlanNode duckdb_node(const ordered_json& value) {
    PlanNode node = duckdb_node_base(string_or_empty(json_member(value, "name")),
                                     json_member(value, "extra_info"));
    if (const auto* children = json_member(value, "children"); children && children->is_array())
        for (const auto& child : *children) node.children.push_back(duckdb_node(child));
    return node;
}

PlanNode duckdb_profiled_node(const ordered_json& value) {
    PlanNode node = duckdb_node_base(string_or_empty(json_member(value, "operator_name")),
                                     json_member(value, "extra_info"));
    node.actual_rows = duckdb_number(json_member(value, "operator_cardinality"));
    // Seconds become milliseconds: 0.25 is stored as 250. `fill_self_values` takes this figure as
    // the operator's own time and subtracts no children from it.
    if (auto seconds = duckdb_number(json_member(value, "operator_timing")))
        node.time_ms = *seconds * 1000;
    if (const auto* children = json_member(value, "children"); children && children->is_array())
        for (const auto& child : *children) node.children.push_back(duckdb_profiled_node(child));
    return node;
}

// The EXPLAIN_ANALYZE wrapper is no part of the query, so its children take its place in `out`, in
// order. Wrappers directly inside wrappers unfold the same way; below the first other operator
// nothing is unwrapped.
void duckdb_profiled_nodes(const ordered_json& list, std::vector<PlanNode>& out) {
    for (const auto& element : list) {
        if (string_or_empty(json_member(element, "operator_name")) == "EXPLAIN_ANALYZE") {
            if (const auto* children = json_member(element, "children");
                children && children->is_array())
                duckdb_profiled_nodes(*children, out);
            continue;
        }
        out.push_back(duckdb_profiled_node(element));
    }
}

// Integers beyond 2^53 may be rounded, as a double can't hold them all.
std::optional<double> figure(const driver::CellValue& cell) {
    switch (cell.kind()) {
        case driver::CellKind::Int:
            return static_cast<double>(cell.as_int());
        case driver::CellKind::UInt:
            return static_cast<double>(cell.as_uint());
        case driver::CellKind::Float:
            return cell.as_float();
        case driver::CellKind::Text:
            return number_from_text(cell.payload());
        default:
            return std::nullopt;
    }
}

std::optional<std::string> text_cell(std::span<const driver::CellValue> row, std::size_t index) {
    if (index >= row.size() || row[index].kind() != driver::CellKind::Text) return std::nullopt;
    return std::string(row[index].payload());
}

}  // namespace

std::expected<ExplainPlan, std::string> duckdb_plan(const driver::ResultSet& rows) {
    std::string text;
    bool any = false;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto row = rows.row(r);
        // Only a row's last cell is read; rows where it isn't text are passed over.
        if (row.empty() || row.back().kind() != driver::CellKind::Text) continue;
        // Tests the flag, not `text`, so that an empty first cell still counts as a row.
        if (any) text += '\n';
        text += row.back().payload();
        any = true;
    }
    if (!any) return std::unexpected("EXPLAIN returned no plan text");
    auto parsed = parse_plan_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    const ordered_json& document = *parsed;
    ExplainPlan plan;
    // An array is the unmeasured plan, one root per element; `analyzed` stays false, so its nodes
    // get no self values. An object is a profile with measured figures.
    if (document.is_array()) {
        for (const auto& element : document) plan.roots.push_back(duckdb_node(element));
        return plan;
    }
    if (!document.is_object())
        return std::unexpected("Execution plan JSON has an unexpected shape");
    // The outer object is not a node itself: it holds the total latency, and its children are the
    // roots.
    plan.analyzed = true;
    if (const auto* children = json_member(document, "children"); children && children->is_array())
        duckdb_profiled_nodes(*children, plan.roots);
    if (auto latency = duckdb_number(json_member(document, "latency")))
        plan.total_time_ms = *latency * 1000;
    return plan;
}

std::expected<ExplainPlan, std::string> read_sqlserver_plan(const driver::ResultSet& rows,
                                                            bool actual) {
    // An actual plan has two more columns in front, the rows and the executions, which shift the
    // rest: the parent id is in column 3 of an estimated plan and in column 5 of an actual one.
    const std::size_t k = actual ? 2 : 0;
    std::vector<LinkedRow> entries;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto row = rows.row(r);
        // Statement rows carry no physical operator.
        if (row.size() <= k + 4 || row[k + 4].kind() != driver::CellKind::Text) continue;
        const auto id = cell_integer(row[k + 2]);
        const auto parent = cell_integer(row[k + 3]);
        // One operator row without usable ids fails the whole plan, since it could not be placed
        // in the tree.
        if (!id || !parent)
            return std::unexpected("Cannot recognize SQL Server execution plan output");
        PlanNode node;
        node.operator_name = std::string(row[k + 4].payload());
        if (node.operator_name == "Sort") node.warnings.push_back(PlanWarning::Sort);
        if (node.operator_name == "Table Scan" || node.operator_name == "Clustered Index Scan")
            node.warnings.push_back(PlanWarning::FullTableScan);
        if (node.operator_name == "Table Spool")
            node.warnings.push_back(PlanWarning::TemporaryTable);
        node.object = text_cell(row, k + 5);
        node.details = text_cell(row, k + 6);
        if (k + 8 < row.size()) node.est_rows = figure(row[k + 8]);
        if (k + 12 < row.size()) node.cost = figure(row[k + 12]);
        if (actual) {
            node.actual_rows = figure(row[0]);
            node.loops = figure(row[1]);
        }
        entries.push_back({*id, *parent, std::move(node)});
    }
    // With statement rows skipped, an operator may name a parent that has no entry. If operator 2
    // names 1 and 1 was a statement, 2 becomes a root. The ids must be gathered before `entries`
    // is moved from.
    std::unordered_set<std::int64_t> ids;
    for (const auto& entry : entries) ids.insert(entry.id);
    auto roots = link_rows(std::move(entries),
                           [&ids](const LinkedRow& row) { return !ids.contains(row.parent); });
    if (!roots) return std::unexpected(roots.error());
    ExplainPlan plan;
    plan.analyzed = actual;
    plan.roots = std::move(*roots);
    return plan;
}

// Roots and siblings keep the order of the rows. Rows that no root leads to are left out of the
// result.
std::expected<std::vector<PlanNode>, std::string> link_rows(
    std::vector<LinkedRow> rows, const std::function<bool(const LinkedRow&)>& is_root) {
    std::vector<bool> used(rows.size(), false);
    bool too_deep = false;
    // The lambda takes itself as `self` because it can't name itself while its return value is
    // being built.
    const auto build = [&](auto&& self, std::size_t index, std::size_t depth) -> PlanNode {
        used[index] = true;
        // Only the node is moved out; the row's id is still needed below to find its children.
        PlanNode node = std::move(rows[index].node);
        for (std::size_t i = 0; i < rows.size() && !too_deep; ++i) {
            // A row is placed once at most, so repeated ids or parents that form a loop can't
            // recurse without end.
            if (used[i] || rows[i].parent != rows[index].id) continue;
            // Roots are at depth 1. Were the limit 3, a chain of three rows would pass and a
            // fourth would set the flag, which stops the loops at every level.
            too_deep = depth == kMaxLinkedPlanDepth;
            if (!too_deep) node.children.push_back(self(self, i, depth + 1));
        }
        return node;
    };
    std::vector<PlanNode> roots;
    for (std::size_t i = 0; i < rows.size() && !too_deep; ++i)
        if (!used[i] && is_root(rows[i])) roots.push_back(build(build, i, 1));
    if (too_deep)
        return std::unexpected("Execution plan nests more than " +
                               std::to_string(kMaxLinkedPlanDepth) + " levels deep");
    return roots;
}

}  // namespace velmo::db::explain
