#pragma once

// The lines a conversation sends. A line with nothing queued before it is written at once, as
// far as the peer takes it without waiting; the rest, and every line behind it, is written by a
// thread of its own. Whoever answers never waits for the client to read, so the reading of
// requests never stops for an answer.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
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
    // The same for a line the caller keeps: only what the peer does not take at once is copied.
    void send_view(std::string_view line);
    // Writes what is queued, then ends the writing thread.
    void finish();
    bool failed();
    // Nothing is queued or being written now.
    bool idle();
    // Readable once a write has failed, for a loop that sleeps in poll.
    int failed_fd() const { return failed_fd_; }

  private:
    void run();
    // `owned`, when given, holds `line` and is taken over for what must wait.
    void send_line(std::string_view line, std::string* owned);
    // Writes what the peer takes now; the bytes written, or -1 when the peer has gone.
    long write_now(std::string_view bytes) const;
    // Writes all of `bytes`, waiting for the peer as long as it takes.
    bool write_waiting(std::string_view bytes) const;
    // Under `mutex_`: the peer has gone, nothing more reaches it.
    void fail();

    int fd_;
    bool socket_ = false;
    // A pipe's own description that does not block, for the writes made at once; -1 when the
    // descriptor is neither a socket nor a pipe (every line then goes by the thread).
    int pipe_now_ = -1;
    int failed_fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queued_;
    bool writing_ = false;  // a line is being written now, by a sender or by the thread
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace velmo::mcp::endpoint
