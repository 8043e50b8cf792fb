#include "lib/part_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmo::lib {

namespace {

// A piece of work whose parts are being taken; it lives on its caller's stack until every part
// taken has ended.
struct Job {
    void (*call)(const void*, std::size_t) = nullptr;
    const void* context = nullptr;
    std::size_t parts = 0;
    std::size_t next = 0;  // the next part to take, under the pool's lock
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;  // under `mutex`
};

class PartPool {
  public:
    PartPool() = default;
    PartPool(const PartPool&) = delete;
    PartPool& operator=(const PartPool&) = delete;
    ~PartPool() = delete;

    void run(Job& job) {
        if (job.parts > 1) {
            {
                std::lock_guard lock(mutex_);
                // Started as work wants them: a thread costs its start, and a short read wants
                // few. Where fewer are to be had, the callers run more of their parts themselves.
                const std::size_t wanted = std::min(job.parts - 1, most_);
                while (threads_.size() < wanted && start_thread()) {
                }
                if (!threads_.empty()) jobs_.push_back(&job);
            }
            waiting_.notify_all();
        }
        for (;;) {
            std::size_t part = 0;
            {
                std::lock_guard lock(mutex_);
                if (job.next == job.parts) break;
                part = job.next++;
                // Its last part taken: nobody takes from it again.
                if (job.next == job.parts) std::erase(jobs_, &job);
            }
            run_part(job, part);
        }
        std::unique_lock lock(job.mutex);
        job.ended.wait(lock, [&] { return job.done == job.parts; });
    }

  private:
    bool start_thread() {
        try {
            threads_.emplace_back([this] { work(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    static void run_part(Job& job, std::size_t part) {
        job.call(job.context, part);
        std::lock_guard lock(job.mutex);
        // Told under the lock: the caller lets go of the job only once it holds it again.
        if (++job.done == job.parts) job.ended.notify_all();
    }

    [[noreturn]] void work() {
        for (;;) {
            Job* job = nullptr;
            std::size_t part = 0;
            {
                std::unique_lock lock(mutex_);
                waiting_.wait(lock, [&] { return !jobs_.empty(); });
                job = jobs_.front();
                part = job->next++;
                // Its last part taken: nobody takes from it again.
                if (job->next == job->parts) jobs_.pop_front();
            }
            run_part(*job, part);
        }
    }

    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Job*> jobs_;  // those with parts not yet taken
    std::vector<std::thread> threads_;
    const std::size_t most_ = std::max(std::thread::hardware_concurrency(), 1U);
};

}  // namespace

void run_parts_on_pool(std::size_t parts, void (*call)(const void* context, std::size_t part),
                       const void* context) {
    // Never destroyed: a thread still running parts as the process ends (one nobody waits for)
    // would reach a pool gone, and ending it would wait on every part still running.
    static PartPool& pool = *new PartPool;
    Job job;
    job.call = call;
    job.context = context;
    job.parts = parts;
    pool.run(job);
}

}  // namespace velmo::lib
