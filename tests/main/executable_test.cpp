#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "velmo-main-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Starts the program with the given arguments and extra environment, standard error into a file.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const fs::path& stderr_file) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (const auto& e : extra_env) env_strings.push_back(e);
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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Executable, McpModeReportsTheMissingBridgeAndWritesNoLog) {
    TempFolder temp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--mcp"}, std::vector<std::string>{"--mcp", "more"}}) {
        const pid_t pid =
            start(args, {"XDG_STATE_HOME=" + temp.path().string()}, temp.path() / "stderr");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        const std::string err = read_file(temp.path() / "stderr");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(temp.path() / "Velmo")) << "the bridge must not open the log";
    }
}

TEST(Executable, WindowModeStartsAndLogsTheStartLineFirst) {
    TempFolder temp;
    const fs::path log = temp.path() / "Velmo" / "logs" / "velmo.log";
    const pid_t pid = start({"--MCP"},
                            {"XDG_STATE_HOME=" + temp.path().string(), "QT_QPA_PLATFORM=offscreen",
                             "XDG_RUNTIME_DIR=" + temp.path().string()},
                            temp.path() / "stderr");
    ASSERT_GT(pid, 0);
    std::string first_line;
    for (int i = 0; i < 200 && first_line.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = read_file(log);
        if (auto end = text.find('\n'); end != std::string::npos) first_line = text.substr(0, end);
    }
    int status = 0;
    const bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(still_running) << read_file(temp.path() / "stderr");
    ASSERT_GE(first_line.size(), 24u) << read_file(temp.path() / "stderr");
    EXPECT_EQ(first_line.substr(24), " INFO Velmo 0.8.2 started (linux x86_64)");
}

}  // namespace
