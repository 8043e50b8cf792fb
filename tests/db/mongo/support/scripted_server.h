#pragma once

// mockupdb answering from a script (tests/servers/mongo/scripted_server.py, named by
// VELMO_MONGO_SCRIPTED_SERVER), for tests and benchmarks alike: it needs no test framework.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/temp_folder.h"

namespace velmo::db::mongo::test {

inline std::string unique_name(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter.fetch_add(1));
}

// The commands it received are read back from its log.
class ScriptedServer {
  public:
    explicit ScriptedServer(const std::string& script_json) {
        folder_ = scratch_.path();
        std::ofstream(folder_ / "script.json") << script_json;
        // Everything the child needs is made before the fork: in a process with threads the
        // child may only make system calls until it runs the server.
        const std::string script = (folder_ / "script.json").string();
        const std::string log = (folder_ / "commands.log").string();
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl("/usr/bin/python3", "python3", VELMO_MONGO_SCRIPTED_SERVER, script.c_str(),
                  log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        wake_ = out[0];  // a byte for each command logged from now on
        port_ = std::atoi(line.c_str());
    }
    ~ScriptedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (wake_ >= 0) close(wake_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool running() const { return port_ > 0; }
    std::string uri() const {
        return "mongodb://127.0.0.1:" + std::to_string(port_) + "/?directConnection=true";
    }
    // The commands received so far, one relaxed Extended JSON text each.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "commands.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The received commands whose text contains `word`.
    std::vector<std::string> commands_with(const std::string& word) const {
        std::vector<std::string> found;
        for (auto& line : commands()) {
            if (line.find(word) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    // Waits until a received command's text contains `word`, woken by the server as it logs each
    // one; false when none came within the safety net.
    bool wait_for_command(const std::string& word,
                          std::chrono::seconds safety_net = std::chrono::seconds(30)) const {
        const auto until = std::chrono::steady_clock::now() + safety_net;
        while (commands_with(word).empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd woken{wake_, POLLIN, 0};
            if (left.count() <= 0 || poll(&woken, 1, static_cast<int>(left.count())) <= 0)
                return !commands_with(word).empty();
            char drain[256];
            if (read(wake_, drain, sizeof drain) <= 0) return !commands_with(word).empty();
        }
        return true;
    }

  private:
    storage::testing::TempFolder scratch_;  // removed after the server is stopped
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int wake_ = -1;
    int port_ = 0;
};

}  // namespace velmo::db::mongo::test
