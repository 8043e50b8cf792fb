/*
 * Tries out connection settings through test_connection, which works from the record and the
 * secrets passed in and leaves nothing cached. Each test shapes a record, runs the trial on a
 * manager from the fixture and reads the fixture's counters and lists to see what was opened,
 * stopped or asked for. Two tests also call get_driver on the same manager, because a trial that
 * disturbed the cache would show only there. The MySQL test fills the connect and ping slots
 * itself, since the fixture leaves them empty.
 */
#include "storage/connection_test.h"

#include "manager_fixture.h"

namespace velmo::storage::testing {
namespace {

using db::driver::DbError;
using db::driver::MySqlError;

class ConnectionTest : public ManagerTest {};

TEST_F(ConnectionTest, MissingSqliteFileFailsInValidation) {
    auto r = record("f", DbKind::Sqlite);
    r.path = folder / "missing.db";
    const auto tested = manager().test_connection(r, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(tested);
    EXPECT_TRUE(tested.error().is<StorageError::Message>());
    EXPECT_EQ(file_opens, 0);
    EXPECT_TRUE(manager().test_connection(record("f", DbKind::Sqlite), {}, {}, {}));
    EXPECT_EQ(file_opens, 1);
}

TEST_F(ConnectionTest, OwnTunnelEachTimeAndNothingCached) {
    auto r = record("ch", DbKind::ClickHouse);
    r.ssh = ssh(true);  // asks each time: the test uses the secret it is given, never a prompt
    ASSERT_TRUE(manager().test_connection(r, "pw", "ssh-pass", std::nullopt));
    ASSERT_TRUE(manager().test_connection(r, "pw", "ssh-pass", std::nullopt));
    EXPECT_EQ(tunnel_opens, 2);
    EXPECT_EQ(*tunnels_stopped, 2);
    EXPECT_EQ(seen_ssh_secrets, (std::vector<std::string>{"ssh-pass", "ssh-pass"}));

    // get_driver takes no secrets as arguments and this record asks for its SSH secret, so one is
    // typed into the session first.
    manager().set_session_secret("ch", SecretKind::SshSecret, "typed");
    ASSERT_TRUE(manager().get_driver(r));  // opens its own tunnel: the test kept none
    EXPECT_EQ(tunnel_opens, 3);
}

TEST_F(ConnectionTest, DoesNotDisturbAnOpenConnection) {
    const auto r = record("ch", DbKind::ClickHouse);
    const auto open = manager().get_driver(r);
    ASSERT_TRUE(open);
    engine_error = DbError::connection("AUTHENTICATION_FAILED");
    ASSERT_FALSE(manager().test_connection(r, "wrong", {}, {}));
    engine_error.reset();
    // The engine accepts connections again here, so an evicted driver would simply be reopened.
    // Only comparing the handles shows that the failed trial left the first one cached.
    EXPECT_EQ(*manager().get_driver(r), *open);
}

TEST_F(ConnectionTest, SqlServerBlankDatabaseIsMaster) {
    auto r = record("ss", DbKind::SqlServer);
    r.database = "  ";
    // The database chosen for the session must not reach the trial: the blank name in the record
    // turns into master, not chosen.
    manager().set_database("ss", "chosen");
    ASSERT_TRUE(manager().test_connection(r, "pw", {}, {}));
    EXPECT_EQ(seen_databases, std::vector<std::string>{"master"});
}

TEST_F(ConnectionTest, MySqlConnectAndPing) {
    bool ping_fails = false;
    openers.mysql_connect = [](const MySqlClientOptions& options,
                               const SslConfig&) -> std::expected<MySqlConnected, MySqlError> {
        if (options.connect_timeout != std::chrono::seconds(5)) {
            return std::unexpected(MySqlError::other("wrong time limit"));
        }
        if (options.password != "pw") {
            return std::unexpected(MySqlError::server(1045, "28000", "Access denied"));
        }
        return MySqlConnected{std::make_shared<int>(0), options};
    };
    // The flag is captured by reference, so setting it later also changes what the copies of this
    // opener inside new managers do.
    openers.mysql_ping = [&](const MySqlConnected&) -> std::expected<void, MySqlError> {
        if (ping_fails)
            return std::unexpected(MySqlError::server(1053, "08S01", "Server shutdown"));
        return {};
    };
    const auto r = record("my", DbKind::MariaDb);
    EXPECT_TRUE(make_manager()->test_connection(r, "pw", {}, {}));

    const auto denied = make_manager()->test_connection(r, "bad", {}, {});
    ASSERT_FALSE(denied);
    EXPECT_EQ(std::get<StorageError::Database>(denied.error().value).error.kind(),
              db::driver::DbErrorKind::MySql);

    ping_fails = true;
    const auto ping = make_manager()->test_connection(r, "pw", {}, {});
    ASSERT_FALSE(ping);
    EXPECT_NE(ping.error().display().find("Server shutdown"), std::string::npos)
        << ping.error().display();
}

}  // namespace
}  // namespace velmo::storage::testing
