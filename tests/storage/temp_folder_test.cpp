// The tests' scratch folder is removed however its process ends: a death test's child that
// exits past its fixture, a binary that ends by _exit, a process killed alone or with its group or
// tree (ctest's timeout), as well as the destructor.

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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velmo::storage::testing {
namespace {

namespace fs = std::filesystem;

enum class End { Destructor, Exit, QuickExit, Killed, GroupKilled, TreeKilled };

struct Child {
    pid_t pid = -1;
    std::string folder;
    int hold = -1;  // the child waits while this is open
};

// Makes a folder in a child process that ends as `end` says. A child to be killed waits, in a
// process group of its own, until the caller closes `hold`.
Child folder_of_child(End end) {
    int path_pipe[2];
    int hold_pipe[2];
    if (::pipe(path_pipe) != 0 || ::pipe(hold_pipe) != 0) return {};
    std::fflush(nullptr);  // what the child's exit flushes is printed once
    Child made;
    made.pid = ::fork();
    if (made.pid == 0) {
        ::setpgid(0, 0);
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
            case End::Killed:
            case End::GroupKilled:
            case End::TreeKilled: {
                char never = 0;
                (void)::read(hold_pipe[0], &never, 1);  // until the test kills it
                ::_exit(0);
            }
        }
    }
    ::setpgid(made.pid, made.pid);
    ::close(path_pipe[1]);
    ::close(hold_pipe[0]);
    char c = 0;
    while (::read(path_pipe[0], &c, 1) == 1 && c != '\n') made.folder += c;
    ::close(path_pipe[0]);
    made.hold = hold_pipe[1];
    return made;
}

// The running processes' ids.
std::vector<pid_t> processes() {
    std::vector<pid_t> ids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos)
            ids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return ids;
}

// `root` and every process below it, read from /proc before any is killed: what ctest kills when
// a test runs out of time.
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const pid_t id : processes()) {
        std::ifstream stat(fs::path("/proc") / std::to_string(id) / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const auto closing = line.rfind(')');
        if (closing == std::string::npos) continue;
        std::istringstream rest(line.substr(closing + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, id);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

void kill_as(End end, pid_t child) {
    switch (end) {
        case End::Killed:
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            break;
        case End::GroupKilled:
            ASSERT_EQ(::kill(-child, SIGKILL), 0);
            break;
        case End::TreeKilled:
            for (const pid_t p : process_tree(child)) (void)::kill(p, SIGKILL);
            break;
        default:
            break;
    }
}

// How many processes name `folder` in their command line: its reaper.
std::size_t reapers_of(const fs::path& folder) {
    std::size_t count = 0;
    for (const pid_t id : processes()) {
        const std::string line = read_file(fs::path("/proc") / std::to_string(id) / "cmdline");
        if (line.find(std::string(1, '\0') + folder.string() + '\0') != std::string::npos) ++count;
    }
    return count;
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
        {"its process group killed", End::GroupKilled},
        {"its process tree killed", End::TreeKilled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Child child = folder_of_child(c.end);
        ASSERT_GT(child.pid, 0);
        ASSERT_FALSE(child.folder.empty());
        const fs::path folder = child.folder;
        int status = 0;
        if (c.end == End::Killed || c.end == End::GroupKilled || c.end == End::TreeKilled) {
            EXPECT_EQ(::waitpid(child.pid, &status, WNOHANG), 0) << "ended before the kill";
            EXPECT_TRUE(fs::exists(folder / "data" / "rows.txt")) << "removed while in use";
            kill_as(c.end, child.pid);
        }
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        ::close(child.hold);
        EXPECT_TRUE(removed_within(folder, std::chrono::seconds(20))) << folder;
    }
}

// The reaper is no child of the test, so none waits for it: the destructor returns once it has
// ended, and none is left running past its folder.
TEST(TempFolder, ItsReaperEndsWithIt) {
    fs::path path;
    {
        TempFolder folder;
        path = folder.path();
        EXPECT_EQ(reapers_of(path), 1U);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(reapers_of(path), 0U);
}

}  // namespace
}  // namespace velmo::storage::testing
