#pragma once

// A cancel request a blocking wait can watch: a flag, and a descriptor that becomes readable once
// the flag is set, so a poll on a socket wakes at the request instead of looking every so often.

#include <atomic>

namespace velmo::lib {

class CancelEvent {
  public:
    CancelEvent();
    ~CancelEvent();
    CancelEvent(const CancelEvent&) = delete;
    CancelEvent& operator=(const CancelEvent&) = delete;

    // Sets the flag and wakes every wait; later calls do nothing more.
    void request();
    bool requested() const { return requested_.load(); }
    // Readable once requested (for poll); -1 when the system gave none, and then only the flag
    // tells.
    int fd() const { return fd_; }

  private:
    std::atomic<bool> requested_{false};
    int fd_ = -1;
};

}  // namespace velmo::lib
