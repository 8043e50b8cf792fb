#pragma once

// The one entry that turns an explain statement's result rows into a plan, or the reason it
// cannot: the size check, the reader of the format, then the self values and the node cap.
// Pure; safe on any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/query_result.h"
#include "db/explain/plan.h"

namespace velmo::db::explain {

std::expected<ExplainPlan, std::string> parse_plan(ExplainFormat format,
                                                   const driver::ResultSet& rows);

// Every text cell, rows and cells in order, one line break between them.
std::expected<std::string, std::string> plan_text(const driver::ResultSet& rows);

// The text after the first `key` up to a blank or ")"; none without the key.
std::optional<std::string_view> value_after(std::string_view text, std::string_view key);

// The readers of the text and row forms.
std::expected<ExplainPlan, std::string> read_mysql_tree(std::string_view text);
std::expected<std::vector<PlanNode>, std::string> read_sqlite_plan(const driver::ResultSet& rows);
// An integer cell, or a text that is a whole decimal number; none otherwise.
std::optional<std::int64_t> cell_integer(const driver::CellValue& cell);

}  // namespace velmo::db::explain
