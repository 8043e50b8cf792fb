#pragma once

// The configuration documents of the AI tools that keep their MCP servers in a JSON file: reading
// one (strict JSON, leading byte-order marks skipped, blank text an empty object), adding or
// replacing the program's entry "velmo", removing it, and writing the document back in its fixed
// form (two-space indentation, one final line feed, the byte-order mark kept).

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::mcp::clients {

using ConfigJson = nlohmann::ordered_json;

enum class ConfigProblem { NotPlainJson, UnexpectedStructure };

std::expected<ConfigJson, ConfigProblem> parse_config_object(std::optional<std::string_view> text);
// The document as the tools' files are written; `read_from` keeps its byte-order mark.
std::string serialize_config(const ConfigJson& document, std::optional<std::string_view> read_from);

// The entry under `container` ("mcpServers", or "servers" with "type": "stdio" first for VS Code).
std::expected<std::string, ConfigProblem> merge_entry(std::optional<std::string_view> text,
                                                      std::string_view container, bool stdio_type,
                                                      std::string_view executable);
// None: nothing to change (no container, no entry).
std::expected<std::optional<std::string>, ConfigProblem> remove_entry(
    std::optional<std::string_view> text, std::string_view container);

// The snippet for tools set up by hand: {"mcpServers": {"velmo": {"command", "args"}}}, no final
// line break.
std::string server_entry_json(std::string_view executable);

// Both sides' "/" as "\", one leading "\\?\" removed, ASCII letters compared without case.
std::string normalize_command_path(std::string_view path);
bool same_command_path(std::string_view a, std::string_view b);

}  // namespace velmo::mcp::clients
