// An address that never answers: a listener whose backlog is full drops every SYN, one that never
// accepts takes the connection and sends no greeting. The connect gives up at its connect timeout
// with an error that says so, whatever the TLS mode; a server that greets and then goes silent
// gives up there too, with the library's words for a timeout.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/mysql/server/mariadb_fixture.h"
#include "support/loopback_listener.h"
#include "support/muting_relay.h"

namespace velmo::db::mysql::testing {
namespace {

using storage::SslMode;

// What a connect on a thread of its own ended with; shared so a connect left running past the
// safety net still has it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<std::string> error;
    bool done = false;
};

// The connect's error, or none when it has not ended within the safety net (far beyond the
// connect timeout, far below the kernel's own give-up on an unanswered SYN).
std::optional<std::string> connect_error(const ConnectOptions& options) {
    auto outcome = std::make_shared<Outcome>();
    std::thread([options, outcome] {
        auto driver = MysqlDriver::connect(options);
        std::lock_guard lock(outcome->mutex);
        outcome->error = driver ? std::string("connected") : driver.error().display();
        outcome->done = true;
        outcome->ended.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    if (!outcome->ended.wait_for(lock, std::chrono::seconds(60), [&] { return outcome->done; }))
        return std::nullopt;
    return outcome->error;
}

TEST(MariaDbConnect, ASilentAddressGivesUpAtTheConnectTimeout) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    test::FullBacklog dropping;
    ASSERT_TRUE(dropping.ok());
    test::LoopbackListener never_greeting;
    ASSERT_TRUE(never_greeting.ok());
    // The server greets, then nothing comes back once the client has answered the greeting.
    test::MutingRelay greeting_then_silent(static_cast<std::uint16_t>(server.port));
    greeting_then_silent.mute_new_after_client_sent(1);
    const auto no_answer = [](std::uint16_t port) {
        return fmt::format("Could not connect to 127.0.0.1:{}: no answer within 1s", port);
    };
    const std::string tls_timed_out = "TLS/SSL error: Connection timed out (110)";
    struct Case {
        const char* name;
        std::uint16_t port;
        SslMode mode;
        std::string expected;
        // A server on a loaded machine has taken over eight seconds to greet: the cases that greet
        // wait longer, so the silence they meet is the one after the greeting (the test server
        // gives a handshake a minute before it hangs up itself).
        std::chrono::seconds wait{1};
    };
    // A mode that requires TLS looks at the greeting first, on a connection of its own; the
    // others meet the silence in the library's connect. Both word an address that never answered
    // alike; a server that greeted keeps the library's words for its timeout.
    const Case cases[] = {
        {"SYN dropped, required", dropping.port(), SslMode::Required, no_answer(dropping.port())},
        {"SYN dropped, preferred", dropping.port(), SslMode::Preferred, no_answer(dropping.port())},
        {"SYN dropped, disabled", dropping.port(), SslMode::Disabled, no_answer(dropping.port())},
        {"no greeting, required", never_greeting.port(), SslMode::Required,
         no_answer(never_greeting.port())},
        {"no greeting, preferred", never_greeting.port(), SslMode::Preferred,
         no_answer(never_greeting.port())},
        {"no greeting, disabled", never_greeting.port(), SslMode::Disabled,
         no_answer(never_greeting.port())},
        {"greets, then goes silent, required", greeting_then_silent.port(), SslMode::Required,
         tls_timed_out, std::chrono::seconds(20)},
        {"greets, then goes silent, preferred", greeting_then_silent.port(), SslMode::Preferred,
         tls_timed_out, std::chrono::seconds(20)},
        {"greets, then goes silent, disabled", greeting_then_silent.port(), SslMode::Disabled,
         fmt::format("Could not connect to 127.0.0.1:{}: Lost connection to server at 'reading "
                     "authorization packet', system error: 110",
                     greeting_then_silent.port()),
         std::chrono::seconds(20)},
    };
    for (const auto& c : cases) {
        auto options = options_for(server, server.require_ssl, c.mode);
        options.client.host = "127.0.0.1";
        options.client.port = c.port;
        options.client.connect_timeout = c.wait;
        const auto error = connect_error(options);
        ASSERT_TRUE(error) << c.name << ": still connecting";
        EXPECT_EQ(*error, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
