#pragma once

// Lines over a stream socket or pipe: the version handshake and newline-delimited JSON.

#include <csignal>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/endpoint/request_id_scan.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::endpoint {

inline constexpr std::string_view kVersion = "0.8.2";
inline constexpr std::size_t kHandshakeLineBytes = 512;
// The longest MCP message line the program reads; a longer request is answered with an error and
// the connection goes on.
inline constexpr std::size_t kMessageLineBytes = 16 * 1024 * 1024;
// The answer to a line over that limit, under the id it named; the program reads no more of it.
Json too_long_reply(const Json& id);

// Reads byte by byte up to "\n", so nothing after the hello is consumed.
std::expected<std::string, std::string> read_handshake_line(int fd);
// The program's side: reads the hello, answers it; fails on a bad hello or another version,
// naming the failure as the log line shows it. True when the client offered its pipes and
// `take_pipes` takes them: a handover comes next (pipe_handover.h).
std::expected<bool, std::string> accept_handshake(int fd, bool take_pipes = false);
struct HandshakeFailure {
    std::string reason;
    bool refused = false;  // the program answered with an error: it is another version
};
// The bridge's side: sends the hello and reads the answer. True when the program takes the pipes
// `offer_pipes` offered.
std::expected<bool, HandshakeFailure> client_handshake(int fd, bool offer_pipes = false);

// A raw line as the bridge hands it on: one "\r" at its end removed; none when it is not UTF-8.
std::optional<std::string_view> line_as_handed_on(std::string_view raw);
// The same, kept in the string it came in.
std::optional<std::string> line_as_handed_on(std::string raw);

// Writes all of `bytes`.
bool write_all(int fd, std::string_view bytes);
// write(2) of `bytes` to a pipe or file whose reader may have gone: EPIPE comes back, and the
// signal the write raises is taken on this thread, so the process keeps SIGPIPE's own handling
// for everything else (and for the programs it starts).
long write_without_sigpipe(int fd, std::string_view bytes);

// SIGPIPE blocked on this thread while it lives, for writes that go together (an answer and its
// end): each fails with EPIPE where the reader has gone, and the signal they raised is taken as
// it ends, unless one was waiting before it, which is left for its owner.
class PipeSignalHeld {
  public:
    PipeSignalHeld();
    ~PipeSignalHeld();
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
    // write(2) of `bytes` to `fd`.
    long write(int fd, std::string_view bytes);

  private:
    sigset_t before_{};
    bool held_ = false;
    bool was_waiting_ = false;
    bool raised_ = false;
};

// For a reader whose lines may be of any length (the bridge hands on every line whole).
inline constexpr std::size_t kNoLineLimit = static_cast<std::size_t>(-1);

// Buffered reading of lines of at most `limit` bytes; every byte comes out as it went in, however
// the lines are split across reads. A longer line is passed over whole, without being kept, and
// the reading goes on after it.
class LineReader {
  public:
    // Reads as read(2) does: the count of bytes put at `to` (at most `room`), 0 at the end, or -1
    // with errno set.
    using Source = std::function<long(char* to, std::size_t room)>;
    // How a reader of a descriptor waits for bytes: asleep in poll before each read, or, for a
    // caller that has polled already, reading at once (in poll only when a descriptor that does
    // not block has nothing yet).
    enum class Wait { InPoll, CallerPolled };
    // Reads `fd`.
    LineReader(int fd, std::size_t limit, Wait wait = Wait::InPoll);
    LineReader(Source source, std::size_t limit);
    enum class Status { Line, End, TooLong, Failed };
    // Sleeps until bytes come. TooLong comes once the over-long line has ended.
    Status next(std::string* line);
    // The id of the last line that was too long, when it named one.
    std::optional<Json> too_long_id() const { return skipped_.id(); }
    // One read of what the source has now: Line when it gave bytes (whole lines may or may not be
    // buffered then), End or Failed.
    Status read_some();
    // A whole line already read, without reading more; false when none is buffered. A line over
    // the limit is passed over.
    bool take_buffered(std::string* line);
    // True when a whole line is already read.
    bool has_line() const;
    // The next whole line already read, its "\n" included, without copying it: valid until the
    // reader is next used. None when no whole line is buffered or one over the limit is.
    std::optional<std::string_view> buffered_line() const;
    // Lets go the `length` bytes of the line buffered_line() gave.
    void drop_buffered_line(std::size_t length);
    // Everything read and not yet taken, whole lines and a line's start; the reader is left empty.
    std::string take_unread();
    // Puts `bytes` before whatever is read next, as if they had been read first.
    void put_back(std::string_view bytes);
    // -1 for a reader of a source.
    int fd() const { return fd_; }

  private:
    // Line or TooLong for a whole line buffered; none when the buffer holds no end of line.
    std::optional<Status> take(std::string* line);
    void drop_taken();

    int fd_ = -1;
    Source source_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;  // where the next line begins
    // From start_ to here holds no line feed: a long line is looked through once, not per read.
    mutable std::size_t scanned_ = 0;
    bool skipping_ = false;  // passing over a line over the limit
    RequestIdScan skipped_;
};

}  // namespace velmo::mcp::endpoint
