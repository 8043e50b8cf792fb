/*
 * Carries bytes over a non-blocking TCP socket, or through a TLS stream laid on top of it, and
 * uses poll wherever it has to wait. connect() looks the host up, tries its addresses in order and
 * sets fd_ only once one of them has answered; reads and writes fail until then. The read and
 * write loops make the system call first and poll only when it would block, with wait_bound()
 * cutting the wait to the deadline. An eventfd polled beside the socket lets another thread end a
 * waiting read.
 */
#include "pernock/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmo::pernock {

namespace {
TdsError os_error(int err) {
    IoKind kind = IoKind::Other;
    if (err == ECONNREFUSED)
        kind = IoKind::ConnectionRefused;
    else if (err == ECONNRESET)
        kind = IoKind::ConnectionReset;
    else if (err == EPIPE)
        kind = IoKind::BrokenPipe;
    else if (err == ETIMEDOUT)
        kind = IoKind::TimedOut;
    return TdsError::io(
        kind, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// Waits until fd is ready for the given events; false when the bound expired first.
Result<bool> wait_ready(int fd, short events, std::optional<Millis> bound) {
    pollfd p{fd, events, 0};
    // No bound becomes poll's -1, a wait without end; a bound of 0 looks once and returns.
    const int ms = bound ? static_cast<int>(bound->count()) : -1;
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(os_error(errno));
        // An error or hang-up on the socket counts as ready too, so the caller learns the real
        // outcome from its next call on fd.
        return r > 0;
    }
}

using Endpoints = std::vector<asio::ip::tcp::endpoint>;
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Result<Endpoints> endpoints_of(const asio::ip::tcp::resolver::results_type& found,
                               const asio::error_code& ec) {
    if (ec) return std::unexpected(TdsError::io(IoKind::Other, ec.message()));
    Endpoints endpoints;
    for (const auto& entry : found) endpoints.push_back(entry.endpoint());
    return endpoints;
}

// The addresses of host and port. A name is looked up on a thread of its own, so that a resolver
// that does not answer holds the caller no longer than the deadline; the lookup then finishes
// alone and its answer is dropped.
Result<Endpoints> resolve(const std::string& host, std::uint16_t port, Deadline deadline) {
    const std::string service = std::to_string(port);
    {
        asio::io_context io;
        asio::ip::tcp::resolver resolver(io);
        asio::error_code ec;
        auto found = resolver.resolve(host, service, asio::ip::tcp::resolver::numeric_host, ec);
        if (!ec) return endpoints_of(found, ec);
    }
    // Shared by the caller and the detached thread through a shared_ptr: after a timeout the
    // caller is gone while the thread still locks the mutex and stores its answer. The captures
    // below are copies for the same reason.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result<Endpoints>> answer;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service] {
            asio::io_context io;
            asio::ip::tcp::resolver resolver(io);
            asio::error_code ec;
            auto found = resolver.resolve(host, service, ec);
            auto answer = endpoints_of(found, ec);
            std::lock_guard lock(lookup->mutex);
            lookup->answer = std::move(answer);
            lookup->answered.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(TdsError::io(IoKind::Other, e.what()));
    }
    std::unique_lock lock(lookup->mutex);
    // Tested under the lock, so an answer stored before the wait began is not missed and a
    // spurious wakeup does not end the wait.
    const auto has_answer = [&] { return lookup->answer.has_value(); };
    if (!deadline)
        lookup->answered.wait(lock, has_answer);
    else
        lookup->answered.wait_until(lock, *deadline, has_answer);
    std::optional<Result<Endpoints>>& answer = lookup->answer;
    // Empty only when the deadline passed first. A lookup that failed did answer, and its error is
    // returned below.
    if (!answer) return std::unexpected(TdsError::io(IoKind::TimedOut, "name lookup timed out"));
    return std::move(*answer);
}
}  // namespace

// Non-blocking, so that take_interrupt() returns at once when no wake is pending. If the eventfd
// cannot be made, wake_fd_ is -1 and reads poll the socket alone.
Transport::Transport() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
Transport::~Transport() {
    close();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Transport::interrupt() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    // The result can be ignored: a full counter refuses the write, but then a wake is pending
    // already.
    [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
}

void Transport::clear_interrupt() {
    take_interrupt();
}

// Reading an eventfd returns its whole count and sets it to zero, so three interrupt() calls
// before a read give one true here, then false.
bool Transport::take_interrupt() {
    if (wake_fd_ < 0) return false;
    std::uint64_t count = 0;
    return ::read(wake_fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) &&
           count > 0;
}

void Transport::close() {
    // TLS goes first because it runs over the TCP stream, and the hold is let go while the
    // descriptor still belongs to this socket. With fd_ at -1 a second close() does nothing.
    tls_.reset();
    held_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// With a bound of 5000 ms and 1200.3 ms left the wait is 1201 ms; past the deadline it is 0.
// Without bound or deadline the result is empty and the wait has no limit.
std::optional<Millis> Transport::wait_bound(std::optional<Millis> bound) const {
    if (!deadline_) return bound;
    const auto left = *deadline_ - std::chrono::steady_clock::now();
    // Rounded up, so that a wait does not end a moment before the deadline.
    const Millis until = std::max(Millis(0), std::chrono::ceil<Millis>(left));
    return bound ? std::min(*bound, until) : until;
}

Result<void> Transport::connect(const std::string& host, std::uint16_t port,
                                std::optional<Millis> timeout) {
    close();
    // Only the deadline limits the lookup; timeout applies to each address's connect anew.
    auto endpoints = resolve(host, port, deadline_);
    if (!endpoints) return std::unexpected(endpoints.error());
    // Returned as it stands only when the list is empty; otherwise the last address's failure
    // replaces it.
    TdsError last = TdsError::io(IoKind::Other, "no address for " + host);
    for (const auto& ep : *endpoints) {
        int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(os_error(errno));
        // Held from the socket's start, so the connect itself is covered too.
        std::shared_ptr<void> held = hold_ ? hold_(fd) : nullptr;
        const auto close_fd = [&] {
            // Let go before the close, since the system may give the descriptor's number to
            // another socket right after it.
            held.reset();
            ::close(fd);
        };
        // A refusal ends the whole connect, whereas a failed or timed-out address moves on to the
        // next.
        if (hold_ && !held) {
            close_fd();
            return std::unexpected(TdsError::io(IoKind::Interrupted, "connect refused by caller"));
        }
        int r = ::connect(fd, ep.data(), static_cast<socklen_t>(ep.size()));
        if (r < 0 && errno == EINPROGRESS) {
            if (under_way_) under_way_(fd);
            auto ready = wait_ready(fd, POLLOUT, wait_bound(timeout));
            if (!ready) {
                close_fd();
                return std::unexpected(ready.error());
            }
            if (!*ready) {
                close_fd();
                last = TdsError::io(IoKind::TimedOut, "connection timed out");
                continue;
            }
            // Being writable only says that the connect has ended; SO_ERROR says how. Its code
            // goes into errno so that the check below serves immediate and delayed failures alike.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err ? -1 : 0;
            errno = err;
        }
        if (r < 0) {
            // Taken before close_fd(), whose calls may change errno.
            last = os_error(errno);
            close_fd();
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
        fd_ = fd;
        held_ = std::move(held);
        return {};
    }
    return std::unexpected(last);
}

Result<void> Transport::write_all(std::span<const std::uint8_t> bytes) {
    return tls_ ? tls_->write_all(bytes) : tcp_write_all(bytes);
}

Result<std::size_t> Transport::read_some(std::span<std::uint8_t> into,
                                         std::optional<Millis> bound) {
    if (!tls_) return tcp_read_some(into, bound);
    // Checked first, as for the TCP stream: TLS may hand out what it holds without a TCP read.
    if (interruptible_ && take_interrupt())
        return std::unexpected(TdsError::io(IoKind::Interrupted, "the wait was interrupted"));
    return tls_->read_some(into, bound);
}

Result<void> Transport::tcp_write_all(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return std::unexpected(TdsError::io(IoKind::Other, "not connected"));
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto ready = wait_ready(fd_, POLLOUT, wait_bound(std::nullopt));
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return std::unexpected(TdsError::io(IoKind::TimedOut, "timed out"));
            continue;
        }
        if (n < 0) return std::unexpected(os_error(errno));
        if (n == 0) return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "End of file"));
        // send may take only part: after 3000 of 4096 bytes the loop goes on with the last 1096.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> Transport::tcp_read_some(std::span<std::uint8_t> into,
                                             std::optional<Millis> bound) {
    if (fd_ < 0) return std::unexpected(TdsError::io(IoKind::Other, "not connected"));
    const bool wake = interruptible_ && wake_fd_ >= 0;
    // Checked first, so that a server that never stops sending cannot hide the wake.
    if (wake && take_interrupt())
        return std::unexpected(TdsError::io(IoKind::Interrupted, "the wait was interrupted"));
    for (;;) {
        const ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        // Zero means that the peer closed its side. It would also come back for an empty `into`,
        // so callers must pass room for at least one byte.
        if (n == 0)
            return std::unexpected(
                TdsError::io(IoKind::UnexpectedEof, "No more packets in the wire"));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(os_error(errno));
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const auto wait = wait_bound(bound);
        const int ms = wait ? static_cast<int>(wait->count()) : -1;
        const int r = ::poll(p, wake ? 2 : 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(os_error(errno));
        if (r == 0) return std::unexpected(TdsError::io(IoKind::TimedOut, "timed out"));
        // When data and a wake arrive together the wake wins; the data stays in the socket for the
        // next read, and the wake is used up.
        if (wake && (p[1].revents & POLLIN) != 0) {
            take_interrupt();
            return std::unexpected(TdsError::io(IoKind::Interrupted, "the wait was interrupted"));
        }
    }
}

}  // namespace velmo::pernock
