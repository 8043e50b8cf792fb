/*
 * Connects to the addresses of a host one by one on non-blocking sockets that the program's exit
 * can wake. AddressConnects resolves the name once and next() walks the list, giving each address
 * a fresh deadline. The socket and its wake travel together in a WokenSocket, so every way out of
 * an attempt releases both.
 */
#include "db/driver/woken_connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace velmo::db::driver {

WokenSocket::WokenSocket(WokenSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wake_(std::move(other.wake_)) {}

WokenSocket::~WokenSocket() {
    // The wake must go first: once closed, the number can be given to another socket, which the
    // wake would then hit.
    wake_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool ready_before(int fd, short events, Deadline deadline) {
    for (;;) {
        int bound = -1;
        if (deadline != kNoDeadline) {
            // Rounded up, so 0.3 ms left polls for 1 ms instead of spinning with a bound of 0. The
            // rest is worked out anew on each turn, so interrupted waits don't extend the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            bound = static_cast<int>(
                std::min<long long>(left.count(), std::numeric_limits<int>::max()));
        }
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, bound);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;
    }
}

namespace {

enum class Reach : std::uint8_t { Connected, Silent, Failed };

Reach connect_before(int fd, const addrinfo& address, Deadline deadline) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return Reach::Connected;
    if (errno != EINPROGRESS) return Reach::Failed;
    connect_under_way(fd);
    if (!ready_before(fd, POLLOUT, deadline)) return Reach::Silent;
    // A refused connect makes the socket writable too, so only SO_ERROR tells success from
    // failure.
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)
        return Reach::Failed;
    return Reach::Connected;
}

}  // namespace

AddressConnects::AddressConnects(const std::string& host, std::uint16_t port,
                                 std::chrono::seconds timeout)
    : timeout_(timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // A name that does not resolve leaves an empty list, and next() then returns none at once.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found_) != 0)
        found_ = nullptr;
    at_ = found_;
}

AddressConnects::~AddressConnects() {
    if (found_ != nullptr) ::freeaddrinfo(found_);
}

std::optional<AddressConnects::Connected> AddressConnects::next() {
    while (at_ != nullptr && !exiting_) {
        const addrinfo& address = *at_;
        // Moved on before the attempt, so the following call starts at the next address whatever
        // happens to this one.
        at_ = at_->ai_next;
        const int fd =
            ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     address.ai_protocol);
        if (fd < 0) continue;
        auto wake = SocketExitWake::unless_exiting(fd);
        exiting_ = wake == nullptr;
        // Built before the exit test, so the early return closes the descriptor as well.
        WokenSocket socket(fd, std::move(wake));
        if (exiting_) return std::nullopt;
        const Deadline deadline =
            timeout_.count() > 0 ? std::chrono::steady_clock::now() + timeout_ : kNoDeadline;
        switch (connect_before(fd, address, deadline)) {
            case Reach::Connected:
                return Connected{std::move(socket), deadline};
            case Reach::Silent:
                silent_ = true;
                break;
            case Reach::Failed:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::db::driver
