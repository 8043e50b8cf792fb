#include "db/explain/tidb/plan_reader.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace velmo::db::explain::tidb {

using nlohmann::json;

namespace {

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The whole text as a floating-point number (no trimming); inf, infinity and nan accepted.
std::optional<double> parse_number(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    if (text.find_first_of("xXpP") != std::string::npos) return std::nullopt;  // no hex floats
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> row_count(const json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return parse_number(value->get<std::string>());
    return std::nullopt;
}

std::string operator_name(const std::string& id) {
    std::string base = id;
    std::optional<std::string> suffix;
    if (auto open = id.find('('); open != std::string::npos) {
        base = id.substr(0, open);
        std::string rest = id.substr(open + 1);
        while (!rest.empty() && rest.back() == ')') rest.pop_back();
        suffix = rest;
    }
    if (auto last = base.rfind('_'); last != std::string::npos && last + 1 < base.size()) {
        bool digits = true;
        for (std::size_t i = last + 1; i < base.size(); ++i)
            digits = digits && base[i] >= '0' && base[i] <= '9';
        if (digits) base.resize(last);
    }
    return suffix ? base + " (" + *suffix + ")" : base;
}

}  // namespace

std::optional<std::string> json_text(const json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_array()) {
        std::string joined;
        bool first = true;
        for (const auto& element : *value) {
            if (!element.is_string()) continue;
            if (!first) joined += ", ";
            joined += element.get<std::string>();
            first = false;
        }
        if (joined.empty()) return std::nullopt;
        return joined;
    }
    return std::nullopt;
}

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
        auto number = parse_number(std::string(text.substr(start, i - start)));
        if (!number) return std::nullopt;
        start = i;
        while (i < text.size() && !numeric(text[i])) ++i;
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
        const auto at = text.find(", ", start);
        const std::string_view piece =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (piece.starts_with(prefix)) return std::string(piece.substr(prefix.size()));
        if (at == std::string_view::npos) return std::nullopt;
        start = at + 2;
    }
}

PlanNode parse_plan(const json& op, bool& has_actuals) {
    PlanNode node;
    const std::string id = json_text(member(op, "id")).value_or("");
    const std::string task = json_text(member(op, "taskType")).value_or("");
    std::optional<std::string> info = json_text(member(op, "operatorInfo"));
    if (info && info->empty()) info.reset();
    node.actual_rows = row_count(member(op, "actRows"));
    if (node.actual_rows) has_actuals = true;
    const std::string execute_info = json_text(member(op, "executeInfo")).value_or("");

    const std::string marker = id.substr(0, id.find_first_of("_("));
    if (marker == "Sort")
        node.flags = {PlanFlag::Sort};
    else if (marker == "TableFullScan")
        node.flags = {PlanFlag::FullTableScan};

    node.operator_name = operator_name(id);
    node.object = json_text(member(op, "accessObject"));
    if (task.empty() || task == "root")
        node.details = info;
    else if (info)
        node.details = task + " \u00b7 " + *info;
    else
        node.details = task;
    node.estimated_rows = row_count(member(op, "estRows"));
    if (auto time = execute_info_value(execute_info, "time:"))
        node.time_ms = parse_duration_ms(*time);
    if (auto loops = execute_info_value(execute_info, "loops:")) node.loops = parse_number(*loops);
    if (const json* children = member(op, "subOperators"); children && children->is_array())
        for (const auto& child : *children) node.children.push_back(parse_plan(child, has_actuals));
    return node;
}

std::expected<ExplainPlan, std::string> read_plan(const json& value) {
    if (!value.is_array() || value.empty())
        return std::unexpected(std::string("Cannot recognize TiDB plan JSON"));
    ExplainPlan plan;
    for (const auto& element : value) plan.roots.push_back(parse_plan(element, plan.has_actuals));
    return plan;
}

}  // namespace velmo::db::explain::tidb
