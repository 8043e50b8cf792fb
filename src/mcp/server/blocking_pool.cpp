#include "mcp/server/blocking_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmo::mcp::server {
namespace {

constexpr auto kIdleLife = std::chrono::seconds(60);

class BlockingPool {
  public:
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // Every queued job has an idle worker to take it, or gets a new one. A worker still
        // starting counts: it takes a job as soon as it runs, so a slow start spawns no more.
        if (jobs_.size() <= idle_ + starting_) {
            lock.unlock();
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
                // Asleep until a job comes: an idle program takes no processor time.
                ++idle_;
                const bool woken = wake_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); });
                --idle_;
                if (!woken) return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the worker sleeps
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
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
