/*
 * Signs in to MariaDB test servers through the connection manager, and once through the pool
 * opener directly, and checks what each record's password and TLS mode lead to. Most cases build a
 * record with maria_record, file its password under the record's id as a stored or a session
 * secret, then open it. Secrets are looked up by that id, so the loops number their records.
 * Server refusals are read with mysql_code, and TLS refusals by their displayed text.
 */
#include "engine_wiring/mysql_openers.h"

#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "servers/tls_variants.h"
#include "storage/secrets.h"
#include "support/recording_relay.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::SslMode;

class MysqlOpeners : public WiredManagerTest {
  protected:
    // Leaves the account's password out of the record: callers hand it over through
    // store_password, a session secret or the argument of test_connection. Tests then overwrite
    // host, port, database or TLS fields on the returned copy.
    storage::StoredConnectionConfig maria_record(const test_servers::MariaDbServer& maria,
                                                 const test_servers::MariaDbAccount& account,
                                                 std::string id) {
        auto r = record(std::move(id), DbKind::MariaDb);
        r.host = maria.host;
        r.port = static_cast<std::uint16_t>(maria.port);
        r.user = account.user;
        r.database = maria.database;
        return r;
    }
    // ASSERT_TRUE returns from this helper alone, so after a failed store the calling test is
    // marked failed but still goes on to its open.
    void store_password(const storage::StoredConnectionConfig& r, const std::string& password) {
        ASSERT_TRUE(manager().store_secret(
            storage::secret_entry_name(r.id, SecretKind::DatabasePassword), password));
    }
    // Unwraps two layers, the storage error and then the driver error, and gives 0 when either
    // holds another kind. A comparison with 1045, the server's "access denied" code, therefore
    // fails for an error raised before the server answered.
    static std::uint16_t mysql_code(const storage::StorageError& error) {
        const auto* database = std::get_if<storage::StorageError::Database>(&error.value);
        if (!database) return 0;
        const auto* mysql = database->error.as<db::driver::DbError::MySql>();
        return mysql ? mysql->error.code : 0;
    }
};

// "preferred" on a server with TLS ends encrypted, and the pool behind the driver keeps it.
TEST_F(MysqlOpeners, StoredPasswordOpensTheLoggedDriverAndRunsAQuery) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = maria_record(maria, maria.native_password, "maria");
    store_password(r, maria.native_password.password);
    // DATABASE() names the session's default database, so a match shows that the record's database
    // reached the sign-in along with its password.
    EXPECT_EQ(first_cell(r, "SELECT DATABASE()"), maria.database);
    auto driver = storage::open_logged_driver(manager(), r);
    ASSERT_TRUE(driver) << driver.error().display();
    // session_tls nests one optional in another. value_or folds an empty outer one into an empty
    // inner one, so the check fails in both cases.
    EXPECT_TRUE((*driver)->session_tls().value_or(std::nullopt).has_value());
}

TEST_F(MysqlOpeners, WrongTypedPasswordGivesTheSignInErrorAndIsForgotten) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto r = maria_record(maria, maria.native_password, "maria-asked");
    r.ask_password = true;
    // The password goes in as a session secret, standing for one typed at the prompt; nothing is
    // stored for this id.
    manager().set_session_secret(r.id, SecretKind::DatabasePassword,
                                 maria.native_password.password + "-wrong");

    const auto refused = manager().get_driver(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(mysql_code(refused.error()), 1045) << refused.error().display();
    // NeedSecret means the wrong password was dropped with the refusal. Were it still held, this
    // call would return it and the next open would send it again.
    const auto asked = manager().secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().is<storage::StorageError::NeedSecret>());

    // The same record id is used again on purpose: anything kept from the refused attempt would
    // show up in the open below.
    manager().set_session_secret(r.id, SecretKind::DatabasePassword,
                                 maria.native_password.password);
    EXPECT_EQ(first_cell(r, "SELECT 40 + 2"), "42");
}

// An account the server refuses without TLS: each mode's pool connects as the mode says.
TEST_F(MysqlOpeners, TlsModesOnAnAccountThatRequiresTls) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    struct Case {
        SslMode mode;
        std::string host;
        bool opens;
    };
    // The account and CA file are the same in each row, so the outcome turns on the mode.
    // verify_identity also compares the certificate with the record's host, hence "localhost" in
    // that row.
    const Case cases[] = {
        {SslMode::Disabled, maria.host, false},
        {SslMode::Required, maria.host, true},
        {SslMode::VerifyCa, maria.host, true},
        {SslMode::VerifyIdentity, "localhost", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto r = maria_record(maria, maria.require_ssl, "maria-tls-" + std::to_string(n++));
        SCOPED_TRACE(r.id);
        r.host = c.host;
        r.ssl.mode = c.mode;
        r.ssl.ca_path = maria.ca_file;
        store_password(r, maria.require_ssl.password);
        auto driver = storage::open_logged_driver(manager(), r);
        // Past this line a missing driver is the expected refusal, so the branch below needs to
        // check only its cause.
        ASSERT_EQ(driver.has_value(), c.opens) << (driver ? "" : driver.error().display());
        if (!driver) {
            // The server reports an account that needs TLS with the same 1045 as a bad password,
            // which shows the connection reached sign-in and did not fail in the TLS setup.
            EXPECT_EQ(mysql_code(driver.error()), 1045) << driver.error().display();
            continue;
        }
        // A second operation takes a further pooled connection with the same TLS settings.
        EXPECT_EQ(first_cell(r, "SELECT 40 + 2"), "42");
        EXPECT_TRUE((*driver)->session_tls().value_or(std::nullopt).has_value());
    }
}

TEST_F(MysqlOpeners, ConnectionTestSignsInAndPings) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = maria_record(maria, maria.native_password, "maria-test");
    // The password is passed as an argument here; this test stores none under the record's id.
    EXPECT_TRUE(manager().test_connection(r, maria.native_password.password, {}, {}));
    const auto refused = manager().test_connection(r, std::string("wrong"), {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(mysql_code(refused.error()), 1045) << refused.error().display();
}

// Test Connection and Connect take one path to TLS: for each record both answer alike, and a
// mode that the server cannot meet is refused whether or not the record names a database.
TEST_F(MysqlOpeners, TestAndOpenAgreeOnEveryTlsMode) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(plain_port, test_servers::variant_port("VELMO_TEST_MARIADB_PLAIN_PORT"));
    VELMO_REQUIRE_SERVER(expired_port,
                         test_servers::variant_port("VELMO_TEST_MARIADB_EXPIRED_PORT"));
    struct Case {
        const char* what;
        int port;
        SslMode mode;
        bool with_ca;
        std::string error;  // empty when it connects
    };
    const std::string no_tls = "server does not have this capability";
    // The two expired rows differ only in mode: with the same port and CA file, "required"
    // encrypts without judging the certificate, while verify_ca must refuse it.
    const Case cases[] = {
        {"required, no TLS", plain_port, SslMode::Required, false, no_tls},
        {"verify_ca without a CA file, no TLS", plain_port, SslMode::VerifyCa, false, no_tls},
        {"verify_ca with a CA file, no TLS", plain_port, SslMode::VerifyCa, true, no_tls},
        {"required with a CA file takes an expired certificate", expired_port, SslMode::Required,
         true, ""},
        {"verify_ca refuses an expired certificate", expired_port, SslMode::VerifyCa, true,
         "expired"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Five rows run twice each, giving the ids maria-agree-0 to maria-agree-9; the fourth row,
        // for example, uses 6 and 7.
        for (const bool with_database : {false, true}) {
            auto r =
                maria_record(maria, maria.native_password, "maria-agree-" + std::to_string(n++));
            SCOPED_TRACE(std::string(c.what) + (with_database ? " (with a database)" : ""));
            // Only the port changes: host, account and password stay those of the main server, so
            // the variant servers must accept the same sign-in.
            r.port = static_cast<std::uint16_t>(c.port);
            // Rows that must fail name a database that does not exist. The TLS error is still
            // expected, so an "unknown database" answer would mean the sign-in got past the TLS
            // check.
            r.database =
                with_database ? std::optional<std::string>("no_such_database_here") : std::nullopt;
            if (c.error.empty() && with_database) r.database = "mysql";  // on every server
            r.ssl.mode = c.mode;
            if (c.with_ca) r.ssl.ca_path = maria.ca_file;
            store_password(r, maria.native_password.password);
            const auto tested =
                manager().test_connection(r, maria.native_password.password, {}, {});
            const auto opened = storage::open_logged_driver(manager(), r);
            EXPECT_EQ(tested.has_value(), c.error.empty())
                << (tested ? "" : tested.error().display());
            EXPECT_EQ(opened.has_value(), c.error.empty())
                << (opened ? "" : opened.error().display());
            // If only one of the two was refused, an expectation above has already failed, and
            // there is no pair of messages to compare.
            if (!tested && !opened) {
                EXPECT_NE(tested.error().display().find(c.error), std::string::npos)
                    << tested.error().display();
                // Equal text, not just a shared fragment, is what shows that both calls fail at
                // the same step.
                EXPECT_EQ(tested.error().display(), opened.error().display());
            }
        }
    }
}

// Connector/C takes the sign-in texts as C strings: one holding a NUL would sign in with the part
// before it, so it is refused before anything opens.
TEST_F(MysqlOpeners, ValueHoldingANulIsRefusedNotCutShort) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    expect_values_with_a_nul_refused(maria_record(maria, maria.native_password, "maria"),
                                     maria.native_password.password);
}

// Every driver the manager makes over a connection's pool (one for each tree load, overview and
// process list) takes the flavour from the sign-in read: none asks for the version again, which
// cost the pool's check, the statement and the reset after it each time.
TEST_F(MysqlOpeners, DriversOverThePoolAskTheServerNoVersion) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(maria.port));
    storage::MySqlClientOptions options;
    // Points at the relay, not the server, so that what the client sends is recorded on its way
    // through.
    options.host = "127.0.0.1";
    options.port = relay.port();
    options.user = maria.native_password.user;
    options.password = maria.native_password.password;
    options.database = maria.database;
    const auto pool = new_mysql_pool(options);
    ASSERT_TRUE(pool) << pool.error().message;
    // Two drivers share one pool, so a version query made once for each driver would be caught as
    // well as one made when the pool opens.
    for (int open = 0; open < 2; ++open) {
        const auto driver = mysql_driver(*pool, options);
        EXPECT_EQ(driver->capabilities().flags, db::driver::kMariaDbCapabilities.flags);
        // The version must still be available, so dropping the query cannot be bought with an
        // empty answer.
        auto version = driver->server_version();
        ASSERT_TRUE(version) << version.error().display();
        EXPECT_FALSE(version->empty());
    }
    // Searched last, because the recording then covers the pool's sign-in and both drivers' calls.
    EXPECT_EQ(relay.client_bytes().find("SELECT VERSION()"), std::string::npos);
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
