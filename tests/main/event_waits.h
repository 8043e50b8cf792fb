#pragma once

// Waits on the kernel's word, never by looking again after a nap: a process's end through its
// pidfd, a file's change through inotify. The time limit only stops a test that would hang.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace velmo::tests {

// What is left of `deadline`, in whole milliseconds for poll.
inline int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A pidfd of a running process, -1 when it is gone (or the kernel has none). Opened before the
// process is made to end, so that it names that process and no later one of the same number.
class ProcessHandle {
  public:
    explicit ProcessHandle(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The process has ended (a zombie counts) within `limit`.
    bool wait_ended(std::chrono::milliseconds limit) const {
        if (fd_ < 0) return false;
        pollfd ended{fd_, POLLIN, 0};
        return ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
    }

  private:
    int fd_;
};

// Reaps the child `pid` once it has ended within `limit`; false, with nothing reaped, if not.
inline bool wait_child_exit(pid_t pid, int& status, std::chrono::milliseconds limit) {
    const ProcessHandle child(pid);
    if (!child.valid() || !child.wait_ended(limit)) return false;
    return ::waitpid(pid, &status, 0) == pid;
}

// Until `ready()` holds or `limit` passes, woken by every change in the deepest folder on the
// way to `path` that exists by then: the folders a program makes for the file are followed down
// as they appear. False when `limit` passed first.
inline bool wait_for_file(const std::filesystem::path& path, const std::function<bool()>& ready,
                          std::chrono::milliseconds limit) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return ready();
    // The folders on the way, deepest first.
    std::vector<std::filesystem::path> folders;
    for (auto dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        folders.push_back(dir);
        if (dir == dir.parent_path()) break;
    }
    const auto watch = [fd](const std::filesystem::path& dir) {
        constexpr auto kChanges = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE;
        return ::inotify_add_watch(fd, dir.c_str(), kChanges) >= 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool done = false;
    for (;;) {
        std::size_t deepest = 0;
        while (deepest < folders.size() && !watch(folders[deepest])) ++deepest;
        // A folder made after its watch failed, before its parent's was placed, woke nothing:
        // go down again while the next folder is there. One made after this is seen by a watch.
        while (deepest > 0 && watch(folders[deepest - 1])) --deepest;
        // Looked at after the watches are in place: a change before them is seen here, one after
        // them wakes the poll.
        if ((done = ready())) break;
        pollfd changed{fd, POLLIN, 0};
        const int woke = ::poll(&changed, 1, remaining_ms(deadline));
        if (woke < 0 && errno == EINTR) continue;
        if (woke != 1) break;
        alignas(inotify_event) char events[4096];
        while (::read(fd, events, sizeof events) > 0) {
        }
    }
    ::close(fd);
    return done;
}

}  // namespace velmo::tests
