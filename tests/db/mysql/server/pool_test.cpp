// The driver's pool on the MariaDB test server: a pooled connection serves its next user as it
// was right after sign-in, whatever the last user's text, trigger or view function left on it,
// and keeps what the server gave the account at sign-in (its statement time limit, its role).

#include "db/mysql/pool.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <random>
#include <string>
#include <vector>

#include "db/mysql/server/mariadb_fixture.h"
#include "support/recording_relay.h"

namespace velmo::db::mysql::testing {
namespace {

std::string first_value(Connection& connection, const std::string& sql) {
    if (mysql_real_query(connection.handle(), sql.data(), sql.size()) != 0)
        return "<failed: " + std::string(mysql_error(connection.handle())) + ">";
    MYSQL_RES* result = mysql_store_result(connection.handle());
    if (result == nullptr) return "<no rows>";
    MYSQL_ROW row = mysql_fetch_row(result);
    std::string out = row == nullptr ? "<no rows>" : row[0] == nullptr ? "NULL" : row[0];
    mysql_free_result(result);
    return out;
}

// What each case compares between the pool's next user and a connection just signed in.
const std::vector<std::string>& sign_in_probes() {
    static const std::vector<std::string> probes = {
        "SELECT @@SESSION.max_statement_time",
        "SELECT COALESCE(CURRENT_ROLE(), 'none')",
        "SELECT CONCAT_WS(' ', @@character_set_client, @@character_set_connection, "
        "@@character_set_results, @@collation_connection)",
        "SELECT @@SESSION.time_zone",
        "SELECT @@SESSION.sql_mode",
        "SELECT COALESCE(DATABASE(), 'none')",
    };
    return probes;
}

class PoolTest : public MariaDbTest {
  protected:
    void TearDown() override {
        if (driver_) {
            for (const std::string& user : users_)
                (void)driver_->execute(std::nullopt, "DROP USER IF EXISTS '" + user + "'@'%'", 0);
            (void)driver_->execute(std::nullopt, "DROP ROLE IF EXISTS '" + role_ + "'", 0);
            for (const std::string& function : functions_)
                (void)driver_->execute(server_.database,
                                       fmt::format("DROP FUNCTION IF EXISTS `{}`", function), 0);
        }
        MariaDbTest::TearDown();
    }

    // A new account of the test's with these limits (`WITH` clauses), dropped after it.
    test_servers::MariaDbAccount account(const std::string& limits) {
        const std::string user = unique_name("pool_acct");
        users_.push_back(user);
        const std::string password = "pw-" + user;
        run("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "' WITH " + limits);
        return {user, password};
    }

    // Signed in as an account the server gives a statement time limit (and `limits`) and a
    // default role at sign-in, which is where its rights on the test database come from.
    std::shared_ptr<MysqlDriver> limited(const std::string& limits = {}) {
        if (users_.empty()) {
            run("CREATE ROLE '" + role_ + "'");
            run("GRANT ALL PRIVILEGES ON `" + server_.database + "`.* TO '" + role_ + "'");
        }
        const auto signed_in = account("MAX_STATEMENT_TIME 30 " + limits);
        run("GRANT '" + role_ + "' TO '" + signed_in.user + "'@'%'");
        run("SET DEFAULT ROLE '" + role_ + "' FOR '" + signed_in.user + "'@'%'");
        auto connected =
            MysqlDriver::connect(options_for(server_, signed_in, storage::SslMode::Disabled));
        EXPECT_TRUE(connected) << connected.error().display();
        return connected ? *connected : nullptr;
    }

    // The id of the connection the pool hands out next.
    static std::uint64_t next_id(MysqlDriver& driver) {
        auto next = driver.pool()->acquire();
        EXPECT_TRUE(next) << next.error().display();
        return next ? (*next)->id() : 0;
    }

    // Every probe on the pool's next connection, which must be `id`, against `fresh`.
    static void expect_as_signed_in(MysqlDriver& driver, std::uint64_t id, Connection& fresh) {
        auto next = driver.pool()->acquire();
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_EQ((*next)->id(), id) << "the same connection serves next";
        for (const std::string& probe : sign_in_probes())
            EXPECT_EQ(first_value(**next, probe), first_value(fresh, probe)) << probe;
    }

    std::vector<std::string> users_;
    std::string role_ = unique_name("pool_role");
    std::vector<std::string> functions_;
};

// The user's own text on a pooled connection (the SQL a tool runs, a raw filter): its reset puts
// back what the server gave the account at sign-in, not only what every account gets; so does
// signing in again, for an account whose queries the server counts.
TEST_F(PoolTest, TheUsersTextLeavesTheConnectionAsItWasAtSignIn) {
    for (const std::string limits : {"", "MAX_QUERIES_PER_HOUR 100000"}) {
        SCOPED_TRACE("limits: " + limits);
        const auto limited_driver = limited(limits);
        ASSERT_TRUE(limited_driver);
        auto fresh = limited_driver->pool()->open_dedicated();
        ASSERT_TRUE(fresh) << fresh.error().display();
        ASSERT_EQ(first_value(**fresh, "SELECT @@SESSION.max_statement_time"), "30.000000");
        ASSERT_EQ(first_value(**fresh, "SELECT CURRENT_ROLE()"), role_);

        const std::string texts[] = {
            "SET SESSION max_statement_time = 0",
            "SET ROLE NONE",
            "SET NAMES latin1",
            "SET SESSION time_zone = '+03:00', sql_mode = 'ANSI'",
            "USE information_schema",
        };
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            const std::uint64_t id = next_id(*limited_driver);
            auto ran = limited_driver->execute(std::nullopt, text, 0);
            ASSERT_TRUE(ran) << ran.error().display();
            expect_as_signed_in(*limited_driver, id, **fresh);
        }
    }
}

// The server error code of a failure, 0 for another kind.
unsigned int code_of(const driver::DbError& error) {
    const auto* mysql = error.as<driver::DbError::MySql>();
    return mysql ? mysql->error.code : 0;
}

// One statement on a connection, its result read: the server's error code, or 0.
unsigned int run_on(Connection& connection, const std::string& sql) {
    if (mysql_real_query(connection.handle(), sql.data(), sql.size()) != 0)
        return mysql_errno(connection.handle());
    if (MYSQL_RES* result = mysql_store_result(connection.handle())) mysql_free_result(result);
    return mysql_errno(connection.handle());
}

// An account's hourly query and update limits hold through the pool whatever serves in between:
// the server refuses (1226) at the limit, and a new connection of the account is refused too.
TEST_F(PoolTest, TheServerCountsALimitedAccountsPooledWorkToItsLimit) {
    const std::string t = table("pool_counted");
    run(fmt::format("CREATE TABLE `{}` (x INT)", t));
    const std::string insert = fmt::format("INSERT INTO `{}` VALUES (1)", t);
    struct Case {
        std::string limits;
        int limit;
        std::string statement;
        bool users_text;       // user text may leave anything, unlike the pool's own reads
        bool exact;            // the sign-in's own reads do not count
        bool same_connection;  // the connection serves again
    };
    const Case cases[] = {
        {"MAX_QUERIES_PER_HOUR 8", 8, "SELECT 1", false, false, true},
        {"MAX_QUERIES_PER_HOUR 8", 8, "SELECT 1", true, false, true},
        {"MAX_UPDATES_PER_HOUR 3", 3, insert, false, true, true},
        {"MAX_UPDATES_PER_HOUR 3", 3, insert, true, true, true},
        // Signing in again would spend its connections: the user's text closes the connection.
        {"MAX_QUERIES_PER_HOUR 8 MAX_CONNECTIONS_PER_HOUR 100", 8, "SELECT 1", false, false, true},
        {"MAX_UPDATES_PER_HOUR 3 MAX_CONNECTIONS_PER_HOUR 100", 3, insert, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits + (c.users_text ? ", the user's text" : ", the pool's reads"));
        const auto counted = account(c.limits);
        run(fmt::format("GRANT SELECT, INSERT ON `{}`.`{}` TO '{}'@'%'", server_.database, t,
                        counted.user));
        const auto options = options_for(server_, counted, storage::SslMode::Disabled);
        const auto pool = ConnectionPool::create(options);
        unsigned int refused = 0;
        int ran = 0;
        std::uint64_t last = 0;
        while (refused == 0 && ran <= c.limit) {
            auto pooled = pool->acquire();
            if (!pooled) {
                refused = code_of(pooled.error());
                break;
            }
            if (ran > 0) {
                EXPECT_EQ((*pooled)->id() == last, c.same_connection) << "operation " << ran;
            }
            last = (*pooled)->id();
            refused = run_on(**pooled, c.statement);
            (*pooled)->dirty = c.users_text;
            if (refused == 0) ++ran;
        }
        EXPECT_EQ(refused, ER_USER_LIMIT_REACHED) << "after " << ran << " operations";
        if (c.exact) {
            EXPECT_EQ(ran, c.limit);
        }
        auto other = open_connection(options);
        ASSERT_TRUE(other) << other.error().display();
        EXPECT_EQ(run_on(**other, c.statement), ER_USER_LIMIT_REACHED);
    }
}

// A transaction the user's text left open ends before the connection serves again: a plain one
// is rolled back and the connection goes on, while an XA one (which a reset would leave on the
// server with no session to end it) goes with its connection.
TEST_F(PoolTest, ATransactionTheUsersTextLeftOpenEndsBeforeTheNextUser) {
    // An xid of its own for each case and run: a connection closed with its XA transaction open
    // gives the xid back only once the server has rolled it back, maybe after the next case or
    // the next run under the same process id began.
    const std::string run = fmt::format("{:08x}", std::random_device{}());
    const std::string open_xid = unique_name("velmo_pool_xa_" + run);
    const std::string ended_xid = unique_name("velmo_pool_xa_ended_" + run);
    struct Case {
        std::string text;
        bool same_connection;
    };
    const Case cases[] = {
        {"START TRANSACTION; SELECT 1", true},
        {"XA START '" + open_xid + "'; SELECT 1", false},
        {"XA START '" + ended_xid + "'; SELECT 1; XA END '" + ended_xid + "'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::uint64_t id = next_id(*driver_);
        auto ran = driver_->execute(std::nullopt, c.text, 0);
        ASSERT_TRUE(ran) << ran.error().display();
        auto next = driver_->pool()->acquire();
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ((*next)->id() == id, c.same_connection);
        EXPECT_EQ(first_value(**next, "SELECT @@in_transaction"), "0");
    }
}

// A server that does not know the reset (older MariaDB and MySQL) still pools: its first
// "unknown command" is remembered, a connection that ran only the pool's reads serves on, and one
// that ran the user's text, which nothing can undo there, is closed.
TEST_F(PoolTest, AServerWithoutTheResetStillPools) {
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(server_.port));
    relay.refuse_mysql_command(COM_RESET_CONNECTION, ER_UNKNOWN_COM_ERROR, "Unknown command");
    auto options = options_for(server_, server_.native_password, storage::SslMode::Disabled);
    options.client.host = "127.0.0.1";
    options.client.port = relay.port();
    const auto pool = ConnectionPool::create(options);
    std::uint64_t id = 0;
    for (const bool users_text : {false, false, false, true}) {
        auto pooled = pool->acquire();
        ASSERT_TRUE(pooled) << pooled.error().display();
        if (id != 0) {
            EXPECT_EQ((*pooled)->id(), id) << "the connection serves on";
        }
        id = (*pooled)->id();
        EXPECT_EQ(run_on(**pooled, "SELECT 1"), 0u);
        (*pooled)->dirty = users_text;
    }
    auto next = pool->acquire();
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_NE((*next)->id(), id) << "the user's text closed its connection";
    EXPECT_EQ(relay.refused(), 1);
}

// A connection just signed in serves its first user with no statement of the pool's, its results
// already in utf8mb4; one the server ended before then is replaced, not handed out.
TEST_F(PoolTest, AConnectionJustSignedInServesAsItIsUnlessTheServerEndedIt) {
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(server_.port));
    auto options = options_for(server_, server_.native_password, storage::SslMode::Disabled);
    options.client.host = "127.0.0.1";
    options.client.port = relay.port();
    const auto signed_in = [&](const std::shared_ptr<ConnectionPool>& pool) {
        auto opened = pool->open_dedicated();
        EXPECT_TRUE(opened) << opened.error().display();
        if (!opened) return std::pair<std::uint64_t, int>{0, -1};
        const std::pair<std::uint64_t, int> out{
            (*opened)->id(), static_cast<int>(mysql_get_socket((*opened)->handle()))};
        EXPECT_FALSE(pool->adopt(std::move(*opened)).empty());
        return out;
    };
    {
        const auto pool = ConnectionPool::create(options);
        const auto [id, socket] = signed_in(pool);
        auto pooled = pool->acquire();
        ASSERT_TRUE(pooled) << pooled.error().display();
        EXPECT_EQ((*pooled)->id(), id);
        EXPECT_EQ(first_value(**pooled, "SELECT @@character_set_results"), "utf8mb4");
        EXPECT_EQ(relay.client_bytes().find("SET character_set_results"), std::string::npos);
    }
    const auto pool = ConnectionPool::create(options);
    const auto [id, socket] = signed_in(pool);
    run("KILL CONNECTION " + std::to_string(id));
    // Until the server's close has come: the pool then holds a connection that is gone.
    pollfd closed{socket, POLLRDHUP, 0};
    ASSERT_EQ(::poll(&closed, 1, 60'000), 1);
    auto pooled = pool->acquire();
    ASSERT_TRUE(pooled) << pooled.error().display();
    EXPECT_NE((*pooled)->id(), id);
    EXPECT_EQ(first_value(**pooled, "SELECT 1"), "1");
}

// The same over TLS, after the server's wait_timeout, and with the results moved off utf8mb4
// before the sign-in read (as an init_connect may): the one the server ended is replaced, the
// one still open serves, and texts come in utf8mb4 either way.
TEST_F(PoolTest, AConnectionJustSignedInIsReplacedOrSetBackAsItsStateNeeds) {
    struct Case {
        const char* name;
        storage::SslMode mode;
        const char* before_read;  // run on it before the sign-in read
        bool killed;
        bool ended;  // by the server, before the take
    };
    const Case cases[] = {
        {"TLS", storage::SslMode::Required, nullptr, false, false},
        {"TLS, killed", storage::SslMode::Required, nullptr, true, true},
        {"wait_timeout", storage::SslMode::Disabled, "SET SESSION wait_timeout = 1", false, true},
        {"TLS, wait_timeout", storage::SslMode::Required, "SET SESSION wait_timeout = 1", false,
         true},
        {"results in latin1", storage::SslMode::Disabled, "SET character_set_results = latin1",
         false, false},
        {"TLS, results unconverted", storage::SslMode::Required, "SET character_set_results = NULL",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pool =
            ConnectionPool::create(options_for(server_, server_.native_password, c.mode));
        auto opened = pool->open_dedicated();
        ASSERT_TRUE(opened) << opened.error().display();
        const std::uint64_t id = (*opened)->id();
        const int socket = static_cast<int>(mysql_get_socket((*opened)->handle()));
        if (c.before_read) {
            ASSERT_TRUE(run_discarding(**opened, c.before_read));
        }
        EXPECT_FALSE(pool->adopt(std::move(*opened)).empty());
        if (c.killed) run("KILL CONNECTION " + std::to_string(id));
        if (c.ended) {
            pollfd closed{socket, POLLRDHUP, 0};
            ASSERT_EQ(::poll(&closed, 1, 60'000), 1);
        }
        auto pooled = pool->acquire();
        ASSERT_TRUE(pooled) << pooled.error().display();
        EXPECT_EQ((*pooled)->id() == id, !c.ended);
        EXPECT_EQ(first_value(**pooled, "SELECT @@character_set_results"), "utf8mb4");
        EXPECT_EQ(first_value(**pooled, "SELECT _utf8mb4 0xC3A9E282AC"), "\xC3\xA9\xE2\x82\xAC");
    }
}

// An account allowed one connection at a time keeps its pooled one, used and handed back, as
// its one: another client of the account is refused.
TEST_F(PoolTest, ALimitedAccountsPooledConnectionKeepsItsPlace) {
    for (const bool users_text : {false, true}) {
        SCOPED_TRACE(users_text ? "the user's text" : "the pool's reads");
        const auto one_at_a_time = account("MAX_USER_CONNECTIONS 1");
        run(fmt::format("GRANT SELECT ON `{}`.* TO '{}'@'%'", server_.database,
                        one_at_a_time.user));
        const auto options = options_for(server_, one_at_a_time, storage::SslMode::Disabled);
        const auto pool = ConnectionPool::create(options);
        std::uint64_t id = 0;
        for (int round = 0; round < 2; ++round) {
            auto pooled = pool->acquire();
            ASSERT_TRUE(pooled) << pooled.error().display();
            if (round > 0) {
                EXPECT_EQ((*pooled)->id(), id) << "the same connection serves again";
            }
            id = (*pooled)->id();
            EXPECT_EQ(run_on(**pooled, "SELECT 1"), 0u);
            (*pooled)->dirty = users_text;
        }
        auto other = open_connection(options);
        ASSERT_FALSE(other) << "a second connection of the account";
        EXPECT_EQ(code_of(other.error()), ER_USER_LIMIT_REACHED) << other.error().display();
    }
}

// A grid edit fires a trigger and a table tab over a view calls a function, both the user's code;
// the session state it leaves must be gone when the connection serves the tree or a table tab
// next, and what the account got at sign-in must still be there.
TEST_F(PoolTest, WhatATriggerOrAViewFunctionLeavesNeverReachesTheNextUser) {
    const auto limited_driver = limited();
    ASSERT_TRUE(limited_driver);
    const std::string t = table("pool_reset");
    const std::string seen = table("pool_seen");
    const std::string view = table("pool_view");
    const std::string function = unique_name("pool_leave");
    functions_.push_back(function);
    const std::string lock = unique_name("velmo_pool_lock");
    const std::string temp = unique_name("velmo_pool_temp");
    struct Case {
        std::string kind;
        std::string leave;  // run by the trigger and by the view's function
        std::string probe;  // one value, compared with a new connection's
    };
    const Case cases[] = {
        {"user variable", "SET @velmo_carried = 'carried'", "SELECT @velmo_carried"},
        {"time zone", "SET SESSION time_zone = '+05:00'", "SELECT @@session.time_zone"},
        {"row cap", "SET SESSION sql_select_limit = 3", "SELECT @@session.sql_select_limit"},
        {"statement time", "SET SESSION max_statement_time = 0",
         "SELECT @@session.max_statement_time"},
        {"increment", "SET SESSION auto_increment_increment = 7",
         "SELECT @@session.auto_increment_increment"},
        {"result charset", "SET SESSION character_set_results = 'latin1'",
         "SELECT @@session.character_set_results"},
        {"named lock", "DO GET_LOCK('" + lock + "', 0)",
         "SELECT COALESCE(IS_USED_LOCK('" + lock + "') = CONNECTION_ID(), 0)"},
        {"temporary table", "CREATE TEMPORARY TABLE `" + temp + "` (x INT)",
         "SELECT COUNT(*) FROM `" + temp + "`"},
        {"role", "SET ROLE NONE", "SELECT COALESCE(CURRENT_ROLE(), 'none')"},
    };
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v INT)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 0)", t));
    run(fmt::format("CREATE TABLE `{}` (connection BIGINT)", seen));
    auto fresh = limited_driver->pool()->open_dedicated();
    ASSERT_TRUE(fresh) << fresh.error().display();

    int value = 0;
    for (const Case& c : cases) {
        const std::string expected = first_value(**fresh, c.probe);
        {
            SCOPED_TRACE(c.kind + ", left by a trigger");
            if (c.kind != "role") {  // a trigger runs as its definer, whose role is its own
                run(fmt::format("DROP TRIGGER IF EXISTS `{}_leave`", t));
                run(fmt::format(
                    "CREATE TRIGGER `{0}_leave` AFTER UPDATE ON `{0}` FOR EACH ROW BEGIN "
                    "INSERT INTO `{1}` VALUES (CONNECTION_ID()); {2}; END",
                    t, seen, c.leave));
                run(fmt::format("DELETE FROM `{}`", seen));
                auto edited = limited_driver->apply_row_edits(
                    server_.database, t,
                    {driver::RowEdit::update({{"id", driver::CellValue::from_int(1)}},
                                             {{"v", driver::CellValue::from_int(++value)}})},
                    {});
                ASSERT_TRUE(edited) << edited.error().display();
                const std::string edit_connection =
                    first_value(**fresh, fmt::format("SELECT connection FROM `{}`", seen));
                auto next = limited_driver->pool()->acquire();
                ASSERT_TRUE(next) << next.error().display();
                ASSERT_EQ(std::to_string((*next)->id()), edit_connection)
                    << "the edit's connection serves next";
                EXPECT_EQ(first_value(**next, c.probe), expected);
            }
        }
        {
            SCOPED_TRACE(c.kind + ", left by a view's function");
            run(fmt::format("DROP VIEW IF EXISTS `{}`", view));
            run(fmt::format("DROP FUNCTION IF EXISTS `{}`", function));
            run(fmt::format(
                "CREATE FUNCTION `{}`() RETURNS INT SQL SECURITY INVOKER BEGIN {}; RETURN 1; END",
                function, c.leave));
            run(fmt::format("CREATE SQL SECURITY INVOKER VIEW `{}` AS SELECT `{}`() AS x", view,
                            function));
            const std::uint64_t id = next_id(*limited_driver);
            auto read = limited_driver->fetch_rows(server_.database, view, {{}, 10, 0});
            // What the trigger left may stop the read itself (its temporary table). Rows that
            // came in latin1 are refused, not shown misread.
            if (c.kind == "result charset") {
                ASSERT_FALSE(read) << "rows read in latin1 were shown";
                EXPECT_NE(read.error().display().find("character_set_results"), std::string::npos)
                    << read.error().display();
            } else {
                EXPECT_TRUE(read) << read.error().display();
            }
            auto next = limited_driver->pool()->acquire();
            ASSERT_TRUE(next) << next.error().display();
            ASSERT_EQ((*next)->id(), id) << "the read's connection serves next";
            EXPECT_EQ(first_value(**next, c.probe), expected);
        }
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
