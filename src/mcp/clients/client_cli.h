#pragma once

// The AI tools the program registers itself in, and the command lines of the two that are managed
// through their own: locating "claude" and "codex" and running one with arguments (never through
// a shell), captured, within a time limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/clients/client_config.h"
#include "platform/known_folders.h"

namespace velmo::mcp::clients {

enum class Client : std::uint8_t {
    ClaudeCode,
    Codex,
    ClaudeDesktop,
    Cursor,
    Windsurf,
    Antigravity,
    VsCode
};
inline constexpr Client kClients[] = {Client::ClaudeCode, Client::Codex,    Client::ClaudeDesktop,
                                      Client::Cursor,     Client::Windsurf, Client::Antigravity,
                                      Client::VsCode};

std::string_view client_name(Client client);  // "Claude Code" ...
std::string_view client_id(Client client);    // "claude-code" ...

struct ClientError {
    enum class Kind : std::uint8_t { CliNotFound, Unchangeable, FileFailed, CliFailed };
    Kind kind = Kind::FileFailed;
    std::string message;  // the tool's name for CliNotFound, else the text
    ConfigProblem problem = ConfigProblem::NotPlainJson;
    bool operator==(const ClientError&) const = default;
};
// "Codex could not be found", "the config file is not plain JSON", or the message.
std::string config_file_error(const ClientError& error);

struct CliTools {
    std::optional<std::filesystem::path> claude;
    std::optional<std::filesystem::path> codex;
};

// Each name on PATH, else ~/.local/bin/<name> (and ~/.claude/local/claude for claude).
CliTools locate_cli_tools(const platform::EnvironmentReader& env);

inline constexpr std::chrono::milliseconds kCliTimeLimit{30000};

// The tool's standard output; CliNotFound without its command line; CliFailed "timed out" past the
// limit, the system's text when it cannot start, and the first non-blank line of its error output
// (of its standard output when that is blank), trimmed and cut to 200 characters, when it fails.
// The child runs without RUST_BACKTRACE in its environment.
std::expected<std::string, ClientError> run_client_cli(
    const CliTools& tools, Client client, const std::vector<std::string>& arguments,
    std::chrono::milliseconds limit = kCliTimeLimit);

// The first non-blank line, trimmed, at most 200 characters.
std::string first_message_line(std::string_view error_output, std::string_view standard_output);

}  // namespace velmo::mcp::clients
