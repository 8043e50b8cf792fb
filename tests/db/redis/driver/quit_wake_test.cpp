// A quit while a Redis command blocks, or while a console's keep-alive ping waits on a silent
// network, ends at once: the exit shuts the connections' sockets for reading, and the woken calls
// fail instead of holding the exit for its three seconds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "support/loopback_listener.h"
#include "support/quit_while_held.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

class RedisQuitDeathTest : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
        VELMO_REQUIRE_SERVER(found, standalone_of(GetParam()));
        server = found;
    }

    // A console session on `port`, the server's or a relay's.
    KvSession& session_on(int port,
                          std::optional<std::chrono::milliseconds> keep_alive = {}) const {
        auto endpoint = standalone_endpoint(server);
        endpoint.host = "127.0.0.1";
        endpoint.port = static_cast<std::uint16_t>(port);
        auto driver = RedisDriver::connect(endpoint);
        if (!driver) std::_Exit(2);
        auto session = (*driver)->open_session(SessionOptions{.keep_alive = keep_alive});
        if (!session || !(*session)->run({"PING"}, 1024)) std::_Exit(2);
        test::kept(std::move(*driver));
        return *test::kept(std::move(*session));
    }

    test_servers::RedisServer server;
};

TEST_P(RedisQuitDeathTest, ABlockedCommandIsWokenAndFails) {
    EXPECT_EXIT(test::quit_while_calling(
                    server.port,
                    [&](int port) {
                        auto& session = session_on(port);
                        const std::string key = "quit_wake:" + std::to_string(::getpid());
                        return [&session, key] {
                            return !session.run({"BLPOP", key, "60"}, 1024).has_value();
                        };
                    }),
                ::testing::ExitedWithCode(3), "");
}

TEST_P(RedisQuitDeathTest, AKeepAlivePingOnASilentNetworkIsWoken) {
    EXPECT_EXIT(test::quit_while_pinging(
                    server.port, [&](int port, auto every) { (void)session_on(port, every); }),
                ::testing::ExitedWithCode(3), test::no_keep_alive_warning());
}

// A server, or a Sentinel, that takes the connection and never answers its sign-in.
TEST_P(RedisQuitDeathTest, AConnectToASilentServerOrSentinelIsWokenAndFails) {
    VELMO_REQUIRE_SERVER(sentinel, sentinel_of(GetParam()));
    const auto to_server = [this](int port) {
        auto endpoint = standalone_endpoint(server);
        endpoint.port = static_cast<std::uint16_t>(port);
        return endpoint;
    };
    const auto to_sentinel = [&sentinel](int port) {
        EndpointConfig endpoint;
        endpoint.password = sentinel.master_password;
        endpoint.connect_timeout = std::chrono::seconds(5);
        endpoint.deployment =
            SentinelConfig{{HostPort{"127.0.0.1", static_cast<std::uint16_t>(port)}},
                           sentinel.master_name,
                           std::nullopt,
                           sentinel.password};
        return endpoint;
    };
    for (const auto& [port, endpoint_on] :
         {std::pair{server.port, std::function<EndpointConfig(int)>(to_server)},
          std::pair{sentinel.port, std::function<EndpointConfig(int)>(to_sentinel)}}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(port));
                relay->mute_all();
                test::hold_a_turn_for([endpoint = endpoint_on(relay->port())] {
                    return !RedisDriver::connect(endpoint).has_value();
                });
                if (!relay->wait_dropped()) std::_Exit(2);  // the sign-in waits for an answer
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << port;
    }
}

// An address that never answers the SYN, with a connect timeout far beyond the exit's wait: the
// quit comes while the connect is in flight, or at once.
TEST_P(RedisQuitDeathTest, AConnectWhoseSynIsNeverAnsweredIsWokenAndFails) {
    for (const bool under_way : {true, false}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* dropping = new test::FullBacklog;  // alive to the end
                if (!dropping->ok()) std::_Exit(2);
                auto endpoint = standalone_endpoint(server);
                endpoint.host = "127.0.0.1";
                endpoint.port = dropping->port();
                endpoint.connect_timeout = std::chrono::seconds(600);
                test::hold_a_turn_for_connect(
                    [endpoint] { return !RedisDriver::connect(endpoint).has_value(); }, under_way);
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << (under_way ? "in flight" : "at once");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisQuitDeathTest,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
