/*
 * Tries a connect to four kinds of loopback or unresolvable target and checks how each attempt
 * ends. next() yields a socket on success and nothing otherwise; some_silent() then tells a
 * timeout apart from an outright failure.
 */
#include "db/driver/woken_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "support/loopback_listener.h"

namespace velmo::db::driver {
namespace {

using namespace std::chrono_literals;

// Each address's connect ends as its server answers: taken, silent past its time, or refused.
TEST(AddressConnects, EachAddressIsConnectedSilentOrRefused) {
    test::LoopbackListener listening;
    test::FullBacklog silent;
    ASSERT_TRUE(listening.ok() && silent.ok());
    std::uint16_t refused_port = 0;
    {
        const test::LoopbackListener closed;
        refused_port = closed.port();
    }
    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        bool connected;
        bool silent;
    };
    // The .invalid domain is reserved and does not resolve. That case uses the listening port, so
    // its failure can come only from the name. Refused and unknown both end as neither connected
    // nor silent.
    const Case cases[] = {
        {"listening", "127.0.0.1", listening.port(), true, false},
        {"full backlog", "127.0.0.1", silent.port(), false, true},
        {"refused", "127.0.0.1", refused_port, false, false},
        {"unknown name", "no-such-host.invalid", listening.port(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 1s limit is what ends the full backlog case, since nothing there answers the
        // connect.
        AddressConnects connects(c.host, c.port, 1s);
        auto connected = connects.next();
        EXPECT_EQ(connected.has_value(), c.connected);
        if (connected) {
            EXPECT_GE(connected->socket.get(), 0);
            EXPECT_FALSE(connects.next().has_value());  // the one address is used up
        }
        EXPECT_EQ(connects.some_silent(), c.silent);
        EXPECT_FALSE(connects.exiting());
    }
}

}  // namespace
}  // namespace velmo::db::driver
