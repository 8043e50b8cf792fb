/*
 * Checks how a stored connection record is turned into the settings that each database driver is
 * given. The tests start from one shared baseline record, change the fields that matter, run a
 * conversion and compare the result, often as a whole struct so that a dropped field shows. Some
 * conversions take two records, the stored one and an effective one whose address may point at a
 * tunnel, and the tests fix which record supplies which value. Conversions that can refuse are
 * checked by error kind or by exact display text.
 */
#include "storage/engine_options.h"

#include <gtest/gtest.h>

#include "platform/credential_store.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;
using namespace std::chrono_literals;

// Baseline record with the same address and user for each kind. Port 4000 is set even where a
// driver has its own usual port, so an expected 4000 shows that the value was copied. Database,
// path, TLS and SSH keep their defaults, and tests that need them absent rely on that.
StoredConnectionConfig record(DbKind kind) {
    StoredConnectionConfig c;
    c.id = "conn-1";
    c.kind = kind;
    c.host = "db.example";
    c.port = 4000;
    c.user = "app";
    return c;
}

// A TLS setup that differs from the default, so that losing it on the way is visible. Expected
// values are built from it with tls_settings or mysql_ssl_opts, so these tests check that it is
// passed on, not how it is mapped.
const SslConfig kVerifyCa{SslMode::VerifyCa, "/ca.pem", {}, {}};

TEST(PostgresClientConfig, DefaultsTheDatabaseAndCarriesTheRest) {
    struct Case {
        std::optional<std::string> database;
        std::string dbname;
    };
    // Absent, empty and blank-only names all fall back to "postgres"; a real name is trimmed, so "
    // sales " gives "sales".
    const Case cases[] = {
        {std::nullopt, "postgres"}, {"", "postgres"}, {"   ", "postgres"}, {" sales ", "sales"}};
    for (const auto& c : cases) {
        auto effective = record(DbKind::Postgres);
        effective.database = c.database;
        const auto config = postgres_client_config(effective, "pw", kVerifyCa);
        // Comparing the whole struct also pins the "Velmo" text and the 5s value, which come from
        // neither the record nor the other arguments.
        EXPECT_EQ(config, (PostgresClientConfig{"db.example", 4000, "app", c.dbname, "Velmo", 5s,
                                                "pw", tls_settings(kVerifyCa)}))
            << c.database.value_or("<none>");
    }
    // A missing password has to stay missing instead of becoming an empty one. CockroachDB records
    // go through the same conversion as PostgreSQL ones.
    EXPECT_EQ(postgres_client_config(record(DbKind::CockroachDb), std::nullopt, {}).password,
              std::nullopt);
}

TEST(MySqlClientOptions, CarriesTheEffectiveAddressAndTheTlsOptions) {
    auto effective = record(DbKind::MariaDb);
    effective.database = "shop";
    EXPECT_EQ(mysql_opts(effective, "pw", kVerifyCa),
              (MySqlClientOptions{"db.example", 4000, "app", "pw", "shop", 5s,
                                  mysql_ssl_opts(kVerifyCa)}));
    // With TLS disabled there is no options object at all, rather than one with its checks
    // switched off.
    EXPECT_EQ(mysql_opts(effective, std::nullopt, SslConfig{SslMode::Disabled, {}, {}, {}}).ssl,
              std::nullopt);
}

TEST(ClickHouseSettings, SignsInAsDefaultWithoutAUser) {
    // The first element has to name std::pair, because the list's element type is deduced from it
    // and the plain braces after it are converted to that type.
    for (const auto& [user, expected] :
         {std::pair{"", "default"}, {"  ", "default"}, {" bob ", "bob"}}) {
        auto effective = record(DbKind::ClickHouse);
        effective.user = user;
        EXPECT_EQ(clickhouse_settings(effective, std::nullopt, {}).user, expected)
            << '"' << user << '"';
    }
    auto effective = record(DbKind::ClickHouse);
    const auto settings = clickhouse_settings(effective, "pw", kVerifyCa);
    EXPECT_EQ(settings.database, std::nullopt) << "an absent database stays absent";
    EXPECT_EQ(settings.password, "pw");
    EXPECT_EQ(settings.tls, tls_settings(kVerifyCa));
}

TEST(RedisDbIndex, ReadsTrimmedUnsignedDecimals) {
    struct Case {
        std::optional<std::string> text;
        std::uint32_t index;
    };
    // Text that is not a plain index gives 0, not an error. " +7 " is trimmed and one plus sign is
    // accepted, giving 7, but "++1" and a lone "+" give 0. "1x" gives 0 and not 1, so a number
    // followed by other text is not half read. 4294967295 is the largest 32-bit value; one more
    // gives 0.
    const Case cases[] = {{std::nullopt, 0}, {"", 0},    {"3", 3},
                          {" +7 ", 7},       {"-1", 0},  {"x", 0},
                          {"1x", 0},         {"++1", 0}, {"4294967295", 4294967295u},
                          {"4294967296", 0}, {"+", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(redis_db_index(c.text), c.index) << c.text.value_or("<none>");
}

TEST(RedisConnectSettings, FollowsTheDeploymentMode) {
    auto base = record(DbKind::Redis);
    base.database = "5";
    base.redis.nodes = {"10.0.0.2:26380"};
    base.redis.master_name = " mymaster ";
    const std::vector<NodeAddress> nodes{{"db.example", 4000}, {"10.0.0.2", 26380}};

    {
        // The mode is left at its default here, which has to mean standalone: the extra node and
        // the master name are present but play no part.
        auto s = redis_connect_settings(base, base, "pw", "spw", 10s).value();
        // Building the expected value with the deployment field's own type makes the comparison
        // cover the kind of deployment as well as its fields.
        EXPECT_EQ(s.deployment, (decltype(s.deployment){RedisStandalone{"db.example", 4000}}));
        EXPECT_EQ(s.database, 5u);
        EXPECT_EQ(s.user, "app");
        EXPECT_EQ(s.password, "pw");
        EXPECT_EQ(s.timeout, 10s);
    }
    struct SentinelCase {
        SentinelAuth auth;
        std::string sentinel_user;
        std::optional<std::string> expected_user;
        std::optional<std::string> expected_password;
    };
    // Each row is given the Sentinel password "spw" and the data login "app"/"pw", so the expected
    // pair shows which source was chosen. None drops both values even though a Sentinel user is
    // filled in, and SameAsData ignores that user.
    const SentinelCase sentinel_cases[] = {
        {SentinelAuth::None, "ignored", std::nullopt, std::nullopt},
        {SentinelAuth::SameAsData, "ignored", "app", "pw"},
        {SentinelAuth::Separate, " watcher ", "watcher", "spw"},
        {SentinelAuth::Separate, "  ", std::nullopt, "spw"},  // the password is sent without a user
    };
    for (const auto& c : sentinel_cases) {
        auto stored = base;
        stored.redis.mode = RedisMode::Sentinel;
        stored.redis.sentinel_auth = c.auth;
        stored.redis.sentinel_user = c.sentinel_user;
        auto s = redis_connect_settings(stored, stored, "pw", "spw", 10s);
        // Has to stop the test on failure, because reading through an expected that holds an error
        // is undefined behaviour.
        ASSERT_TRUE(s.has_value()) << s.error().display();
        EXPECT_EQ(s->deployment, (decltype(s->deployment){RedisSentinel{
                                     nodes, "mymaster", c.expected_user, c.expected_password}}))
            << json_name(c.auth);
        EXPECT_EQ(s->database, 5u) << "a Sentinel record uses its database";
    }
    // The copy keeps database "5", so the index 0 expected below shows that it was dropped and not
    // merely unset.
    auto cluster = base;
    cluster.redis.mode = RedisMode::Cluster;
    auto s = redis_connect_settings(cluster, cluster, std::nullopt, std::nullopt, 5s).value();
    EXPECT_EQ(s.deployment, (decltype(s.deployment){RedisCluster{nodes}}));
    EXPECT_EQ(s.database, 0u) << "a cluster ignores the database";
    EXPECT_EQ(s.password, std::nullopt);

    // One extra node that cannot be read as an address refuses the whole connection, although the
    // record's own host would still be usable.
    cluster.redis.nodes = {"not an address"};
    auto refused = redis_connect_settings(cluster, cluster, std::nullopt, std::nullopt, 5s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_connection());
}

TEST(RedisConnectSettings, TakesAddressFromTheEffectiveAndTlsFromTheStoredRecord) {
    auto stored = record(DbKind::Valkey);
    stored.ssl = kVerifyCa;
    stored.ssh = SshConfig{"bastion", 22, "me", {}, false};
    // The effective record stands for the local end of the tunnel. Its TLS is cleared so that the
    // two records disagree on both address and TLS, and a value taken from the wrong one shows.
    auto effective = stored;
    effective.host = "127.0.0.1";
    effective.port = 40001;
    effective.ssl = {};
    auto s = redis_connect_settings(stored, effective, std::nullopt, std::nullopt, 5s).value();
    EXPECT_EQ(s.deployment, (decltype(s.deployment){RedisStandalone{"127.0.0.1", 40001}}));
    EXPECT_EQ(s.tls, tls_settings(kVerifyCa));
}

TEST(MongoConnectSettings, CarriesTheStoredSettings) {
    auto stored = record(DbKind::MongoDb);
    stored.mongo = MongoSettings{true, "admin", "replicaSet=rs0"};
    stored.ssl = kVerifyCa;
    auto effective = stored;
    effective.host = " 127.0.0.1 ";
    effective.user = " reader ";
    // Host and user come from the effective record and are trimmed; the TLS setup and the MongoDB
    // options are those of the stored record.
    EXPECT_EQ(mongo_connect_settings(stored, effective, "pw", 10s),
              (MongoConnectSettings{"127.0.0.1", 4000, "reader", "pw", true, "admin",
                                    "replicaSet=rs0", tls_settings(kVerifyCa), false, 10s}));
    // Only the stored record gains SSH, as the effective copy was made earlier, so the tunnel flag
    // has to be read from the stored one.
    stored.ssh = SshConfig{"bastion", 22, "me", {}, false};
    EXPECT_TRUE(mongo_connect_settings(stored, effective, std::nullopt, 5s).through_tunnel);
}

// Fails each grant with Expired. The interactive method also records a test failure; ADD_FAILURE
// does not end the call, so a result still has to be returned.
class FailingSignIn final : public EntraSignIn {
  public:
    Result password_grant(const EntraApp&, std::string_view, std::string_view) override {
        return fail();
    }
    Result client_credentials_grant(const EntraApp&, std::string_view) override { return fail(); }
    Result refresh_token_grant(const EntraApp&, std::string_view) override { return fail(); }
    Result interactive_sign_in(const EntraApp&, const std::optional<std::string>&,
                               const CancelFlag&) override {
        ADD_FAILURE() << "the token call-back must never open a browser";
        return fail();
    }

  private:
    static Result fail() { return std::unexpected(EntraSignInError{EntraSignInError::Expired{}}); }
};

TEST(SqlServerConnectSettings, MapsEachSignInMethod) {
    using S = SqlServerConnectSettings;
    auto effective = record(DbKind::SqlServer);
    effective.host = " sql.example ";
    effective.user = " DOMAIN\\me ";
    // Only the method changes between calls. The provider is null, which works as long as building
    // the settings does not use it; the Entra cases below check the type of sign-in and do not ask
    // for a token.
    auto settings_for = [&](SqlServerAuth auth) {
        effective.sqlserver.auth = auth;
        return sqlserver_connect_settings(effective, "secret", kVerifyCa, "sales", 10s, nullptr,
                                          "app-id");
    };
    auto sql = settings_for(SqlServerAuth::Sql);
    EXPECT_EQ(sql.host, "sql.example");
    EXPECT_EQ(sql.database, "sales");
    EXPECT_EQ(sql.tls, tls_settings(kVerifyCa));
    // Checked before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<S::SqlLogin>(sql.sign_in));
    EXPECT_EQ(std::get<S::SqlLogin>(sql.sign_in).user, "DOMAIN\\me");
    EXPECT_EQ(std::get<S::SqlLogin>(sql.sign_in).password, "secret");

    auto windows = settings_for(SqlServerAuth::Windows);
    ASSERT_TRUE(std::holds_alternative<S::Ntlm>(windows.sign_in));
    EXPECT_EQ(std::get<S::Ntlm>(windows.sign_in).password, "secret");
    EXPECT_TRUE(
        std::holds_alternative<S::Integrated>(settings_for(SqlServerAuth::Kerberos).sign_in));
    // The same secret argument serves as a password or, for this method, as the finished token
    // itself, so no call-back is needed.
    auto token = settings_for(SqlServerAuth::EntraToken);
    ASSERT_TRUE(std::holds_alternative<S::FixedToken>(token.sign_in));
    EXPECT_EQ(std::get<S::FixedToken>(token.sign_in).token, "secret");
    for (auto auth : {SqlServerAuth::EntraPassword, SqlServerAuth::EntraServicePrincipal,
                      SqlServerAuth::EntraInteractive}) {
        EXPECT_TRUE(std::holds_alternative<S::TokenCallback>(settings_for(auth).sign_in))
            << json_name(auth);
    }
}

TEST(SqlServerConnectSettings, ThroughATunnelTheCertificateNamesTheRecordsHost) {
    auto stored = record(DbKind::SqlServer);
    stored.host = " sql.example ";
    // Through a tunnel the dialled address is not the server's name, so the trimmed stored host is
    // given for the certificate; a direct connection needs no separate name.
    EXPECT_EQ(certificate_host(stored, true), "sql.example");
    EXPECT_EQ(certificate_host(stored, false), std::nullopt);
}

TEST(SqlServerConnectSettings, TokenCallbackNeverOpensTheBrowser) {
    auto provider = std::make_shared<EntraTokenProvider>(
        std::make_shared<FailingSignIn>(), std::make_shared<platform::InMemoryCredentialStore>());
    auto effective = record(DbKind::SqlServer);
    effective.sqlserver.auth = SqlServerAuth::EntraInteractive;
    auto settings =
        sqlserver_connect_settings(effective, std::nullopt, {}, "master", 10s, provider, "app-id");
    // Building the settings succeeds without a token; the failure appears only when the driver
    // asks for one. The credential store is empty, so there is no refresh token to use and only
    // the browser would be left.
    auto token = std::get<SqlServerConnectSettings::TokenCallback>(settings.sign_in).token();
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(
        token.error().display(),
        "Connection failed: Microsoft Entra ID sign-in has expired; reconnect to sign in again");
}

TEST(SqlServerDatabase, DefaultsToMaster) {
    // The pair type is written out because it could not be deduced from std::nullopt and a string
    // literal.
    for (const auto& [database, expected] :
         {std::pair<std::optional<std::string>, std::string>{std::nullopt, "master"},
          {"", "master"},
          {"  ", "master"},
          {" sales ", "sales"}}) {
        auto c = record(DbKind::SqlServer);
        c.database = database;
        EXPECT_EQ(sqlserver_database(c), expected);
    }
}

TEST(FileDatabase, OpensOnlyFileEnginesWithAPath) {
    struct Case {
        DbKind kind;
        std::optional<std::filesystem::path> path;
        WriteProtection protection;
        std::expected<FileDatabase, std::string> expected;
    };
    // Read-only reaches the result only for DuckDB with ReadOnly: SQLite with ReadOnly and DuckDB
    // with Confirm both give false. The engine is judged before the path, so SQL Server without a
    // path is told that it is not a file database, not to choose a file.
    const Case cases[] = {
        {DbKind::Sqlite, "/data/a.db", WriteProtection::ReadOnly,
         FileDatabase{DbKind::Sqlite, "/data/a.db", false}},
        {DbKind::DuckDb, "/data/b.duckdb", WriteProtection::Confirm,
         FileDatabase{DbKind::DuckDb, "/data/b.duckdb", false}},
        {DbKind::DuckDb, "/data/b.duckdb", WriteProtection::ReadOnly,
         FileDatabase{DbKind::DuckDb, "/data/b.duckdb", true}},
        {DbKind::Sqlite, std::nullopt, WriteProtection::Off,
         std::unexpected("Connection failed: Choose a SQLite database file")},
        {DbKind::DuckDb, std::nullopt, WriteProtection::Off,
         std::unexpected("Connection failed: Choose a DuckDB database file")},
        {DbKind::MySql, "/x", WriteProtection::Off,
         std::unexpected("Connection failed: MySQL is not a file database")},
        {DbKind::SqlServer, std::nullopt, WriteProtection::Off,
         std::unexpected("Connection failed: SQL Server is not a file database")},
        {DbKind::CockroachDb, std::nullopt, WriteProtection::Off,
         std::unexpected("Connection failed: CockroachDB is not a file database")},
    };
    for (const auto& c : cases) {
        auto config = record(c.kind);
        config.path = c.path;
        config.write_protection = c.protection;
        auto opened = file_database(config);
        if (c.expected) {
            ASSERT_TRUE(opened.has_value()) << json_name(c.kind);
            EXPECT_EQ(*opened, *c.expected);
        } else {
            ASSERT_FALSE(opened.has_value()) << json_name(c.kind);
            EXPECT_EQ(opened.error().display(), c.expected.error());
        }
    }
}

}  // namespace
}  // namespace velmo::storage
