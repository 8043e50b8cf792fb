#pragma once

// Registering the program as the MCP server "velmo" (the executable with "--mcp") in seven AI
// tools: which are installed and whether their entry starts this executable, adding (or
// replacing) the entry and removing it. Claude Code and Codex are changed through their command
// lines; the other five through their JSON files, which are rewritten through a temporary file
// beside them. Every call blocks; none keeps state.
//
// Where the tools keep their files here: the home folder, and the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) where the desktop tools keep what they keep in the roaming
// application-data folder elsewhere.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/clients/client_cli.h"

namespace velmo::mcp::clients {

enum class RegistrationState : std::uint8_t { Absent, Current, Stale };

struct ClientStatus {
    Client client = Client::ClaudeCode;
    bool detected = false;
    RegistrationState state = RegistrationState::Absent;
    bool operator==(const ClientStatus&) const = default;
};

struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path config;
};
// None unless both are known.
std::optional<UserFolders> user_folders(const platform::EnvironmentReader& env);

// The tool's file (".claude.json" of Claude Code is read only); none for Codex.
std::optional<std::filesystem::path> client_config_path(Client client, const UserFolders& folders);

// The state a configuration text shows for the entry.
RegistrationState mcp_entry_state(Client client, std::optional<std::string_view> text,
                                  std::string_view executable);
// The state the output of "codex mcp get velmo --json" shows (none: the command failed).
RegistrationState codex_entry_state(std::optional<std::string_view> output,
                                    std::string_view executable);

std::vector<ClientStatus> detect_clients(std::string_view executable, const CliTools& tools,
                                         const std::optional<UserFolders>& folders);
std::expected<void, ClientError> add_client(Client client, const CliTools& tools,
                                            std::string_view executable,
                                            const std::optional<UserFolders>& folders);
std::expected<void, ClientError> remove_client(Client client, const CliTools& tools,
                                               const std::optional<UserFolders>& folders);

std::vector<std::string> cli_add_args(Client client, std::string_view executable);
std::vector<std::string> cli_remove_args(Client client);

// The file that is really written: a link's final target (at most `levels` links followed).
std::filesystem::path resolve_write_target(const std::filesystem::path& path, int levels = 40);
// Through a temporary file beside the target, renamed over it (keeping its permissions); the error
// is
// "<path>: <system text>".
std::expected<void, std::string> write_config_file(const std::filesystem::path& path,
                                                   std::string_view text);

}  // namespace velmo::mcp::clients
