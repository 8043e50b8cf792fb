#pragma once

// The bridge's connection to the running program's endpoint: the handshake, and the replay of the
// AI tool's own initialize when the bridge reconnects for a tool that has already started.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::bridge {

// Why a message did not reach the program.
enum class BridgeFailure : std::uint8_t { NotRunning, Updated, McpOff, StartFailed };
std::string_view failure_message(BridgeFailure failure);

class PipeConnection {
  public:
    explicit PipeConnection(int fd);
    ~PipeConnection();
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    int fd() const { return fd_; }
    endpoint::LineReader& reader() { return reader_; }
    struct Pending {
        Json id;
        std::string id_text;  // as the tool sent it
    };
    std::vector<Pending> pending;  // forwarded requests not yet answered, in order

    // From here on writes never wait: lines are queued and sent as the program takes them.
    bool stop_blocking();
    // Queues one line and sends what the program takes now; false when the connection failed.
    bool queue_line(std::string_view line);
    // Sends what the program takes now; false when the connection failed.
    bool flush();
    bool has_unsent() const { return sent_ < unsent_.size(); }
    // The program takes the tool's pipes: the first line goes to it with them.
    bool takes_pipes = false;

  private:
    int fd_;
    endpoint::LineReader reader_;
    std::string unsent_;
    std::size_t sent_ = 0;
};

using ConnectResult = std::variant<std::unique_ptr<PipeConnection>, BridgeFailure>;

// Opens the endpoint and shakes hands, offering the tool's pipes when `offer_pipes`; with
// `initialize` given, sends it, waits (at most 10 seconds) for its answer, which is dropped, then
// sends `initialized` when given.
ConnectResult connect_pipe(const std::optional<std::filesystem::path>& endpoint,
                           const std::optional<std::string>& initialize,
                           const std::optional<std::string>& initialized, bool offer_pipes = false);

// One line and "\n" in one write.
bool write_line(int fd, std::string_view line);

using endpoint::line_as_handed_on;

// Reads the next line of a reader, as the bridge hands lines on: "\r" before "\n" removed, a
// line that is not UTF-8 counts as a read error. None at end or on error. Lines have no limit of
// length.
std::optional<std::string> read_line(endpoint::LineReader& reader);

}  // namespace velmo::mcp::bridge
