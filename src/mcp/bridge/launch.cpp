/*
 * Starts the program in a session of its own, with a lock file to keep several bridges from
 * starting it at once. `launch_app` takes a fresh lock as a start already under way and replaces a
 * stale one. Success means a process was spawned or another start is presumed, not that the
 * program is ready; the lock is left in place for the caller to remove.
 */
#include "mcp/bridge/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace velmo::mcp::bridge {
namespace {

enum class LockOutcome { Created, Exists, Failed };

LockOutcome create_lock(const std::filesystem::path& path) {
    // O_EXCL makes the check and the creation one step, so of several racing bridges one gets
    // Created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return LockOutcome::Created;
    }
    return errno == EEXIST ? LockOutcome::Exists : LockOutcome::Failed;
}

// Fresh: younger than 30 seconds, or dated after `now`.
bool lock_is_fresh(const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    // `now` is read before the lock is tried, so a lock another bridge makes in between can be
    // dated after it.
    if (modified > now) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(now - modified) < kFreshLock;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& executable) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Nothing of the AI tool's pipes may stay open in the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (failed != 0) return std::unexpected(std::string(std::strerror(failed)));
    // Reaped in the background; the bridge never looks at the process again.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace

std::expected<void, std::string> launch_app(const LaunchTarget& target) {
    if (!target.executable) return std::unexpected("cannot locate the Velmo executable");
    if (target.lock_path) {
        const auto now = std::chrono::system_clock::now();
        auto outcome = create_lock(*target.lock_path);
        if (outcome == LockOutcome::Exists) {
            if (lock_is_fresh(*target.lock_path, now)) return {};
            std::error_code ignored;
            std::filesystem::remove(*target.lock_path, ignored);
            outcome = create_lock(*target.lock_path);
            // Another bridge made its lock between the removal and this attempt, so the start is
            // left to it.
            if (outcome == LockOutcome::Exists) return {};
        }
    }
    // Also reached when the lock could not be created for another reason: the program then starts
    // without that guard.
    return start_detached(*target.executable);
}

}  // namespace velmo::mcp::bridge
