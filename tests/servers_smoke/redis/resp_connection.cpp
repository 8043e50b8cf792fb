/*
 * A small blocking RESP client: the constructor connects, and each command sends one request and
 * reads one reply. Both read helpers take from a shared buffer and leave there whatever recv()
 * brought beyond their part, so the next read starts at the right byte. Failures on this side come
 * back as Error replies marked "client: ". After a failed read the place in the stream is unknown,
 * so the connection should not be used for more commands.
 */
#include "resp_connection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo::test_servers {
namespace {

// The prefix separates these from errors the server sent; the array branch of read_reply() relies
// on it.
RespReply client_error(std::string text) {
    return {RespReply::Kind::Error, "client: " + std::move(text), {}};
}

}  // namespace

RespConnection::RespConnection(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        rc != 0) {
        problem_ = std::string("cannot resolve ") + host + ": " + gai_strerror(rc);
        return;
    }
    for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ < 0) continue;
        // A server that stops answering must fail the test, not hang it.
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            // errno is read before close(), which may overwrite it.
            problem_ = std::string("cannot connect: ") + std::strerror(errno);
            close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    // Drops the message left by an earlier address that refused.
    if (fd_ >= 0) problem_.clear();
}

RespConnection::~RespConnection() {
    if (fd_ >= 0) close(fd_);
}

RespReply RespConnection::command(const std::vector<std::string>& words) {
    if (fd_ < 0) return client_error("not connected");
    // The words {"PING"} become *1, $4 and PING, each ended by CRLF. Lengths count bytes, so a
    // word may hold blanks or line breaks.
    std::string out = "*" + std::to_string(words.size()) + "\r\n";
    for (const auto& w : words) out += "$" + std::to_string(w.size()) + "\r\n" + w + "\r\n";
    for (std::size_t sent = 0; sent < out.size();) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would end the test process.
        const ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return client_error(std::string("send failed: ") + std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
    return read_reply(0);
}

bool RespConnection::read_exact(std::size_t count, std::string& out) {
    char chunk[4096];
    while (buffer_.size() < count) {
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // Zero means the peer closed the connection; a negative result includes the five-second
        // timeout.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
}

bool RespConnection::read_line(std::string& line) {
    char chunk[4096];
    std::size_t end;
    // Searches the whole buffer after each recv(), so a CRLF split between two chunks is still
    // found.
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
}

RespReply RespConnection::read_reply(int depth) {
    // Bounds the recursion: the outermost reply has depth 0, so arrays may nest down to depth 8.
    if (depth > 8) return client_error("replies nested too deeply");
    std::string line;
    if (!read_line(line) || line.empty()) return client_error("connection dropped");
    const char type = line[0];
    std::string rest = line.substr(1);
    switch (type) {
        case '+':
            return {RespReply::Kind::Status, rest, {}};
        case '-':
            return {RespReply::Kind::Error, rest, {}};
        case ':':
            return {RespReply::Kind::Integer, rest, {}};
        case '$':
        case '*': {
            long long count = 0;
            try {
                count = std::stoll(rest);
            } catch (const std::exception&) {
                return client_error("bad length: " + rest);
            }
            // A length of -1 is RESP's null, for strings and arrays alike. Zero goes on and gives
            // an empty Bulk or Array.
            if (count < 0) return {RespReply::Kind::Nil, {}, {}};
            if (type == '$') {
                std::string body;
                // The two extra bytes are the closing CRLF: for $5 and "hello" it reads 7 bytes
                // and cuts back to 5. Left unread, they would be taken for the next reply.
                if (!read_exact(static_cast<std::size_t>(count) + 2, body))
                    return client_error("connection dropped");
                body.resize(body.size() - 2);
                return {RespReply::Kind::Bulk, body, {}};
            }
            RespReply array{RespReply::Kind::Array, {}, {}};
            for (long long i = 0; i < count; ++i) {
                array.items.push_back(read_reply(depth + 1));
                const RespReply& last = array.items.back();
                // A client error inside an array ends it at once, as the remaining items can no
                // longer be read. An error sent by the server stays in the array as an ordinary
                // item.
                if (last.kind == RespReply::Kind::Error && last.text.starts_with("client: "))
                    return last;
            }
            return array;
        }
        default:
            return client_error("unknown reply type: " + line);
    }
}

}  // namespace velmo::test_servers
