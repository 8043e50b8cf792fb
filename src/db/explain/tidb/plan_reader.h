#pragma once

// TiDB's JSON explain output (EXPLAIN FORMAT='tidb_json') as a plan tree. The plan model here is
// the least the reader needs; the explain view's own model takes these fields as they are.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::explain::tidb {

enum class PlanFlag { FullTableScan, Sort, TempTable };

struct PlanNode {
    std::string operator_name;
    std::optional<std::string> object;
    std::optional<std::string> details;
    std::optional<double> estimated_rows;
    std::optional<double> cost;
    std::optional<double> actual_rows;
    std::optional<double> time_ms;
    std::optional<double> loops;
    std::vector<PlanFlag> flags;
    std::vector<PlanNode> children;

    friend bool operator==(const PlanNode&, const PlanNode&) = default;
};

struct ExplainPlan {
    std::optional<double> total_time_ms;
    std::vector<PlanNode> roots;
    bool has_actuals = false;
};

// A JSON string's text (also when empty); an array's string elements joined with ", " (none
// when that is empty); none for anything else.
std::optional<std::string> json_text(const nlohmann::json* value);

// "1m2.5s" -> 62500: numbers each followed by h, m, s, ms, us, µs or ns, summed.
std::optional<double> parse_duration_ms(std::string_view text);

// The rest of the first ", "-separated item of `text` that begins with `prefix`.
std::optional<std::string> execute_info_value(std::string_view text, std::string_view prefix);

PlanNode parse_plan(const nlohmann::json& op, bool& has_actuals);

// Fails with "Cannot recognize TiDB plan JSON" unless the value is a non-empty array.
std::expected<ExplainPlan, std::string> read_plan(const nlohmann::json& value);

}  // namespace velmo::db::explain::tidb
