#include "mcp/endpoint/line_io.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "lib/utf8.h"
#include "mcp/server/router.h"

namespace velmo::mcp::endpoint {

Json too_long_reply(const Json& id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error",
                 {{"code", server::kInvalidRequest},
                  {"message", "Request too large: Velmo reads messages of at most 16 MiB."}}}};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A peer that has gone fails the write instead of raising SIGPIPE, which would end the
        // program; a pipe is written as it is.
        auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK) written = write_without_sigpipe(fd, bytes);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

sigset_t pipe_signal_set() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    return pipe_signal;
}

}  // namespace

PipeSignalHeld::PipeSignalHeld() {
    const sigset_t pipe_signal = pipe_signal_set();
    held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before_) == 0;
    if (!held_) return;
    // One already waiting is someone else's, and is left for them.
    sigset_t waiting;
    sigemptyset(&waiting);
    was_waiting_ = ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
}

PipeSignalHeld::~PipeSignalHeld() {
    if (!held_) return;
    const int error = errno;
    if (raised_ && !was_waiting_) {
        const sigset_t pipe_signal = pipe_signal_set();
        const timespec now{};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = error;
}

long PipeSignalHeld::write(int fd, std::string_view bytes) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EPIPE) raised_ = true;
    return static_cast<long>(written);
}

long write_without_sigpipe(int fd, std::string_view bytes) {
    PipeSignalHeld held;
    return held.write(fd, bytes);
}

std::expected<std::string, std::string> read_handshake_line(int fd) {
    std::string line;
    for (;;) {
        char byte = 0;
        const auto got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return std::unexpected(errno == EAGAIN || errno == EWOULDBLOCK
                                       ? std::string("no hello in time")
                                       : std::string("handshake read failed"));
        if (got == 0) return std::unexpected("unexpected end of file");
        if (byte == '\n') break;
        if (line.size() >= kHandshakeLineBytes) return std::unexpected("handshake line too long");
        line.push_back(byte);
    }
    if (!lib::is_valid_utf8(line)) return std::unexpected("handshake is not UTF-8");
    return line;
}

std::optional<std::string_view> line_as_handed_on(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!lib::is_valid_utf8(raw)) return std::nullopt;
    return raw;
}

std::optional<std::string> line_as_handed_on(std::string raw) {
    const auto kept = line_as_handed_on(std::string_view(raw));
    if (!kept) return std::nullopt;
    raw.resize(kept->size());
    return raw;
}

std::expected<bool, std::string> accept_handshake(int fd, bool take_pipes) {
    auto line = read_handshake_line(fd);
    if (!line) return std::unexpected("Io(" + line.error() + ")");
    Json hello;
    try {
        hello = Json::parse(*line);
    } catch (const Json::exception&) {  // a syntax error, or a number out of range
        return std::unexpected(R"(Protocol("hello is not JSON"))");
    }
    if (!hello.is_object() || !hello.contains("velmo") || !hello["velmo"].is_string())
        return std::unexpected(R"(Protocol("hello has no version"))");
    if (hello["velmo"].get<std::string>() != kVersion) {
        if (!write_all(fd, R"({"error":"Velmo version mismatch; restart the client"})"
                           "\n"))
            return std::unexpected("Io(handshake write failed)");
        return std::unexpected("VersionMismatch");
    }
    const bool pipes = take_pipes && hello.contains("pipes") && hello["pipes"] == true;
    if (!write_all(fd, pipes ? "{\"ok\":true,\"pipes\":true}\n" : "{\"ok\":true}\n"))
        return std::unexpected("Io(handshake write failed)");
    return pipes;
}

std::expected<bool, HandshakeFailure> client_handshake(int fd, bool offer_pipes) {
    const std::string hello = std::string(R"({"velmo":")") + std::string(kVersion) +
                              (offer_pipes ? "\",\"pipes\":true}\n" : "\"}\n");
    if (!write_all(fd, hello)) return std::unexpected(HandshakeFailure{"handshake write failed"});
    auto line = read_handshake_line(fd);
    if (!line) return std::unexpected(HandshakeFailure{line.error()});
    const Json reply = Json::parse(*line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::unexpected(HandshakeFailure{"reply is not JSON"});
    if (reply.contains("ok") && reply["ok"] == true)
        return offer_pipes && reply.contains("pipes") && reply["pipes"] == true;
    if (reply.contains("error")) return std::unexpected(HandshakeFailure{"version mismatch", true});
    return std::unexpected(HandshakeFailure{"unexpected handshake reply"});
}

namespace {

// A buffer that grew for a long line lets its room go once the line is taken.
constexpr std::size_t kKeptBufferBytes = 1 << 20;
constexpr std::size_t kReadBytes = 65536;

LineReader::Source poll_and_read(int fd) {
    return [fd](char* to, std::size_t room) -> long {
        // Asleep in poll until bytes come: a thread asleep in a read of a socket is also woken
        // each time the peer takes what this side wrote to it.
        for (;;) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0) return -1;
            const auto got = ::read(fd, to, room);
            // A descriptor that does not block may still find nothing after the wake.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return got;
        }
    };
}

// A poll the caller has just made is not made again.
LineReader::Source read_then_poll(int fd) {
    return [fd](char* to, std::size_t room) -> long {
        for (;;) {
            const auto got = ::read(fd, to, room);
            if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0) return -1;
        }
    };
}

}  // namespace

LineReader::LineReader(int fd, std::size_t limit, Wait wait)
    : fd_(fd),
      source_(wait == Wait::InPoll ? poll_and_read(fd) : read_then_poll(fd)),
      limit_(limit) {}

LineReader::LineReader(Source source, std::size_t limit)
    : source_(std::move(source)), limit_(limit) {}

void LineReader::drop_taken() {
    scanned_ = start_;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        if (buffer_.capacity() > kKeptBufferBytes) std::string().swap(buffer_);
        start_ = scanned_ = 0;
    } else if (start_ > kReadBytes) {
        buffer_.erase(0, start_);
        start_ = scanned_ = 0;
    }
}

std::optional<LineReader::Status> LineReader::take(std::string* line) {
    const auto newline = buffer_.find('\n', std::max(start_, scanned_));
    const std::string_view unread = std::string_view(buffer_).substr(start_);
    if (newline == std::string::npos) {
        if (!skipping_ && unread.size() > limit_) {
            skipping_ = true;
            skipped_.reset();
        }
        if (skipping_) {
            // What an over-long line has sent so far is looked at once and let go.
            skipped_.feed(unread);
            start_ = buffer_.size();
            drop_taken();
        }
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    const std::size_t length = newline - start_;
    if (skipping_ || length > limit_) {
        if (!skipping_) skipped_.reset();
        skipped_.feed(unread.substr(0, length));
        skipping_ = false;
        start_ = newline + 1;
        drop_taken();
        return Status::TooLong;
    }
    // With room for the newline a relay puts back, so that handing the line on copies nothing.
    line->reserve(length + 1);
    line->assign(buffer_, start_, length);
    start_ = newline + 1;
    drop_taken();
    return Status::Line;
}

bool LineReader::has_line() const {
    if (buffer_.find('\n', std::max(start_, scanned_)) != std::string::npos) return true;
    scanned_ = buffer_.size();
    return false;
}

std::optional<std::string_view> LineReader::buffered_line() const {
    if (skipping_) return std::nullopt;
    const auto newline = buffer_.find('\n', std::max(start_, scanned_));
    if (newline == std::string::npos) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    if (newline - start_ > limit_) return std::nullopt;
    return std::string_view(buffer_).substr(start_, newline + 1 - start_);
}

void LineReader::drop_buffered_line(std::size_t length) {
    start_ += length;
    drop_taken();
}

std::string LineReader::take_unread() {
    std::string out = buffer_.substr(start_);
    buffer_.clear();
    start_ = scanned_ = 0;
    return out;
}

void LineReader::put_back(std::string_view bytes) {
    buffer_.insert(start_, bytes);
    scanned_ = start_;
}

bool LineReader::take_buffered(std::string* line) {
    for (;;) {
        const auto taken = take(line);
        if (!taken) return false;
        if (*taken == Status::Line) return true;
    }
}

LineReader::Status LineReader::read_some() {
    for (;;) {
        // Read straight into the buffer's free end, which is neither copied nor cleared first; a
        // long line is read in reads as large as the room it has already grown. The size handed
        // to the writing may be more than asked (the grown capacity), so the end is counted here.
        const std::size_t used = buffer_.size();
        const std::size_t room = std::max(kReadBytes, buffer_.capacity() - used);
        long got = 0;
        int error = 0;
        buffer_.resize_and_overwrite(used + room, [&](char* data, std::size_t) {
            got = source_(data + used, room);
            error = errno;
            return used + static_cast<std::size_t>(std::max(got, 0L));
        });
        if (got < 0 && error == EINTR) continue;
        if (got < 0) return Status::Failed;
        if (got == 0) return Status::End;
        return Status::Line;
    }
}

LineReader::Status LineReader::next(std::string* line) {
    for (;;) {
        if (auto taken = take(line)) return *taken;
        if (const auto read = read_some(); read != Status::Line) return read;
    }
}

}  // namespace velmo::mcp::endpoint
