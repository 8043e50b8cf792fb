#pragma once

// How the saving logic reaches the UI framework's executors: delayed bodies on the UI thread, jobs
// on the background executor, and results posted back to the UI thread. The window layer gives the
// real one; tests drive a fake clock.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velmo::ui::app_state {

// Owns a delayed body: dropping or replacing the handle cancels the body if it has not run.
class DelayedTask {
  public:
    DelayedTask() = default;
    explicit DelayedTask(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    DelayedTask(DelayedTask&& other) noexcept = default;
    DelayedTask& operator=(DelayedTask&& other) noexcept {
        if (this != &other) {
            cancel();
            cancelled_ = std::move(other.cancelled_);
        }
        return *this;
    }
    DelayedTask(const DelayedTask&) = delete;
    DelayedTask& operator=(const DelayedTask&) = delete;
    ~DelayedTask() { cancel(); }

    void cancel() {
        if (cancelled_) cancelled_->store(true);
        cancelled_.reset();
    }

  private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    // Runs `body` on the UI thread after `delay` unless the returned handle was dropped first.
    virtual DelayedTask run_later(std::chrono::milliseconds delay, std::function<void()> body) = 0;
    // Runs `job` on the background executor; nobody waits for it.
    virtual void run_in_background(std::function<void()> job) = 0;
    // Runs `body` on the UI thread as soon as it is free; callable from any thread.
    virtual void run_on_ui(std::function<void()> body) = 0;
};

}  // namespace velmo::ui::app_state
