#pragma once

// How every tool ends: a JSON value or a `ToolError`, answered as one text item with `isError`.

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "mcp/tools/compact_json.h"

namespace velmo::db::driver {
class DbError;
}

namespace velmo::storage {
struct StorageError;
}

namespace velmo::mcp {

struct ToolError {
    std::string message;
    std::string_view code;  // static, upper case
};

using ToolOutcome = std::expected<Json, ToolError>;

// The request's cancellation, set by notifications/cancelled; may be empty.
using CancelSignal = std::shared_ptr<std::atomic<bool>>;

// Foreign error texts are cut to this many bytes, silently.
inline constexpr std::size_t kForeignErrorBytes = 1000;

// At most `limit` bytes, never ending inside a UTF-8 character; nothing appended.
std::string truncate_utf8(std::string_view text, std::size_t limit);

ToolError tool_error(std::string_view code, std::string_view message);
ToolError internal_error(const storage::StorageError& error);
ToolError internal_error_text(std::string_view text);
// DB_ERROR with the database error's text, cut, and its note whole.
ToolError db_error(const db::driver::DbError& error);

// The `tools/call` result. A failure also writes "MCP tool <name> failed: <code>" at WARN.
Json tool_call_result(std::string_view tool_name, const ToolOutcome& outcome);
// The same, taking the answer over: one written as its text already is not written again.
Json tool_call_result(std::string_view tool_name, ToolOutcome&& outcome);

// A tool result with `isError` true carrying `text` as it is.
Json error_text_result(std::string_view text);

}  // namespace velmo::mcp
