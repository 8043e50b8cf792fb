#include "platform/desktop_color_scheme.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace velmo::platform {
namespace {

std::string unquoted(std::string_view output) {
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())) != 0)
        output.remove_suffix(1);
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.front())) != 0)
        output.remove_prefix(1);
    if (output.size() >= 2 && output.front() == '\'' && output.back() == '\'')
        output = output.substr(1, output.size() - 2);
    return std::string(output);
}

// Reaps the child; kills it first when it is still running.
int finish_child(pid_t pid, bool kill_first) {
    if (kill_first) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

ColorScheme parse_gnome_color_scheme(std::string_view output) {
    const std::string value = unquoted(output);
    if (value == "prefer-dark") return ColorScheme::Dark;
    if (value == "prefer-light") return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorScheme parse_gtk_theme_name(std::string_view output) {
    std::string value = unquoted(output);
    if (value.empty()) return ColorScheme::Unknown;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value.find("dark") != std::string::npos ? ColorScheme::Dark : ColorScheme::Light;
}

std::optional<std::string> run_and_capture(const std::vector<std::string>& argv,
                                           std::chrono::milliseconds timeout) {
    if (argv.empty()) return std::nullopt;
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd pfd{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        std::array<char, 512> buffer{};
        const ssize_t n = ::read(pipe_fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    const int status = finish_child(pid, timed_out);
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

namespace {

ColorScheme read_desktop_color_scheme() {
    constexpr std::chrono::milliseconds kTimeout{1500};
    const auto scheme = run_and_capture(
        {"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, kTimeout);
    if (scheme) {
        if (auto parsed = parse_gnome_color_scheme(*scheme); parsed != ColorScheme::Unknown)
            return parsed;
    }
    const auto gtk_theme =
        run_and_capture({"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"}, kTimeout);
    if (gtk_theme) return parse_gtk_theme_name(*gtk_theme);
    return ColorScheme::Unknown;
}

// The answer of a read started early, taken by the first caller; later callers (after a change
// of the setting) read again.
struct EarlyRead {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    std::optional<ColorScheme> answer;
};

EarlyRead& early_read() {
    static auto* read = new EarlyRead;  // never destroyed: its thread may outlive main
    return *read;
}

}  // namespace

void prefetch_desktop_color_scheme() {
    auto& early = early_read();
    {
        std::lock_guard lock(early.mutex);
        if (early.started) return;
        early.started = true;
    }
    std::thread([&early] {
        const ColorScheme scheme = read_desktop_color_scheme();
        {
            std::lock_guard lock(early.mutex);
            early.answer = scheme;
        }
        early.done.notify_all();
    }).detach();
}

ColorScheme desktop_color_scheme() {
    auto& early = early_read();
    std::unique_lock lock(early.mutex);
    if (!early.started) {
        lock.unlock();
        return read_desktop_color_scheme();
    }
    early.done.wait(lock, [&] { return early.answer.has_value(); });
    const ColorScheme scheme = *early.answer;
    early.started = false;  // taken: the next call reads the setting anew
    early.answer.reset();
    return scheme;
}

}  // namespace velmo::platform
