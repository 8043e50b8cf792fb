/*
 * Sends one list request of the SSH agent protocol over a Unix socket and takes the key count from
 * the start of the reply. A message is a four-byte big-endian length followed by that many bytes,
 * the first being its type. The reply is read in two fixed pieces, the length and then type and
 * count; the keys that follow are not read.
 */
#include "tunnel/agent_identities.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "lib/owned_fd.h"

namespace velmo::tunnel {

namespace {

constexpr unsigned char request_identities = 11;
constexpr unsigned char identities_answer = 12;
constexpr std::uint32_t largest_answer = 256 * 1024;

// Big-endian: bytes 0, 0, 1, 2 give 258. Widening before the shift keeps a first byte of 0x80 or
// more out of signed arithmetic.
std::uint32_t read_u32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// A stream may deliver fewer bytes than asked for, hence the loop. End of stream, an error and the
// receive timeout all give false, perhaps with part of the buffer filled.
bool read_exactly(int fd, unsigned char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const auto n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

using Socket = lib::OwnedFd;

}  // namespace

std::expected<std::size_t, std::string> agent_identity_count(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below includes the terminating null.
    if (socket_path.size() >= sizeof address.sun_path)
        return std::unexpected(socket_path + ": " + std::strerror(ENAMETOOLONG));
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::unexpected(std::string(std::strerror(errno)));
    // The agent is local; a stuck one must not outlast the attempt's own bound.
    const timeval bound{10, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(socket_path + ": " + std::strerror(errno));

    const unsigned char request[] = {0, 0, 0, 1, request_identities};
    // MSG_NOSIGNAL turns a connection the agent has closed into an error instead of a SIGPIPE.
    if (::send(socket.get(), request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return std::unexpected(std::string(std::strerror(errno)));
    unsigned char header[4];
    if (!read_exactly(socket.get(), header, sizeof header))
        return std::unexpected(std::string("the agent closed the connection"));
    const auto length = read_u32(header);
    // Five bytes are the least that hold the type and the count.
    if (length < 5 || length > largest_answer)
        return std::unexpected(std::string("the agent's answer is malformed"));
    unsigned char head[5];
    if (!read_exactly(socket.get(), head, sizeof head))
        return std::unexpected(std::string("the agent closed the connection"));
    if (head[0] != identities_answer)
        return std::unexpected(std::string("the agent refused to list its keys"));
    return read_u32(head + 1);
}

}  // namespace velmo::tunnel
