/*
 * Waits for a child program until a deadline and gives its raw wait status. A process descriptor
 * is polled where one can be opened, otherwise a thread does a blocking wait. On timeout a
 * detached thread still reaps the child, so callers must not wait for that pid again.
 */
#include "platform/child_exit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velmo::platform {

namespace {

// The wait status, or none when the program cannot be waited for.
std::optional<int> blocking_wait(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done != pid) return std::nullopt;
    return status;
}

}  // namespace

void reap_later(pid_t pid) {
    std::thread([pid] { (void)blocking_wait(pid); }).detach();
}

std::optional<int> wait_for_exit_by_reaper(pid_t pid,
                                           std::chrono::steady_clock::time_point deadline) {
    struct Exit {
        std::mutex mutex;
        std::condition_variable ended;
        // Separate from `status`, which stays empty when the wait itself failed.
        bool done = false;
        std::optional<int> status;
    };
    // Shared because either the waiter or the thread may finish first.
    auto exit = std::make_shared<Exit>();
    // The thread outlives a wait that gives up: it reaps the program whenever it ends.
    std::thread([pid, exit] {
        auto status = blocking_wait(pid);
        std::lock_guard lock(exit->mutex);
        exit->done = true;
        exit->status = status;
        exit->ended.notify_all();
    }).detach();
    std::unique_lock lock(exit->mutex);
    if (!exit->ended.wait_until(lock, deadline, [&] { return exit->done; })) return std::nullopt;
    return exit->status;
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Also taken when the kernel has no pidfd_open.
    if (ended < 0) return wait_for_exit_by_reaper(pid, deadline);
    const auto close_ended = [](const int* fd) { ::close(*fd); };
    const std::unique_ptr<const int, decltype(close_ended)> ended_guard(&ended, close_ended);
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a program that has already ended yields its status even
        // when time is up. Exit code 3 comes back as 768, to be read with the WIFEXITED family.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        // Truncates to whole milliseconds: 0.9 ms left counts as 0 and gives up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reap_later(pid);
            return std::nullopt;
        }
        // Readable once the program has ended.
        pollfd watch{ended, POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left.count()));
    }
}

}  // namespace velmo::platform
