/*
 * Finds or makes a folder that only this user can use, and explains a refusal in text.
 * prepare_shared_folder tries the runtime base, then the cache base; for each, the base is created
 * if missing and checked before the subfolder is made inside it.
 */
#include "platform/user_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo::platform {
namespace {

std::string system_text(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// `name` in `base`; a base that is missing is made 0700, as the XDG rules ask.
std::expected<std::filesystem::path, std::string> shared_folder_in(
    const std::optional<std::filesystem::path>& base, std::string_view name,
    std::string_view what) {
    if (!base) return std::unexpected(std::string(what) + " is not set");
    // Only the last level is created; an existing base is left to the check below.
    if (::mkdir(base->c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_text("cannot create " + base->string()));
    // This must pass before the subfolder is made: whoever can write to the base could rename or
    // replace what lies in it.
    if (auto checked = check_user_folder(*base, FolderAccess::NotWritableByOthers, what); !checked)
        return std::unexpected(checked.error());
    auto folder = *base / name;
    if (auto prepared = prepare_user_only_folder(folder, "shared folder"); !prepared)
        return std::unexpected(prepared.error());
    return folder;
}

}  // namespace

std::expected<void, std::string> check_user_folder(const std::filesystem::path& folder,
                                                   FolderAccess access, std::string_view what) {
    struct stat info {};
    // lstat looks at the name itself, so a link is refused as not being a folder.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(system_text(std::string(what) + " " + folder.string()));
    const auto refused = [&](std::string_view why) {
        return std::unexpected(std::string(what) + " " + std::string(why) + ": " + folder.string());
    };
    if (!S_ISDIR(info.st_mode)) return refused("is not a folder");
    if (info.st_uid != ::geteuid()) return refused("belongs to another user");
    // UserOnly wants exactly 0700, so 0500 is refused as well; the other access only looks at the
    // write bits 022, so 0755 passes and 0775 does not.
    const bool open = access == FolderAccess::UserOnly ? (info.st_mode & 0777) != 0700
                                                       : (info.st_mode & 022) != 0;
    if (open) return refused("is open to others");
    return {};
}

std::expected<void, std::string> prepare_user_only_folder(const std::filesystem::path& folder,
                                                          std::string_view what) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_text("cannot create " + folder.string()));
    return check_user_folder(folder, FolderAccess::UserOnly, what);
}

std::expected<std::filesystem::path, std::string> prepare_shared_folder(
    const EnvironmentReader& env) {
    auto runtime = shared_folder_in(runtime_folder(env), "velmo", "runtime folder");
    if (runtime) return runtime;
    auto cache = shared_folder_in(cache_folder(env), "Velmo", "cache folder");
    if (cache) return cache;
    // Reached only when both bases failed, so both errors are set.
    return std::unexpected(runtime.error() + "; " + cache.error());
}

}  // namespace velmo::platform
