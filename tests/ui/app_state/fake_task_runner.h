#pragma once

// A task runner on a fake clock: delayed bodies run when the test advances time, background jobs
// and UI posts wait in queues until the test runs them, in any order it likes.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "ui/app_state/task_runner.h"

namespace velmo::testing {

class FakeTaskRunner : public ui::app_state::TaskRunner {
  public:
    ui::app_state::DelayedTask run_later(std::chrono::milliseconds delay,
                                         std::function<void()> body) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        timers_.push_back({now_ + delay, next_++, cancelled, std::move(body)});
        return ui::app_state::DelayedTask(cancelled);
    }
    void run_in_background(std::function<void()> job) override {
        background_.push_back(std::move(job));
    }
    void run_on_ui(std::function<void()> body) override { ui_posts_.push_back(std::move(body)); }

    // Runs every delayed body that falls due up to `time`, in due order.
    void advance_to(std::chrono::milliseconds time) {
        for (;;) {
            auto due = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (due == timers_.end() || due->due > time) break;
            Timer timer = std::move(*due);
            timers_.erase(due);
            now_ = timer.due;
            if (!timer.cancelled->load()) timer.body();
        }
        now_ = time;
    }
    std::chrono::milliseconds now() const { return now_; }

    std::size_t background_jobs() const { return background_.size(); }
    // Runs the queued job at `index` (0 = the oldest) and removes it.
    void run_background(std::size_t index) {
        auto job = std::move(background_.at(index));
        background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(index));
        job();
    }
    void run_all_background() {
        while (!background_.empty()) run_background(0);
    }
    void run_ui_posts() {
        while (!ui_posts_.empty()) {
            auto body = std::move(ui_posts_.front());
            ui_posts_.pop_front();
            body();
        }
    }

  private:
    struct Timer {
        std::chrono::milliseconds due;
        std::uint64_t seq;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> body;
    };
    std::chrono::milliseconds now_{0};
    std::uint64_t next_ = 0;
    std::vector<Timer> timers_;
    std::vector<std::function<void()>> background_;
    std::deque<std::function<void()>> ui_posts_;
};

}  // namespace velmo::testing
