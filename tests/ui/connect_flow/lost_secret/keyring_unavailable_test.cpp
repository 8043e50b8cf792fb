// A desktop with no keyring at all (no session bus, no Secret Service on it): a connection that
// keeps no secret there still connects, and one that needs its kept secret asks for it, saying
// the keyring is missing, instead of failing every connect with the bus's error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "session_bus.h"
#include "storage/secrets.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::DbKind;
using storage::SecretKind;

class NoKeyring : public testing::SessionBusTest {
  protected:
    void SetUp() override {
        SessionBusTest::SetUp();
        // A bus address nobody listens on, as on a desktop without a keyring daemon.
        use_bus("unix:path=" + (folder / "no-bus").string());
    }
};

TEST_F(NoKeyring, TheStoreSaysItIsUnavailable) {
    platform::SecretServiceCredentialStore store;
    const auto read = store.read("Velmo", "velmo-no-keyring");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().unavailable) << read.error().message;
}

TEST_F(NoKeyring, ConnectionsThatKeepNoSecretConnect) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const std::string user = "velmo_no_keyring_blank";
    const auto admin = mariadb_record(maria, "maria-admin");
    ASSERT_EQ(first_cell(admin, "CREATE OR REPLACE USER '" + user + "'@'%'"), "no rows");
    ASSERT_EQ(first_cell(admin, "GRANT SELECT ON `" + maria.database + "`.* TO '" + user + "'@'%'"),
              "no rows");

    auto blank = record("maria-blank", DbKind::MariaDb);
    blank.host = maria.host;
    blank.port = static_cast<std::uint16_t>(maria.port);
    blank.user = user;
    blank.database = maria.database;
    VELMO_REQUIRE_SERVER(mongo, test_servers::mongo());
    auto open_mongo = record("mongo", DbKind::MongoDb);
    open_mongo.host = mongo.host;
    open_mongo.port = static_cast<std::uint16_t>(mongo.port);
    auto lite = record("lite", DbKind::Sqlite);
    lite.path = folder / "lite.db";
    std::ofstream{*lite.path};  // an empty file is an empty database

    for (const auto& r : {blank, open_mongo, lite}) {
        SCOPED_TRACE(r.id);
        const auto opened = open_and_probe(desktop_manager(), r);
        EXPECT_TRUE(opened) << opened.error().display();
        desktop_manager().disconnect(r.id);
    }
}

// Nothing can be kept without a keyring, so a connection that keeps its secrets there asks for
// each one the server needs, saying once why, and signs in with what is typed; on every engine.
TEST_F(NoKeyring, AConnectionThatNeedsItsKeptSecretAsksForItOnEveryEngine) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    VELMO_REQUIRE_SERVER(sentinel, test_servers::sentinel());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    known_hosts = folder / "known_hosts";
    std::filesystem::copy_file(ssh.known_hosts_file, known_hosts);
    struct Case {
        storage::StoredConnectionConfig record;
        std::map<SecretKind, std::string> secrets;  // what the user types when asked
    };
    std::vector<Case> cases;
    {
        auto r = record("pg", DbKind::Postgres);
        test_servers::point_at(r, pg);
        cases.push_back({r, {{SecretKind::DatabasePassword, pg.password}}});
        r.id = "pg-ssh";
        r.ssl.mode = storage::SslMode::Disabled;
        r.ssh =
            storage::SshConfig{ssh.host, static_cast<std::uint16_t>(ssh.port), ssh.user, {}, false};
        cases.push_back(
            {r,
             {{SecretKind::SshSecret, ssh.password}, {SecretKind::DatabasePassword, pg.password}}});
    }
    cases.push_back({address_record("maria", DbKind::MariaDb, maria.host, maria.port,
                                    maria.native_password.user, maria.database),
                     {{SecretKind::DatabasePassword, maria.native_password.password}}});
    cases.push_back(
        {address_record("ch", DbKind::ClickHouse, ch.host, ch.port, ch.user, ch.database),
         {{SecretKind::DatabasePassword, ch.password}}});
    cases.push_back(
        {address_record("mssql", DbKind::SqlServer, tds.host, tds.tls_port, tds.user, tds.database),
         {{SecretKind::DatabasePassword, tds.password}}});
    cases.push_back(
        {address_record("redis", DbKind::Redis, redis.host, redis.port, "", std::nullopt),
         {{SecretKind::DatabasePassword, redis.password}}});
    {
        auto r = address_record("sentinel", DbKind::Redis, sentinel.host, sentinel.port, "",
                                std::nullopt);
        r.redis.mode = storage::RedisMode::Sentinel;
        r.redis.master_name = sentinel.master_name;
        r.redis.sentinel_auth = storage::SentinelAuth::Separate;
        cases.push_back({r,
                         {{SecretKind::SentinelPassword, sentinel.password},
                          {SecretKind::DatabasePassword, sentinel.master_password}}});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.id);
        auto& manager = desktop_manager();
        std::set<SecretKind> asked;
        auto opened = open_and_probe(manager, c.record);
        while (!opened) {
            const auto* need =
                std::get_if<storage::StorageError::NeedSecret>(&opened.error().value);
            if (!need || !c.secrets.contains(need->kind) || !asked.insert(need->kind).second) {
                ADD_FAILURE() << "not asked, or asked again: " << opened.error().display();
                break;
            }
            EXPECT_TRUE(need->lost);
            EXPECT_TRUE(opened.error().keyring_unavailable());
            EXPECT_TRUE(opened.error().display().starts_with("The keyring is not available"))
                << opened.error().display();
            // What the prompt does with the typed secret.
            manager.set_session_secret(c.record.id, need->kind, c.secrets.at(need->kind));
            opened = open_and_probe(manager, c.record);
        }
        EXPECT_TRUE(opened) << opened.error().display();
        EXPECT_EQ(asked.size(), c.secrets.size());
        manager.disconnect(c.record.id);
        // Saving the password is refused too: it is never kept anywhere else.
        const auto stored = manager.store_secret(
            storage::secret_entry_name(c.record.id, SecretKind::DatabasePassword), "typed");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().keyring_unavailable()) << stored.error().display();
    }
}

// A typed password the server refuses is reported as the refused sign-in, not asked for again.
TEST_F(NoKeyring, AWrongTypedPasswordIsReportedAsTheRefusedSignIn) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("pg-wrong", DbKind::Postgres);
    test_servers::point_at(r, pg);
    auto& manager = desktop_manager();
    auto opened = open_and_probe(manager, r);
    ASSERT_FALSE(opened);
    ASSERT_TRUE(std::holds_alternative<storage::StorageError::NeedSecret>(opened.error().value))
        << opened.error().display();
    manager.set_session_secret(r.id, SecretKind::DatabasePassword, pg.password + "-wrong");
    opened = open_and_probe(manager, r);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(std::holds_alternative<storage::StorageError::NeedSecret>(opened.error().value))
        << opened.error().display();
    EXPECT_FALSE(opened.error().keyring_unavailable()) << opened.error().display();
    manager.disconnect(r.id);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
