#pragma once

#include <filesystem>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::capability {

// The stored connections opened to AI access, in the file's order, as {"id", "name", "kind"}.
ToolOutcome list_connections(const std::filesystem::path& connection_file);

}  // namespace velmo::mcp::capability
