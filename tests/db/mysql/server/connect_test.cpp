/*
 * Runs MysqlDriver::connect against a live MariaDB test server and checks who may sign in, whether
 * the session ends up encrypted, and how a refused or unreachable connection reads. The tests
 * build their options with options_for from one of the server's accounts and an SslMode, then
 * change single fields such as the CA path or the port. The last two look at the sign-in read
 * itself: one watches the client's bytes through a relay, the other calls read_sign_in on a
 * connection it opens directly.
 */
#include <gtest/gtest.h>

#include "db/mysql/result_reader.h"
#include "db/mysql/server/mariadb_fixture.h"
#include "support/recording_relay.h"

namespace velmo::db::mysql::testing {
namespace {

using storage::SslMode;

enum class Who { Native, Ed25519, TlsOnly };

// One row of the table below. The encrypted field is compared only when connects is true, so its
// value in the refused row has no effect.
struct ConnectCase {
    const char* name;
    Who who;
    SslMode mode;
    bool connects;
    bool encrypted;
};

// Returns a reference into the server object, which must outlive it. TlsOnly is served by the
// default branch, so a new enumerator without its own case would sign in with the require_ssl
// account.
const test_servers::MariaDbAccount& account(const test_servers::MariaDbServer& s, Who who) {
    switch (who) {
        case Who::Native:
            return s.native_password;
        case Who::Ed25519:
            return s.ed25519;
        default:
            return s.require_ssl;
    }
}

TEST(MariaDbConnect, EveryAccountKindAndTlsMode) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const ConnectCase cases[] = {
        {"native, disabled", Who::Native, SslMode::Disabled, true, false},
        {"native, preferred", Who::Native, SslMode::Preferred, true, true},
        {"ed25519, disabled", Who::Ed25519, SslMode::Disabled, true, false},
        {"ed25519, required", Who::Ed25519, SslMode::Required, true, true},
        {"TLS-only, disabled", Who::TlsOnly, SslMode::Disabled, false, false},
        {"TLS-only, preferred", Who::TlsOnly, SslMode::Preferred, true, true},
        {"TLS-only, required", Who::TlsOnly, SslMode::Required, true, true},
        // The server certificate names localhost and 127.0.0.1 and is signed by the test CA.
        {"TLS-only, verify_ca", Who::TlsOnly, SslMode::VerifyCa, true, true},
        {"TLS-only, verify_identity", Who::TlsOnly, SslMode::VerifyIdentity, true, true},
    };
    for (const auto& c : cases) {
        auto driver = MysqlDriver::connect(options_for(server, account(server, c.who), c.mode));
        ASSERT_EQ(driver.has_value(), c.connects)
            << c.name << ": " << (driver ? std::string("connected") : driver.error().display());
        if (!driver) continue;
        // Two layers come back: the outer one says whether the state could be read, the inner one
        // is empty for a plain session. The "native, disabled" row therefore has a value outside
        // and none inside.
        const auto reported = (*driver)->session_tls();
        ASSERT_TRUE(reported) << reported.error().display();
        const auto& tls = *reported;
        EXPECT_EQ(tls.has_value(), c.encrypted) << c.name;
        if (tls) {
            EXPECT_TRUE(tls->starts_with("TLSv1.")) << c.name << ": " << *tls;
        }
    }
}

TEST(MariaDbConnect, VerifyingAgainstAnotherAuthorityFails) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    // The same account and mode connect in the table above, so the replaced CA path is what makes
    // this connection fail.
    auto options = options_for(server, server.require_ssl, SslMode::VerifyIdentity);
    // The system roots did not sign the test server's certificate.
    options.client.ssl->ca_path = "/etc/ssl/certs/ca-certificates.crt";
    auto driver = MysqlDriver::connect(options);
    EXPECT_FALSE(driver);
}

TEST(MariaDbConnect, BadSignInAndUnreachableServerAreClearErrors) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    // The user exists and only the password is wrong, so the server itself answers, with access
    // denied (1045, SQLSTATE 28000).
    auto wrong =
        options_for(server, {server.native_password.user, "not-the-password"}, SslMode::Disabled);
    auto refused = MysqlDriver::connect(wrong);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("ERROR 1045 (28000): "))
        << refused.error().display();

    auto nowhere = options_for(server, server.native_password, SslMode::Disabled);
    nowhere.client.port = 1;  // nothing listens there
    auto unreachable = MysqlDriver::connect(nowhere);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().display().starts_with("Could not connect to 127.0.0.1:1: "))
        << unreachable.error().display();
}

// The flavour comes with the sign-in's own read: the connect asks for the version no second time.
TEST(MariaDbConnect, FlavourIsDetectedAtConnect) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    // The driver connects to the relay's port instead of the server's. TLS has to stay disabled
    // here: in encrypted bytes the searches below would find no SQL text and would pass whatever
    // was sent.
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(server.port));
    auto options = options_for(server, server.native_password, SslMode::Disabled);
    options.client.host = "127.0.0.1";
    options.client.port = relay.port();
    auto driver = MysqlDriver::connect(options);
    ASSERT_TRUE(driver) << driver.error().display();
    // Checked before server_version() is called, so the flavour must already be known from the
    // connect alone.
    EXPECT_EQ((*driver)->cached_flavor(), sql::MySqlFlavor::MariaDb);
    EXPECT_EQ(relay.client_bytes().find("SELECT VERSION()"), std::string::npos)
        << "the connect read the version apart from the sign-in";
    EXPECT_EQ((*driver)->capabilities(), driver::kMariaDbCapabilities);
    auto version = (*driver)->server_version();
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("10.11.")) << *version;
    EXPECT_EQ(relay.client_bytes().find("SELECT VERSION()"), std::string::npos)
        << "the server's version was read again";
}

// Each text of the sign-in read runs here (MariaDB takes MySQL's as well) and gives the session's
// own VERSION(), whose flavour is the one a separate read of the version decides, and whether
// the session's results come in utf8mb4.
TEST(MariaDbConnect, EachSignInFormReadsTheServersVersion) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto options = options_for(server, server.native_password, SslMode::Disabled);
    const auto apart = MysqlDriver(ConnectionPool::create(options)).detect_flavor();
    ASSERT_TRUE(apart) << apart.error().display();
    for (const SignInForm form : {SignInForm::MySql, SignInForm::MariaDb}) {
        SCOPED_TRACE(form == SignInForm::MySql ? "MySQL's text" : "MariaDB's text");
        // A new connection for each form, since the end of the loop body leaves this one's results
        // in latin1.
        auto connection = open_connection(options);
        ASSERT_TRUE(connection) << connection.error().display();
        auto read = read_sign_in(**connection, form);
        ASSERT_TRUE(read) << read.error().display();
        auto asked = collect_text_results(**connection, "SELECT VERSION()");
        ASSERT_TRUE(asked) << asked.error().display();
        ASSERT_NE(asked->first_cell(), nullptr);
        const std::string version = sql::mysql_cell_text(*asked->first_cell());
        ASSERT_FALSE(version.empty());
        EXPECT_EQ((*connection)->sign_in.version, version);
        EXPECT_EQ(sign_in_flavor((*connection)->sign_in.version), *apart);
        // Results moved off utf8mb4 before the read (as init_connect may) are told apart.
        EXPECT_TRUE((*connection)->sign_in.results_in_utf8mb4);
        ASSERT_TRUE(run_discarding(**connection, "SET character_set_results = latin1"));
        // The second read overwrites sign_in on the same connection, so the flag must turn from
        // true to false.
        ASSERT_TRUE(read_sign_in(**connection, form));
        EXPECT_FALSE((*connection)->sign_in.results_in_utf8mb4);
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
