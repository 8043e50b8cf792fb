#pragma once

// The per-user folders the program keeps its files in. Here they follow the XDG base directories:
//   roaming application data = $XDG_DATA_HOME, else ~/.local/share  (data files: <it>/Velmo)
//   local application data   = $XDG_STATE_HOME, else ~/.local/state (logs: <it>/Velmo/logs)
//   profile                  = $HOME, else the password database's home folder
// Relative XDG values are ignored, as the XDG rules require.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::platform {

// Reads one environment variable; nothing when unset. Tests pass a table instead of the process's.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentReader process_environment();

std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> local_app_data_folder();
// $XDG_DOCUMENTS_DIR / $XDG_DOWNLOAD_DIR, else the entry of ~/.config/user-dirs.dirs, else
// ~/Documents / ~/Downloads; only when that folder exists.
std::optional<std::filesystem::path> documents_folder();
std::optional<std::filesystem::path> downloads_folder();
// $TMPDIR, else /tmp. Always known.
std::filesystem::path temp_folder();

// The three base folders looked up together; nothing unless all three are known.
struct KnownFolders {
    std::filesystem::path profile;
    std::filesystem::path roaming_app_data;
    std::filesystem::path local_app_data;
};
std::optional<KnownFolders> known_folders();

// The same lookups against a given environment (the password database is not consulted).
std::optional<std::filesystem::path> profile_folder(const EnvironmentReader& env);
std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentReader& env);
std::optional<std::filesystem::path> local_app_data_folder(const EnvironmentReader& env);
std::optional<std::filesystem::path> documents_folder(const EnvironmentReader& env);
std::optional<std::filesystem::path> downloads_folder(const EnvironmentReader& env);
std::filesystem::path temp_folder(const EnvironmentReader& env);
std::optional<KnownFolders> known_folders(const EnvironmentReader& env);

// The value of `name` (e.g. "XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs file, with
// "$HOME" expanded against `home`; nothing when absent or not absolute.
std::optional<std::filesystem::path> user_dir_from_config(std::string_view config_text,
                                                          std::string_view name,
                                                          const std::filesystem::path& home);

}  // namespace velmo::platform
