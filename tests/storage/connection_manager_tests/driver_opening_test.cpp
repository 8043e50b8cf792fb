/*
 * Follows a driver from request to cache: validation, secrets, tunnel, engine, and what is kept or
 * dropped when a step fails. Most tests call get_driver on the fixture's manager and judge it by
 * the counters, by the hosts, databases and secrets the openers saw, and by comparing handles.
 * State lives per connection id, so repeated calls with one id show reuse, while disconnect and
 * set_database show what gets released. The later tests go through the free functions that add
 * logging or open a named database on top of the same manager.
 */
#include "storage/driver_opening.h"

#include <barrier>
#include <thread>

#include "db/driver/clickhouse_sign_in.h"
#include "db/driver/statement_log.h"
#include "manager_fixture.h"

namespace velmo::storage::testing {
namespace {

using db::driver::DbError;

class DriverOpening : public ManagerTest {};

TEST_F(DriverOpening, FileDriverIsCachedAndAHitSkipsEverything) {
    const auto r = record("f", DbKind::Sqlite);
    const auto first = manager().get_driver(r);
    ASSERT_TRUE(first) << first.error().display();
    std::filesystem::remove(db_file);  // validation would refuse now; a hit never validates
    const auto second = manager().get_driver(r);
    ASSERT_TRUE(second);
    // Equal handles mean the very same driver object, since each open in the fixture creates a new
    // one.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(file_opens, 1);
}

TEST_F(DriverOpening, FailedOpenLeavesNoEntry) {
    const auto r = record("f", DbKind::Sqlite);
    // The flag clears itself on the first open, so the second get_driver succeeds without a reset.
    // Both attempts are counted, hence two opens.
    fail_next_open = true;
    const auto failed = manager().get_driver(r);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "Connection failed: cannot open");
    EXPECT_TRUE(manager().get_driver(r));
    EXPECT_EQ(file_opens, 2);
}

TEST_F(DriverOpening, InvalidRecordIsRefusedBeforeOpening) {
    auto r = record("f", DbKind::Sqlite);
    r.path = folder / "missing.db";
    const auto refused = manager().get_driver(r);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<StorageError::Message>());
    EXPECT_EQ(file_opens, 0);
}

// Two threads opening one uncached connection both get the driver that was inserted first.
TEST_F(DriverOpening, ConcurrentOpensShareOneDriver) {
    // The barrier holds each opener until the other one arrives, so both threads have missed the
    // cache before either can insert a driver. If the manager ran opens one after the other, this
    // test would hang instead of failing.
    std::barrier both(2);
    before_open = [&] { both.arrive_and_wait(); };
    // The fixture creates its manager on first use and without a lock, so it has to exist before
    // the threads start.
    manager();
    const auto r = record("f", DbKind::Sqlite);
    DriverHandle a, b;
    std::thread t1([&] { a = *manager().get_driver(r); });
    std::thread t2([&] { b = *manager().get_driver(r); });
    t1.join();
    t2.join();
    // Both threads really open a driver. The one that comes second to the cache gives up its own
    // and returns the one already there, which is why the handles still match.
    EXPECT_EQ(file_opens, 2);
    EXPECT_EQ(a, b);
}

// Two opens of one SSH connection at once: one tunnel, joined by the second opener, which stays
// up while either driver is held.
TEST_F(DriverOpening, ConcurrentOpensShareOneTunnel) {
    std::barrier both(2);
    // The hook runs inside the ClickHouse opener, after the tunnel step. Both threads are
    // therefore connecting at the same time, each already holding a route through the tunnel.
    before_open = [&] { both.arrive_and_wait(); };
    manager();
    auto r = record("ch", DbKind::ClickHouse);
    r.ssh = ssh();
    DriverHandle a, b;
    std::thread t1([&] { a = *manager().get_driver(r); });
    std::thread t2([&] { b = *manager().get_driver(r); });
    t1.join();
    t2.join();
    EXPECT_EQ(tunnel_opens, 1);
    EXPECT_EQ(engine_opens, 2);
    EXPECT_EQ(a, b);
    // The first tunnel of a test gets port 40000 + 1, so two identical entries show that both
    // engines went through that one tunnel.
    EXPECT_EQ(seen_hosts, (std::vector<std::string>{"127.0.0.1:40001", "127.0.0.1:40001"}));

    // Disconnecting releases what the manager holds, but the driver handles keep the tunnel alive.
    // Since a and b are the same driver, the forwarder stops only once both are reset.
    manager().disconnect("ch");
    EXPECT_EQ(*tunnels_stopped, 0) << "stopped while a driver still uses it";
    a.reset();
    b.reset();
    EXPECT_EQ(*tunnels_stopped, 1);
}

// A stopping tunnel may call back into the manager: it is never destroyed under a cache lock
// (that would dead-lock here).
TEST_F(DriverOpening, RemovedTunnelsStopOutsideTheCacheLocks) {
    int stopped = 0;
    // Builds a tunnel whose deleter calls disconnect while the manager is still busy replacing or
    // removing it. The deleter also counts into a local variable, so both tunnels must be gone
    // before the test returns; the disconnect of "a" below sees to that.
    const auto reentrant = [&](std::uint16_t port) {
        return std::make_shared<const TunnelHandle>(
            TunnelHandle{std::shared_ptr<void>(new int(0),
                                               [&](void* p) {
                                                   ++stopped;
                                                   manager().disconnect("elsewhere");
                                                   delete static_cast<int*>(p);
                                               }),
                         port});
    };
    manager().set_tunnel("a", reentrant(1));
    // Storing a second tunnel under the same id drops the last reference to the first, so its
    // deleter runs during this call.
    manager().set_tunnel("a", reentrant(2));
    EXPECT_EQ(stopped, 1);
    manager().disconnect("a");
    EXPECT_EQ(stopped, 2);
}

TEST_F(DriverOpening, FailedConnectLeavesNoTunnel) {
    auto r = record("ch", DbKind::ClickHouse);
    r.ssh = ssh();
    // The tunnel opens before the engine is tried, so a refusal at this point leaves a running
    // tunnel that has to be stopped. The retry then opens a second one, which shows that the first
    // was not kept.
    engine_error = DbError::connection("refused");
    ASSERT_FALSE(manager().get_driver(r));
    EXPECT_EQ(*tunnels_stopped, 1);
    engine_error.reset();
    ASSERT_TRUE(manager().get_driver(r));
    EXPECT_EQ(tunnel_opens, 2);
}

TEST_F(DriverOpening, KeptTunnelIsReusedAfterSwitchingDatabase) {
    auto r = record("pg", DbKind::Postgres);
    r.ssh = ssh(true);
    manager().set_session_secret("pg", SecretKind::SshSecret, "typed");
    ASSERT_TRUE(manager().get_driver(r));
    // With the typed secret gone, a new tunnel could not be opened for this record. The next
    // get_driver can succeed only by reusing the tunnel that is already up.
    manager().forget_session_secret("pg", SecretKind::SshSecret);
    // Choosing another database drops the cached driver but not the tunnel: the engine is opened
    // again through port 40001, now for "other".
    manager().set_database("pg", "other");
    const auto again = manager().get_driver(r);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(tunnel_opens, 1);
    EXPECT_EQ(seen_hosts, (std::vector<std::string>{"127.0.0.1:40001", "127.0.0.1:40001"}));
    EXPECT_EQ(seen_databases, (std::vector<std::string>{"postgres", "other"}));
    EXPECT_EQ(seen_ssh_secrets, std::vector<std::string>{"typed"});
}

TEST_F(DriverOpening, TunnelSignInFailuresForgetTheTypedSshSecret) {
    struct Case {
        TunnelFailureKind kind;
        bool forgotten;
    };
    for (const auto c :
         {Case{TunnelFailureKind::AuthenticationFailed, true},
          Case{TunnelFailureKind::PassphraseRequired, true},
          Case{TunnelFailureKind::KeyUnreadable, true}, Case{TunnelFailureKind::Other, false}}) {
        auto r = record("ch", DbKind::ClickHouse);
        r.ssh = ssh(true);
        // The secret is typed again for each case, because the previous case may have forgotten
        // it. No tunnel survives between cases, since each attempt fails while opening one.
        manager().set_session_secret("ch", SecretKind::SshSecret, "typed");
        tunnel_failure = TunnelFailure{c.kind, "SSH authentication failed (user me)"};
        const auto failed = manager().get_driver(r);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), "SSH authentication failed (user me)");
        // The negation is true when no secret is left, so it compares directly with the expected
        // flag. Only the Other kind keeps the secret, as that failure says nothing about whether
        // it was right.
        EXPECT_EQ(!manager().secret(r, SecretKind::SshSecret), c.forgotten);
    }
}

TEST_F(DriverOpening, SshRecordWithoutTunnelSupportFailsClearly) {
    // The slot has to be cleared before the first call to manager(), which copies the openers as
    // they are at that moment.
    openers.open_tunnel = nullptr;
    auto r = record("ch", DbKind::ClickHouse);
    r.ssh = ssh();
    const auto failed = manager().get_driver(r);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<StorageError::Tunnel>());
    EXPECT_EQ(engine_opens, 0);
}

// Fixes the order of the steps: the database password is asked for first, then the SSH secret, and
// no tunnel is opened until both are known. The fixture provides no MySQL slots, so the last
// attempt gets as far as the tunnel, finds no engine and must stop the tunnel again.
TEST_F(DriverOpening, MissingEngineAndTypedPasswordOrder) {
    auto r = record("my", DbKind::MySql);
    r.ask_password = true;
    r.ssh = ssh(true);
    const auto need = manager().get_driver(r);
    ASSERT_FALSE(need);
    ASSERT_TRUE(need.error().is<StorageError::NeedSecret>());
    EXPECT_EQ(std::get<StorageError::NeedSecret>(need.error().value).kind,
              SecretKind::DatabasePassword);
    EXPECT_EQ(tunnel_opens, 0);

    manager().set_session_secret("my", SecretKind::DatabasePassword, "pw");
    const auto ssh_need = manager().get_driver(r);
    ASSERT_FALSE(ssh_need);
    EXPECT_EQ(std::get<StorageError::NeedSecret>(ssh_need.error().value).kind,
              SecretKind::SshSecret);
    EXPECT_EQ(tunnel_opens, 0);

    manager().set_session_secret("my", SecretKind::SshSecret, "ssh");
    const auto missing = manager().get_driver(r);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "Connection failed: MySQL driver is not available in this build");
    EXPECT_EQ(*tunnels_stopped, 1);
}

// MySQL goes through two steps: a probe connection, then a pool built from the options the probe
// returns. The probe here accepts only "pw" and hands back options without TLS, so the pool's
// missing ssl value proves that it was not built from the options first asked for.
TEST_F(DriverOpening, MySqlPoolIsSharedAndBuiltFromWhatTheProbeEndedWith) {
    std::vector<MySqlClientOptions> pools;
    int drivers_built = 0;
    openers.mysql_connect =
        [](const MySqlClientOptions& options,
           const SslConfig&) -> std::expected<MySqlConnected, db::driver::MySqlError> {
        if (options.password != "pw") {
            return std::unexpected(db::driver::MySqlError::server(1045, "28000", "Access denied"));
        }
        auto plain = options;
        plain.ssl.reset();  // the server had no TLS: the retry went without it
        return MySqlConnected{std::make_shared<int>(0), plain};
    };
    openers.new_mysql_pool =
        [&](const MySqlClientOptions& options) -> std::expected<MySqlPool, db::driver::MySqlError> {
        pools.push_back(options);
        return MySqlPool(std::make_shared<int>(0));
    };
    openers.mysql_driver = [&](const MySqlPool&, const MySqlClientOptions&) {
        ++drivers_built;
        return sqlite_driver();
    };
    auto r = record("my", DbKind::MySql);
    r.ask_password = true;
    r.ssh = ssh();
    manager().set_session_secret("my", SecretKind::DatabasePassword, "bad");
    const auto denied = manager().get_driver(r);
    ASSERT_FALSE(denied);
    EXPECT_EQ(std::get<StorageError::Database>(denied.error().value).error.kind(),
              db::driver::DbErrorKind::MySql);
    EXPECT_FALSE(manager().secret(r, SecretKind::DatabasePassword)) << "1045 forgets the password";
    // The refused sign-in has already stopped its own tunnel, so the counts further down start
    // from one.
    EXPECT_EQ(*tunnels_stopped, 1);

    manager().set_session_secret("my", SecretKind::DatabasePassword, "pw");
    ASSERT_TRUE(manager().get_driver(r));
    // The second call finds the pool in place: one pool is built in total, but two drivers.
    ASSERT_TRUE(manager().get_driver(r));
    ASSERT_EQ(pools.size(), 1u);
    EXPECT_EQ(pools[0].ssl, std::nullopt);
    EXPECT_EQ(pools[0].host, "127.0.0.1");
    EXPECT_EQ(pools[0].connect_timeout, std::chrono::seconds(5));
    EXPECT_EQ(drivers_built, 2);  // a new driver value over the one pool per call

    // For a pooled connection disconnect hands the pool to the caller, who decides when it closes.
    // The pool carries its tunnel along, so the count goes from 1 to 2 only at the reset.
    auto pool = manager().disconnect("my");
    ASSERT_TRUE(pool);
    EXPECT_EQ(*tunnels_stopped, 1) << "the pool still runs through its tunnel";
    pool.reset();
    EXPECT_EQ(*tunnels_stopped, 2);
}

TEST_F(DriverOpening, RedisIsRefusedWithoutAnyWork) {
    for (const auto kind : {DbKind::Redis, DbKind::Valkey}) {
        const auto refused = open_logged_driver(manager(), record("r", kind));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "Redis is not an SQL database (use get_kv_driver)");
    }
    EXPECT_EQ(engine_opens + tunnel_opens, 0);
}

// Which engine failures forget the password typed for this run; a stored one is never touched.
TEST_F(DriverOpening, SignInFailuresForgetTheTypedPassword) {
    struct Case {
        DbKind kind;
        DbError error;
        bool forgotten;
    };
    // Builds a Postgres server error that differs only in its SQLSTATE, so the cases can show that
    // the code alone decides. 28P01 is the code for an invalid password.
    const auto pg = [](std::string state) {
        db::driver::PostgresError e;
        e.report = db::driver::PostgresError::ServerReport{std::move(state), "no", {}, {}};
        return DbError::postgres(e);
    };
    // Near misses sit beside the real refusals to pin down the matching. A ClickHouse text counts
    // only in a connection error, not in a query error, and code 193 must not match 1930. The SQL
    // Server number has to end the message, and the MongoDB sentence has to begin it.
    const Case cases[] = {
        {DbKind::ClickHouse, DbError::connection("Code: 516. AUTHENTICATION_FAILED x"), true},
        {DbKind::ClickHouse, DbError::query("AUTHENTICATION_FAILED"), false},
        // An older server's refusals, as it words them.
        {DbKind::ClickHouse,
         DbError::connection("Code: 193, e.displayText() = DB::Exception: Wrong password for user "
                             "default, e.what() = DB::Exception"),
         true},
        {DbKind::ClickHouse,
         DbError::connection(
             "Code: 192, e.displayText() = DB::Exception: Unknown user nobody, e.what() = "
             "DB::Exception"),
         true},
        {DbKind::ClickHouse,
         DbError::connection("Code: 194, e.displayText() = DB::Exception: Password required for "
                             "user velmo_reader, e.what() = DB::Exception"),
         true},
        {DbKind::ClickHouse, DbError::connection("Code: 1930, other"), false},
        // Refused by the driver before it was sent, as the server refuses it.
        {DbKind::ClickHouse,
         DbError::connection(std::string("The password ") +
                             std::string(db::driver::kClickHouseSignInRefused) + ": blank"),
         true},
        {DbKind::ClickHouse, DbError::query("Code: 193, wrong password"), false},
        {DbKind::Postgres, pg("28P01"), true},
        {DbKind::CockroachDb, pg("28P01"), true},
        {DbKind::Postgres, pg("28P00"), false},
        {DbKind::SqlServer, DbError::connection("Login failed for user 'app'. (error 18456)"),
         true},
        {DbKind::SqlServer, DbError::connection("x (error 18452)"), true},
        {DbKind::SqlServer, DbError::connection("AADSTS50126: bad password"), true},
        {DbKind::SqlServer, DbError::connection("(error 18456) then more"), false},
        {DbKind::MongoDb,
         DbError::connection(
             "Authentication failed: incorrect username, password, or auth source (db admin)"),
         true},
        {DbKind::MongoDb,
         DbError::connection(
             "x: Authentication failed: incorrect username, password, or auth source"),
         false},
    };
    for (const auto& c : cases) {
        auto r = record("c", c.kind);
        r.ask_password = true;
        manager().set_session_secret("c", SecretKind::DatabasePassword, "wrong");
        engine_error = c.error;
        const auto failed = manager().get_driver(r);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<StorageError::Database>());
        EXPECT_EQ(!manager().secret(r, SecretKind::DatabasePassword), c.forgotten)
            << c.error.display();
        // All cases share the id "c" across different kinds, so the connection is dropped before
        // the next one begins.
        manager().disconnect("c");
    }
    // A stored password stays where it is.
    ASSERT_TRUE(manager().store_secret("s", "stored"));
    engine_error = DbError::connection("AUTHENTICATION_FAILED");
    ASSERT_FALSE(manager().get_driver(record("s", DbKind::ClickHouse)));
    EXPECT_EQ(*manager().secret(record("s", DbKind::ClickHouse), SecretKind::DatabasePassword),
              "stored");
}

// The default is master for SQL Server and postgres for PostgreSQL, even when the record's name is
// only spaces. SQL Server also keeps one driver per database, so asking for "b" is a third open
// beside the two defaults.
TEST_F(DriverOpening, SqlServerDriversPerDatabaseAndDefaultDatabases) {
    auto ss = record("ss", DbKind::SqlServer);
    auto pg = record("pg", DbKind::Postgres);
    pg.database = "   ";
    EXPECT_EQ(manager().default_database(ss), "master");
    EXPECT_EQ(manager().default_database(pg), "postgres");
    ASSERT_TRUE(manager().get_driver(ss));
    ASSERT_TRUE(manager().get_driver(pg));
    ASSERT_TRUE(manager().sql_server_driver(ss, "b"));
    EXPECT_EQ(engine_opens, 3);

    manager().set_database("ss", "chosen");
    manager().set_database("pg", "chosen");
    ASSERT_TRUE(manager().sql_server_driver(ss, "b"));  // every database's driver was dropped
    ASSERT_TRUE(manager().get_driver(ss));
    ASSERT_TRUE(manager().get_driver(pg));
    // In order: the two defaults, "b", then "b" again because set_database dropped it, and finally
    // the chosen database for each connection. A driver that had wrongly stayed cached would leave
    // a gap in this list.
    EXPECT_EQ(seen_databases,
              (std::vector<std::string>{"master", "postgres", "b", "b", "chosen", "chosen"}));
}

TEST_F(DriverOpening, LoggedDriverForNamedDatabase) {
    auto pg = record("pg", DbKind::Postgres);
    pg.database = "main";
    ASSERT_TRUE(open_logged_driver_for_database(manager(), pg, "main"));
    ASSERT_TRUE(open_logged_driver_for_database(manager(), pg, "main"));
    EXPECT_EQ(engine_opens, 1);
    ASSERT_TRUE(open_logged_driver_for_database(manager(), pg, "other"));
    ASSERT_TRUE(open_logged_driver_for_database(manager(), pg, "other"));
    // Asking for the record's own database uses the cache, so two calls cost one open. Any other
    // name gets a driver of its own on each call, which makes 1 + 2 = 3.
    EXPECT_EQ(engine_opens, 3);
}

TEST_F(DriverOpening, AnOpenerForANamedDatabaseOpensThatDatabase) {
    auto pg = record("pg", DbKind::Postgres);
    pg.database = "main";
    // The opener takes shared ownership of its manager, which the fixture's own manager cannot
    // offer because a unique_ptr holds it.
    std::shared_ptr<ConnectionManager> shared = make_manager();
    ASSERT_TRUE(make_driver_opener_for_database(shared, pg.clone(), "other")());
    ASSERT_TRUE(make_driver_opener_for_database(shared, pg.clone(), "main")());
    EXPECT_EQ(seen_databases, (std::vector<std::string>{"other", "main"}));
    // Without a manager the opener can still be made and called; it returns an error instead of a
    // driver.
    EXPECT_FALSE(make_driver_opener_for_database(nullptr, pg.clone(), "other")());
}

TEST_F(DriverOpening, LoggedSqliteDriverRecordsWhatItRuns) {
    const auto r = record("f", DbKind::Sqlite);
    const auto driver = open_logged_driver(manager(), r);
    ASSERT_TRUE(driver) << driver.error().display();
    ASSERT_TRUE((*driver)->execute(std::nullopt, "INSERT INTO t VALUES (1)", 10));
    (void)(*driver)->execute(std::nullopt, "SELECT 'password' FROM t", 10);
    auto session = (*driver)->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE((*session)->execute_with_params("SELECT x FROM t WHERE x = ?",
                                                {db::driver::CellValue::from_int(1)}, {}));
    // Three statements ran but two entries remain: the one containing 'password' is not in the
    // log. Calls on the driver itself are marked App and those made through a session User. The
    // parameterised statement is logged with its placeholder, not with the bound value.
    const auto entries = db::driver::sql_log::snapshot(*manager().connection_entry("f"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(entries[0].source, db::driver::SqlLogSource::App);
    EXPECT_EQ(entries[1].text, "SELECT x FROM t WHERE x = ?");
    EXPECT_EQ(entries[1].source, db::driver::SqlLogSource::User);
}

}  // namespace
}  // namespace velmo::storage::testing
