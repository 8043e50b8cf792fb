#pragma once

// `velmo --mcp` run as a real process with pipes for its standard input and output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mcp/endpoint/line_io.h"

extern char** environ;

namespace velmo::mcp::testing {

using endpoint::LineReader;
using endpoint::write_all;

class BridgeProcess {
  public:
    explicit BridgeProcess(const std::vector<std::string>& environment) {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The given variables replace those of the test's own environment.
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced =
                std::any_of(environment.begin(), environment.end(), [&](const std::string& v) {
                    return entry.substr(0, entry.find('=') + 1) == v.substr(0, v.find('=') + 1);
                });
            if (!replaced) env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = VELMO_EXECUTABLE;
        std::string flag = "--mcp";
        char* argv[] = {exe.data(), flag.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        reader_ = std::make_unique<LineReader>(from_, endpoint::kNoLineLimit);
    }
    ~BridgeProcess() { finish(); }

    void send(const std::string& line) { ASSERT_TRUE(write_all(to_, line + "\n")); }
    void send_bytes(std::string_view bytes) { ASSERT_TRUE(write_all(to_, bytes)); }

    // The next line the bridge writes, or "<timeout>" / "<end>".
    std::string next(std::chrono::seconds limit = std::chrono::seconds(40)) {
        std::string line;
        if (reader_->take_buffered(&line)) return line;
        pollfd waiting{from_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(limit.count() * 1000)) <= 0) return "<timeout>";
        return reader_->next(&line) == LineReader::Status::Line ? line : "<end>";
    }

    // Waits until the bridge has written something to the tool, without reading it.
    bool wait_for_output(std::chrono::seconds limit = std::chrono::seconds(40)) {
        pollfd waiting{from_, POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(limit.count() * 1000)) > 0;
    }

    // Ends a bridge that no longer answers, so that a write waiting on it fails.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

    // The tool stops reading what it is sent.
    void close_output() {
        reader_.reset();
        if (from_ >= 0) ::close(from_);
        from_ = -1;
    }

    pid_t pid() const { return pid_; }

    // The tool closes its end: the bridge writes what it still has and ends.
    void end_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }

    int finish() {
        end_input();
        if (pid_ > 0) {
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
            if (from_ >= 0) ::close(from_);
            from_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int status_ = 0;
    std::unique_ptr<LineReader> reader_;
};

}  // namespace velmo::mcp::testing
