/*
 * Turns the plan output of two servers into PlanNode trees, adding warnings for sorts and full
 * scans on the way. ClickHouse's JSON is followed by recursion through "Plans", with missing keys
 * left as absent values. CockroachDB's text is read line by line with a stack of open nodes: a
 * bullet opens a node, the lines after it fill that node, and it joins its parent when a bullet at
 * the same or a smaller depth, or the end, closes it.
 */
#include "db/explain/more_readers.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "db/explain/json_values.h"
#include "db/explain/tidb/plan_reader.h"
#include "lib/white_space.h"

namespace velmo::db::explain {

using nlohmann::ordered_json;

namespace {

// Shortest form that reads back the same, never an exponent: 12, not 12.0; 1e16 in all its digits.
std::string shortest(double value) {
    // In fixed form the largest double has 309 digits before the point, so 400 characters leave
    // room for it and a sign.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", value);
    return {buffer.data(), end};
}

// Takes the number at the start and drops thousands commas: "1,234 (12% of the table)" collects
// 1234 and stops at the blank. A text that starts with a word collects nothing and gives none.
std::optional<double> leading_count(std::string_view value) {
    value = lib::trim_white_space(value);
    std::string digits;
    for (const char c : value) {
        if ((c >= '0' && c <= '9') || c == '.') {
            digits += c;
        } else if (c != ',') {
            break;
        }
    }
    double number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Also refuses a run such as "1.2.3", where from_chars stops at the second point.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

void add_detail(PlanNode& node, const std::string& line) {
    node.details = node.details ? *node.details + "; " + line : line;
}

}  // namespace

std::vector<std::string> clickhouse_index_lines(const ordered_json& indexes) {
    std::vector<std::string> lines;
    if (!indexes.is_array()) return lines;
    for (const auto& index : indexes) {
        // Missing values become blanks, so an index with a type but no condition still gets a
        // line, "PrimaryKey ()".
        const std::string kind = json_text(json_member(index, "Type")).value_or("");
        const std::string condition = json_text(json_member(index, "Condition")).value_or("");
        std::string line = kind;
        line += " (";
        line += condition;
        line += ')';
        const auto selected = json_number(json_member(index, "Selected Granules"));
        const auto initial = json_number(json_member(index, "Initial Granules"));
        // The granule part needs both counts; with one of them missing the line ends at the
        // bracket.
        if (selected && initial)
            line += " \u00B7 granules " + shortest(*selected) + '/' + shortest(*initial);
        lines.push_back(std::move(line));
    }
    return lines;
}

PlanNode clickhouse_node(const ordered_json& value) {
    PlanNode node;
    node.operator_name = json_text(json_member(value, "Node Type")).value_or("");
    const auto description = json_text(json_member(value, "Description"));
    const ordered_json* indexes = json_member(value, "Indexes");
    const std::vector<std::string> lines =
        indexes ? clickhouse_index_lines(*indexes) : std::vector<std::string>{};
    // For reading steps the description is the object read and the details hold the index lines;
    // for other steps the description is the detail and index lines are not shown.
    if (node.operator_name.starts_with("ReadFrom")) {
        node.object = description;
        std::string joined;
        for (const auto& line : lines) joined += (joined.empty() ? "" : "; ") + line;
        if (!joined.empty()) node.details = std::move(joined);
    } else {
        node.details = description;
    }
    if (node.operator_name == "Sorting") node.warnings.push_back(PlanWarning::Sort);
    if (node.operator_name == "ReadFromMergeTree") {
        // Starts as a full scan, so a step without indexes, or with an empty list, keeps the
        // warning. One index whose condition is not "true", or is absent, clears it.
        bool full = true;
        if (indexes && indexes->is_array()) {
            for (const auto& index : *indexes)
                full = full && json_text(json_member(index, "Condition")) ==
                                   std::optional<std::string>("true");
        }
        if (full) node.warnings.push_back(PlanWarning::FullTableScan);
    }
    // One recursion for each nested step. Its depth follows the JSON's nesting, which
    // parse_plan_json limits for texts read through it.
    if (const auto* plans = json_member(value, "Plans"); plans && plans->is_array())
        for (const auto& child : *plans) node.children.push_back(clickhouse_node(child));
    return node;
}

std::expected<ExplainPlan, std::string> cockroach_text_plan(std::string_view text) {
    ExplainPlan plan;
    // The path from a root to the latest bullet, with its depths. Depths strictly increase,
    // because a new bullet first closes whatever is as deep or deeper.
    std::vector<std::pair<std::size_t, PlanNode>> open;
    const auto close_to = [&](std::size_t depth) {
        // The node is popped before its parent is looked up, so the parent is the entry now on
        // top, or the roots when none is left. With depths 0, 4, 8 open, a bullet at 4 moves 8
        // into 4, then 4 into 0, and becomes the next child of 0.
        while (!open.empty() && open.back().first >= depth) {
            PlanNode node = std::move(open.back().second);
            open.pop_back();
            (open.empty() ? plan.roots : open.back().second.children).push_back(std::move(node));
        }
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (lib::trim_white_space(line).empty()) {
            // A blank line ends the tree once a bullet was seen; before that it merely separates
            // header lines. A line holding just box characters is not blank and does not end it.
            if (!open.empty()) break;
            if (end == text.size()) break;
            continue;
        }
        // Depth: blanks and the tree's box characters, counted in characters.
        std::size_t depth = 0;
        std::size_t at = 0;
        while (at < line.size()) {
            if (line[at] == ' ') {
                ++at;
                ++depth;
                continue;
            }
            const std::string_view rest = line.substr(at);
            if (rest.starts_with("\u2500") || rest.starts_with("\u2502") ||
                rest.starts_with("\u2514") || rest.starts_with("\u251C")) {
                // These characters take three bytes each in UTF-8 but count as one step of depth:
                // the lead-in of "└── • scan" is 4 deep.
                at += 3;
                ++depth;
                continue;
            }
            break;
        }
        const std::string_view content = line.substr(at);
        if (content.starts_with("\u2022 ")) {
            close_to(depth);
            PlanNode node;
            node.operator_name = std::string(
                lib::trim_white_space(content.substr(std::string_view("\u2022 ").size())));
            // Compares the first word alone; without a blank, find gives npos and the whole name
            // is compared.
            if (node.operator_name.substr(0, node.operator_name.find(' ')) == "sort")
                node.warnings.push_back(PlanWarning::Sort);
            open.emplace_back(depth, std::move(node));
        } else if (open.empty()) {
            // Before the first bullet just the execution time is used. Its presence marks the plan
            // as analyzed, whatever the duration parser makes of the value.
            const std::string_view header = lib::trim_white_space_end(content);
            if (const std::size_t colon = header.find(": ");
                colon != std::string_view::npos && header.substr(0, colon) == "execution time") {
                plan.total_time_ms = tidb::parse_duration_ms(header.substr(colon + 2));
                plan.analyzed = true;
            }
        } else if (!content.empty()) {
            const std::string attribute(lib::trim_white_space_end(content));
            if (attribute.starts_with("Diagram:")) continue;
            // An attribute belongs to the latest bullet whatever its own depth. The reference
            // holds because `open` does not change before the end of this branch.
            PlanNode& node = open.back().second;
            // Splits at the first ": ", so a value may hold more of them. A line without one has
            // an empty key and goes into the details whole.
            const std::size_t colon = attribute.find(": ");
            const std::string key =
                colon == std::string::npos ? std::string() : attribute.substr(0, colon);
            const std::string value =
                colon == std::string::npos ? std::string() : attribute.substr(colon + 2);
            if (key == "table") {
                node.object = value;
            } else if (key == "spans") {
                // A prefix test, so "FULL SCAN (SOFT LIMIT)" gets the warning as well.
                if (value.size() >= 9 && value.starts_with("FULL SCAN"))
                    node.warnings.push_back(PlanWarning::FullTableScan);
                add_detail(node, attribute);
            } else if (key == "estimated row count") {
                node.est_rows = leading_count(value);
            } else if (key == "actual row count") {
                node.actual_rows = leading_count(value);
            } else {
                add_detail(node, attribute);
            }
            // An actual row count that could not be read leaves the mark unset.
            if (node.actual_rows) plan.analyzed = true;
        }
        if (end == text.size()) break;
    }
    // Closes what is still open, since no depth is below 0. This must come before the test of the
    // roots, which are filled only by closing.
    close_to(0);
    if (plan.roots.empty()) return std::unexpected("Cannot recognize CockroachDB EXPLAIN output");
    return plan;
}

}  // namespace velmo::db::explain
