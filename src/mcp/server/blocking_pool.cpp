#include "mcp/server/blocking_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "mcp/server/brief_spin.h"

namespace velmo::mcp::server {
namespace {

constexpr auto kIdleLife = std::chrono::seconds(60);
// How long a worker that just finished watches for the next job before it sleeps: an AI client's
// next call usually follows its answer within this.
constexpr auto kWatchForJob = std::chrono::microseconds(1500);

class BlockingPool {
  public:
    void submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.store(jobs_.size(), std::memory_order_release);
        // Every queued job has an idle worker to take it, or gets a new one. A worker still
        // starting counts: it takes a job as soon as it runs, so a slow start spawns no more.
        if (jobs_.size() <= idle_ + starting_) {
            wake_.notify_one();
            return;
        }
        ++starting_;
        std::thread([this] { work(); }).detach();
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                lock.unlock();
                spin_until([&] { return queued_.load(std::memory_order_acquire) > 0; },
                           kWatchForJob);
                lock.lock();
                const bool woken = wake_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); });
                --idle_;
                if (!woken) return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.store(jobs_.size(), std::memory_order_release);
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<std::size_t> queued_{0};  // jobs_.size(), read without the lock while watching
    std::size_t idle_ = 0;
    std::size_t starting_ = 0;
};

}  // namespace

void run_blocking(std::function<void()> job) {
    // Never destroyed: detached workers may still hold it at exit.
    static auto* pool = new BlockingPool;
    pool->submit(std::move(job));
}

}  // namespace velmo::mcp::server
