#include "mcp/server/deadline_timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace velmo::mcp::server {
namespace {

using Clock = std::chrono::steady_clock;

class DeadlineTimer {
  public:
    DeadlineId arm(Clock::time_point when, std::function<void()> fire) {
        std::unique_lock lock(mutex_);
        const DeadlineId id = ++last_id_;
        due_.emplace(Key{when, id}, std::move(fire));
        when_of_.emplace(id, when);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
            return id;
        }
        // Only an earlier deadline than the one slept towards needs the thread awake; a later
        // one is found when it wakes.
        if (when < sleeping_until_) {
            lock.unlock();
            wake_.notify_one();
        }
        return id;
    }

    void disarm(DeadlineId id) {
        std::function<void()> dropped;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        const auto found = when_of_.find(id);
        if (found == when_of_.end()) return;
        const auto entry = due_.find(Key{found->second, id});
        dropped = std::move(entry->second);
        due_.erase(entry);
        when_of_.erase(found);
    }

  private:
    using Key = std::pair<Clock::time_point, DeadlineId>;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (due_.empty()) {
                // Each call's deadline goes when the call ends and the next call's comes later
                // than it: sleeping on towards the one that went lets the next be armed without
                // a wake-up.
                if (sleeping_until_ != Clock::time_point::max() && Clock::now() < sleeping_until_) {
                    wake_.wait_until(lock, sleeping_until_);
                    continue;
                }
                sleeping_until_ = Clock::time_point::max();
                wake_.wait(lock, [&] { return !due_.empty(); });
                continue;
            }
            const auto first = due_.begin();
            const auto when = first->first.first;
            if (Clock::now() < when) {
                sleeping_until_ = when;
                wake_.wait_until(lock, when);
                continue;
            }
            auto fire = std::move(first->second);
            when_of_.erase(first->first.second);
            due_.erase(first);
            // Not sleeping: a deadline armed now is seen on the next turn.
            sleeping_until_ = Clock::time_point::min();
            lock.unlock();
            fire();
            fire = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> due_;
    std::unordered_map<DeadlineId, Clock::time_point> when_of_;
    DeadlineId last_id_ = 0;
    bool started_ = false;
    Clock::time_point sleeping_until_ = Clock::time_point::min();
};

DeadlineTimer& timer() {
    // Never destroyed: its thread runs on to the process's end.
    static auto* instance = new DeadlineTimer;
    return *instance;
}

}  // namespace

DeadlineId arm_deadline(Clock::time_point when, std::function<void()> fire) {
    return timer().arm(when, std::move(fire));
}

void disarm_deadline(DeadlineId id) {
    timer().disarm(id);
}

}  // namespace velmo::mcp::server
