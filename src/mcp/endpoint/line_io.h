#pragma once

// Lines over a stream socket or pipe: the version handshake and newline-delimited JSON.

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::endpoint {

inline constexpr std::string_view kVersion = "0.8.2";
inline constexpr std::size_t kHandshakeLineBytes = 512;
// The longest MCP message line either side reads; a longer one ends the connection.
inline constexpr std::size_t kMessageLineBytes = 16 * 1024 * 1024;

// Reads byte by byte up to "\n", so nothing after the hello is consumed.
std::expected<std::string, std::string> read_handshake_line(int fd);
// The program's side: reads the hello, answers it; fails on a bad hello or another version.
std::expected<void, std::string> accept_handshake(int fd);
struct HandshakeFailure {
    std::string reason;
    bool refused = false;  // the program answered with an error: it is another version
};
// The bridge's side: sends the hello and reads the answer.
std::expected<void, HandshakeFailure> client_handshake(int fd);

// Writes all of `bytes`.
bool write_all(int fd, std::string_view bytes);

// Buffered reading of lines of at most `limit` bytes.
class LineReader {
  public:
    LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}
    enum class Status { Line, End, TooLong, Failed };
    // Sleeps until bytes come.
    Status next(std::string* line);
    // A whole line already read, without reading more; false when none is buffered.
    bool take_buffered(std::string* line);
    // True when a whole line is already read.
    bool has_line() const { return buffer_.find('\n', start_) != std::string::npos; }
    int fd() const { return fd_; }

  private:
    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace velmo::mcp::endpoint
