// A quit while a PostgreSQL statement runs long, or while a keep-alive ping waits on a silent
// network, ends at once: the exit shuts the connections' sockets for reading, and the woken calls
// fail instead of holding the exit for its three seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "db/postgres/certificate_probe.h"
#include "db/postgres/driver.h"
#include "db/postgres/session.h"
#include "servers/test_servers.h"
#include "support/loopback_listener.h"
#include "support/quit_while_held.h"

namespace velmo::db::postgres {
namespace {

class PostgresQuitDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no TLS yet
        VELMO_REQUIRE_SERVER(found, test_servers::postgres());
        pg = found;
    }

    // The settings of a TLS connection on `port`, the server's or a relay's.
    ConnectSettings settings_on(int port) const {
        ConnectSettings settings;
        settings.host = "127.0.0.1";
        settings.port = static_cast<std::uint16_t>(port);
        settings.user = pg.user;
        settings.password = pg.password;
        settings.database = pg.database;
        settings.tls.mode = TlsMode::Required;
        return settings;
    }

    // A TLS session on `port`, the server's or a relay's.
    PostgresSession& session_on(int port,
                                std::optional<std::chrono::milliseconds> keep_alive = {}) const {
        auto driver = connect(settings_on(port));
        if (!driver) std::_Exit(2);
        auto session = open_session(
            **driver, driver::SessionOptions{.database = {}, .keep_alive = keep_alive});
        if (!session || !(*session)->execute("SELECT 1", {})) std::_Exit(2);
        test::kept(std::move(*driver));
        return *test::kept(std::move(*session));
    }

    test_servers::PostgresServer pg;
};

TEST_F(PostgresQuitDeathTest, ALongStatementIsWokenAndFails) {
    EXPECT_EXIT(test::quit_while_calling(pg.port,
                                         [&](int port) {
                                             return test::statement_call(session_on(port),
                                                                         "SELECT pg_sleep(60)");
                                         }),
                ::testing::ExitedWithCode(3), "");
}

TEST_F(PostgresQuitDeathTest, AKeepAlivePingOnASilentNetworkIsWoken) {
    EXPECT_EXIT(test::quit_while_pinging(
                    pg.port, [&](int port, auto every) { (void)session_on(port, every); }),
                ::testing::ExitedWithCode(3), test::no_keep_alive_warning());
}

// A server that takes the connection and never answers: the connect waits in its own poll, which
// the quit wakes too.
TEST_F(PostgresQuitDeathTest, AConnectToASilentServerIsWokenAndFails) {
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(pg.port));
            relay->mute_all();
            test::hold_a_turn_for(
                [settings = settings_on(relay->port())] { return !connect(settings).has_value(); });
            if (!relay->wait_dropped()) std::_Exit(2);  // the connect waits for an answer
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// libpq sends a cancel request over a connection of its own, whose socket it never hands out: one
// sent to an address that takes it and never answers does not hold the quit either. The quit
// waits for the request's own bytes to be dropped: the muted session's connection may drop some
// of its own first, and a quit then would end the statement before the cancel began.
TEST_F(PostgresQuitDeathTest, ACancelRequestToASilentServerDoesNotHoldTheQuit) {
    using namespace std::string_view_literals;
    // Its length (16) and the cancel request code, sent in the clear.
    constexpr auto cancel_request = "\x00\x00\x00\x10\x04\xd2\x16\x2e"sv;
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(pg.port));
            auto& session = session_on(relay->port());
            auto handle = session.cancel_handle();
            relay->watch_sent();
            test::hold_a_turn_for(test::statement_call(session, "SELECT pg_sleep(60)"));
            if (!relay->wait_sent()) std::_Exit(2);
            relay->mute_all();
            test::hold_a_turn_for([handle] { return !handle->cancel().has_value(); });
            // The request waits for the server's end.
            if (!relay->wait_client_dropped(cancel_request)) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// After libpq's "certificate verify failed" a handshake of our own asks the server for its
// certificate on a socket of its own: one to an address that never answers is woken too.
// The quit comes while its connect is in flight, or at once.
TEST_F(PostgresQuitDeathTest, TheCertificateLookAtASilentAddressIsWoken) {
    for (const bool under_way : {true, false}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* dropping = new test::FullBacklog;  // alive to the end
                if (!dropping->ok()) std::_Exit(2);
                auto settings = settings_on(dropping->port());
                settings.tls.mode = TlsMode::VerifyCa;
                settings.connect_timeout = std::chrono::seconds(600);
                test::hold_a_turn_for_connect(
                    [settings] { return !certificate_failure_reason(settings).has_value(); },
                    under_way);
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << (under_way ? "in flight" : "at once");
    }
}

// An approved change's run is not woken: its short transaction still commits and reports so, and
// the statement of an ordinary turn is woken once it has ended.
TEST_F(PostgresQuitDeathTest, WorkTakenBeforeTheWakesFinishesItsTransaction) {
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto& change = session_on(pg.port);
            test::hold_a_turn_for(test::statement_call(session_on(pg.port), "SELECT pg_sleep(60)"));
            test::hold_a_turn_for(
                [&change] {
                    // Still running when the quit begins; it ends well within the bound.
                    return change.execute("BEGIN", {}).has_value() &&
                           change.execute("SELECT pg_sleep(0.5)", {}).has_value() &&
                           change.execute("COMMIT", {}).has_value();
                },
                true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// The server ends a connection and libpq closes its socket on its own; a socket opened later gets
// the freed number, and the exit must not shut it while the lost connection is still kept.
TEST_F(PostgresQuitDeathTest, ALostConnectionsWakeLeavesALaterSocketAlone) {
    EXPECT_EXIT(
        {
            test::check_later_sockets_at_quit();
            auto& session = session_on(pg.port);
            (void)session.execute("SELECT pg_terminate_backend(pg_backend_pid())", {});
            test::open_later_sockets();
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace velmo::db::postgres
