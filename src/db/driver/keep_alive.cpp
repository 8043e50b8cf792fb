#include "db/driver/keep_alive.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/driver/exit_turns.h"
#include "lib/log.h"

namespace velmo::db::driver {

void KeepAliveSignal::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool KeepAliveSignal::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool KeepAliveSignal::wait_for_stop(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, interval, [this] { return stopped_; });
}

void KeepAliveSignal::mark_ended() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
}

bool KeepAliveSignal::wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [this] { return ended_; });
}

KeepAliveTask& KeepAliveTask::operator=(KeepAliveTask&& other) noexcept {
    if (this != &other) {
        stop();
        signal_ = std::move(other.signal_);
    }
    return *this;
}

void KeepAliveTask::stop() {
    if (signal_) {
        signal_->stop();
        signal_.reset();
    }
}

namespace keepalive {

void log_failure(const std::string& error_text) {
    // A ping the quit woke has not found the connection lost.
    if (exit_has_begun()) return;
    lib::log::warn(
        "Session keep-alive failed; the next query will report the connection as lost: " +
        error_text);
}

namespace {

std::mutex observer_mutex;
std::function<void(const std::string&)> failure_observer;

void tell_failure(const std::string& error_text) {
    std::lock_guard lock(observer_mutex);
    if (failure_observer) failure_observer(error_text);
}

// The failure's text when a failed ping ended the task.
std::optional<std::string> run(const std::weak_ptr<KeepAliveTarget>& weak_target,
                               std::chrono::milliseconds interval, KeepAliveSignal& signal) {
    while (true) {
        if (signal.wait_for_stop(interval)) return std::nullopt;
        // A ping is TLS work the exit waits for; so is the connection's closing, when this
        // task's hold on the target is the last one.
        const auto turn = take_exit_turn();
        if (!turn) return std::nullopt;
        std::shared_ptr<KeepAliveTarget> target = weak_target.lock();
        if (!target) return std::nullopt;
        PingResult result = target->try_ping();
        switch (result.outcome) {
            case PingOutcome::Pinged:
            case PingOutcome::Busy:
            case PingOutcome::NoConnection:
                break;
            case PingOutcome::Broken:
                return std::nullopt;
            case PingOutcome::Failed:  // already logged by the target
                return std::move(result.error_text);
        }
    }
}

}  // namespace

KeepAliveTask start(std::weak_ptr<KeepAliveTarget> target, std::chrono::milliseconds interval) {
    // A zero or negative interval would spin the thread; a millisecond is the shortest wait.
    interval = std::max(interval, std::chrono::milliseconds(1));
    auto signal = std::make_shared<KeepAliveSignal>();
    try {
        std::thread([target = std::move(target), interval, signal] {
            const auto failure = run(target, interval, *signal);
            signal->mark_ended();
            if (failure) tell_failure(*failure);
        }).detach();
    } catch (const std::exception& e) {
        // Out of threads or memory: the session still works, its connection just may idle out.
        lib::log::warn(
            std::string("Session keep-alive could not start; the session runs without it: ") +
            e.what());
        return KeepAliveTask();
    }
    return KeepAliveTask(std::move(signal));
}

void set_failure_observer_for_tests(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(observer_mutex);
    failure_observer = std::move(observer);
}

KeepAliveTask start_if_asked(std::weak_ptr<KeepAliveTarget> target,
                             std::optional<std::chrono::milliseconds> interval) {
    if (!interval) return KeepAliveTask();
    return start(std::move(target), *interval);
}

}  // namespace keepalive

}  // namespace velmo::db::driver
