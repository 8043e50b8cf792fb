#include "mcp/server/blocking_pool.h"

#include <chrono>
#include <thread>

namespace velmo::mcp::server {
namespace {

constexpr auto kIdleLife = std::chrono::seconds(60);

}  // namespace

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    for (Idle* worker : idle_) worker->wake.notify_one();
    ended_.wait(lock, [&] { return workers_ == 0; });
}

bool BlockingPool::submit(std::function<void()> job) {
    return start(job, false);
}

void BlockingPool::submit_owed(std::function<void()> job) {
    (void)start(job, true);
}

bool BlockingPool::start(std::function<void()>& job, bool owed) {
    std::unique_lock lock(mutex_);
    // The job goes to one idle worker of its own, the one idle the shortest time, so no other
    // worker wakes for it and finds it taken.
    if (!idle_.empty()) {
        Idle* worker = idle_.back();
        idle_.pop_back();
        worker->job = std::move(job);
        ++busy_;
        // Woken under the lock: once it is free the worker may run and its wait state be gone.
        worker->wake.notify_one();
        return true;
    }
    // A worker starting, or between two jobs, takes a queued job as soon as it looks, so a slow
    // start spawns no more.
    const std::size_t coming = workers_ - busy_ - idle_.size();
    if (jobs_.size() < coming) {
        jobs_.push_back(std::move(job));
        return true;
    }
    // The refused job is left to the caller, who drops it outside this lock.
    if (!owed && workers_ >= most_) return false;
    jobs_.push_back(std::move(job));
    ++workers_;
    std::thread([this] { work(); }).detach();
    return true;
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::function<void()> job;
        if (!jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
        } else {
            // Asleep until a job comes: an idle program takes no processor time.
            Idle self;
            idle_.push_back(&self);
            const bool given =
                self.wake.wait_for(lock, kIdleLife, [&] { return self.job != nullptr || ending_; });
            if (!given || !self.job) {
                std::erase(idle_, &self);
                --workers_;
                ended_.notify_all();
                return;
            }
            job = std::move(self.job);
        }
        lock.unlock();
        job();
        // Free for the next job before what this one holds goes, so whoever waits on that sees a
        // worker to take new work.
        lock.lock();
        --busy_;
        lock.unlock();
        job = nullptr;  // what the job holds goes before the worker sleeps
        lock.lock();
    }
}

namespace {

BlockingPool& tools_pool() {
    // Never destroyed: detached workers may still hold it at exit.
    static auto* pool = new BlockingPool(kMostBlockingWorkers);
    return *pool;
}

}  // namespace

bool run_blocking(std::function<void()> job) {
    return tools_pool().submit(std::move(job));
}

void run_blocking_owed(std::function<void()> job) {
    tools_pool().submit_owed(std::move(job));
}

}  // namespace velmo::mcp::server
