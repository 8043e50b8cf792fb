#pragma once

// Starting the real program in a test: its own folders, extra environment, standard error to a
// file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/temp_folder.h"

extern char** environ;

namespace velmo::tests {

namespace fs = std::filesystem;

using storage::testing::TempFolder;

// Starts the program with the given arguments and extra environment, standard error into a file.
inline pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                   const fs::path& stderr_file) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    // A variable given here replaces the inherited one (the first of two would win).
    for (const auto& e : extra_env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env_strings, [&](const std::string& old) { return old.starts_with(name); });
        env_strings.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{VELMO_EXECUTABLE};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace velmo::tests
