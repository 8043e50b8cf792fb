/*
 * Sets up a connection to the program's endpoint, then carries lines over it without blocking.
 * connect_pipe does the handshake and the replay while the descriptor still blocks, and calls
 * stop_blocking last. From then on queue_line and flush share one buffer, and flush has to be
 * called again while has_unsent is true.
 */
#include "mcp/bridge/pipe_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "lib/utf8.h"
#include "mcp/bridge/line_kind.h"
#include "platform/local_endpoint.h"

namespace velmo::mcp::bridge {
namespace {

// Limits a single receive during the handshake, and the whole wait for the replayed answer.
constexpr auto kReplayWait = std::chrono::seconds(10);

// A limit of 0 removes the timeout again.
void set_receive_timeout(int fd, std::chrono::seconds limit) {
    timeval tv{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// Waits for the answer to the replayed initialize; lines before it are dropped.
bool await_reply(PipeConnection& connection, const Json& id) {
    // The deadline is fixed once, so a stream of unrelated lines cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + kReplayWait;
    for (;;) {
        std::string line;
        // Lines already buffered come first: poll sees only the socket and would not report them.
        if (!connection.reader().take_buffered(&line)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // This also keeps a negative time from poll, which would take it as waiting without
            // end.
            if (left.count() <= 0) return false;
            pollfd waiting{connection.fd(), POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            auto read = read_line(connection.reader());
            if (!read) return false;
            line = std::move(*read);
        } else if (auto kept = line_as_handed_on(std::move(line))) {
            line = std::move(*kept);
        } else {
            return false;
        }
        const Json reply = Json::parse(line, nullptr, false);
        if (reply.is_discarded() || !reply.is_object() || !reply.contains("id")) continue;
        if (!same_id(reply["id"], id)) continue;
        // An error answer means the replay failed, and connect_pipe gives up the connection.
        return !reply.contains("error");
    }
}

}  // namespace

std::string_view failure_message(BridgeFailure failure) {
    switch (failure) {
        case BridgeFailure::NotRunning:
            return "Velmo is not running. Open Velmo and turn on Settings → MCP.";
        case BridgeFailure::Updated:
            return "Velmo was updated. Restart Velmo and try again.";
        case BridgeFailure::McpOff:
            return "MCP is turned off in Velmo. Turn it on in Settings → MCP and try again.";
        case BridgeFailure::StartFailed:
            return "Velmo could not be started. Open Velmo and try again.";
    }
    return {};
}

// Takes over the descriptor; the destructor closes it.
PipeConnection::PipeConnection(int fd)
    : fd_(fd), reader_(fd, endpoint::kNoLineLimit, endpoint::LineReader::Wait::CallerPolled) {}

PipeConnection::~PipeConnection() {
    ::close(fd_);
}

bool PipeConnection::stop_blocking() {
    const int flags = ::fcntl(fd_, F_GETFL);
    return flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool PipeConnection::queue_line(std::string_view line) {
    // Sent bytes are cut off only past 64 KiB, so small sends do not shift the buffer each time.
    // With 70000 of 100000 bytes sent, 30000 stay and sent_ returns to 0.
    if (sent_ > (1U << 16)) {
        unsent_.erase(0, sent_);
        sent_ = 0;
    }
    unsent_.append(line);
    unsent_.push_back('\n');
    return flush();
}

bool PipeConnection::flush() {
    while (has_unsent()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process.
        const auto written =
            ::send(fd_, unsent_.data() + sent_, unsent_.size() - sent_, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        // A full socket is no failure: the rest stays queued from sent_ on.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (written <= 0) return false;
        sent_ += static_cast<std::size_t>(written);
    }
    unsent_.clear();
    // clear() keeps the capacity, so after a line of over 1 MiB the swap gives the memory back.
    if (unsent_.capacity() > (1U << 20)) std::string().swap(unsent_);
    sent_ = 0;
    return true;
}

// Bypasses the queue of PipeConnection, so on such a descriptor it belongs before the first
// queue_line.
bool write_line(int fd, std::string_view line) {
    std::string whole(line);
    whole.push_back('\n');
    return endpoint::write_all(fd, whole);
}

std::optional<std::string> read_line(endpoint::LineReader& reader) {
    std::string line;
    if (reader.next(&line) != endpoint::LineReader::Status::Line) return std::nullopt;
    return line_as_handed_on(std::move(line));
}

ConnectResult connect_pipe(const std::optional<std::filesystem::path>& endpoint,
                           const std::optional<std::string>& initialize,
                           const std::optional<std::string>& initialized, bool offer_pipes) {
    if (!endpoint) return BridgeFailure::NotRunning;
    auto fd = platform::connect_endpoint(*endpoint);
    if (!fd) return BridgeFailure::NotRunning;
    // The connection owns the descriptor from here, so each early return below closes it.
    auto connection = std::make_unique<PipeConnection>(*fd);
    // The program answers the hello at once; a silent one counts as not running.
    set_receive_timeout(*fd, kReplayWait);
    auto shook = endpoint::client_handshake(*fd, offer_pipes);
    set_receive_timeout(*fd, std::chrono::seconds(0));
    if (!shook) return shook.error().refused ? BridgeFailure::Updated : BridgeFailure::NotRunning;
    if (initialize) {
        // The replay needs the id to recognise its answer, so a line that is not a request cannot
        // be used.
        const LineKind kind = classify_line(*initialize);
        if (kind.kind != LineKind::Kind::Request) return BridgeFailure::NotRunning;
        if (!write_line(*fd, *initialize) || !await_reply(*connection, kind.id))
            return BridgeFailure::NotRunning;
        if (initialized && !write_line(*fd, *initialized)) return BridgeFailure::NotRunning;
    }
    connection->takes_pipes = *shook;
    // Comes last because the handshake and the replay rely on blocking reads and writes.
    if (!connection->stop_blocking()) return BridgeFailure::NotRunning;
    return connection;
}

}  // namespace velmo::mcp::bridge
