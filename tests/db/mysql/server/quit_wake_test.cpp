// A quit while a MariaDB statement runs long, or while a keep-alive ping waits on a silent
// network, ends at once: the exit shuts the connections' sockets for reading, and the woken calls
// fail instead of holding the exit for its three seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "db/mysql/server/mariadb_fixture.h"
#include "support/loopback_listener.h"
#include "support/quit_while_held.h"

namespace velmo::db::mysql::testing {
namespace {

class MariaDbQuitDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no TLS yet
        VELMO_REQUIRE_SERVER(found, test_servers::mariadb());
        server = found;
    }

    // A TLS session on `port`, the server's or a relay's.
    driver::QuerySession& session_on(
        int port, std::optional<std::chrono::milliseconds> keep_alive = {}) const {
        auto settings = options_for(server, server.require_ssl, storage::SslMode::Required);
        settings.client.host = "127.0.0.1";
        settings.client.port = static_cast<std::uint16_t>(port);
        auto driver = MysqlDriver::connect(settings);
        if (!driver) std::_Exit(2);
        auto session = (*driver)->open_session(
            driver::SessionOptions{.database = {}, .keep_alive = keep_alive});
        if (!session || !(*session)->execute("SELECT 1", {})) std::_Exit(2);
        test::kept(std::move(*driver));
        return *test::kept(std::move(*session));
    }

    test_servers::MariaDbServer server;
};

TEST_F(MariaDbQuitDeathTest, ALongStatementIsWokenAndFails) {
    EXPECT_EXIT(
        test::quit_while_calling(
            server.port,
            [&](int port) { return test::statement_call(session_on(port), "SELECT SLEEP(60)"); }),
        ::testing::ExitedWithCode(3), "");
}

TEST_F(MariaDbQuitDeathTest, AKeepAlivePingOnASilentNetworkIsWoken) {
    EXPECT_EXIT(test::quit_while_pinging(
                    server.port, [&](int port, auto every) { (void)session_on(port, every); }),
                ::testing::ExitedWithCode(3), test::no_keep_alive_warning());
}

// A server that takes the connection and never answers: the look at its greeting that a required
// TLS makes, and the library's own waits while it connects, are woken too.
TEST_F(MariaDbQuitDeathTest, AConnectToASilentServerIsWokenAndFails) {
    for (const auto mode : {storage::SslMode::Required, storage::SslMode::Disabled}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(server.port));
                relay->mute_all();
                auto settings = options_for(server, server.require_ssl, mode);
                settings.client.host = "127.0.0.1";
                settings.client.port = relay->port();
                test::hold_a_turn_for(
                    [settings] { return !MysqlDriver::connect(settings).has_value(); });
                if (!relay->wait_greeting_dropped()) std::_Exit(2);  // the client waits for it
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << static_cast<int>(mode);
    }
}

// An address that never answers the SYN, with a connect timeout far beyond the exit's wait: the
// TCP connect of the look at the greeting, and the library's own, are woken too, in flight or
// before they begin.
TEST_F(MariaDbQuitDeathTest, AConnectWhoseSynIsNeverAnsweredIsWokenAndFails) {
    for (const auto mode : {storage::SslMode::Required, storage::SslMode::Disabled}) {
        for (const bool under_way : {true, false}) {
            EXPECT_EXIT(
                {
                    test::check_the_quit();
                    auto* dropping = new test::FullBacklog;  // alive to the end
                    if (!dropping->ok()) std::_Exit(2);
                    auto settings = options_for(server, server.require_ssl, mode);
                    settings.client.host = "127.0.0.1";
                    settings.client.port = dropping->port();
                    settings.client.connect_timeout = std::chrono::seconds(600);
                    test::hold_a_turn_for_connect(
                        [settings] { return !MysqlDriver::connect(settings).has_value(); },
                        under_way);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(3), "")
                << static_cast<int>(mode) << (under_way ? " in flight" : " at once");
        }
    }
}

// A server that sends its greeting and takes the request for TLS (36 bytes), then goes silent in
// the TLS handshake: the library's handshake is woken too.
TEST_F(MariaDbQuitDeathTest, ATlsHandshakeOnASilentServerIsWokenAndFails) {
    for (const auto mode : {storage::SslMode::Required, storage::SslMode::Preferred}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(server.port));
                relay->mute_new_after_client_sent(36);
                auto settings = options_for(server, server.require_ssl, mode);
                settings.client.host = "127.0.0.1";
                settings.client.port = relay->port();
                test::hold_a_turn_for(
                    [settings] { return !MysqlDriver::connect(settings).has_value(); });
                if (!relay->wait_dropped()) std::_Exit(2);  // the client waits for the handshake
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << static_cast<int>(mode);
    }
}

// The server ends a connection and the client library closes its socket on its own; a socket
// opened later gets the freed number, and the exit must not shut it while the lost connection is
// still kept.
TEST_F(MariaDbQuitDeathTest, ALostConnectionsWakeLeavesALaterSocketAlone) {
    EXPECT_EXIT(
        {
            test::check_later_sockets_at_quit();
            auto& session = session_on(server.port);
            (void)session.execute("KILL CONNECTION_ID()", {});
            (void)session.execute("SELECT 1", {});  // finds the connection gone
            test::open_later_sockets();
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace velmo::db::mysql::testing
