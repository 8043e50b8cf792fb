#pragma once

// The saving logic's executors on Qt: delayed bodies on UI-thread timers, jobs on the background
// pool, results posted to the UI thread through the application object.

#include "ui/app_state/task_runner.h"

namespace velmo::ui::app_state {

class QtTaskRunner final : public TaskRunner {
  public:
    DelayedTask run_later(std::chrono::milliseconds delay, std::function<void()> body) override;
    void run_in_background(std::function<void()> job) override;
    void run_on_ui(std::function<void()> body) override;
};

}  // namespace velmo::ui::app_state
