#include "db/postgres/certificate_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include "db/driver/exit_turns.h"
#include "db/tls/crypto_provider.h"
#include "db/tls/public_roots.h"

namespace velmo::db::postgres {
namespace {

// A socket the exit wakes (exit_turns.h) from its opening, its connect too; the wake goes
// before the socket closes.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {
        if (fd_ >= 0) wake_ = driver::SocketExitWake::unless_exiting(fd_);
    }
    Socket(Socket&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), wake_(std::move(other.wake_)) {}
    Socket& operator=(Socket&&) = delete;
    ~Socket() {
        wake_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // False once the exit had begun when the socket opened.
    bool has_wake() const { return wake_ != nullptr; }

  private:
    int fd_;
    std::unique_ptr<driver::SocketExitWake> wake_;
};

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Connects the blocking `fd` within `timeout`, without blocking meanwhile, so the connect's wait
// sees a wake that came just before the connect began.
bool connected_within(int fd, const addrinfo& address, std::chrono::seconds timeout) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return false;
        driver::connect_under_way(fd);
        pollfd wait{fd, POLLOUT, 0};
        // None set waits as a blocking connect would.
        const auto ms = std::chrono::milliseconds(timeout).count();
        const int bound =
            ms > 0 ? static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()))
                   : -1;
        int ready = 0;
        do {
            ready = ::poll(&wait, 1, bound);
        } while (ready < 0 && errno == EINTR);
        int failure = 0;
        socklen_t size = sizeof failure;
        if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 ||
            failure != 0)
            return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// A blocking socket whose connect, reads and writes give up after `timeout`.
Socket connect_with_timeout(const std::string& host, std::uint16_t port,
                            std::chrono::seconds timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return Socket(-1);
    const std::unique_ptr<addrinfo, AddressListFree> list(found);
    const timeval limit{static_cast<time_t>(timeout.count()), 0};
    for (const addrinfo* at = list.get(); at != nullptr; at = at->ai_next) {
        Socket socket(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
        const int fd = socket.get();
        if (fd < 0) continue;
        if (!socket.has_wake()) return Socket(-1);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (connected_within(fd, *at, timeout)) return socket;
    }
    return Socket(-1);
}

bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

std::optional<std::string> certificate_failure_reason(const ConnectSettings& settings) {
    const bool verifying =
        settings.tls.mode == TlsMode::VerifyCa || settings.tls.mode == TlsMode::VerifyIdentity;
    if (!verifying) return std::nullopt;
    const Socket socket(
        connect_with_timeout(settings.host, settings.port, settings.connect_timeout));
    if (socket.get() < 0) return std::nullopt;
    // SSLRequest: the length 8 and the code 80877103; the server answers 'S' to go on with TLS.
    constexpr std::array<unsigned char, 8> request{0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    if (!write_all(socket.get(), request.data(), request.size())) return std::nullopt;
    char answer = 0;
    if (::recv(socket.get(), &answer, 1, 0) != 1 || answer != 'S') return std::nullopt;

    tls::ensure_crypto_provider();
    const std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return std::nullopt;
    const std::string roots =
        settings.tls.ca_path ? *settings.tls.ca_path : tls::public_roots_file().string();
    if (SSL_CTX_load_verify_locations(context.get(), roots.c_str(), nullptr) != 1)
        return std::nullopt;
    // The handshake must finish whatever the certificate: its verdict is read afterwards.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1) return std::nullopt;
    // The chain only: libpq checks the host name itself and says so in its own words.
    SSL_set_tlsext_host_name(ssl.get(), settings.host.c_str());
    if (SSL_connect(ssl.get()) != 1) return std::nullopt;
    const long verdict = SSL_get_verify_result(ssl.get());
    if (verdict == X509_V_OK) return std::nullopt;
    return std::string(X509_verify_cert_error_string(verdict));
}

}  // namespace velmo::db::postgres
