#pragma once

// Waiting for a started program to end, up to a deadline, without looking every few
// milliseconds: woken by its pidfd, or where the kernel has none by a thread blocked in waitpid.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace velmo::platform {

// The program's wait status when it ended before `deadline`; none when it still runs then (it is
// reaped once it ends) or cannot be waited for (reaped elsewhere).
std::optional<int> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline);
// The same through a reaping thread alone, as on a kernel without pidfds; public so that the tests
// run this way on kernels that have them.
std::optional<int> wait_for_exit_by_reaper(pid_t pid,
                                           std::chrono::steady_clock::time_point deadline);

// Reaps the program on a thread of its own whenever it ends.
void reap_later(pid_t pid);

}  // namespace velmo::platform
