// A quit while a ClickHouse statement or a keep-alive ping waits on a silent network ends at
// once: the exit shuts the sockets libcurl opened for reading, and the woken calls fail instead
// of holding the exit for its three seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "db/clickhouse/clickhouse_driver.h"
#include "servers/test_servers.h"
#include "support/loopback_listener.h"
#include "support/quit_while_held.h"

namespace velmo::db::clickhouse {
namespace {

class ClickHouseQuitDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
        VELMO_REQUIRE_SERVER(found, test_servers::clickhouse());
        server = found;
    }

    // A session on `port`, the server's or a relay's.
    driver::QuerySession& session_on(
        int port, std::optional<std::chrono::milliseconds> keep_alive = {}) const {
        HttpClientSettings settings;
        settings.host = "127.0.0.1";
        settings.port = static_cast<std::uint16_t>(port);
        settings.user = server.user;
        settings.password = server.password;
        auto driver = ClickHouseDriver::connect(settings, server.database);
        if (!driver) std::_Exit(2);
        auto session = (*driver)->open_session(
            driver::SessionOptions{.database = {}, .keep_alive = keep_alive});
        if (!session || !(*session)->execute("SELECT 1", {})) std::_Exit(2);
        test::kept(std::move(*driver));
        return *test::kept(std::move(*session));
    }

    test_servers::ClickHouseServer server;
};

TEST_F(ClickHouseQuitDeathTest, AStatementOnASilentNetworkIsWokenAndFails) {
    EXPECT_EXIT(
        {
            test::check_the_quit();
            auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(server.port));
            auto& session = session_on(relay->port());
            relay->mute();
            test::hold_a_turn_for(test::statement_call(session, "SELECT 2"));
            if (!relay->wait_dropped()) std::_Exit(2);  // the statement waits for its answer
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(ClickHouseQuitDeathTest, AKeepAlivePingOnASilentNetworkIsWoken) {
    EXPECT_EXIT(test::quit_while_pinging(
                    server.port, [&](int port, auto every) { (void)session_on(port, every); }),
                ::testing::ExitedWithCode(3), test::no_keep_alive_warning());
}

// An address that never answers the SYN: libcurl's connect waits longer than the exit would. The
// quit comes while the connect is in flight, or at once.
TEST_F(ClickHouseQuitDeathTest, AConnectWhoseSynIsNeverAnsweredIsWokenAndFails) {
    for (const bool under_way : {true, false}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* dropping = new test::FullBacklog;  // alive to the end
                if (!dropping->ok()) std::_Exit(2);
                HttpClientSettings settings;
                settings.host = "127.0.0.1";
                settings.port = dropping->port();
                settings.user = server.user;
                settings.password = server.password;
                test::hold_a_turn_for_connect(
                    [settings, database = server.database] {
                        return !ClickHouseDriver::connect(settings, database).has_value();
                    },
                    under_way);
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << (under_way ? "in flight" : "at once");
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
