#pragma once

// The lines a conversation sends, written by a thread of their own: whoever answers never waits
// for the client to read, so the reading of requests never stops for an answer.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace velmo::mcp::endpoint {

class LineOutbox {
  public:
    explicit LineOutbox(int fd);
    ~LineOutbox();
    LineOutbox(const LineOutbox&) = delete;
    LineOutbox& operator=(const LineOutbox&) = delete;

    // Queues one whole line (its "\n" included); after a failed write lines are dropped.
    void send(std::string line);
    // Writes what is queued, then ends the writing thread.
    void finish();
    bool failed();
    // Readable once a write has failed, for a loop that sleeps in poll.
    int failed_fd() const { return failed_fd_; }

  private:
    void run();

    int fd_;
    int failed_fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queued_;
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace velmo::mcp::endpoint
