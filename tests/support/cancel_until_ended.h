#pragma once

// Stops a statement from another thread. A cancel that comes before its statement has started is
// dropped by design (the next run forgets it), so instead of guessing when the statement started,
// the cancel is asked again until the test says the statement has returned.

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace velmo::test {

class CancelUntilEnded {
  public:
    explicit CancelUntilEnded(std::function<void()> cancel)
        : thread_([cancel = std::move(cancel), ended = ended_.get_future()] {
              do {
                  cancel();
              } while (ended.wait_for(std::chrono::milliseconds(50)) ==
                       std::future_status::timeout);
          }) {}
    CancelUntilEnded(const CancelUntilEnded&) = delete;
    CancelUntilEnded& operator=(const CancelUntilEnded&) = delete;
    ~CancelUntilEnded() { ended(); }

    // The statement has returned: no cancel is sent after this returns.
    void ended() {
        if (!told_) {
            told_ = true;
            ended_.set_value();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::promise<void> ended_;
    bool told_ = false;
    std::thread thread_;
};

}  // namespace velmo::test
