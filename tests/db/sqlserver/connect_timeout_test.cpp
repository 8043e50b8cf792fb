// A server that takes the TCP connection but never answers the sign-in.

#include <gtest/gtest.h>

#include "db/sqlserver/driver.h"
#include "support/loopback_listener.h"

namespace velmo::db::sqlserver {
namespace {

TEST(SqlServerConnect, SilentServerTimesOutWithTheWholeSeconds) {
    test::LoopbackListener silent;
    ASSERT_TRUE(silent.ok());
    struct Case {
        const char* host;
        std::chrono::milliseconds limit;
        const char* expected;
    };
    // "." is this machine; fractions of a second are not shown.
    const Case cases[] = {
        {"127.0.0.1", std::chrono::milliseconds(1000), "Connection timed out after 1s"},
        {".", std::chrono::milliseconds(1500), "Connection timed out after 1s"},
    };
    for (const auto& c : cases) {
        ConnectParams p;
        p.host = c.host;
        p.port = silent.port();
        p.database = "master";
        p.credential = SqlLogin{"sa", "x"};
        p.tls = TlsMode::Disabled;
        p.time_limit = c.limit;
        auto driver = SqlServerDriver::connect(p);
        ASSERT_FALSE(driver) << c.host;
        EXPECT_TRUE(driver.error().is_connection()) << c.host;
        EXPECT_EQ(driver.error().display(), std::string("Connection failed: ") + c.expected)
            << c.host;
    }
}

}  // namespace
}  // namespace velmo::db::sqlserver
