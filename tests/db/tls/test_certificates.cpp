/*
 * Runs a real TLS handshake inside the process, with the client on the calling thread and the
 * server on a second one, joined by a socket pair. After the handshake one byte goes each way, and
 * only that exchange counts as connected. Both threads write to the same outcome but to different
 * members, and the join comes before it is returned.
 */
#include "test_certificates.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/ignored_sigpipe.h"

namespace velmo::db::tls::testing {

HandshakeOutcome handshake(const TestCertificates& certificates, const ClientConfig& config,
                           const std::string& host, const ServerSide& server) {
    HandshakeOutcome outcome;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        outcome.client_error = "socketpair failed";
        return outcome;
    }
    const test::IgnoredSigpipe ignored;  // a side that gave up closes its end mid-handshake
    // Five seconds for each read or write, so a silent peer ends in an error instead of a join
    // that never returns.
    const timeval limit{5, 0};
    for (int fd : fds) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    std::thread server_thread([&, fd = fds[1]] {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, certificates.crt(server.certificate).c_str());
        SSL_CTX_use_PrivateKey_file(context, certificates.key(server.certificate).c_str(),
                                    SSL_FILETYPE_PEM);
        if (server.require_client_certificate) {
            SSL_CTX_load_verify_locations(context, certificates.ca().c_str(), nullptr);
            // SSL_VERIFY_PEER alone would let a client without a certificate through.
            SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // The get1 call hands over a reference, which has to be freed; freeing null does
            // nothing.
            X509* peer = SSL_get1_peer_certificate(ssl);
            outcome.server_saw_client_certificate = peer != nullptr;
            X509_free(peer);
            char byte = 0;
            if (SSL_read(ssl, &byte, 1) == 1) SSL_write(ssl, &byte, 1);  // one byte each way
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        ::close(fd);
    });
    SSL* ssl = SSL_new(config.context());
    expect_server_name(ssl, host);
    SSL_set_fd(ssl, fds[0]);
    // The error queue belongs to the thread and may hold older entries, which would be reported
    // below as this handshake's reason.
    ERR_clear_error();
    if (SSL_connect(ssl) == 1) {
        // TLS 1.3 reports a refused client certificate only on the first read.
        char byte = 'x';
        outcome.connected = SSL_write(ssl, &byte, 1) == 1 && SSL_read(ssl, &byte, 1) == 1;
        if (!outcome.connected) outcome.client_error = "refused after the handshake";
    } else {
        // The verify result comes first because it names the exact cause, such as an expired
        // certificate, where the queue has only a general verification failure.
        const long verify = SSL_get_verify_result(ssl);
        outcome.client_error = verify != X509_V_OK ? X509_verify_cert_error_string(verify)
                               : ERR_reason_error_string(ERR_peek_last_error())
                                   ? ERR_reason_error_string(ERR_peek_last_error())
                                   : "handshake failed";
        ERR_clear_error();
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::shutdown(fds[0], SHUT_RDWR);
    server_thread.join();
    ::close(fds[0]);
    return outcome;
}

}  // namespace velmo::db::tls::testing
