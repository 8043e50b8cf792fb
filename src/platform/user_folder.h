#pragma once

// Folders that only this user can change. A file found in one was put there by this user, so
// it can be trusted; that holds only while the folder itself cannot be swapped, so the folder is
// taken as it is (never through a link) and its owner and mode are checked.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/known_folders.h"

namespace velmo::platform {

enum class FolderAccess {
    NotWritableByOthers,  // no write for group or others: a parent of a folder of our own
    UserOnly,             // mode 0700
};

// The folder is a folder (a link to one is not), this user's, with the access asked for;
// otherwise why not: "<what> is open to others: <path>".
std::expected<void, std::string> check_user_folder(const std::filesystem::path& folder,
                                                   FolderAccess access, std::string_view what);

// Creates the folder with mode 0700 when missing (not its parents), then checks it is UserOnly.
std::expected<void, std::string> prepare_user_only_folder(const std::filesystem::path& folder,
                                                          std::string_view what);

// The one folder that every process of this user shares for files whose name fixes their content:
// "<runtime>/velmo" in the session's runtime folder (cleared at logout; the MCP endpoint's folder
// too), else "<cache>/Velmo" in the user's cache folder. A base is taken only when it is this
// user's and no one else may write into it; the subfolder is made 0700 when missing and must be
// UserOnly. Without either, the reasons each was refused.
std::expected<std::filesystem::path, std::string> prepare_shared_folder(
    const EnvironmentReader& env);

}  // namespace velmo::platform
