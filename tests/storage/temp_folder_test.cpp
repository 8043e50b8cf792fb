// The tests' scratch folder is removed however its process ends: a death test's child that
// exits past its fixture, a binary that ends by _exit, a process killed, as well as the
// destructor.

#include "storage/temp_folder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmo::storage::testing {
namespace {

namespace fs = std::filesystem;

enum class End { Destructor, Exit, QuickExit, Killed };

// Makes a folder in a child process that ends as `end` says; the folder's path.
std::string folder_of_child(End end, pid_t& child) {
    int path_pipe[2];
    int hold_pipe[2];
    if (::pipe(path_pipe) != 0 || ::pipe(hold_pipe) != 0) return {};
    std::fflush(nullptr);  // what the child's exit flushes is printed once
    child = ::fork();
    if (child == 0) {
        ::close(path_pipe[0]);
        ::close(hold_pipe[1]);
        auto* folder = new TempFolder;
        write_file(*folder / "data" / "rows.txt", "rows");
        const std::string path = folder->path().string() + "\n";
        if (::write(path_pipe[1], path.data(), path.size()) < 0) ::_exit(2);
        ::close(path_pipe[1]);
        switch (end) {
            case End::Destructor:
                delete folder;
                ::_exit(0);
            case End::Exit:
                std::exit(0);
            case End::QuickExit:
                ::_exit(0);
            case End::Killed: {
                char never = 0;
                (void)::read(hold_pipe[0], &never, 1);  // until the test kills it
                ::_exit(0);
            }
        }
    }
    ::close(path_pipe[1]);
    ::close(hold_pipe[0]);
    std::string path;
    char c = 0;
    while (::read(path_pipe[0], &c, 1) == 1 && c != '\n') path += c;
    ::close(path_pipe[0]);
    ::close(hold_pipe[1]);
    return path;
}

// Whether `folder` is gone within `limit`, woken by its removal.
bool removed_within(const fs::path& folder, std::chrono::milliseconds limit) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    const bool watching = ::inotify_add_watch(watch, folder.c_str(), IN_DELETE_SELF) >= 0;
    // A folder already gone cannot be watched.
    if (watching && fs::exists(folder)) {
        pollfd removed{watch, POLLIN, 0};
        (void)::poll(&removed, 1, static_cast<int>(limit.count()));
    }
    ::close(watch);
    return !fs::exists(folder);
}

TEST(TempFolder, IsRemovedHoweverItsProcessEnds) {
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"its destructor", End::Destructor},
        {"exit past the owner", End::Exit},
        {"_exit", End::QuickExit},
        {"killed", End::Killed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t child = -1;
        const fs::path folder = folder_of_child(c.end, child);
        ASSERT_FALSE(folder.empty());
        ASSERT_GT(child, 0);
        if (c.end == End::Killed) {
            EXPECT_TRUE(fs::exists(folder / "data" / "rows.txt")) << "removed while in use";
            ASSERT_EQ(::kill(child, SIGKILL), 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(removed_within(folder, std::chrono::seconds(20))) << folder;
    }
}

}  // namespace
}  // namespace velmo::storage::testing
