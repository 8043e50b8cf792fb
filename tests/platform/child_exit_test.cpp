#include "platform/child_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <future>
#include <string>

#include "fifo_gate.h"
#include "storage/temp_folder.h"

extern char** environ;

namespace velmo::platform {
namespace {

pid_t start_shell(const std::string& script) {
    std::string sh = "sh";
    std::string dash_c = "-c";
    std::string text = script;
    char* args[] = {sh.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, "sh", nullptr, nullptr, args, environ), 0);
    return pid;
}

// Both ways of waiting tell how the program ended, and one still running at the deadline is left
// to run. The deadlines are safety nets only: nothing here depends on how long a wait takes.
TEST(ChildExit, BothWaysTellHowTheProgramEndedAndLeaveARunningOneBe) {
    using Wait = std::function<std::optional<int>(pid_t, std::chrono::steady_clock::time_point)>;
    struct Way {
        const char* name;
        Wait wait;
    };
    const Way ways[] = {{"pidfd", wait_for_exit}, {"reaper", wait_for_exit_by_reaper}};
    const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::minutes(1); };
    storage::testing::TempFolder folder;
    const testing::FifoGate started(folder / "started");
    ASSERT_TRUE(started.made());
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const auto failed = way.wait(start_shell("exit 3"), later());
        ASSERT_TRUE(failed);
        EXPECT_TRUE(WIFEXITED(*failed));
        EXPECT_EQ(WEXITSTATUS(*failed), 3);

        const auto done = way.wait(start_shell("exit 0"), later());
        ASSERT_TRUE(done);
        EXPECT_TRUE(WIFEXITED(*done) && WEXITSTATUS(*done) == 0);

        const auto killed = way.wait(start_shell("kill -TERM $$"), later());
        ASSERT_TRUE(killed);
        EXPECT_TRUE(WIFSIGNALED(*killed) && WTERMSIG(*killed) == SIGTERM);

        // A deadline already past: the program, blocked until the test reads its line, cannot have
        // ended, and runs on after the wait; it is reaped once it does end. The wait runs aside,
        // so one that overlooked its deadline fails here rather than waiting on the program
        // forever.
        const pid_t running = start_shell("echo > '" + started.path().string() + "'");
        auto waited =
            std::async(std::launch::async, way.wait, running, std::chrono::steady_clock::now());
        const bool returned = waited.wait_until(later()) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the wait ran past its deadline";
        EXPECT_TRUE(started.take()) << "the program ran on after the wait";
        if (returned) {
            EXPECT_FALSE(waited.get());
        }
    }
}

}  // namespace
}  // namespace velmo::platform
