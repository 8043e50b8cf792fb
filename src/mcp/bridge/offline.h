#pragma once

// What the bridge answers itself while the program cannot be reached: ping, initialize and
// tools/list.

#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::bridge {

// The answer line, or none; an answer to initialize also sets `protocol_version`.
std::optional<std::string> offline_answer(std::string_view line,
                                          std::optional<std::string>& protocol_version);

// The initialize result, or an error object {"code", "message"} for parameters that do not fit.
struct OfflineInitialize {
    std::optional<Json> result;
    std::optional<Json> error;
};
OfflineInitialize offline_initialize(const Json& params,
                                     std::optional<std::string>& protocol_version);

}  // namespace velmo::mcp::bridge
