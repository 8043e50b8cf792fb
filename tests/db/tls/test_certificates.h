#pragma once

// The test CA's certificates that scripts/test-servers.sh makes, and one TLS handshake between a
// client configuration and an in-process server presenting one of them.

#include <openssl/ssl.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "db/tls/client_config.h"

namespace velmo::db::tls::testing {

struct TestCertificates {
    std::filesystem::path folder;
    std::filesystem::path ca() const { return folder / "ca.crt"; }
    std::filesystem::path crt(const std::string& name) const { return folder / (name + ".crt"); }
    std::filesystem::path key(const std::string& name) const { return folder / (name + ".key"); }
};

inline std::expected<TestCertificates, std::string> test_certificates() {
    const char* dir = std::getenv("VELMO_TEST_SERVERS_DIR");
    if (dir == nullptr || *dir == '\0') return std::unexpected("VELMO_TEST_SERVERS_DIR is not set");
    TestCertificates out{std::filesystem::path(dir) / "tls"};
    if (!std::filesystem::exists(out.ca()))
        return std::unexpected(out.ca().string() + " is missing");
    return out;
}

struct ServerSide {
    std::string certificate = "server";  // "server", "wrong-host", "expired", "untrusted"
    bool require_client_certificate = false;
};

struct HandshakeOutcome {
    bool connected = false;
    std::string client_error;  // why the client gave up
    bool server_saw_client_certificate = false;
};

// Runs the handshake over a socket pair; `host` is the name the client expects.
HandshakeOutcome handshake(const TestCertificates& certificates, const ClientConfig& config,
                           const std::string& host, const ServerSide& server);

}  // namespace velmo::db::tls::testing
