// A sign-in begun ahead (as a restored session begins it while the window is built) against the
// PostgreSQL test server: the open that follows takes it, its failure included; a cancel or a
// changed record makes that open sign in anew; a quit does not wait for a silent server.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "db/driver/exit_turns.h"
#include "engine_wiring/wired_manager.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_file.h"
#include "storage/secrets.h"
#include "support/muting_relay.h"
#include "support/quit_while_held.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;

class SignInAhead : public WiredManagerTest {
  protected:
    // What the manager's PostgreSQL sign-ins made, from every thread.
    struct SignIns {
        std::mutex mutex;
        std::vector<std::weak_ptr<db::driver::Driver>> drivers;
        int count() {
            std::lock_guard lock(mutex);
            return static_cast<int>(drivers.size());
        }
        int alive() {
            std::lock_guard lock(mutex);
            return static_cast<int>(std::ranges::count_if(
                drivers, [](const auto& driver) { return !driver.expired(); }));
        }
    };

    // A manager shared as the program shares it, on a connection file holding `saved`; each
    // sign-in it makes is counted in `sign_ins`.
    std::shared_ptr<storage::ConnectionManager> shared_manager(
        const std::vector<storage::StoredConnectionConfig>& saved) {
        EXPECT_TRUE(storage::save_connections(folder / "connections.json", saved));
        storage::ConnectionManagerServices services;
        services.credentials = store;
        auto openers = engine_openers();
        openers.connect_postgres = [made = sign_ins,
                                    connect = openers.connect_postgres](const auto& config) {
            auto driver = connect(config);
            std::lock_guard lock(made->mutex);
            made->drivers.emplace_back(driver ? *driver : nullptr);
            return driver;
        };
        services.openers = std::make_shared<const storage::EngineOpeners>(std::move(openers));
        return std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                            std::move(services));
    }

    // Until the sign-in begun ahead for `id` has ended; it is left for the next open to take.
    static void wait_ahead(storage::ConnectionManager& manager, const std::string& id) {
        auto ahead = manager.take_ahead(id);
        if (!ahead) {
            ADD_FAILURE() << "no sign-in begun ahead for " << id;
            return;
        }
        ahead->wait();
        ASSERT_TRUE(manager.begin_ahead(id, *ahead));
    }

    // Until every sign-in thread has ended: each holds a turn until it let go of what it holds.
    static bool threads_ended() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (db::driver::exit_turns_held() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return db::driver::exit_turns_held() == 0;
    }

    std::shared_ptr<SignIns> sign_ins = std::make_shared<SignIns>();

    static storage::StoredConnectionConfig pg_record(const test_servers::PostgresServer& pg,
                                                     std::string id) {
        auto r = record(std::move(id), DbKind::Postgres);
        test_servers::point_at(r, pg);
        r.ssl.mode = storage::SslMode::Disabled;
        return r;
    }

    static std::string answer(storage::ConnectionManager& manager,
                              const storage::StoredConnectionConfig& r) {
        auto driver = storage::open_logged_driver(manager, r);
        if (!driver) return "open failed: " + driver.error().display();
        auto result = (*driver)->execute(std::nullopt, "SELECT 40 + 2", 1);
        if (!result) return "query failed: " + result.error().display();
        return db::driver::cell_display_text(*result->first_cell());
    }

    static std::string sqlstate(const storage::StorageError& error) {
        const auto* failed = std::get_if<storage::StorageError::Database>(&error.value);
        const auto* postgres = failed ? failed->error.as<db::driver::DbError::Postgres>() : nullptr;
        return postgres && postgres->error.report ? postgres->error.report->sqlstate : "";
    }
};

TEST_F(SignInAhead, TheNextOpenTakesTheDriverSignedInAhead) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "ahead");
    auto manager = shared_manager({r});
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
    storage::sign_in_ahead(manager, r.id);
    wait_ahead(*manager, r.id);
    ASSERT_EQ(sign_ins->count(), 1);
    auto first = manager->get_driver(r);
    ASSERT_TRUE(first) << first.error().display();
    // Once open, the connection is cached: no second sign-in is begun or needed.
    storage::sign_in_ahead(manager, r.id);
    auto second = manager->get_driver(r);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(sign_ins->count(), 1);
    EXPECT_EQ(answer(*manager, r), "42");
}

// The failure of the sign-in ahead reaches the open that follows as its own, as it would have
// without it: a refused password, a server that is down, a secret to ask for; once mended, the
// next open signs in.
TEST_F(SignInAhead, ItsFailureIsTheNextOpensOwn) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto refused = pg_record(pg, "refused");
    auto down = pg_record(pg, "down");
    {
        // A port nobody listens on: bound, then closed.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        down.host = "127.0.0.1";
        down.port = ntohs(address.sin_port);
        ::close(probe);
    }
    auto asked = pg_record(pg, "asked");
    asked.ask_password = true;
    auto manager = shared_manager({refused, down, asked});
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(refused.id, SecretKind::DatabasePassword), pg.password + "x"));
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(down.id, SecretKind::DatabasePassword), pg.password));
    for (const auto* r : {&refused, &down, &asked}) storage::sign_in_ahead(manager, r->id);
    for (const auto* r : {&refused, &down, &asked}) wait_ahead(*manager, r->id);
    // Refused and down tried the server; asked stopped at its prompt.
    ASSERT_EQ(sign_ins->count(), 2);

    const auto wrong = manager->get_driver(refused);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(sqlstate(wrong.error()), "28P01") << wrong.error().display();
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(refused.id, SecretKind::DatabasePassword), pg.password));
    EXPECT_EQ(answer(*manager, refused), "42");

    const auto unreachable = manager->get_driver(down);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().is<storage::StorageError::Database>())
        << unreachable.error().display();

    const auto prompt = manager->get_driver(asked);
    ASSERT_FALSE(prompt);
    EXPECT_TRUE(prompt.error().is<storage::StorageError::NeedSecret>()) << prompt.error().display();
    // Each failure was answered as it came, with no second try at the server.
    EXPECT_EQ(sign_ins->count(), 3);  // the mended refused one
    manager->set_session_secret(asked.id, SecretKind::DatabasePassword, pg.password);
    EXPECT_EQ(answer(*manager, asked), "42");
}

// A cancelled attempt drops its sign-in ahead, and a record edited since it began is opened as it
// now stands: either way the open signs in anew.
TEST_F(SignInAhead, ACancelOrAnEditedRecordSignsInAnew) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto cancelled = pg_record(pg, "cancelled");
    auto edited = pg_record(pg, "edited");
    edited.user = pg.user + "-nobody";
    auto manager = shared_manager({cancelled, edited});
    for (const auto* r : {&cancelled, &edited}) {
        ASSERT_TRUE(manager->store_secret(
            storage::secret_entry_name(r->id, SecretKind::DatabasePassword), pg.password));
        storage::sign_in_ahead(manager, r->id);
    }
    manager->cancel_open(cancelled.id);
    EXPECT_EQ(answer(*manager, cancelled), "42");

    edited.user = pg.user;
    EXPECT_EQ(answer(*manager, edited), "42");
}

// Dropped at once, before or while it signs in (a cancel, a disconnect on deletion or an edit),
// the sign-in ahead keeps nothing open once its thread has ended; the next open signs in anew.
TEST_F(SignInAhead, ADroppedSignInKeepsNothingOpen) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "dropped");
    auto manager = shared_manager({r});
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
    const std::vector<std::pair<std::string, std::function<void()>>> drops{
        {"cancel", [&] { manager->cancel_open(r.id); }},
        {"disconnect", [&] { (void)manager->disconnect(r.id); }},
    };
    for (const auto& [name, drop] : drops) {
        SCOPED_TRACE(name);
        storage::sign_in_ahead(manager, r.id);
        drop();
        ASSERT_TRUE(threads_ended());
        EXPECT_EQ(sign_ins->alive(), 0);
    }
    EXPECT_EQ(answer(*manager, r), "42");
    EXPECT_EQ(sign_ins->alive(), 1);
}

// A sign-in made from the record as the file held it, and an open of the record as it now stands:
// the open reaches the database now named, not the one the sign-in ahead reached.
TEST_F(SignInAhead, AnOpenOfAnotherVersionDoesNotTakeItsDriver) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto before = pg_record(pg, "another");
    before.database = "postgres";
    auto manager = shared_manager({before});
    ASSERT_TRUE(manager->store_secret(
        storage::secret_entry_name(before.id, SecretKind::DatabasePassword), pg.password));
    storage::sign_in_ahead(manager, before.id);
    wait_ahead(*manager, before.id);
    ASSERT_EQ(sign_ins->alive(), 1);

    auto now = before;
    now.database = pg.database;
    auto driver = storage::open_logged_driver(*manager, now);
    ASSERT_TRUE(driver) << driver.error().display();
    auto result = (*driver)->execute(std::nullopt, "SELECT current_database()", 1);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(db::driver::cell_display_text(*result->first_cell()), pg.database);
    ASSERT_TRUE(threads_ended());
    EXPECT_EQ(sign_ins->alive(), 1);
}

// A quit while the sign-in ahead waits on a server that took the connection and never answers
// ends it at once: the exit wakes its connect, and no turn is left held.
TEST_F(SignInAhead, AQuitWhileItWaitsOnASilentServerEndsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no TLS yet
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(pg.port));
            relay->mute_all();
            auto r = pg_record(pg, "silent");
            r.port = relay->port();
            auto manager = shared_manager({r});
            if (!manager->store_secret(
                    storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password))
                std::_Exit(2);
            storage::sign_in_ahead(manager, r.id);
            if (!relay->wait_dropped()) std::_Exit(2);  // the connect waits for an answer
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
