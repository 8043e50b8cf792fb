/*
 * Finds the command lines of two AI tools and runs one as a child process with both output streams
 * captured. run_client_cli takes the paths that locate_cli_tools found, spawns the child, and
 * drains its pipes in one loop that also watches for its exit and the deadline. The outcome is the
 * standard output or a ClientError, which config_file_error can turn into text.
 */
#include "mcp/clients/client_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "lib/utf8.h"
#include "lib/white_space.h"

extern char** environ;

namespace velmo::mcp::clients {
namespace {

namespace fs = std::filesystem;

// The error_code form makes a missing or unreachable path false instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<fs::path> on_path(std::string_view name, const platform::EnvironmentReader& env) {
    const auto path = env("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (!rest.empty()) {
        // "/a::/b" yields "/a", an empty entry and "/b". The empty one, which a shell would read
        // as the current directory, is skipped.
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(std::string(dir)) / std::string(name);
        // A folder or a file without execute permission does not end the search; a later entry can
        // still match.
        if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> locate(std::string_view name, const platform::EnvironmentReader& env) {
    // PATH wins over the fixed places in the home folder.
    if (auto found = on_path(name, env)) return found;
    const auto home = platform::profile_folder(env);
    if (!home) return std::nullopt;
    std::vector<fs::path> candidates{*home / ".local/bin" / std::string(name)};
    if (name == "claude") candidates.push_back(*home / ".claude/local/claude");
    for (const auto& candidate : candidates)
        if (is_file(candidate)) return candidate;
    return std::nullopt;
}

// Cut to at most `count` characters, never inside one.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        const std::size_t length = lib::utf8_character_length(text.substr(at));
        // A length of 0 is stepped over as one byte, so each turn moves forward.
        at += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, at));
}

std::optional<std::string> first_nonblank(std::string_view text) {
    while (!text.empty()) {
        const auto newline = text.find('\n');
        // Without a newline the count is npos and takes all the remaining text.
        const std::string_view line = lib::trim_white_space(text.substr(0, newline));
        if (!line.empty()) return first_characters(line, 200);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return std::nullopt;
}

ClientError cli_failed(std::string message) {
    // The problem value only fills the field: config_file_error reads it for Unchangeable alone.
    return {ClientError::Kind::CliFailed, std::move(message), ConfigProblem::NotPlainJson};
}

// The process's environment without RUST_BACKTRACE.
std::vector<char*> child_environment() {
    std::vector<char*> out;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "RUST_BACKTRACE=", 15) != 0) out.push_back(*entry);
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string_view client_name(Client client) {
    // Indexed by the enum's value, so the order must match Client, here and in client_id: VsCode
    // is 6, the last entry.
    static constexpr std::array<std::string_view, 7> names = {
        "Claude Code", "Codex", "Claude Desktop", "Cursor", "Windsurf", "Antigravity", "VS Code"};
    return names[static_cast<std::size_t>(client)];
}

std::string_view client_id(Client client) {
    static constexpr std::array<std::string_view, 7> ids = {
        "claude-code", "codex", "claude-desktop", "cursor", "windsurf", "antigravity", "vscode"};
    return ids[static_cast<std::size_t>(client)];
}

std::string config_file_error(const ClientError& error) {
    switch (error.kind) {
        case ClientError::Kind::CliNotFound:
            // For this kind the message holds just the tool's name.
            return error.message + " could not be found";
        case ClientError::Kind::Unchangeable:
            return error.problem == ConfigProblem::NotPlainJson
                       ? "the config file is not plain JSON"
                       : "the config file has an unexpected structure";
        case ClientError::Kind::FileFailed:
        case ClientError::Kind::CliFailed:
            break;
    }
    return error.message;
}

CliTools locate_cli_tools(const platform::EnvironmentReader& env) {
    // Filled by position: claude first, then codex, as CliTools declares them.
    return {locate("claude", env), locate("codex", env)};
}

std::string first_message_line(std::string_view error_output, std::string_view standard_output) {
    // Error output is preferred; when both are blank the result is an empty string.
    if (auto line = first_nonblank(error_output)) return *line;
    return first_nonblank(standard_output).value_or(std::string{});
}

std::expected<std::string, ClientError> run_client_cli(const CliTools& tools, Client client,
                                                       const std::vector<std::string>& arguments,
                                                       std::chrono::milliseconds limit) {
    const auto& executable = client == Client::ClaudeCode ? tools.claude : tools.codex;
    if (!executable)
        return std::unexpected(ClientError{ClientError::Kind::CliNotFound,
                                           std::string(client_name(client)),
                                           ConfigProblem::NotPlainJson});
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps these descriptors out of spawned programs. A write end held open elsewhere
    // would delay the end of file the loop waits for; the copies made by dup2 below do not carry
    // the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return std::unexpected(cli_failed(std::generic_category().message(errno)));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(cli_failed(std::generic_category().message(error)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that asks for input reads end of file at once instead of taking this process's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> argv_text{executable->string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only after argv_text is complete, because a growing vector could move its
    // strings. Both must live until the spawn.
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = child_environment();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable->c_str(), &actions, nullptr, argv.data(),
                                      environment.data());
    // The write ends are closed here too: while the parent held one, read would never return 0 and
    // the loop would run to its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // posix_spawn returns its error code, so errno is not used.
        return std::unexpected(cli_failed(std::generic_category().message(spawned)));
    }

    std::string output;
    std::string errors;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool exited = false;
    bool timed_out = false;
    while (true) {
        // Both pipes are watched together, since a child blocked on a full one would never finish
        // the other. The 50 ms limit lets exit and deadline be noticed without output.
        const int ready = ::poll(fds.data(), fds.size(), 50);
        if (ready > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // Any event leads to a read, a hang-up included, so remaining bytes are taken
                // before read returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? output : errors).append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ::close(fds[i].fd);
                    // poll ignores negative descriptors, and -1 also marks the stream as finished.
                    fds[i].fd = -1;
                }
            }
        }
        // Once reaped, the child must not be waited for again, as its pid may be reused.
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // Exit alone is not enough: the pipes may still hold output.
        if (exited && fds[0].fd < 0 && fds[1].fd < 0) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // If the child has exited but another process keeps a pipe open, this is no timeout;
            // the exit status decides, with the output read so far.
            timed_out = !exited;
            break;
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (timed_out) return std::unexpected(cli_failed("timed out"));
    // Death by a signal counts as failure as well, and the message is empty if the tool printed
    // nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(cli_failed(first_message_line(errors, output)));
    return output;
}

}  // namespace velmo::mcp::clients
