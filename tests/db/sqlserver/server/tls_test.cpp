// The SSL modes of a SQL Server connection against the TDS test server's certificates: a right
// one of the test CA, one for another host, a self-signed one, an expired one, and no TLS at all.

#include <cstdlib>
#include <filesystem>

#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

constexpr const char* kRejected =
    "Connection failed: Error forming TLS connection: the server's certificate was rejected during "
    "the TLS handshake: ";
// A handshake refused for its encryption is a failed connection, not a failed query.
constexpr const char* kRefused =
    "Connection failed: Protocol error: Server does not allow the requested encryption level.";
constexpr const char* kHint =
    " (if the server certificate is not trusted, use the Preferred or Required SSL mode)";

class SqlServerTlsModes : public SqlServerDriverTest {
  protected:
    ConnectParams at(int port, TlsMode mode, bool with_ca = false) const {
        auto p = params(server.database);
        p.port = static_cast<std::uint16_t>(port);
        p.tls = mode;
        if (with_ca) p.ca_path = server.ca_file;
        return p;
    }
    // "ok", or the error's text.
    static std::string outcome(const ConnectParams& p) {
        auto driver = SqlServerDriver::connect(p);
        if (!driver) return driver.error().display();
        auto result = (*driver)->execute(std::nullopt, "select 1", 10);
        return result ? "ok" : result.error().display();
    }
};

TEST_F(SqlServerTlsModes, EachModeAgainstEachCertificate) {
    struct Case {
        const char* name;
        ConnectParams p;
        std::string expected;  // "ok", or the start of the error
    };
    auto tunnel = at(server.tls_port, TlsMode::VerifyCa, true);
    tunnel.host = "127.0.0.1";
    tunnel.tls_host = "localhost";  // through a tunnel: the record's own host
    auto tunnel_elsewhere = at(server.wrong_host_port, TlsMode::VerifyCa, true);
    tunnel_elsewhere.tls_host = "elsewhere.invalid";
    const std::vector<Case> cases = {
        // Disabled still encrypts the sign-in, and never sends it in the clear.
        {"disabled, server without TLS", at(server.port, TlsMode::Disabled), "Connection failed: "},
        {"disabled, the sign-in encrypted", at(server.tls_port, TlsMode::Disabled), "ok"},
        {"disabled, untrusted certificate unchecked", at(server.untrusted_port, TlsMode::Disabled),
         "ok"},
        {"preferred, self-signed", at(server.untrusted_port, TlsMode::Preferred), "ok"},
        {"preferred, expired", at(server.expired_port, TlsMode::Preferred), "ok"},
        {"preferred, server without TLS", at(server.port, TlsMode::Preferred), kRefused},
        {"required, wrong host", at(server.wrong_host_port, TlsMode::Required), "ok"},
        {"required, server without TLS", at(server.port, TlsMode::Required), kRefused},
        {"verify CA, right certificate", at(server.tls_port, TlsMode::VerifyCa, true), "ok"},
        {"verify CA, server that requires TLS", at(server.forced_port, TlsMode::VerifyCa, true),
         "ok"},
        {"verify CA, wrong host", at(server.wrong_host_port, TlsMode::VerifyCa, true),
         std::string(kRejected) + "IP address mismatch."},
        {"verify CA, self-signed", at(server.untrusted_port, TlsMode::VerifyCa, true),
         std::string(kRejected) + "self-signed certificate."},
        {"verify CA, expired", at(server.expired_port, TlsMode::VerifyCa, true),
         std::string(kRejected) + "certificate has expired."},
        {"verify CA, server without TLS", at(server.port, TlsMode::VerifyCa, true), kRefused},
        {"verify CA through a tunnel", tunnel, "ok"},
        {"verify CA through a tunnel, the record's host checked", tunnel_elsewhere, "ok"},
        // The test CA is no public root.
        {"verify identity, private CA", at(server.tls_port, TlsMode::VerifyIdentity),
         std::string(kRejected) + "unable to get local issuer certificate."},
    };
    for (const auto& c : cases) {
        const std::string got = outcome(c.p);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        if (c.expected.starts_with(kRejected)) {
            EXPECT_TRUE(got.ends_with(kHint)) << c.name << ": " << got;
        }
    }
}

TEST_F(SqlServerTlsModes, TheSessionSaysWhetherItIsEncrypted) {
    struct Case {
        const char* name;
        int port;
        TlsMode mode;
        std::optional<std::string> tls;
    };
    const Case cases[] = {
        {"the sign-in only", server.tls_port, TlsMode::Disabled, std::nullopt},
        {"a server that requires TLS", server.forced_port, TlsMode::Disabled, "TLSv1.2"},
        {"everything", server.tls_port, TlsMode::Required, "TLSv1.2"},
    };
    for (const auto& c : cases) {
        auto driver = SqlServerDriver::connect(at(c.port, c.mode));
        ASSERT_TRUE(driver) << c.name << ": " << driver.error().display();
        EXPECT_EQ((*driver)->session_tls().value_or("error"), c.tls) << c.name;
    }
}

TEST_F(SqlServerTlsModes, VerifyCaTrustsTheGivenCaAloneAndVerifyIdentityThePlatformsRoots) {
    const char* saved = std::getenv("SSL_CERT_FILE");
    const std::string restore = saved ? saved : "";
    // With the test CA as the platform's only root, full verification holds for the right host.
    ::setenv("SSL_CERT_FILE", server.ca_file.c_str(), 1);
    EXPECT_EQ(outcome(at(server.tls_port, TlsMode::VerifyIdentity)), "ok");
    EXPECT_TRUE(
        outcome(at(server.wrong_host_port, TlsMode::VerifyIdentity)).starts_with(kRejected));
    // Verify CA does not fall back on the platform's roots when its own CA does not match.
    auto other_ca = at(server.tls_port, TlsMode::VerifyCa);
    other_ca.ca_path =
        (std::filesystem::path(server.ca_file).parent_path() / "untrusted.crt").string();
    EXPECT_TRUE(outcome(other_ca).starts_with(kRejected)) << outcome(other_ca);
    auto missing = at(server.tls_port, TlsMode::VerifyCa);
    missing.ca_path = "/nonexistent/ca.pem";
    EXPECT_TRUE(
        outcome(missing).starts_with("Connection failed: An error occurred during the attempt of "
                                     "performing I/O: Could not read certificate "
                                     "/nonexistent/ca.pem: "))
        << outcome(missing);
    if (saved)
        ::setenv("SSL_CERT_FILE", restore.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
