/*
 * Edits the text of a JSON configuration in memory and never touches the disk. merge_entry and
 * remove_entry both parse through parse_config_object, change the ordered document and pass it
 * with the original text to serialize_config, which looks at that text only for its byte-order
 * mark. A problem comes back before any output is built, so a caller with an error has nothing to
 * write. The path helpers at the end decide whether two spellings of a command name the same
 * executable.
 */
#include "mcp/clients/client_config.h"

#include <algorithm>

#include "lib/ascii_case.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::mcp::clients {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Bytes that are not UTF-8 become U+FFFD.
std::string utf8_text(std::string_view text) {
    // Each byte at which no character starts costs one U+FFFD and the scan resumes at the next
    // byte: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
    std::string out;
    while (!text.empty()) {
        const std::size_t length = lib::utf8_character_length(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

ConfigJson entry(bool stdio_type, std::string_view executable) {
    ConfigJson value = ConfigJson::object();
    // The ordered document writes members in the order they were inserted, so "type" has to be set
    // before "command" to come first.
    if (stdio_type) value["type"] = "stdio";
    value["command"] = utf8_text(executable);
    value["args"] = ConfigJson::array({"--mcp"});
    return value;
}

}  // namespace

std::expected<ConfigJson, ConfigProblem> parse_config_object(std::optional<std::string_view> text) {
    std::string_view body = text.value_or(std::string_view{});
    while (body.starts_with(kBom)) body.remove_prefix(kBom.size());
    body = lib::trim_white_space(body);
    // No text, blank text and a lone byte-order mark all end here, which lets merge_entry start
    // from a file that does not exist yet.
    if (body.empty()) return ConfigJson::object();
    // With exceptions off, malformed text gives a discarded value, tested next. Comments count as
    // malformed: the parser would drop them, and writing the document back would lose them.
    ConfigJson document = ConfigJson::parse(body, nullptr, false, /*ignore_comments=*/false);
    if (document.is_discarded()) return std::unexpected(ConfigProblem::NotPlainJson);
    if (!document.is_object()) return std::unexpected(ConfigProblem::UnexpectedStructure);
    return document;
}

std::string serialize_config(const ConfigJson& document,
                             std::optional<std::string_view> read_from) {
    std::string out;
    if (read_from && read_from->size() > 2 && read_from->starts_with(kBom)) out += kBom;
    // The replace handler matters because dump throws on invalid UTF-8 by default.
    out += document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '\n';
    return out;
}

std::expected<std::string, ConfigProblem> merge_entry(std::optional<std::string_view> text,
                                                      std::string_view container, bool stdio_type,
                                                      std::string_view executable) {
    auto document = parse_config_object(text);
    if (!document) return std::unexpected(document.error());
    // A container that is there but null is not one to write into.
    const std::string key(container);
    if (!document->contains(key)) (*document)[key] = ConfigJson::object();
    auto& servers = (*document)[key];
    // Without this check the assignment below would silently turn a null into an object, and would
    // throw on an array or a string.
    if (!servers.is_object()) return std::unexpected(ConfigProblem::UnexpectedStructure);
    // An existing entry is replaced whole, in its place; a new one goes last.
    servers["velmo"] = entry(stdio_type, executable);
    return serialize_config(*document, text);
}

std::expected<std::optional<std::string>, ConfigProblem> remove_entry(
    std::optional<std::string_view> text, std::string_view container) {
    auto document = parse_config_object(text);
    if (!document) return std::unexpected(document.error());
    const auto servers = document->find(std::string(container));
    if (servers == document->end()) return std::optional<std::string>{};
    if (!servers->is_object()) return std::unexpected(ConfigProblem::UnexpectedStructure);
    if (!servers->contains("velmo")) return std::optional<std::string>{};
    // Only the entry goes: {"mcpServers": {"velmo": {...}}} becomes {"mcpServers": {}}, with the
    // container left in place.
    servers->erase("velmo");
    return std::optional(serialize_config(*document, text));
}

std::string server_entry_json(std::string_view executable) {
    ConfigJson document = ConfigJson::object();
    document["mcpServers"]["velmo"] = entry(false, executable);
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string normalize_command_path(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    // Runs after the slashes are turned, so "//?/C:/app" loses its prefix too and becomes
    // "C:\app".
    if (out.starts_with("\\\\?\\")) out.erase(0, 4);
    return out;
}

bool same_command_path(std::string_view a, std::string_view b) {
    return lib::ascii_iequal(normalize_command_path(a), normalize_command_path(b));
}

}  // namespace velmo::mcp::clients
