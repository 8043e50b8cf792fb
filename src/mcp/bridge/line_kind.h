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
    std::string method;   // empty when "method" is not text
    Json id;              // as sent, for requests and responses
    std::string id_text;  // the id's bytes as sent ("null" when there is none)
    // A request the program answers under its id: one whose id is a string or an integer. Any
    // other it refuses with an id of null, so that line is never waited on.
    bool answered_by_id = false;
};

LineKind classify_line(std::string_view line);

// The id of a line that is a response (a top-level "id" and no "method"), none for any other.
// Found from the line's structure without reading every value (the program's answer can carry a
// whole result as one string); for a well-formed line the same answer as classify_line.
std::optional<Json> response_id(std::string_view line);

// {"jsonrpc":"2.0","id":<id_text>,"error":{"code":-32000,"message":<message>}}, the id's bytes as
// they came.
std::string error_reply(std::string_view id_text, std::string_view message);

// The same JSON value: same type and content (1 and 1.0 differ).
bool same_id(const Json& a, const Json& b);

}  // namespace velmo::mcp::bridge
