#include "main/mcp_bridge_entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "mcp/bridge/bridge_loop.h"
#include "platform/known_folders.h"
#include "platform/local_endpoint.h"
#include "ui/app_state/data_folder.h"
#include "ui/app_state/preferences.h"

namespace velmo::main {
namespace {

std::optional<std::filesystem::path> data_folder() {
    auto connections = ui::app_state::connections_file_path(platform::known_folders());
    if (!connections) return std::nullopt;
    return connections->parent_path();
}

std::optional<std::filesystem::path> this_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

}  // namespace

void run_mcp_bridge() {
    if (::isatty(STDIN_FILENO))
        std::fputs(
            "Velmo MCP server (stdio). AI tools start it on their own; set it up in Velmo "
            "→ Settings → MCP. Press Ctrl+D to exit.\n",
            stderr);
    // A closed standard output or pipe is a failed write, not the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    mcp::bridge::BridgeOptions options;
    options.endpoint = platform::endpoint_path();
    options.launch.executable = this_executable();
    const auto folder = data_folder();
    if (folder) options.launch.lock_path = *folder / "mcp-launch.lock";
    options.mcp_enabled = [folder] {
        if (!folder) return false;
        return ui::app_state::load_preferences(*folder / "preferences.json").mcp.enabled;
    };
    const int code = mcp::bridge::run_bridge(STDIN_FILENO, STDOUT_FILENO, options);
    // The bridge has written all it had. The program's exit handlers are the window's: the TLS
    // library's clean-up among them loads that library only to unload it, milliseconds of every
    // AI session's start and end.
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace velmo::main
