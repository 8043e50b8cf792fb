// A cancelled script or function stops on the server: no client is answered BUSY afterwards.
// These run on servers of their own (a busy script holds up every client of its server).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "db/redis/driver/command_stop.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "servers/tls_variants.h"
#include "support/muting_relay.h"
#include "support/server_lock.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::expected<test_servers::RedisServer, std::string> script_server(Product product) {
    auto server = standalone_of(product);
    if (!server) return server;
    auto port =
        test_servers::variant_port(product == Product::Valkey ? "VELMO_TEST_VALKEY_SCRIPT_PORT"
                                                              : "VELMO_TEST_REDIS_SCRIPT_PORT");
    if (!port) return std::unexpected(port.error());
    server->port = *port;
    return server;
}

class ScriptStop : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, script_server(GetParam()));
        // One busy script at a time per server, across test processes.
        lock_.emplace("redis-script-" + std::to_string(server.port));
        endpoint_ = standalone_endpoint(server, 0);
        auto opened = RedisDriver::connect(endpoint_);
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
    }
    // A failed case must not leave its server busy for the next test.
    void TearDown() override {
        auto cleaner = connect_with_timeouts(connect_info(endpoint_), kStopTimeout, kStopTimeout);
        if (!cleaner) return;
        (void)(*cleaner)->command({"SCRIPT", "KILL"});
        (void)(*cleaner)->command({"FUNCTION", "KILL"});
    }
    std::unique_ptr<KvSession> open_through(const test::MutingRelay& relay) {
        return session_through(endpoint_, relay.port());
    }
    std::unique_ptr<KvSession> open() {
        auto session = driver_->open_session({});
        EXPECT_TRUE(session) << session.error().display();
        return session ? std::move(*session) : nullptr;
    }
    // PING from a connection of its own, as any other client of the server sends it; "<no answer>"
    // when none came within `wait`.
    std::string ping(std::chrono::milliseconds wait = 10s) {
        auto other = connect_with_timeouts(connect_info(endpoint_), 10s, wait);
        if (!other) return other.error().display();
        auto pong = (*other)->command({"PING"});
        if (!pong) return "<no answer>";
        if (const auto* status = std::get_if<RedisReply::Status>(&pong->value)) return status->text;
        if (const auto* error = std::get_if<RedisReply::Error>(&pong->value)) return error->text;
        return "<other reply>";
    }
    std::optional<test::ServerLock> lock_;
    EndpointConfig endpoint_;
    std::shared_ptr<RedisDriver> driver_;
};

TEST(ScriptKinds, NamesThatMayRunAScript) {
    EXPECT_EQ(script_kind_of("eval"), ScriptKind::Eval);
    EXPECT_EQ(script_kind_of("EvalSha_RO"), ScriptKind::Eval);
    EXPECT_EQ(script_kind_of("EVAL_RO"), ScriptKind::Eval);
    EXPECT_EQ(script_kind_of("fcall_ro"), ScriptKind::Function);
    EXPECT_EQ(script_kind_of("FCALL"), ScriptKind::Function);
    EXPECT_EQ(script_kind_of("exec"), ScriptKind::Either);
    EXPECT_EQ(script_kind_of("BLPOP"), ScriptKind::None);
    EXPECT_EQ(script_kind_of("SCRIPT"), ScriptKind::None);
}

// Each endless script, cancelled, ends with an error; the server answers PING again well within
// a tool's time limit (the busy threshold of 5 s, and a margin).
TEST_P(ScriptStop, AnEndlessScriptIsStoppedAndTheServerAnswersAgain) {
    auto setup = open();
    ASSERT_TRUE(setup);
    const auto loaded = setup->run({"FUNCTION", "LOAD", "REPLACE",
                                    "#!lua name=velmo_busy\n"
                                    "redis.register_function{function_name='velmo_spin', "
                                    "callback=function() while true do end end, "
                                    "flags={'no-writes'}}"},
                                   10);
    ASSERT_TRUE(loaded) << loaded.error().display();
    ASSERT_FALSE(std::holds_alternative<RedisReply::Error>(loaded->reply.value));
    const auto sha = setup->run({"SCRIPT", "LOAD", "while true do end"}, 10);
    ASSERT_TRUE(sha);
    const auto sha1 = std::get<RedisReply::Bulk>(sha->reply.value).bytes;

    struct Case {
        std::vector<CommandWords> before;  // answered at once
        CommandWords endless;
    };
    const Case cases[] = {
        {{}, {"EVAL", "while true do end", "0"}},
        {{}, {"eval_ro", "while true do end", "0"}},
        {{}, {"EVALSHA_RO", sha1, "0"}},
        {{}, {"FCALL_RO", "velmo_spin", "0"}},
        {{}, {"fcall", "velmo_spin", "0"}},
        // A transaction may hold a script or a function: both kills are tried.
        {{{"MULTI"}, {"FCALL", "velmo_spin", "0"}}, {"EXEC"}},
        {{{"MULTI"}, {"EVAL_RO", "while true do end", "0"}}, {"EXEC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endless.front());
        // Through a relay, which tells when the command is on the wire: cancelled sooner, it
        // would not start, and no script would be there to stop.
        test::MutingRelay relay(static_cast<std::uint16_t>(endpoint_.port));
        auto session = open_through(relay);
        ASSERT_TRUE(session);
        for (const auto& words : c.before) ASSERT_TRUE(session->run(words, 10));
        auto handle = session->cancel_handle();
        const auto ticket = session->take_ticket();
        relay.watch_sent();
        auto busy =
            std::async(std::launch::async, [&] { return session->run(c.endless, 10, ticket); });
        ASSERT_TRUE(relay.wait_client_sends(c.endless.front()));
        const auto started = Clock::now();
        while (busy.wait_for(20ms) != std::future_status::ready && Clock::now() - started < 20s) {
            const auto cancelled = handle->cancel(ticket);
            ASSERT_TRUE(cancelled) << cancelled.error().display();
            EXPECT_EQ(*cancelled, CancelOutcome::Killed);
        }
        ASSERT_EQ(busy.wait_for(0s), std::future_status::ready);
        const auto out = busy.get();
        if (out) {
            // The killed script's own answer (in a transaction, EXEC's one item).
            const RedisReply* answer = &out->reply;
            if (const auto* items = std::get_if<RedisReply::Array>(&answer->value);
                items && items->items.size() == 1)
                answer = &items->items.front();
            const auto* error = std::get_if<RedisReply::Error>(&answer->value);
            ASSERT_NE(error, nullptr);
            EXPECT_NE(error->text.find("killed"), std::string::npos) << error->text;
        } else {
            EXPECT_TRUE(out.error().is_cancelled()) << out.error().display();
        }
        EXPECT_EQ(ping(), "PONG");
        EXPECT_LT(Clock::now() - started, 9s);
        // The session goes on with a new connection.
        const auto after = session->run({"PING"}, 10);
        ASSERT_TRUE(after) << after.error().display();
        EXPECT_EQ(std::get<RedisReply::Status>(after->reply.value).text, "PONG");
    }
    (void)setup->run({"FUNCTION", "DELETE", "velmo_busy"}, 10);

    // A plain command's cancel, while another client's script keeps the server busy, leaves that
    // script alone and says why it could not stop its own command.
    auto runner = open();
    auto other = open();
    ASSERT_TRUE(runner && other);
    const auto blpop = other->take_ticket();
    auto blocked = std::async(std::launch::async, [&] {
        return other->run({"BLPOP", "velmo:script:never", "0"}, 10, blpop);
    });
    auto lists_blpop = [&] {
        auto seen = open();
        if (!seen) return false;
        auto clients = seen->run({"CLIENT", "LIST"}, 10);
        const auto* text = clients ? std::get_if<RedisReply::Bulk>(&clients->reply.value) : nullptr;
        return text && text->bytes.find("cmd=blpop") != std::string::npos;
    };
    const auto started = Clock::now();
    while (!lists_blpop() && Clock::now() - started < 10s) {
    }
    const auto script = runner->take_ticket();
    auto busy = std::async(std::launch::async, [&] {
        return runner->run({"EVAL", "while true do end", "0"}, 10, script);
    });
    // Once the script has run past the busy threshold the server answers BUSY to other clients: a
    // sign no slow client can fake, as a PING unanswered within a short limit could.
    for (bool running = false; !running && Clock::now() - started < 20s;) {
        auto probe = connect_with_timeouts(connect_info(endpoint_), 10s, 10s);
        ASSERT_TRUE(probe) << probe.error().display();
        const auto pong = (*probe)->command({"PING"});
        const auto* error = pong ? std::get_if<RedisReply::Error>(&pong->value) : nullptr;
        running = error && error->text.starts_with("BUSY");
    }
    const auto refused = other->cancel_handle()->cancel(blpop);
    ASSERT_FALSE(refused) << "the blocked command's cancel went through the busy server";
    EXPECT_NE(refused.error().display().find("BUSY"), std::string::npos)
        << refused.error().display();
    EXPECT_NE(busy.wait_for(0s), std::future_status::ready);
    auto handle = runner->cancel_handle();
    while (busy.wait_for(20ms) != std::future_status::ready && Clock::now() - started < 30s)
        ASSERT_TRUE(handle->cancel(script));
    ASSERT_EQ(busy.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(ping(), "PONG");
    // With the script gone, the blocked command is cancelled as usual.
    ASSERT_TRUE(other->cancel_handle()->cancel(blpop));
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(!blocked.get());
}

INSTANTIATE_TEST_SUITE_P(Products, ScriptStop, ::testing::Values(Product::Redis, Product::Valkey),
                         product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
