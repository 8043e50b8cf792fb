// The keep-alive of a PostgreSQL query session against a server whose connection goes silent.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "db/driver/exit_turns.h"
#include "db/postgres/driver.h"
#include "db/postgres/session.h"
#include "servers/test_servers.h"
#include "support/muting_relay.h"

namespace velmo::db::postgres {
namespace {

// A TLS session through a relay of its own, checked by its keep-alive every 100 ms.
class PostgresKeepAlive : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        relay = std::make_unique<test::MutingRelay>(static_cast<std::uint16_t>(pg.port));
        ConnectSettings settings;
        settings.host = "127.0.0.1";
        settings.port = relay->port();
        settings.user = pg.user;
        settings.password = pg.password;
        settings.database = pg.database;
        settings.tls.mode = TlsMode::Required;
        auto connected = connect(settings);
        ASSERT_TRUE(connected) << connected.error().display();
        driver = *connected;
        driver::SessionOptions options;
        options.keep_alive = std::chrono::milliseconds(100);
        auto opened = open_session(*driver, options);
        ASSERT_TRUE(opened) << opened.error().display();
        session = std::move(*opened);
        ASSERT_TRUE(session->execute("SELECT 1", {}));
    }

    std::unique_ptr<test::MutingRelay> relay;
    std::shared_ptr<PostgresDriver> driver;
    std::unique_ptr<PostgresSession> session;
};

// The check gives up after its time limit: the session's lock is free again, the next statement
// says the connection was lost, and the log line says why in the client's words.
TEST_F(PostgresKeepAlive, ASilentServerHoldsTheSessionNoLongerThanTheCheck) {
    testing::internal::CaptureStderr();
    relay->mute();
    ASSERT_TRUE(relay->wait_dropped()) << "no check came";  // a check waits for its answer
    auto next = std::async(std::launch::async, [&] { return session->execute("SELECT 2", {}); });
    const bool returned = next.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) relay->cut();  // unblocks the statement, so the test can end
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "the statement waited behind the keep-alive";
    auto result = next.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_session_lost()) << result.error().display();
    EXPECT_NE(log.find("Session keep-alive failed; the next query will report the connection as "
                       "lost: the server did not answer within 5 seconds"),
              std::string::npos)
        << log;
}

// A closing waits behind the check for the session's lock without counting toward the exit's
// wait: quitting while the network is silent does not wait for it.
TEST_F(PostgresKeepAlive, AClosingStuckBehindASilentCheckIsNotWaitedForAtExit) {
    relay->mute();
    ASSERT_TRUE(relay->wait_dropped()) << "no check came";  // a check waits for its answer
    const int before = driver::exit_turns_held();
    session.reset();
    EXPECT_EQ(driver::exit_turns_held(), before);
    relay->cut();  // the check fails, and the closing goes on
}

}  // namespace
}  // namespace velmo::db::postgres
