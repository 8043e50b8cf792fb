/*
 * Builds the errors of the tools and the `tools/call` results. Foreign texts are cut before they
 * enter a ToolError; tool_call_result then turns an outcome into either a logged failure or a text
 * item holding the answer's compact JSON. Its rvalue overload moves the answer through, which
 * spares a copy of a large one.
 */
#include "mcp/tools/tool_error.h"

#include "lib/log.h"
#include "storage/storage_error.h"

namespace velmo::mcp {

std::string truncate_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text[end] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
    // lies inside a character and moves back. For the bytes 61 C3 A9 and limit 2, end goes from 2
    // to 1 and only 61 is kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// The message is copied but the code is kept as a view, so pass a literal.
ToolError tool_error(std::string_view code, std::string_view message) {
    return ToolError{std::string(message), code};
}

ToolError internal_error(const storage::StorageError& error) {
    return internal_error_text(error.display());
}

ToolError internal_error_text(std::string_view text) {
    return ToolError{truncate_utf8(text, kForeignErrorBytes), "INTERNAL_ERROR"};
}

ToolError db_error(const db::driver::DbError& error) {
    // The server's text is cut; the note after it is the program's own and is kept whole.
    return ToolError{error.with_note(truncate_utf8(error.line(), kForeignErrorBytes)), "DB_ERROR"};
}

Json error_text_result(std::string_view text) {
    Json result;
    result["content"] = Json::array({Json{{"type", "text"}, {"text", std::string(text)}}});
    result["isError"] = true;
    return result;
}

namespace {

// The answer's failure: written at WARN and answered as its text.
Json failed_result(std::string_view tool_name, const ToolError& error) {
    // Only the tool name and the code are logged; the message goes to the reply alone.
    lib::log::write(lib::log::LogLevel::Warn, std::string("MCP tool ") + std::string(tool_name) +
                                                  " failed: " + std::string(error.code));
    return error_text_result(std::string(error.code) + ": " + error.message);
}

// Built by moves: the text can be the size of a whole answer.
Json text_result(Json text) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    Json content = Json::array();
    content.push_back(std::move(item));
    Json result = Json::object();
    // ordered_json keeps an object's members in a vector, so room for two spares moving the first
    // when the second is added.
    result.get_ref<Json::object_t&>().reserve(2);
    result["content"] = std::move(content);
    result["isError"] = false;
    return result;
}

}  // namespace

Json tool_call_result(std::string_view tool_name, const ToolOutcome& outcome) {
    if (!outcome) return failed_result(tool_name, outcome.error());
    return text_result(json_text_string(*outcome));
}

Json tool_call_result(std::string_view tool_name, ToolOutcome&& outcome) {
    if (!outcome) return failed_result(tool_name, outcome.error());
    return text_result(json_text_string(std::move(*outcome)));
}

}  // namespace velmo::mcp
