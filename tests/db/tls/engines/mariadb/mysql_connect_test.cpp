// The MySQL-family connect in every TLS mode against the test MariaDB servers: the main one with
// the test CA's certificate, one without TLS and one whose certificate has expired.

#include "db/tls/engines/mysql_connect.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "servers/test_servers.h"
#include "servers/tls_variants.h"
#include "storage/tls_settings.h"
#include "support/recording_relay.h"

namespace velmo::db::tls {
namespace {

using storage::SslConfig;
using storage::SslMode;

// The TLS part of the options is derived from `ssl`, and the tests hand that same `ssl` to
// `mysql_connect` a second time, so both must come from one value. The user is taken from
// `native_password`; a test that signs in as another account replaces that member in its copy of
// the server.
driver::MySqlClientOptions options_for(const test_servers::MariaDbServer& maria, int port,
                                       const SslConfig& ssl, std::string password) {
    driver::MySqlClientOptions options;
    options.host = maria.host;
    options.port = static_cast<std::uint16_t>(port);
    options.user = maria.native_password.user;
    options.password = std::move(password);
    options.connect_timeout = std::chrono::seconds(5);
    options.ssl = storage::mysql_ssl_opts(ssl);
    return options;
}

// A failure fills only `error` and `code`; a success fills only the three flags and leaves `error`
// empty and `code` 0. A false `encrypted` therefore says something only when `connected` is true.
struct Outcome {
    bool connected = false;
    bool encrypted = false;
    bool options_keep_tls = false;
    std::string error;
    std::uint16_t code = 0;
};

// Without a `password` the account's own is used, so a test names one only to get it wrong.
Outcome connect(const test_servers::MariaDbServer& maria, int port, const SslConfig& ssl,
                std::optional<std::string> password = {}) {
    auto opened = mysql_connect(
        options_for(maria, port, ssl, password.value_or(maria.native_password.password)), ssl);
    Outcome out;
    if (!opened) {
        out.error = opened.error().message;
        out.code = opened.error().code;
        return out;
    }
    out.connected = true;
    // Read from the open session rather than from the mode asked for, so a silent fall back to
    // plain text shows up here.
    out.encrypted = opened->connection->tls_version().has_value();
    // These are the options that come back with the connection, not the ones passed in: after a
    // fall back to plain text they no longer carry TLS settings.
    out.options_keep_tls = opened->options.ssl.has_value();
    return out;
}

TEST(MysqlConnect, PreferredFallsBackToPlainTextOnlyForAServerWithoutTls) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(plain_port, test_servers::variant_port("VELMO_TEST_MARIADB_PLAIN_PORT"));

    const auto plain = connect(maria, plain_port, SslConfig{SslMode::Preferred, {}, {}, {}});
    EXPECT_TRUE(plain.connected) << plain.error;
    EXPECT_FALSE(plain.encrypted);
    EXPECT_FALSE(plain.options_keep_tls);  // the pool after it connects in plain text too

    const auto encrypted = connect(maria, maria.port, SslConfig{SslMode::Preferred, {}, {}, {}});
    EXPECT_TRUE(encrypted.connected && encrypted.encrypted) << encrypted.error;
    EXPECT_TRUE(encrypted.options_keep_tls);

    // The same port that Preferred has just signed in to, so the refusal comes from the mode and
    // not from the server being away.
    const auto required = connect(maria, plain_port, SslConfig{SslMode::Required, {}, {}, {}});
    EXPECT_FALSE(required.connected);
    EXPECT_NE(required.error.find(kServerWithoutTls), std::string::npos) << required.error;

    // A wrong password is refused by the server, not retried in plain text.
    const auto wrong =
        connect(maria, maria.port, SslConfig{SslMode::Preferred, {}, {}, {}}, "wrong");
    EXPECT_FALSE(wrong.connected);
    // 1045 is the server's "access denied" code, which shows that the connection got as far as the
    // sign-in.
    EXPECT_EQ(wrong.code, 1045) << wrong.error;
}

// Each case varies the port, the host name and the mode. The host is both the address dialled and
// the name a VerifyIdentity check compares, so "::1" reaches the main server under a name its
// certificate lacks: VerifyCa connects there and VerifyIdentity does not.
TEST(MysqlConnect, EachModeChecksTheCertificateAsItPromises) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(expired_port,
                         test_servers::variant_port("VELMO_TEST_MARIADB_EXPIRED_PORT"));
    struct Case {
        std::string_view what;
        int port;
        std::string host;
        SslConfig ssl;
        bool connects;
    };
    const std::filesystem::path ca = maria.ca_file;
    const Case cases[] = {
        {"required takes an expired certificate",
         expired_port,
         "127.0.0.1",
         {SslMode::Required, ca, {}, {}},
         true},
        {"verify_ca refuses an expired certificate",
         expired_port,
         "127.0.0.1",
         {SslMode::VerifyCa, ca, {}, {}},
         false},
        {"verify_identity refuses an expired certificate",
         expired_port,
         "localhost",
         {SslMode::VerifyIdentity, ca, {}, {}},
         false},
        {"verify_identity by the certificate's name",
         maria.port,
         "localhost",
         {SslMode::VerifyIdentity, ca, {}, {}},
         true},
        {"verify_identity refuses a name the certificate lacks",
         maria.port,
         "::1",
         {SslMode::VerifyIdentity, ca, {}, {}},
         false},
        {"verify_ca ignores the name", maria.port, "::1", {SslMode::VerifyCa, ca, {}, {}}, true},
        {"the public roots refuse the test CA",
         maria.port,
         "localhost",
         {SslMode::VerifyIdentity, {}, {}, {}},
         false},
        {"verify_ca without a CA file checks the chain",
         maria.port,
         "::1",
         {SslMode::VerifyCa, {}, {}, {}},
         false},
    };
    for (const auto& c : cases) {
        // A copy for each case, so that one case's host does not carry over into the next.
        auto server = maria;
        server.host = c.host;
        const auto outcome = connect(server, c.port, c.ssl);
        EXPECT_EQ(outcome.connected, c.connects) << c.what << ": " << outcome.error;
        if (outcome.connected) {
            EXPECT_TRUE(outcome.encrypted) << c.what;
        }
    }
}

TEST(MysqlConnect, ClientCertificateSignsInAnX509Account) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto server = maria;
    // `connect` signs in with whatever `native_password` holds, so putting the X.509 account there
    // is enough to switch accounts.
    server.native_password = maria.require_x509;
    const SslConfig with_cert{SslMode::VerifyIdentity, maria.ca_file, maria.client_cert,
                              maria.client_key};
    // VerifyIdentity needs a name that the server's certificate carries.
    server.host = "localhost";
    const auto signed_in = connect(server, maria.port, with_cert);
    EXPECT_TRUE(signed_in.connected && signed_in.encrypted) << signed_in.error;
    // Same account, password and host, with only the client certificate left out, so that
    // certificate is what decides between the two results.
    const auto without =
        connect(server, maria.port, SslConfig{SslMode::VerifyIdentity, maria.ca_file, {}, {}});
    EXPECT_FALSE(without.connected);
}

// A mode that promises TLS never signs in without it: against a server without TLS, with or
// without a database named, the user name never goes over the wire.
TEST(MysqlConnect, ATlsModeThatIsNotMetNeverSendsTheLogin) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(plain_port, test_servers::variant_port("VELMO_TEST_MARIADB_PLAIN_PORT"));
    // Three modes, with and without a CA file, with and without a database: twelve connections,
    // each through a relay of its own so that the bytes recorded belong to one attempt.
    for (const SslMode mode : {SslMode::Required, SslMode::VerifyCa, SslMode::VerifyIdentity}) {
        for (const bool with_ca : {false, true}) {
            for (const bool with_database : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (with_ca ? " with CA" : "") +
                             (with_database ? " with a database" : ""));
                velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(plain_port));
                const SslConfig ssl{
                    mode, with_ca ? std::optional(maria.ca_file) : std::nullopt, {}, {}};
                // The options point at the relay's port, not the server's; otherwise nothing would
                // be recorded.
                auto options =
                    options_for(maria, relay.port(), ssl, maria.native_password.password);
                if (with_database) options.database = "no_such_database_here";
                auto opened = mysql_connect(options, ssl);
                // Must stop the test here on an unexpected success, since the next line reads the
                // error.
                ASSERT_FALSE(opened);
                EXPECT_NE(opened.error().message.find(kServerWithoutTls), std::string::npos)
                    << opened.error().message;
                // The user name is what to look for because the MySQL protocol sends it as plain
                // text in the login packet, while the native password method sends only a scramble
                // of the password.
                EXPECT_EQ(relay.client_bytes().find(maria.native_password.user), std::string::npos)
                    << "the login went in clear";
            }
        }
    }
}

}  // namespace
}  // namespace velmo::db::tls
