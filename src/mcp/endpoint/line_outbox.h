#pragma once

// The lines a conversation sends. A line with nothing queued before it is written at once, as
// far as the peer takes it without waiting; the rest, and every line behind it, is written by a
// thread of its own. Whoever answers never waits for the client to read, so the reading of
// requests never stops for an answer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmo::mcp::endpoint {

class PipeSignalHeld;

class LineOutbox {
  public:
    // Told, outside the outbox's lock, around each write that may start a line (true before,
    // false after when none of it went; with the line's tag), and with the line's tag once its
    // last byte is written.
    // With `ending`, a line's end (its last kEndBytes: the end of its text and its "\n") is
    // written alone in one write, `ending` told first with its tag and what is left of that end:
    // until `written`, the line lacks at most those bytes; before `ending`, what went of it lacks
    // at least the end of its text.
    struct Progress {
        std::function<void(bool may_start, std::uint64_t tag)> starting;
        std::function<void(std::uint64_t tag)> written;
        std::function<void(std::uint64_t tag, std::string_view end)> ending;
    };
    static constexpr std::size_t kEndBytes = 2;
    explicit LineOutbox(int fd, Progress progress = {});
    ~LineOutbox();
    LineOutbox(const LineOutbox&) = delete;
    LineOutbox& operator=(const LineOutbox&) = delete;

    // Queues one whole line (its "\n" included); after a failed write lines are dropped. `tag`
    // is the line's for `Progress::written` and `take_unwritten`.
    void send(std::string line, std::uint64_t tag = 0);
    // The same for a line the caller keeps: only what the peer does not take at once is copied.
    void send_view(std::string_view line);
    // Writes what is queued, then ends the writing thread.
    void finish();
    // Once more than `after` bytes wait for the peer, they and every later line go to `socket`
    // instead, each as a frame (`{"out":<count>,"call":<tag>}` and a line feed, then the bytes),
    // for whoever reads it to write to the peer: what a slow peer has not taken is then kept there.
    void spill_to(int socket, std::size_t after);
    // Spills from now on, whatever waits: for a caller that needs the lines' tags done with.
    void spill_now();
    struct Unwritten {
        std::string frame;                // the end of a frame being written to the spill socket
        std::string bytes;                // the end of the line being written, then those queued
        std::vector<std::uint64_t> tags;  // of the lines any of whose bytes are in these
    };
    // Ends the writing thread at once, with what it has not written; nothing is sent afterwards.
    // No send may run meanwhile.
    Unwritten take_unwritten();
    bool failed();
    // Nothing is queued or being written now.
    bool idle();
    // Readable once a write has failed, for a loop that sleeps in poll.
    int failed_fd() const { return failed_fd_; }

  private:
    struct Line {
        std::string bytes;
        std::uint64_t tag = 0;
        bool started = false;  // some of it was written
    };
    void run();
    // `owned`, when given, holds `line` and is taken over for what must wait.
    void send_line(std::string_view line, std::string* owned, std::uint64_t tag);
    // Writes what the peer takes now; the bytes written, or -1 when the peer has gone. A pipe is
    // written under `held` where it is given, else under a hold of its own.
    long write_now(std::string_view bytes, PipeSignalHeld* held = nullptr) const;
    // The same for a line, `started` or not, told to `progress_`.
    long write_line_now(std::string_view bytes, bool started, std::uint64_t tag,
                        PipeSignalHeld* held = nullptr) const;
    // Writes all of `bytes`, waiting for the peer until it has gone or the outbox is abandoned;
    // the bytes written.
    std::size_t write_waiting(std::string_view bytes, bool started, std::uint64_t tag,
                              bool* gone) const;
    // Writes all of `frame` to the spill socket, waiting as write_waiting does.
    std::size_t write_frame(std::string_view frame, bool* gone) const;
    // Under `mutex_`: the peer has gone, nothing more reaches it.
    void fail();
    // Under `mutex_`: `bytes` more wait for the peer; past the bound they spill.
    void note_waiting(std::size_t bytes);
    // Under `mutex_`: lines go to the spill socket from here on, if there is one.
    void start_spilling();
    bool abandoned() {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    int fd_;
    bool socket_ = false;
    // A pipe's or terminal's own description that does not block, for every write; -1 when the
    // descriptor is neither a socket, a pipe nor a terminal (every line then goes by the thread,
    // and its writes block).
    int pipe_now_ = -1;
    int failed_fd_;
    int abandon_fd_;     // readable once take_unwritten is called: the thread's waits end
    int spill_wake_fd_;  // readable once spilling starts: a wait on the peer ends
    int spill_socket_ = -1;
    std::size_t spill_after_ = 0;
    std::atomic<bool> spilling_{false};
    std::atomic<std::size_t> waiting_bytes_{0};  // of the lines queued and not wholly written
    std::string frame_tail_;                     // touched by the thread, then by take_unwritten
    std::vector<std::uint64_t> frame_tags_;
    Progress progress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Line> queued_;
    bool writing_ = false;  // a line is being written now, by a sender or by the thread
    bool finishing_ = false;
    bool abandoned_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace velmo::mcp::endpoint
