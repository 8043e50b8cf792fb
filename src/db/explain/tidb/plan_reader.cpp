/*
 * Turns a parsed JSON array of operators into a tree of plan nodes. read_plan checks the outer
 * value and gives each element to parse_plan, which calls itself for the nested operators and
 * keeps their order. One `analyzed` flag goes by reference through the whole walk. Times and loop
 * counts are cut out of a free text by execute_info_value before they are converted, and a time
 * that does not convert leaves its field empty without failing the plan.
 */
#include "db/explain/tidb/plan_reader.h"

#include <cctype>
#include <string>

#include "db/explain/json_values.h"

namespace velmo::db::explain::tidb {

using nlohmann::ordered_json;

namespace {

// Drops the numeric id but keeps a parenthesised suffix: "TableReader_7(Build)" splits into
// "TableReader_7" and "Build", then gives "TableReader (Build)".
std::string operator_name(const std::string& id) {
    std::string base = id;
    std::optional<std::string> suffix;
    if (auto open = id.find('('); open != std::string::npos) {
        base = id.substr(0, open);
        std::string rest = id.substr(open + 1);
        while (!rest.empty() && rest.back() == ')') rest.pop_back();
        suffix = rest;
    }
    // Only an all-digit tail is cut, so "Top_N" stays whole. The size test matters for a name
    // ending in an underscore: the digit loop would not run and `digits` would stay true.
    if (auto last = base.rfind('_'); last != std::string::npos && last + 1 < base.size()) {
        bool digits = true;
        for (std::size_t i = last + 1; i < base.size(); ++i)
            digits = digits && base[i] >= '0' && base[i] <= '9';
        if (digits) base.resize(last);
    }
    return suffix ? base + " (" + *suffix + ")" : base;
}

}  // namespace

std::optional<double> parse_duration_ms(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && numeric(text[i])) ++i;
        if (i == start) return std::nullopt;
        auto number = number_from_text(text.substr(start, i - start));
        if (!number) return std::nullopt;
        start = i;
        while (i < text.size() && !numeric(text[i])) ++i;
        // The unit is everything up to the next digit or dot, so it must match exactly: the space
        // in "1m 2s" makes the unit "m " and refuses the whole text, as does a number with no
        // unit.
        const std::string_view unit = text.substr(start, i - start);
        double factor = 0;
        if (unit == "h")
            factor = 3'600'000;
        else if (unit == "m")
            factor = 60'000;
        else if (unit == "s")
            factor = 1'000;
        else if (unit == "ms")
            factor = 1;
        else if (unit == "us" || unit == "\u00b5s")
            factor = 0.001;
        else if (unit == "ns")
            factor = 0.000001;
        else
            return std::nullopt;
        total += *number * factor;
    }
    return total;
}

std::optional<std::string> execute_info_value(std::string_view text, std::string_view prefix) {
    std::size_t start = 0;
    for (;;) {
        // The prefix is tested only where an item starts, so "time:" does not match inside
        // "total_time:". For "loops:" in "time:1.2ms, loops:3" the first separator is at 10, the
        // search resumes at 12 and the answer is "3".
        const auto at = text.find(", ", start);
        const std::string_view piece =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (piece.starts_with(prefix)) return std::string(piece.substr(prefix.size()));
        if (at == std::string_view::npos) return std::nullopt;
        start = at + 2;
    }
}

PlanNode parse_plan(const ordered_json& op, bool& analyzed) {
    PlanNode node;
    const std::string id = json_text(json_member(op, "id")).value_or("");
    const std::string task = json_text(json_member(op, "taskType")).value_or("");
    std::optional<std::string> info = json_text(json_member(op, "operatorInfo"));
    // An empty text counts as absent; otherwise the details below would end in a separator with
    // nothing after it.
    if (info && info->empty()) info.reset();
    node.actual_rows = json_number(json_member(op, "actRows"));
    if (node.actual_rows) analyzed = true;
    const std::string execute_info = json_text(json_member(op, "executeInfo")).value_or("");

    // Cut at the first underscore or parenthesis and then compared whole: "TableFullScan_5(Probe)"
    // gives "TableFullScan". An id with neither character is taken entire.
    const std::string marker = id.substr(0, id.find_first_of("_("));
    if (marker == "Sort")
        node.warnings = {PlanWarning::Sort};
    else if (marker == "TableFullScan")
        node.warnings = {PlanWarning::FullTableScan};

    node.operator_name = operator_name(id);
    node.object = json_text(json_member(op, "accessObject"));
    if (task.empty() || task == "root")
        node.details = info;
    else if (info)
        node.details = task + " \u00b7 " + *info;
    else
        node.details = task;
    node.est_rows = json_number(json_member(op, "estRows"));
    if (auto time = execute_info_value(execute_info, "time:"))
        node.time_ms = parse_duration_ms(*time);
    if (auto loops = execute_info_value(execute_info, "loops:"))
        node.loops = number_from_text(*loops);
    // Children share the caller's flag, which is only ever set here, so a child without actual
    // rows cannot undo it.
    if (const ordered_json* children = json_member(op, "subOperators");
        children && children->is_array())
        for (const auto& child : *children) node.children.push_back(parse_plan(child, analyzed));
    return node;
}

std::expected<ExplainPlan, std::string> read_plan(const ordered_json& value) {
    if (!value.is_array() || value.empty())
        return std::unexpected(std::string("Cannot recognize TiDB plan JSON"));
    ExplainPlan plan;
    for (const auto& element : value) plan.roots.push_back(parse_plan(element, plan.analyzed));
    return plan;
}

}  // namespace velmo::db::explain::tidb
