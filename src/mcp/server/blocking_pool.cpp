#include "mcp/server/blocking_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::mcp::server {
namespace {

constexpr auto kIdleLife = std::chrono::seconds(60);

class BlockingPool {
  public:
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        // The job goes to one idle worker of its own, the one idle the shortest time, so no other
        // worker wakes for it and finds it taken.
        if (!idle_.empty()) {
            Idle* worker = idle_.back();
            idle_.pop_back();
            worker->job = std::move(job);
            // Woken under the lock: once it is free the worker may run and its wait state be gone.
            worker->wake.notify_one();
            return;
        }
        jobs_.push_back(std::move(job));
        // A worker still starting takes a queued job as soon as it runs, so a slow start spawns
        // no more.
        if (jobs_.size() <= starting_) return;
        ++starting_;
        std::thread([this] { work(); }).detach();
    }

  private:
    struct Idle {
        std::condition_variable wake;
        std::function<void()> job;
    };

    void work() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            std::function<void()> job;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else {
                // Asleep until a job comes: an idle program takes no processor time.
                Idle self;
                idle_.push_back(&self);
                const bool given =
                    self.wake.wait_for(lock, kIdleLife, [&] { return self.job != nullptr; });
                if (!given) {
                    std::erase(idle_, &self);
                    return;
                }
                job = std::move(self.job);
            }
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the worker sleeps
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;  // waiting for a worker that is starting
    std::vector<Idle*> idle_;                 // the most recently idle last
    std::size_t starting_ = 0;
};

}  // namespace

void run_blocking(std::function<void()> job) {
    // Never destroyed: detached workers may still hold it at exit.
    static auto* pool = new BlockingPool;
    pool->submit(std::move(job));
}

}  // namespace velmo::mcp::server
