#pragma once

// The choices the General, Data and MCP pages offer, as (value text, label) pairs, and the
// display text of a time limit. Labels are in the active language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::ui::preferences_window {

using Choice = std::pair<std::string, std::string>;

// "system" (labelled with the language it resolves to: "zh-CN" or "en"), "zh-CN", "en"; each
// language is named in itself.
std::vector<Choice> language_choices(std::string_view system_language);

std::vector<Choice> page_size_choices();      // 100 ... 1000
std::vector<Choice> row_limit_choices();      // 100 ... 10000
std::vector<Choice> query_timeout_choices();  // 30, 60, 300 seconds and "none"
std::vector<Choice> mcp_row_limit_choices();  // 50 ... 1000
std::vector<Choice> mcp_timeout_choices();    // 10, 30, 60, 120 seconds

// "No Limit", "1 second", "45 seconds", "1 minute" (60 to 119 s), "2 minutes" ...
std::string timeout_label(std::optional<std::uint64_t> seconds);

}  // namespace velmo::ui::preferences_window
