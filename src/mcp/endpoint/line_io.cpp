#include "mcp/endpoint/line_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/utf8.h"

namespace velmo::mcp::endpoint {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A peer that has gone fails the write instead of raising SIGPIPE, which would end the
        // program; a pipe is written as it is.
        auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK) written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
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

std::expected<void, std::string> accept_handshake(int fd) {
    auto line = read_handshake_line(fd);
    if (!line) return std::unexpected(line.error());
    Json hello;
    try {
        hello = Json::parse(*line);
    } catch (const Json::exception&) {  // a syntax error, or a number out of range
        return std::unexpected("hello is not JSON");
    }
    if (!hello.is_object() || !hello.contains("velmo") || !hello["velmo"].is_string())
        return std::unexpected("hello has no version");
    if (hello["velmo"].get<std::string>() != kVersion) {
        write_all(fd, R"({"error":"Velmo version mismatch; restart the client"})"
                      "\n");
        return std::unexpected("version mismatch");
    }
    if (!write_all(fd, "{\"ok\":true}\n")) return std::unexpected("handshake write failed");
    return {};
}

std::expected<void, HandshakeFailure> client_handshake(int fd) {
    if (!write_all(fd, std::string(R"({"velmo":")") + std::string(kVersion) + "\"}\n"))
        return std::unexpected(HandshakeFailure{"handshake write failed"});
    auto line = read_handshake_line(fd);
    if (!line) return std::unexpected(HandshakeFailure{line.error()});
    const Json reply = Json::parse(*line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::unexpected(HandshakeFailure{"reply is not JSON"});
    if (reply.contains("ok") && reply["ok"] == true) return {};
    if (reply.contains("error")) return std::unexpected(HandshakeFailure{"version mismatch", true});
    return std::unexpected(HandshakeFailure{"unexpected handshake reply"});
}

bool LineReader::take_buffered(std::string* line) {
    const auto newline = buffer_.find('\n', start_);
    if (newline == std::string::npos) return false;
    line->assign(buffer_, start_, newline - start_);
    start_ = newline + 1;
    if (start_ > 65536 || start_ == buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return true;
}

LineReader::Status LineReader::next(std::string* line) {
    for (;;) {
        if (take_buffered(line)) return Status::Line;
        if (buffer_.size() - start_ > limit_) return Status::TooLong;
        // Asleep in poll until bytes come: a thread asleep in a read of a socket is also woken
        // each time the peer takes what this side wrote to it.
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return Status::Failed;
        }
        // Read straight into the buffer's free end, which is neither copied nor cleared first.
        constexpr std::size_t kChunk = 65536;
        ssize_t got = 0;
        buffer_.resize_and_overwrite(buffer_.size() + kChunk, [&](char* data, std::size_t size) {
            const std::size_t used = size - kChunk;
            got = ::read(fd_, data + used, kChunk);
            return used + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
        });
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Status::Failed;
        if (got == 0) return Status::End;
    }
}

}  // namespace velmo::mcp::endpoint
