#pragma once

// The fixed order in which the application state comes into being. Each step is handed in, so the
// window layer wires the real connection manager, themes and windows while tests watch the order.
// Nothing here can stop the start-up: every failure is logged and replaced by a fallback.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/known_folders.h"
#include "storage/connection_file_location.h"
#include "ui/app_state/record_saving.h"

namespace velmo::ui::app_state {

struct StartupSteps {
    // The base folders; the real lookup unless a test hands another.
    std::function<std::optional<platform::KnownFolders>()> known_folders = [] {
        return platform::known_folders();
    };
    // Builds the connection manager over this connection file (the fallback one included).
    std::function<void(const std::filesystem::path& connections_file)> build_connection_manager;
    // Creates the state with default contents and installs it as the global.
    std::function<void(const std::optional<std::filesystem::path>& query_store)> install_state;
    // Writes what was read into the installed state, in one update.
    std::function<void(StoredRecords records)> write_records;
    std::function<void()> load_theme_files;
    std::function<void(const Preferences&)> apply_preferences;
    std::function<void(const McpPreferences&)> apply_mcp_settings;
    std::function<void()> register_quit_handler;
};

struct StartupOutcome {
    // Where connections are kept this run, with the reason when it is the temporary fallback.
    storage::ConnectionFileLocation connection_file;
};

StartupOutcome run_startup(const StartupSteps& steps);

// The notice the welcome window shows while connections live in the temporary fallback file:
// saved connections there are easily lost. None for the data folder's file.
std::optional<std::string> connection_store_notice(const storage::ConnectionFileLocation& location);

}  // namespace velmo::ui::app_state
