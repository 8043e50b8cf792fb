#include "engine_wiring/wired_manager.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::SslMode;

class PostgresOpener : public WiredManagerTest {
  protected:
    storage::StoredConnectionConfig pg_record(const test_servers::PostgresServer& pg,
                                              std::string id) {
        auto r = record(std::move(id), DbKind::Postgres);
        test_servers::point_at(r, pg);
        return r;
    }
};

TEST_F(PostgresOpener, StoredPasswordOpensTheLoggedDriverAndRunsAQuery) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "pg");
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
    EXPECT_EQ(first_cell(r, "SELECT current_database()"), pg.database);
}

TEST_F(PostgresOpener, WrongTypedPasswordGivesTheSignInErrorAndIsForgotten) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg, "pg-asked");
    r.ask_password = true;
    manager().set_session_secret(r.id, SecretKind::DatabasePassword, pg.password + "-wrong");

    const auto refused = manager().get_driver(r);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is<storage::StorageError::Database>()) << refused.error().display();
    const auto& error = std::get<storage::StorageError::Database>(refused.error().value).error;
    const auto* postgres = error.as<db::driver::DbError::Postgres>();
    ASSERT_NE(postgres, nullptr) << error.display();
    ASSERT_TRUE(postgres->error.report);
    EXPECT_EQ(postgres->error.report->sqlstate, "28P01");

    const auto asked = manager().secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().is<storage::StorageError::NeedSecret>());

    // Nothing of the failed sign-in is kept: the right password opens at once.
    manager().set_session_secret(r.id, SecretKind::DatabasePassword, pg.password);
    EXPECT_EQ(first_cell(r, "SELECT 40 + 2"), "42");
}

// Each mode above "preferred" ends on an encrypted session; the verifying ones check the test
// CA's certificate for the host the record names.
TEST_F(PostgresOpener, TlsModesWithTheTestCaEndEncrypted) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    struct Case {
        SslMode mode;
        std::string host;
    };
    const Case cases[] = {
        {SslMode::VerifyIdentity, "localhost"},
        {SslMode::VerifyCa, pg.host},
        {SslMode::Required, pg.host},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto r = pg_record(pg, "pg-tls-" + std::to_string(n++));
        SCOPED_TRACE(r.id);
        r.host = c.host;
        r.ssl.mode = c.mode;
        r.ssl.ca_path = pg.ca_file;
        ASSERT_TRUE(manager().store_secret(
            storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
        auto driver = storage::open_logged_driver(manager(), r);
        ASSERT_TRUE(driver) << driver.error().display();
        auto ran = (*driver)->execute(std::nullopt, "SELECT 1", 10);
        EXPECT_TRUE(ran) << ran.error().display();
        EXPECT_TRUE((*driver)->session_tls().value_or(std::nullopt).has_value());
    }
}

TEST_F(PostgresOpener, VerifyIdentityWithoutTheIssuerIsRefused) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg, "pg-untrusted");
    r.host = "localhost";
    r.ssl.mode = SslMode::VerifyIdentity;
    // A CA file that does not hold the server certificate's issuer.
    r.ssl.ca_path = folder / "other-ca.crt";
    storage::testing::write_file(*r.ssl.ca_path, "");
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
    const auto outcome = first_cell(r, "SELECT 1");
    EXPECT_TRUE(outcome.starts_with("open failed: ")) << outcome;
    EXPECT_NE(outcome.find("certificate"), std::string::npos) << outcome;
}

// libpq reads its settings as C strings: a NUL would cut a value short and sign in with the part
// before it (another user, database or password). Such a value is refused before anything opens.
TEST_F(PostgresOpener, ValueHoldingANulIsRefusedNotCutShort) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    expect_values_with_a_nul_refused(pg_record(pg, "pg"), pg.password);
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
