#pragma once

// What one JSON-RPC line is, as the bridge sees it, and the error line it answers for a request.

#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::bridge {

struct LineKind {
    enum class Kind : std::uint8_t { Request, Notification, Response, Other };
    Kind kind = Kind::Other;
    std::string method;  // empty when "method" is not text
    Json id;             // as sent, for requests and responses
};

LineKind classify_line(std::string_view line);

// The id of a line that is a response (a top-level "id" and no "method"), none for any other.
// Found from the line's structure without reading every value (the program's answer can carry a
// whole result as one string); for a well-formed line the same answer as classify_line.
std::optional<Json> response_id(std::string_view line);

// {"jsonrpc":"2.0","id":<id>,"error":{"code":-32000,"message":<message>}}
std::string error_reply(const Json& id, std::string_view message);

// The same JSON value: same type and content (1 and 1.0 differ).
bool same_id(const Json& a, const Json& b);

}  // namespace velmo::mcp::bridge
