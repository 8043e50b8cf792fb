/*
 * Finds out which AI tools are present and adds or removes the program's entry in them. Claude
 * Code and Codex are changed by running their command lines; for the other tools the file's path
 * is resolved, its text read, edited by merge_entry or remove_entry, and handed to
 * write_config_file. Detection folds failures into the Absent state, while adding and removing
 * report them as ClientError. A file is written only after its text was read and edited without
 * error, so one that cannot be parsed stays as it was.
 */
#include "mcp/clients/registration.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "lib/file_io.h"
#include "lib/utf8.h"

namespace velmo::mcp::clients {
namespace {

namespace fs = std::filesystem;

// The message carries the reason here; the problem value only fills the field. For unchangeable it
// is the other way round.
ClientError file_failed(std::string message) {
    return {ClientError::Kind::FileFailed, std::move(message), ConfigProblem::NotPlainJson};
}
ClientError unchangeable(ConfigProblem problem) {
    return {ClientError::Kind::Unchangeable, {}, problem};
}

std::string_view container_key(Client client) {
    return client == Client::VsCode ? "servers" : "mcpServers";
}

// The error_code overload makes a missing or unreadable path count as "not a folder" instead of
// throwing.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The file's text; none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_config_file(const fs::path& path) {
    // Two layers: the outer one is a failed read, the inner one a file that does not exist.
    // Callers treat the second as a normal case.
    auto text = lib::read_regular_file(path);
    if (!text) return std::unexpected(text.error().describe(path));
    std::optional<std::string>& found = *text;
    if (!found) return std::optional<std::string>{};
    std::string body = std::move(*found);
    // Text in another encoding ends here as an error naming the path, so add_client and
    // remove_client leave such a file alone.
    if (!lib::is_valid_utf8(body))
        return std::unexpected(path.string() + ": stream did not contain valid UTF-8");
    return std::optional(std::move(body));
}

std::expected<fs::path, ClientError> resolve_config_path(
    Client client, const std::optional<UserFolders>& folders) {
    if (!folders) return std::unexpected(file_failed("home directory not found"));
    const auto configured = client_config_path(client, *folders);
    // A client registered through its own command line has no file of ours to write.
    if (!configured)
        return std::unexpected(
            file_failed(std::string(client_name(client)) + " has no config file"));
    fs::path path = *configured;
    std::error_code ec;
    // exists follows links, so a missing file or a link to nothing keeps its plain path here;
    // resolve_write_target deals with those when the file is written.
    if (fs::exists(path, ec)) {
        const fs::path canonical = fs::canonical(path, ec);
        if (!ec) path = canonical;
    }
    return path;
}

// Beside the file: "<file>.velmo-tmp-<pid>-<ns>-<sequence>".
fs::path config_temporary_path(const fs::path& target) {
    // Shared by all threads of the process: two calls that read the same clock value still get
    // different names, and the process id keeps other running processes apart.
    static std::atomic<std::uint64_t> sequence{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // The suffix is appended to the full path, which keeps the temporary file in the target's
    // folder and so lets a rename replace the target without crossing file systems.
    return fs::path(target.native() + ".velmo-tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(ns < 0 ? 0 : ns) + "-" + std::to_string(sequence++));
}

}  // namespace

std::optional<UserFolders> user_folders(const platform::EnvironmentReader& env) {
    const auto home = platform::profile_folder(env);
    if (!home) return std::nullopt;
    fs::path config = *home / ".config";
    // A relative or empty XDG_CONFIG_HOME is ignored: with home "/home/u" and the value "conf",
    // the folder stays "/home/u/.config".
    if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) config = *xdg;
    return UserFolders{*home, config};
}

std::optional<fs::path> client_config_path(Client client, const UserFolders& folders) {
    switch (client) {
        case Client::ClaudeCode:
            return folders.home / ".claude.json";
        case Client::Codex:
            return std::nullopt;
        case Client::ClaudeDesktop:
            return folders.config / "Claude/claude_desktop_config.json";
        case Client::Cursor:
            return folders.home / ".cursor/mcp.json";
        case Client::Windsurf:
            return folders.home / ".codeium/windsurf/mcp_config.json";
        case Client::Antigravity:
            return folders.home / ".gemini/config/mcp_config.json";
        case Client::VsCode:
            return folders.config / "Code/User/mcp.json";
    }
    return std::nullopt;
}

// Absent covers a text that cannot be parsed as well as one without the entry. Stale means that
// "velmo" is there but does not start this executable, or has no text command at all. Only the
// command is compared, not its arguments: "c:/Velmo.exe" is Current for "C:\velmo.exe".
RegistrationState mcp_entry_state(Client client, std::optional<std::string_view> text,
                                  std::string_view executable) {
    if (!text) return RegistrationState::Absent;
    const auto document = parse_config_object(text);
    if (!document) return RegistrationState::Absent;
    const auto servers = document->find(std::string(container_key(client)));
    if (servers == document->end() || !servers->is_object()) return RegistrationState::Absent;
    const auto entry = servers->find("velmo");
    if (entry == servers->end()) return RegistrationState::Absent;
    if (!entry->is_object()) return RegistrationState::Stale;
    const auto command = entry->find("command");
    if (command == entry->end() || !command->is_string()) return RegistrationState::Stale;
    return same_command_path(command->get_ref<const std::string&>(), executable)
               ? RegistrationState::Current
               : RegistrationState::Stale;
}

// Valid JSON without a text command is Stale, not Absent, because the tool did answer with
// something for the entry. Output that is not JSON counts as Absent.
RegistrationState codex_entry_state(std::optional<std::string_view> output,
                                    std::string_view executable) {
    if (!output) return RegistrationState::Absent;
    const auto document = ConfigJson::parse(*output, nullptr, false);
    if (document.is_discarded()) return RegistrationState::Absent;
    const ConfigJson::json_pointer pointer("/transport/command");
    // contains has to come first, since at throws when the pointer leads nowhere.
    if (!document.contains(pointer) || !document.at(pointer).is_string())
        return RegistrationState::Stale;
    return same_command_path(document.at(pointer).get_ref<const std::string&>(), executable)
               ? RegistrationState::Current
               : RegistrationState::Stale;
}

namespace {

// The registration a client's configuration file holds; absent when it cannot be read.
RegistrationState configured_state(Client client, const fs::path& path,
                                   std::string_view executable) {
    // The read error is dropped on purpose of the return type: a status has no place for it, so
    // one unreadable file cannot stop detect_clients from listing the other tools.
    auto text = read_config_file(path);
    if (!text) return RegistrationState::Absent;
    const std::optional<std::string>& found = *text;
    return found ? mcp_entry_state(client, *found, executable) : RegistrationState::Absent;
}

}  // namespace

// Gives one status per element of kClients, in that order, whether or not the tool is found.
// Claude Code and Codex count as detected when their command line is known, the others when the
// folder that would hold their file exists, even if the file itself does not.
std::vector<ClientStatus> detect_clients(std::string_view executable, const CliTools& tools,
                                         const std::optional<UserFolders>& folders) {
    std::vector<ClientStatus> out;
    for (const Client client : kClients) {
        ClientStatus status{client, false, RegistrationState::Absent};
        if (client == Client::ClaudeCode) {
            status.detected = tools.claude.has_value();
            // Claude Code's state is read from its file, without running its command line, and
            // only once the tool is detected.
            const auto path = folders ? client_config_path(client, *folders) : std::nullopt;
            if (status.detected && path) {
                status.state = configured_state(client, *path, executable);
            }
        } else if (client == Client::Codex) {
            status.detected = tools.codex.has_value();
            if (status.detected) {
                // This starts the tool's process and waits for it, so it runs only when the tool
                // is there. A failed run is taken as "no entry".
                auto output = run_client_cli(tools, client, {"mcp", "get", "velmo", "--json"});
                status.state =
                    output ? codex_entry_state(*output, executable) : RegistrationState::Absent;
            }
        } else if (const auto path =
                       folders ? client_config_path(client, *folders) : std::nullopt) {
            status.detected = is_folder(path->parent_path());
            status.state = configured_state(client, *path, executable);
        }
        out.push_back(status);
    }
    return out;
}

std::vector<std::string> cli_add_args(Client client, std::string_view executable) {
    std::vector<std::string> args{"mcp", "add", "velmo"};
    if (client == Client::ClaudeCode) args.insert(args.end(), {"--scope", "user"});
    // The "--" ends the tool's own options, so that "--mcp" goes to the executable. For Claude
    // Code and "/opt/velmo" the whole list reads: mcp add velmo --scope user -- /opt/velmo --mcp.
    args.insert(args.end(), {"--", std::string(executable), "--mcp"});
    return args;
}

std::vector<std::string> cli_remove_args(Client client) {
    std::vector<std::string> args{"mcp", "remove", "velmo"};
    // Has to name the same scope as cli_add_args, or the removal would look for the entry in a
    // different place from where it was added.
    if (client == Client::ClaudeCode) args.insert(args.end(), {"--scope", "user"});
    return args;
}

std::expected<void, ClientError> add_client(Client client, const CliTools& tools,
                                            std::string_view executable,
                                            const std::optional<UserFolders>& folders) {
    if (client == Client::ClaudeCode || client == Client::Codex) {
        // An entry of the same name would make the add fail: remove it first, whatever happens.
        (void)run_client_cli(tools, client, cli_remove_args(client));
        auto added = run_client_cli(tools, client, cli_add_args(client, executable));
        if (!added) return std::unexpected(added.error());
        return {};
    }
    auto path = resolve_config_path(client, folders);
    if (!path) return std::unexpected(path.error());
    auto text = read_config_file(*path);
    if (!text) return std::unexpected(file_failed(text.error()));
    // The view points into `text`, which must stay alive and unchanged until merge_entry returns.
    // A missing file is passed on as none and becomes a new document.
    const std::optional<std::string_view> view =
        *text ? std::optional<std::string_view>(**text) : std::nullopt;
    auto merged = merge_entry(view, container_key(client), client == Client::VsCode, executable);
    if (!merged) return std::unexpected(unchangeable(merged.error()));
    auto written = write_config_file(*path, *merged);
    if (!written) return std::unexpected(file_failed(written.error()));
    return {};
}

std::expected<void, ClientError> remove_client(Client client, const CliTools& tools,
                                               const std::optional<UserFolders>& folders) {
    if (client == Client::ClaudeCode || client == Client::Codex) {
        // Here a failed removal is the caller's result, unlike in add_client, where the same
        // command only clears the way.
        auto removed = run_client_cli(tools, client, cli_remove_args(client));
        if (!removed) return std::unexpected(removed.error());
        return {};
    }
    auto path = resolve_config_path(client, folders);
    if (!path) return std::unexpected(path.error());
    auto text = read_config_file(*path);
    if (!text) return std::unexpected(file_failed(text.error()));
    if (!*text) return {};  // no file: nothing to remove, nothing created
    auto removed = remove_entry(**text, container_key(client));
    if (!removed) return std::unexpected(unchangeable(removed.error()));
    // Without an entry the file is not rewritten, so its formatting stays exactly as the user left
    // it.
    if (!*removed) return {};
    auto written = write_config_file(*path, **removed);
    if (!written) return std::unexpected(file_failed(written.error()));
    return {};
}

// Tries three cases in turn: an existing file gives its canonical path, a link to nothing is
// followed one step and resolved again, and a missing file gets its folder made canonical with the
// name kept. If the folder is missing too, the path comes back unchanged.
fs::path resolve_write_target(const fs::path& path, int levels) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        const fs::path canonical = fs::canonical(path, ec);
        if (!ec) return canonical;
    }
    // Links that point at each other never resolve, so `levels` drops by one per step and ends the
    // recursion at 0.
    if (levels > 0 && fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path target = fs::read_symlink(path, ec);
        if (!ec) {
            // A relative link counts from the folder that holds it, not from the working
            // directory: "/a/b/mcp.json" linking to "../c.json" gives "/a/b/../c.json".
            if (target.is_relative()) target = path.parent_path() / target;
            return resolve_write_target(target, levels - 1);
        }
    }
    if (path.has_parent_path() && path.has_filename()) {
        const fs::path parent = fs::canonical(path.parent_path(), ec);
        if (!ec) return parent / path.filename();
    }
    return path;
}

std::expected<void, std::string> write_config_file(const fs::path& path, std::string_view text) {
    // Errors name the path the caller passed, not the link target or the temporary file.
    const auto failed = [&](int error) {
        return std::unexpected(path.string() + ": " + std::generic_category().message(error));
    };
    // The rename must land on the file behind a link; done on the link itself, it would replace
    // the link with a plain file.
    const fs::path target = resolve_write_target(path);
    std::error_code ec;
    // Folders that already exist are no error, so `ec` is set only when one could not be created.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(path.string() + ": " + ec.message());
    if (auto written = lib::write_file_atomic(target, text, config_temporary_path(target));
        !written)
        return failed(written.error().value());
    return {};
}

}  // namespace velmo::mcp::clients
