/*
 * Launches programs directly through posix_spawnp, with xdg-open as the opener for addresses and
 * folders. Each started child must be waited for once: start_program leaves that to reap_later,
 * while reveal_path_checked uses wait_for_exit to learn the outcome. Both reveal functions share
 * the step that turns a path into an absolute folder.
 */
#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "platform/child_exit.h"

extern char** environ;

namespace velmo::platform {

namespace {

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(std::string("no program to start"));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of `argv`, which must stay unchanged until the spawn
    // returns.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno, hence strerror(started) below.
    const int started = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (started != 0)
        return std::unexpected(argv[0] + ": cannot be started: " + std::strerror(started));
    return pid;
}

// The folder xdg-open is handed for `path`.
std::expected<std::filesystem::path, std::string> reveal_target(const std::filesystem::path& path) {
    std::error_code ec;
    // A path that cannot be examined counts as a file, so its parent is used: "/tmp/a.txt" gives
    // "/tmp".
    std::filesystem::path target =
        std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    // A bare name such as "a.txt" has an empty parent, meaning the current folder.
    if (target.empty()) target = ".";
    // Resets `ec`, so an error from is_directory does not fail the call. The absolute result
    // starts with "/", so xdg-open cannot read it as an option.
    target = std::filesystem::absolute(target, ec);
    if (ec) return std::unexpected(ec.message());
    return target;
}

}  // namespace

std::expected<void, std::string> start_program(const std::vector<std::string>& argv) {
    auto pid = spawn(argv);
    if (!pid) return std::unexpected(std::move(pid.error()));
    reap_later(*pid);
    return {};
}

std::expected<void, std::string> open_url(std::string_view url) {
    // "--" would be taken by xdg-open as the address, so a leading "-" is refused instead of
    // letting the address pass for an option.
    if (url.empty() || url.front() == '-')
        return std::unexpected("not an address: " + std::string(url));
    return start_program({"xdg-open", std::string(url)});
}

std::expected<void, std::string> reveal_path(const std::filesystem::path& path) {
    auto target = reveal_target(path);
    if (!target) return std::unexpected(std::move(target.error()));
    return start_program({"xdg-open", target->string()});
}

std::expected<void, std::string> reveal_path_checked(const std::filesystem::path& path,
                                                     std::chrono::milliseconds wait) {
    auto target = reveal_target(path);
    if (!target) return std::unexpected(std::move(target.error()));
    auto pid = spawn({"xdg-open", target->string()});
    if (!pid) return std::unexpected(std::move(pid.error()));
    const auto status = wait_for_exit(*pid, std::chrono::steady_clock::now() + wait);
    // Still running at the deadline, or reaped elsewhere: counted as opened.
    if (!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) return {};
    // An exit code exists only after a normal exit, so a death by signal gets its own message.
    return std::unexpected(WIFEXITED(*status) ? "xdg-open exited with status " +
                                                    std::to_string(WEXITSTATUS(*status))
                                              : std::string("xdg-open ended by a signal"));
}

}  // namespace velmo::platform
