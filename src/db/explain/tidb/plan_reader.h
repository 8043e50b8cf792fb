#pragma once

// TiDB's JSON explain output (EXPLAIN FORMAT='tidb_json') as a plan tree.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/explain/plan.h"

namespace velmo::db::explain::tidb {

using explain::ExplainPlan;
using explain::PlanNode;
using explain::PlanWarning;

// "1m2.5s" -> 62500: numbers each followed by h, m, s, ms, us, µs or ns, summed.
std::optional<double> parse_duration_ms(std::string_view text);

// The rest of the first ", "-separated item of `text` that begins with `prefix`.
std::optional<std::string> execute_info_value(std::string_view text, std::string_view prefix);

// `analyzed` turns true when the operator or one below it carries actual rows.
PlanNode parse_plan(const nlohmann::ordered_json& op, bool& analyzed);

// Fails with "Cannot recognize TiDB plan JSON" unless the value is a non-empty array.
std::expected<ExplainPlan, std::string> read_plan(const nlohmann::ordered_json& value);

}  // namespace velmo::db::explain::tidb
