/*
 * Finds out why a server's certificate chain fails by opening a separate, short TLS connection.
 * certificate_failure_reason connects, sends PostgreSQL's request for TLS, completes a handshake
 * that accepts any certificate and then reads the verdict OpenSSL kept. A step that fails gives an
 * empty answer, which a caller cannot tell from a chain that passed.
 */
#include "db/postgres/certificate_probe.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "db/driver/woken_connect.h"
#include "db/tls/crypto_provider.h"
#include "db/tls/public_roots.h"

namespace velmo::db::postgres {
namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A blocking socket whose connect, reads and writes give up after `timeout`; the exit wakes it
// from its opening.
driver::WokenSocket connect_with_timeout(const std::string& host, std::uint16_t port,
                                         std::chrono::seconds timeout) {
    driver::AddressConnects connects(host, port, timeout);
    const timeval limit{static_cast<time_t>(timeout.count()), 0};
    while (auto connected = connects.next()) {
        const int fd = connected->socket.get();
        // SO_RCVTIMEO and SO_SNDTIMEO bound calls that block, so O_NONBLOCK is cleared first. An
        // address whose flags cannot be changed is passed over for the next.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) continue;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return std::move(connected->socket);
    }
    return {};
}

bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        // send may take fewer bytes than asked, so the loop moves on by what was sent.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which by default
        // ends the process.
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
    const driver::WokenSocket socket =
        connect_with_timeout(settings.host, settings.port, settings.connect_timeout);
    if (socket.get() < 0) return std::nullopt;
    // SSLRequest: the length 8 and the code 80877103; the server answers 'S' to go on with TLS.
    constexpr std::array<unsigned char, 8> request{0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    if (!write_all(socket.get(), request.data(), request.size())) return std::nullopt;
    char answer = 0;
    // Just one byte is read, leaving whatever follows to OpenSSL; a refusal, a timeout or a closed
    // connection ends the probe.
    if (::recv(socket.get(), &answer, 1, 0) != 1 || answer != 'S') return std::nullopt;

    tls::ensure_crypto_provider();
    const std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return std::nullopt;
    const std::string roots =
        settings.tls.ca_path ? *settings.tls.ca_path : tls::public_roots_file().string();
    // Going on without the roots would make the verdict blame the certificate for a file that did
    // not load.
    if (SSL_CTX_load_verify_locations(context.get(), roots.c_str(), nullptr) != 1)
        return std::nullopt;
    // The handshake must finish whatever the certificate: its verdict is read afterwards.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    // SSL_set_fd does not take over the descriptor, so socket stays its owner; ssl is declared
    // later and so is freed first.
    if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1) return std::nullopt;
    // The chain only: libpq checks the host name itself and says so in its own words.
    SSL_set_tlsext_host_name(ssl.get(), settings.host.c_str());
    if (SSL_connect(ssl.get()) != 1) return std::nullopt;
    const long verdict = SSL_get_verify_result(ssl.get());
    if (verdict == X509_V_OK) return std::nullopt;
    return std::string(X509_verify_cert_error_string(verdict));
}

}  // namespace velmo::db::postgres
