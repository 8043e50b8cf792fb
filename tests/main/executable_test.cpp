/*
 * Runs the built program as a child process and judges it from outside: by its exit status, its
 * standard error and the log under the state folder. One test lets a bridge run end by itself and
 * expects silence; the other waits for the log's first full line, then ends the window run with
 * SIGTERM.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "main/event_waits.h"
#include "main/program_process.h"

namespace {

using namespace velmo::tests;

TEST(Executable, McpModeEndsQuietlyWithItsInputAndWritesNoLog) {
    TempFolder temp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--mcp"}, std::vector<std::string>{"--mcp", "more"}}) {
        // A folder of its own for the endpoint: a Velmo that runs for this user must not answer.
        const pid_t pid = start(
            args,
            {"XDG_STATE_HOME=" + temp.path().string(), "XDG_RUNTIME_DIR=" + temp.path().string()},
            temp.path() / "stderr");
        // start returns -1 when the spawn fails, and waitpid on -1 would wait for any child
        // instead.
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // Standard input is not a terminal and ends at once: nothing to say, nothing to answer.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(temp.path() / "stderr"), "");
        EXPECT_FALSE(fs::exists(temp.path() / "Velmo")) << "the bridge must not open the log";
    }
}

TEST(Executable, WindowModeStartsAndLogsTheStartLineFirst) {
    TempFolder temp;
    const fs::path log = temp.path() / "Velmo" / "logs" / "velmo.log";
    // Only an exact --mcp selects the bridge, so --MCP still opens the window.
    const pid_t pid = start({"--MCP"},
                            {"XDG_STATE_HOME=" + temp.path().string(), "QT_QPA_PLATFORM=offscreen",
                             "XDG_RUNTIME_DIR=" + temp.path().string()},
                            temp.path() / "stderr");
    ASSERT_GT(pid, 0);
    std::string first_line;
    wait_for_file(
        log,
        [&] {
            const std::string text = read_file(log);
            // A line counts once its newline is there, so a half-written one is not taken.
            if (auto end = text.find('\n'); end != std::string::npos)
                first_line = text.substr(0, end);
            return !first_line.empty();
        },
        std::chrono::seconds(10));
    int status = 0;
    const bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(still_running) << read_file(temp.path() / "stderr");
    // substr(24) throws on a shorter string, so the size is asserted first.
    ASSERT_GE(first_line.size(), 24u) << read_file(temp.path() / "stderr");
    EXPECT_EQ(first_line.substr(24), " INFO Velmo 0.8.2 started (linux x86_64)");
}

}  // namespace
