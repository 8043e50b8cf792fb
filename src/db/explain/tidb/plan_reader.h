#pragma once

// TiDB's JSON explain output (EXPLAIN FORMAT='tidb_json') as a plan tree.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/explain/plan_node.h"

namespace velmo::db::explain::tidb {

using explain::PlanFlag;
using explain::PlanNode;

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
