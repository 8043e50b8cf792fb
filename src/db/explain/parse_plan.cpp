/*
 * Turns the result rows of an explain statement into one plan structure, whatever the server's
 * format. parse_plan first weighs the rows and refuses too many bytes, then read picks the reader
 * for the format, and the finished plan gets its self values and its node cap. The text and JSON
 * readers written out here start from plan_text, which joins the text cells into one string, while
 * the SQLite reader goes through the rows cell by cell. A failure travels back as an unexpected
 * message, and nothing is kept between calls.
 */
#include "db/explain/parse_plan.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "db/explain/json_values.h"
#include "db/explain/more_readers.h"
#include "db/explain/mysql_json_plan.h"
#include "db/explain/pg_json_plan.h"
#include "db/explain/row_plans.h"
#include "db/explain/tidb/plan_reader.h"
#include "lib/ascii_case.h"

namespace velmo::db::explain {

using nlohmann::ordered_json;

namespace {

// An estimate for the size check, made without copying: a text cell counts its payload, any other
// cell a flat 8 bytes. A row with a 100-byte text and an integer comes to 108.
std::size_t result_bytes(const driver::ResultSet& rows) {
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        for (const auto& cell : rows.row(r)) bytes += cell.holds_text() ? cell.payload().size() : 8;
    return bytes;
}

// Narrows the view from both ends, so the result points into the caller's text and must not
// outlive it. A text of blanks alone comes back empty.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::expected<ordered_json, std::string> plan_json(const driver::ResultSet& rows) {
    auto text = plan_text(rows);
    if (!text) return std::unexpected(text.error());
    return parse_plan_json(*text);
}

// The first element of a non-empty array, else the document itself.
const ordered_json& first_of(const ordered_json& document) {
    // The result refers into `document`, which must outlive it. An empty array is returned as it
    // is, and the caller's is_object check then turns it down.
    return document.is_array() && !document.empty() ? document.front() : document;
}

// Takes one tree line, its arrow already gone, apart from the right: the actual figures, then the
// cost, then operator, object and details. Each part is cut off `text` once read, because the next
// test expects its own bracket at the end. `analyzed` is set to true and never back, so one node
// with actual figures marks the whole plan.
void mysql_tree_node(std::string text, PlanNode& node, bool& analyzed) {
    // Actual figures: "(actual time=a..b rows=r loops=l)" or "(never executed)".
    std::size_t actual = text.rfind(" (actual time=");
    // A node that never ran carries this mark in place of figures: its time, rows and loops stay
    // absent, yet the plan still counts as analyzed.
    if (actual == std::string::npos) actual = text.rfind(" (never executed)");
    if (actual != std::string::npos && text.ends_with(')')) {
        const std::string_view part = std::string_view(text).substr(actual + 1);
        // The figure after the dots is taken: "time=0.05..1.20" gives 1.20. A further ".." ends
        // it, so that number_from_text gets a single figure.
        if (auto time = value_after(part, "time=")) {
            if (auto dots = time->find(".."); dots != std::string_view::npos) {
                std::string_view end = time->substr(dots + 2);
                if (auto more = end.find(".."); more != std::string_view::npos)
                    end = end.substr(0, more);
                node.time_ms = number_from_text(end);
            }
        }
        if (auto rows = value_after(part, "rows=")) node.actual_rows = number_from_text(*rows);
        if (auto loops = value_after(part, "loops=")) node.loops = number_from_text(*loops);
        analyzed = true;
        // With the actual part and the blanks before it gone, a cost part ends the text with its
        // bracket, as the next check requires.
        text.resize(actual);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    }
    if (const std::size_t cost = text.rfind("  (cost=");
        cost != std::string::npos && text.ends_with(')')) {
        const std::string_view part = std::string_view(text).substr(cost + 2);
        if (auto value = value_after(part, "cost=")) {
            const auto dots = value->find("..");
            node.cost =
                number_from_text(dots == std::string_view::npos ? *value : value->substr(0, dots));
        }
        if (auto rows = value_after(part, "rows=")) node.est_rows = number_from_text(*rows);
        text.resize(cost);
    }
    // Whichever separator comes first decides. "Filter: (t.x = 1)" splits at the colon into
    // operator and details. "Index lookup on t using k (x=1)" splits at " on " into the operator
    // "Index lookup", the object "t" and the details "using k (x=1)". With neither, the whole text
    // is the operator.
    const std::string_view rest = trim(text);
    const std::size_t colon = rest.find(": ");
    const std::size_t on = rest.find(" on ");
    if (colon != std::string_view::npos && (on == std::string_view::npos || on > colon)) {
        node.operator_name = std::string(rest.substr(0, colon));
        node.details = std::string(rest.substr(colon + 2));
    } else if (on != std::string_view::npos) {
        node.operator_name = std::string(rest.substr(0, on));
        const std::string_view after = rest.substr(on + 4);
        // Without a blank `space` is npos, and substr then takes all of `after` as the object.
        const std::size_t space = after.find(' ');
        node.object = std::string(after.substr(0, space));
        if (space != std::string_view::npos && space + 1 < after.size())
            node.details = std::string(after.substr(space + 1));
    } else {
        node.operator_name = std::string(rest);
    }
    const std::string op = lib::ascii_lower(node.operator_name);
    if (op == "sort") node.warnings.push_back(PlanWarning::Sort);
    // An object in angle brackets, such as "<temporary>", is an intermediate result and not a
    // stored table, so scanning it draws no warning.
    if (op == "table scan" && !(node.object && node.object->starts_with('<')))
        node.warnings.push_back(PlanWarning::FullTableScan);
    if (op.starts_with("temporary table") || op.starts_with("materialize"))
        node.warnings.push_back(PlanWarning::TemporaryTable);
}

// Unlike the readers built on plan_json, this one has read_pg_plan_document fill node objects
// directly, and pg_json_node turns them into plan nodes.
std::expected<ExplainPlan, std::string> read_postgres(const driver::ResultSet& rows) {
    auto text = plan_text(rows);
    if (!text) return std::unexpected(text.error());
    auto document = read_pg_plan_document(*text);
    if (!document) return std::unexpected("Cannot parse execution plan JSON: " + document.error());
    // The key alone sets has_plan. A "Plan" whose value is no object passes here and yields a root
    // without an operator, which parse_plan removes.
    if (!document->has_plan) return std::unexpected("Execution plan JSON has no Plan");
    ExplainPlan plan;
    plan.rows_per_loop = true;
    plan.roots.push_back(pg_json_node(document->plan));
    if (document->has_execution_time) {
        plan.total_time_ms = document->execution_time;
        plan.analyzed = true;
    }
    // Asks for presence, not for a number: the document reader keeps this key even when its value
    // is null.
    if (document->plan.member("Actual Rows") != nullptr) plan.analyzed = true;
    return plan;
}

std::expected<ExplainPlan, std::string> read_mysql_json(const driver::ResultSet& rows) {
    auto document = plan_json(rows);
    if (!document) return std::unexpected(document.error());
    if (!document->is_object() || !document->contains("query_block"))
        return std::unexpected("Execution plan JSON has no query_block");
    // The contains check above has to come first: `document` is not const, so operator[] would add
    // a null member for a missing key.
    const ordered_json& block = (*document)["query_block"];
    ExplainPlan plan;
    plan.rows_per_loop = true;
    plan.roots.push_back(mysql_block_node(block, "Query Block"));
    // MariaDB's ANALYZE writes these "r_" figures. A block with neither a readable total time nor
    // "r_loops" leaves the plan marked as not analyzed.
    if (block.is_object()) {
        if (auto it = block.find("r_total_time_ms"); it != block.end())
            plan.total_time_ms = json_number(*it);
        plan.analyzed = plan.total_time_ms.has_value() || block.contains("r_loops");
    }
    return plan;
}

std::expected<ExplainPlan, std::string> read_clickhouse(const driver::ResultSet& rows) {
    auto document = plan_json(rows);
    if (!document) return std::unexpected(document.error());
    const ordered_json& value = first_of(*document);
    if (!value.is_object() || !value.contains("Plan"))
        return std::unexpected("Execution plan JSON has no Plan");
    ExplainPlan plan;
    // operator[] on a const JSON value requires the key to exist, which the contains check has
    // established.
    plan.roots.push_back(clickhouse_node(value["Plan"]));
    return plan;
}

std::expected<ExplainPlan, std::string> read_tidb(const driver::ResultSet& rows) {
    auto document = plan_json(rows);
    if (!document) return std::unexpected(document.error());
    return tidb::read_plan(*document);
}

// Readers that take a bare text get it from plan_text here, so a result without text fails before
// they run. The SQLite reader returns only roots, which are wrapped in a plan whose other fields
// keep their defaults.
std::expected<ExplainPlan, std::string> read(ExplainFormat format, const driver::ResultSet& rows) {
    switch (format) {
        case ExplainFormat::MysqlTree: {
            auto text = plan_text(rows);
            if (!text) return std::unexpected(text.error());
            return read_mysql_tree(*text);
        }
        case ExplainFormat::PostgresJson:
            return read_postgres(rows);
        case ExplainFormat::MysqlJson:
        case ExplainFormat::MariadbJson:
            return read_mysql_json(rows);
        case ExplainFormat::SqliteQueryPlan: {
            auto roots = read_sqlite_plan(rows);
            if (!roots) return std::unexpected(roots.error());
            ExplainPlan plan;
            plan.roots = std::move(*roots);
            return plan;
        }
        case ExplainFormat::TidbJson:
            return read_tidb(rows);
        case ExplainFormat::DuckdbJson:
            return duckdb_plan(rows);
        case ExplainFormat::ClickhouseJson:
            return read_clickhouse(rows);
        case ExplainFormat::CockroachText: {
            auto text = plan_text(rows);
            if (!text) return std::unexpected(text.error());
            return cockroach_text_plan(*text);
        }
        case ExplainFormat::SqlServerShowplan:
            return read_sqlserver_plan(rows, false);
        case ExplainFormat::SqlServerProfile:
            return read_sqlserver_plan(rows, true);
    }
    // Reached by a format value that has no case above.
    return std::unexpected("No plan reader for this server's explain output");
}

}  // namespace

std::optional<std::int64_t> cell_integer(const driver::CellValue& cell) {
    switch (cell.kind()) {
        case driver::CellKind::Int:
            return cell.as_int();
        case driver::CellKind::UInt:
            // A larger value has no signed counterpart and would turn negative in the cast.
            if (cell.as_uint() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(cell.as_uint());
        case driver::CellKind::Text: {
            std::string_view text = cell.payload();
            const std::string_view digits =
                text.empty() || (text.front() != '+' && text.front() != '-') ? text
                                                                             : text.substr(1);
            // from_chars takes a leading minus but no plus, and stops without an error at the
            // first character that does not fit. So the shape is checked first, one optional sign
            // and then digits alone: "+7" gives 7, "-7" gives -7, while "+-7" and "7a" give none.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            if (text.front() == '+') text.remove_prefix(1);
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            // Digits alone can still overflow: "9223372036854775808" is one past the largest value
            // and gives none.
            if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return value;
        }
        default:
            return std::nullopt;
    }
}

std::expected<std::string, std::string> plan_text(const driver::ResultSet& rows) {
    std::string text;
    bool any = false;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        for (const auto& cell : rows.row(r)) {
            if (cell.kind() != driver::CellKind::Text) continue;
            // `any` rather than a non-empty `text` tells that a cell came before, so the cell
            // after an empty first one still gets its line break.
            if (any) text += '\n';
            text += cell.payload();
            any = true;
        }
    }
    if (!any) return std::unexpected("EXPLAIN returned no plan text");
    return text;
}

// The result points into `text`. For "rows=" in "(cost=0.35 rows=4)" it is "4"; with no blank or
// bracket after the value it is the whole rest.
std::optional<std::string_view> value_after(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + key.size());
    return rest.substr(0, rest.find_first_of(" )"));
}

// `open` holds the path from a root to the latest node, with depths strictly rising. A node moves
// into its parent only when it is closed, with all its children in place. For depths 0, 1, 2, 1
// the last line closes the nodes at 2 and 1, then opens under the one at 0.
std::expected<ExplainPlan, std::string> read_mysql_tree(std::string_view text) {
    ExplainPlan plan;
    plan.rows_per_loop = true;
    std::vector<std::pair<std::size_t, PlanNode>> open;
    const auto close_top = [&] {
        // The node leaves the stack before its target is chosen, so open.back() is then its
        // parent; an empty stack makes it a root.
        PlanNode node = std::move(open.back().second);
        open.pop_back();
        (open.empty() ? plan.roots : open.back().second.children).push_back(std::move(node));
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t indent = line.find_first_not_of(" \t");
        if (indent == std::string_view::npos) continue;
        const std::string_view body = line.substr(indent);
        if (!body.starts_with("-> ")) {
            // A line without an arrow continues the latest node. That node's first line has been
            // taken apart already, so this text joins the operator name as it stands; ahead of the
            // first node it is dropped.
            if (!open.empty()) {
                open.back().second.operator_name += ' ';
                open.back().second.operator_name += body;
            }
            continue;
        }
        // Four columns make one level: an arrow after 8 blanks is at depth 2.
        const std::size_t depth = indent / 4;
        std::string node_text(body.substr(3));
        while (!node_text.empty() && (node_text.back() == ' ' || node_text.back() == '\t'))
            node_text.pop_back();
        PlanNode node;
        mysql_tree_node(std::move(node_text), node, plan.analyzed);
        while (!open.empty() && open.back().first >= depth) close_top();
        open.emplace_back(depth, std::move(node));
    }
    while (!open.empty()) close_top();
    if (plan.roots.empty()) return std::unexpected("Cannot recognize EXPLAIN tree output");
    return plan;
}

std::expected<std::vector<PlanNode>, std::string> read_sqlite_plan(const driver::ResultSet& rows) {
    std::vector<LinkedRow> entries;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto row = rows.row(r);
        std::optional<std::int64_t> id;
        std::optional<std::int64_t> parent;
        if (row.size() >= 4) {
            id = cell_integer(row[0]);
            parent = cell_integer(row[1]);
        }
        // A row of fewer than four cells leaves `id` and `parent` empty, so the test ends before
        // it touches row[3]. One unfit row fails the whole plan.
        if (!id || !parent || row[3].kind() != driver::CellKind::Text)
            return std::unexpected("Cannot recognize EXPLAIN QUERY PLAN output");
        const std::string_view detail = row[3].payload();
        const std::size_t space = detail.find(' ');
        const std::string_view word = detail.substr(0, space);
        PlanNode node;
        // "SEARCH t USING INDEX i (a=?)" gives the operator "SEARCH", the object "t" and the rest
        // as details. Any other text becomes the operator as a whole.
        if (word == "SCAN" || word == "SEARCH") {
            node.operator_name = std::string(word);
            if (space != std::string_view::npos) {
                const std::string_view rest = detail.substr(space + 1);
                const std::size_t gap = rest.find(' ');
                node.object = std::string(rest.substr(0, gap));
                if (gap != std::string_view::npos) node.details = std::string(rest.substr(gap + 1));
            }
            // Details such as "USING COVERING INDEX i" mean the scan does not simply walk the
            // table, so only a bare "SCAN t" warns.
            if (word == "SCAN" && !node.details)
                node.warnings.push_back(PlanWarning::FullTableScan);
        } else {
            node.operator_name = std::string(detail);
            // "USE TEMP B-TREE FOR ORDER BY" is a sort; the same for GROUP BY or DISTINCT counts
            // as a temporary table.
            if (detail.starts_with("USE TEMP B-TREE"))
                node.warnings.push_back(detail.ends_with("ORDER BY") ? PlanWarning::Sort
                                                                     : PlanWarning::TemporaryTable);
        }
        entries.push_back({*id, *parent, std::move(node)});
    }
    return link_rows(std::move(entries), [](const LinkedRow& row) { return row.parent == 0; });
}

std::expected<ExplainPlan, std::string> parse_plan(ExplainFormat format,
                                                   const driver::ResultSet& rows) {
    // Weighed before any reader runs, so an oversized result is neither joined nor parsed.
    const std::size_t bytes = result_bytes(rows);
    if (bytes > kMaxPlanBytes)
        return std::unexpected(fmt::format(
            "Execution plan is too large ({} KB), showing raw output only", bytes / 1024));
    auto plan = read(format, rows);
    if (!plan) return plan;
    // Self values are filled ahead of the cap, while the tree still has all the nodes that were
    // read.
    fill_self_values(format, *plan);
    // One budget serves all roots in turn. The cap call stands left of the ||, so a root already
    // truncated does not keep the later ones from being capped.
    std::size_t budget = kMaxPlanNodes;
    for (PlanNode& root : plan->roots)
        plan->truncated = cap_plan_nodes(root, budget) || plan->truncated;
    // If the only root has no operator, the plan comes back with no roots and not as an error.
    std::erase_if(plan->roots, [](const PlanNode& root) { return root.operator_name.empty(); });
    return plan;
}

}  // namespace velmo::db::explain
