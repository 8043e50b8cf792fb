#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace velmo::platform {

std::expected<void, std::string> start_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(std::string("no program to start"));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (started != 0)
        return std::unexpected(argv[0] + ": cannot be started: " + std::strerror(started));
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
    std::error_code ec;
    std::filesystem::path target =
        std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    if (target.empty()) target = ".";
    target = std::filesystem::absolute(target, ec);
    if (ec) return std::unexpected(ec.message());
    return start_program({"xdg-open", target.string()});
}

}  // namespace velmo::platform
