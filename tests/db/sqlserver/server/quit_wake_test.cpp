// A quit while a SQL Server statement runs long, or while a keep-alive ping waits on a silent
// network, ends at once: the exit shuts the connections' sockets for reading, and the woken calls
// fail instead of holding the exit for its three seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "db/sqlserver/server/fixture.h"
#include "support/loopback_listener.h"
#include "support/quit_while_held.h"

namespace velmo::db::sqlserver::testing {
namespace {

class SqlServerQuitDeathTest : public SqlServerDriverTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no TLS yet
        SqlServerDriverTest::SetUp();
    }

    // An encrypted session on `port`, the server's or a relay's.
    driver::QuerySession& session_on(
        int port, std::optional<std::chrono::milliseconds> keep_alive = {}) const {
        auto settings = params();
        settings.host = "127.0.0.1";
        settings.port = static_cast<std::uint16_t>(port);
        auto driver = SqlServerDriver::connect(settings);
        if (!driver) std::_Exit(2);
        auto session = (*driver)->open_session(
            driver::SessionOptions{.database = {}, .keep_alive = keep_alive});
        if (!session || !(*session)->execute("SELECT 1", {})) std::_Exit(2);
        test::kept(std::move(*driver));
        return *test::kept(std::move(*session));
    }
};

TEST_F(SqlServerQuitDeathTest, ALongStatementIsWokenAndFails) {
    EXPECT_EXIT(test::quit_while_calling(server.tls_port,
                                         [&](int port) {
                                             return test::statement_call(
                                                 session_on(port), "WAITFOR DELAY '00:01:00'");
                                         }),
                ::testing::ExitedWithCode(3), "");
}

TEST_F(SqlServerQuitDeathTest, AKeepAlivePingOnASilentNetworkIsWoken) {
    EXPECT_EXIT(test::quit_while_pinging(
                    server.tls_port, [&](int port, auto every) { (void)session_on(port, every); }),
                ::testing::ExitedWithCode(3), test::no_keep_alive_warning());
}

// A server that takes the connection and never answers: the sign-in's reads are woken too.
TEST_F(SqlServerQuitDeathTest, ASignInToASilentServerIsWokenAndFails) {
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(server.tls_port));
            relay->mute_all();
            auto settings = params();
            settings.host = "127.0.0.1";
            settings.port = relay->port();
            test::hold_a_turn_for(
                [settings] { return !SqlServerDriver::connect(settings).has_value(); });
            if (!relay->wait_dropped()) std::_Exit(2);  // the sign-in waits for an answer
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// An address that never answers the SYN, with a time limit far beyond the exit's wait: the quit
// comes while the connect is in flight, or at once.
TEST_F(SqlServerQuitDeathTest, AConnectWhoseSynIsNeverAnsweredIsWokenAndFails) {
    for (const bool under_way : {true, false}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* dropping = new test::FullBacklog;  // alive to the end
                if (!dropping->ok()) std::_Exit(2);
                auto settings = params();
                settings.host = "127.0.0.1";
                settings.port = dropping->port();
                settings.time_limit = std::chrono::seconds(600);
                test::hold_a_turn_for_connect(
                    [settings] { return !SqlServerDriver::connect(settings).has_value(); },
                    under_way);
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << (under_way ? "in flight" : "at once");
    }
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
