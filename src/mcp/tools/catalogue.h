#pragma once

// The tool catalogue: the ten tools with their descriptions and input schemas.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mcp/tools/params.h"

namespace velmo::mcp::tools {

struct ToolRecord {
    std::string_view name;
    std::string_view description;
    std::shared_ptr<const Json> input_schema;
    const RecordSpec* params = nullptr;  // none for list_connections
};

// The input schema of a parameter record, generated once per thread and then shared.
std::shared_ptr<const Json> input_schema(const RecordSpec& spec);

// The ten tools in registration order.
std::vector<ToolRecord> tool_list();

// The tool of that exact name, letter case included.
std::optional<ToolRecord> find_tool(std::string_view name);
// Whether there is a tool of that exact name, with nothing of its record built.
bool has_tool(std::string_view name);

// The `tools/list` result for the client's revision (none when unknown): the tools sorted by name;
// revisions from "2026-07-28" on also carry the result-form members.
Json list_tools_result(const std::optional<std::string>& revision);

}  // namespace velmo::mcp::tools
