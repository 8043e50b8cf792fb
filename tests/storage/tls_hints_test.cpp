/*
 * Checks how one SSL configuration turns into connection settings and how a failed connection's
 * message gains advice. The first two tests feed configurations through `tls_settings` and
 * `mysql_ssl_opts` and compare whole results, so a file path carried in the wrong mode fails them.
 * The other two start from error text: `ssl_failure_hint` picks a hint or none, then
 * `apply_ssl_hint` and `with_ssl_hint` put it into an error. The hint constants serve both of
 * these, once as the bare result and once inside the displayed message.
 */
#include "storage/tls_hints.h"

#include <gtest/gtest.h>

#include "storage/tls_settings.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;
using db::driver::MySqlError;

// Hints are compared as whole strings, so a change of wording in the code under test has to be
// repeated in these constants.
constexpr std::string_view kUntrusted =
    "Server certificate is not trusted: for self-signed certificates, select the server CA file in "
    "SSL settings or "
    "switch to Required mode";
constexpr std::string_view kMismatch =
    "Server certificate does not match host name: switch to Verify CA mode";
constexpr std::string_view kExpired = "Server certificate has expired";
constexpr std::string_view kNoSsl = "Server does not have SSL enabled: switch SSL mode to Disabled";

TEST(TlsSettings, CarriesFilesOnlyForModesThatUseThem) {
    // All three paths are set, so an empty one in the result can only have been dropped by the
    // mode.
    const SslConfig files{SslMode::Preferred, "/ca.pem", "/cert.pem", "/key.pem"};
    for (auto mode : {SslMode::Preferred, SslMode::Disabled, SslMode::Required, SslMode::VerifyCa,
                      SslMode::VerifyIdentity}) {
        SslConfig ssl = files;
        ssl.mode = mode;
        const bool uses_files = mode != SslMode::Preferred && mode != SslMode::Disabled;
        // The mode is carried over even when the files are not. It comes last in `TlsSettings` but
        // first in `SslConfig`, which matters because both are filled by position.
        const TlsSettings expected = uses_files
                                         ? TlsSettings{"/ca.pem", "/cert.pem", "/key.pem", mode}
                                         : TlsSettings{{}, {}, {}, mode};
        EXPECT_EQ(tls_settings(ssl), expected) << json_name(mode);
    }
}

TEST(MySqlSslOpts, FollowTheModeTable) {
    using Identity = MySqlSslOpts::Identity;
    struct Case {
        SslConfig ssl;
        std::optional<MySqlSslOpts> expected;
    };
    // Disabled gives no options at all, and Preferred drops the files. Of the two leading flags,
    // Required sets both, VerifyCa clears the first and VerifyIdentity clears both. An identity
    // needs certificate and key together: "/c" alone gives none, "/c" with "/k" gives the pair.
    const Case cases[] = {
        {{SslMode::Disabled, "/ca", "/c", "/k"}, std::nullopt},
        {{SslMode::Preferred, "/ca", "/c", "/k"}, MySqlSslOpts{true, true, {}, {}}},
        {{SslMode::Required, "/ca", "/c", "/k"},
         MySqlSslOpts{true, true, "/ca", Identity{"/c", "/k"}}},
        {{SslMode::VerifyCa, "/ca", {}, {}}, MySqlSslOpts{false, true, "/ca", {}}},
        {{SslMode::VerifyIdentity, {}, "/c", {}}, MySqlSslOpts{false, false, {}, {}}},
        {{SslMode::VerifyIdentity, {}, "/c", "/k"},
         MySqlSslOpts{false, false, {}, Identity{"/c", "/k"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mysql_ssl_opts(c.ssl), c.expected) << json_name(c.ssl.mode);
}

TEST(SslFailureHint, RecognisesTheFourKindsInOrder) {
    struct Case {
        std::string_view error;
        std::optional<std::string_view> hint;
    };
    // Several texts fit more than one kind, so the specific reason has to win: "certificate verify
    // failed" alone means untrusted, but followed by "Hostname mismatch" it gives the mismatch
    // hint, and by "certificate has expired" the expiry hint.
    const Case cases[] = {
        // libpq with OpenSSL 3 gives no reason for a failed verification.
        {"connection to server at \"127.0.0.1\", port 5432 failed: SSL error: certificate verify "
         "failed",
         kUntrusted},
        {"SSL routines::certificate verify failed: self-signed certificate in certificate chain",
         kUntrusted},
        {"SSL certificate problem: unable to get local issuer certificate", kUntrusted},
        {"TLS certificate verification failed: The certificate is NOT trusted. The certificate "
         "issuer is unknown.",
         kUntrusted},
        {"server certificate for \"localhost\" (and 1 other name) does not match host name "
         "\"db.example\"",
         kMismatch},
        {"certificate verify failed: Hostname mismatch", kMismatch},
        {"SSL: no alternative certificate subject name matches target host name 'db'", kMismatch},
        {"certificate verify failed: certificate has expired", kExpired},
        {"The certificate has expired", kExpired},
        {"server does not support SSL, but SSL was required", kNoSsl},
        {"SSL connection error: SSL is required, but the server does not support it", kNoSsl},
        {"error:0A00010B:SSL routines::wrong version number", kNoSsl},
        {"Client requires secure connection but server does not have this capability", kNoSsl},
        {"TLS/SSL error: Validation of SSL server certificate failed", kMismatch},
        {"password authentication failed for user \"app\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ssl_failure_hint(c.error, SslMode::Required), c.hint) << c.error;
        EXPECT_EQ(ssl_failure_hint(c.error, SslMode::Disabled), std::nullopt)
            << "never in mode disabled: " << c.error;
    }
}

TEST(SslFailureHint, RewritesOnlyTheMessageOfAFailure) {
    const auto no_ssl = DbError::connection("server does not support SSL, but SSL was required");
    const auto hinted = apply_ssl_hint(no_ssl, SslMode::Required);
    ASSERT_TRUE(hinted.is_connection());
    // The old error's full display goes in the parentheses, so "Connection failed: " appears
    // twice.
    EXPECT_EQ(hinted.display(),
              "Connection failed: " + std::string(kNoSsl) +
                  " (Connection failed: server does not support SSL, but SSL was required)");

    // With SSL disabled, or with text that fits no hint, the message comes back as it was.
    EXPECT_EQ(apply_ssl_hint(no_ssl, SslMode::Disabled).display(), no_ssl.display());
    const auto other = DbError::query("syntax error");
    EXPECT_EQ(apply_ssl_hint(other, SslMode::VerifyCa).display(), other.display());

    const auto mysql = MySqlError::driver(
        "SSL connection error: SSL is required, but the server does not support it");
    const auto mysql_hinted = with_ssl_hint(mysql, SslConfig{SslMode::Required, {}, {}, {}});
    ASSERT_TRUE(mysql_hinted.is_connection());
    // Here the parentheses hold the driver error's `text()`, so the prefix appears once.
    EXPECT_EQ(mysql_hinted.display(),
              "Connection failed: " + std::string(kNoSsl) + " (" + mysql.text() + ")");
    const auto refused =
        MySqlError::server(1045, "28000", "Access denied for user 'app'@'localhost'");
    const auto unchanged = with_ssl_hint(refused, SslConfig{});
    // Without a hint the server's error stays a MySQL one, keeping its code 1045 and state; the
    // assertion also guards the dereference that follows.
    ASSERT_NE(unchanged.as<DbError::MySql>(), nullptr);
    EXPECT_EQ(unchanged.as<DbError::MySql>()->error, refused);
}

}  // namespace
}  // namespace velmo::storage
