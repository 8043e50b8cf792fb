#pragma once

// The worker threads that run the tools' blocking jobs. A job never waits for a free worker: when
// all are busy a new one starts, so a database that does not answer cannot hold up other calls.
// New work stops at a bound, though: past it a job is refused at once, so servers that hang
// cannot make the program start threads without end, and the call that was refused says so.
// Idle workers stay for a while, so a steady stream of calls starts no thread per call.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace velmo::mcp::server {

class BlockingPool {
  public:
    // At most `most` workers for new work.
    explicit BlockingPool(std::size_t most) : most_(most) {}
    // Waits for the jobs that run, then for every worker to end.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `job` on a worker; false, with the job dropped unrun, when `most` workers are busy.
    [[nodiscard]] bool submit(std::function<void()> job);
    // Runs `job` on a worker even past the bound: work owed to a call or a client already under
    // way (an answer to deliver, a client's next message to read), which is short or counted by
    // the clients connected.
    void submit_owed(std::function<void()> job);

  private:
    struct Idle {
        std::condition_variable wake;
        std::function<void()> job;
    };

    bool start(std::function<void()>& job, bool owed);
    void work();

    const std::size_t most_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;  // waiting for a worker that is starting
    std::vector<Idle*> idle_;                 // the most recently idle last
    std::size_t workers_ = 0;                 // alive: busy, idle, starting or between two jobs
    std::size_t busy_ = 0;                    // running a job
    bool ending_ = false;
    std::condition_variable ended_;  // a worker has ended
};

// The tools' pool: new work past its bound is refused (false).
inline constexpr std::size_t kMostBlockingWorkers = 256;
[[nodiscard]] bool run_blocking(std::function<void()> job);
void run_blocking_owed(std::function<void()> job);

// What a call refused by the pool answers.
inline constexpr const char* kWorkersBusyCode = "BUSY";
inline constexpr const char* kWorkersBusyText =
    "Too many tool calls are running at once; retry after some of them finish.";

}  // namespace velmo::mcp::server
