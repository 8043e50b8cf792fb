/*
 * Finds the user's home, data, state, documents, downloads and temporary folders from environment
 * variables, with fixed fallbacks. Overloads that take an EnvironmentReader get variables from it
 * alone; those without one use the process environment and can also take the home folder from the
 * password database. Documents and downloads go through user_dir, which also consults the
 * user-dirs.dirs file and requires the folder to exist, while the other paths are returned without
 * checking the disk. A folder that cannot be determined is an empty optional, except for the
 * temporary folder, which has a last resort.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace velmo::platform {

namespace fs = std::filesystem;

namespace {

// A relative value is treated like an unset or empty one, so the caller's fallback applies and no
// result depends on the current directory.
std::optional<fs::path> absolute_value(const EnvironmentReader& env, std::string_view name) {
    auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> home_from_password_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fixed one.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` null when the user has no entry, so both are tested. The
    // strings of `entry` lie in `buffer`; the path returned is a copy that outlives it.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

std::optional<fs::path> base_folder(const EnvironmentReader& env, std::string_view variable,
                                    const std::optional<fs::path>& home, const char* fallback) {
    // An absolute value in the variable wins even when no home is known. `fallback` must be
    // relative, since joining an absolute path would discard the home part.
    if (auto value = absolute_value(env, variable)) return value;
    if (!home) return std::nullopt;
    return *home / fallback;
}

// The folder the user's settings name, else ~/<fallback_name>; nothing unless it is a folder
// that is there, so that a caller's next choice is taken for a folder that was removed.
std::optional<fs::path> user_dir(const EnvironmentReader& env, const std::optional<fs::path>& home,
                                 std::string_view variable, const char* fallback_name) {
    // The environment comes first, then the config file, then the fallback name under home. The
    // existence check comes after that choice: if the file names $HOME/Docs and that folder is
    // gone, the result is nothing, even when ~/Documents exists.
    std::optional<fs::path> named = absolute_value(env, variable);
    if (!named && home) {
        // The argument of value_or is evaluated even when the variable is set, so `home` must hold
        // a value here; the enclosing condition ensures it.
        const fs::path config = absolute_value(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
        std::ifstream in(config / "user-dirs.dirs");
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            named = user_dir_from_config(text.str(), variable, *home);
        }
    }
    if (!named && home) named = *home / fallback_name;
    // With an error code, is_directory reports a failure as false instead of throwing, so an
    // unreachable folder counts as absent.
    std::error_code ec;
    if (!named || !fs::is_directory(*named, ec)) return std::nullopt;
    return named;
}

}  // namespace

EnvironmentReader process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, so the name is
        // copied first.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::optional<fs::path> profile_folder(const EnvironmentReader& env) {
    return absolute_value(env, "HOME");
}

std::optional<fs::path> roaming_app_data_folder(const EnvironmentReader& env) {
    return base_folder(env, "XDG_DATA_HOME", profile_folder(env), ".local/share");
}

std::optional<fs::path> local_app_data_folder(const EnvironmentReader& env) {
    return base_folder(env, "XDG_STATE_HOME", profile_folder(env), ".local/state");
}

fs::path temp_folder(const EnvironmentReader& env) {
    return absolute_value(env, "TMPDIR").value_or(fs::path("/tmp"));
}

std::optional<KnownFolders> known_folders(const EnvironmentReader& env) {
    auto profile = profile_folder(env);
    auto roaming = roaming_app_data_folder(env);
    auto local = local_app_data_folder(env);
    if (!profile || !roaming || !local) return std::nullopt;
    return KnownFolders{*profile, *roaming, *local};
}

std::optional<fs::path> profile_folder() {
    // The password database is asked only when HOME is unset, empty or relative.
    if (auto home = profile_folder(process_environment())) return home;
    return home_from_password_database();
}

std::optional<fs::path> roaming_app_data_folder() {
    // Passes the profile_folder() without a reader, so the password database can supply the home;
    // calling the overload with a reader would lose that.
    return base_folder(process_environment(), "XDG_DATA_HOME", profile_folder(), ".local/share");
}

std::optional<fs::path> local_app_data_folder() {
    return base_folder(process_environment(), "XDG_STATE_HOME", profile_folder(), ".local/state");
}

std::optional<fs::path> documents_folder(const EnvironmentReader& env) {
    return user_dir(env, profile_folder(env), "XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<fs::path> downloads_folder(const EnvironmentReader& env) {
    return user_dir(env, profile_folder(env), "XDG_DOWNLOAD_DIR", "Downloads");
}

std::optional<fs::path> documents_folder() {
    return user_dir(process_environment(), profile_folder(), "XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<fs::path> downloads_folder() {
    return user_dir(process_environment(), profile_folder(), "XDG_DOWNLOAD_DIR", "Downloads");
}

fs::path temp_folder() {
    return temp_folder(process_environment());
}

std::optional<KnownFolders> known_folders() {
    auto profile = profile_folder();
    auto roaming = roaming_app_data_folder();
    auto local = local_app_data_folder();
    // All three or none: callers never get a partly filled KnownFolders.
    if (!profile || !roaming || !local) return std::nullopt;
    return KnownFolders{*profile, *roaming, *local};
}

std::optional<fs::path> user_dir_from_config(std::string_view config_text, std::string_view name,
                                             const fs::path& home) {
    std::istringstream lines{std::string(config_text)};
    std::string line;
    // Overwritten by each usable line, so the last one for `name` wins; a later unusable line
    // leaves it as it is.
    std::optional<fs::path> found;
    while (std::getline(lines, line)) {
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '#') continue;
        // rfind with position 0 tests only the start, so '=' must follow the name at once.
        // XDG_DOCUMENTS_DIR therefore does not match a line for XDG_DOCUMENTS_DIRS.
        if (!rest.starts_with(name) || rest.substr(name.size()).rfind('=', 0) != 0) continue;
        std::string_view value = rest.substr(name.size() + 1);
        if (value.size() < 2 || value.front() != '"') continue;
        auto close = value.find('"', 1);
        if (close == std::string_view::npos) continue;
        // Keeps what stands between the quotes and ignores the rest of the line. "$HOME/Docs" has
        // its closing quote at 11, leaving 10 characters; dropping the first 6 below gives Docs,
        // which is joined to `home`.
        value = value.substr(1, close - 1);
        // The file's format allows only "$HOME/..." or an absolute path.
        if (value == "$HOME")
            found = home;
        else if (value.starts_with("$HOME/"))
            found = home / fs::path(value.substr(6));
        else if (value.starts_with("/"))
            found = fs::path(value);
    }
    return found;
}

}  // namespace velmo::platform
