#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/driver/keep_alive.h"
#include "db/redis/console_assess.h"
#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "support/address_space_limit.h"
#include "support/muting_relay.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using namespace std::chrono_literals;

// The keep-alive failures the tasks report while it lives, waited for instead of slept for.
class KeepAliveFailures {
  public:
    KeepAliveFailures() {
        db::driver::keepalive::set_failure_observer_for_tests([this](const std::string& text) {
            {
                std::lock_guard lock(mutex_);
                texts_.push_back(text);
            }
            told_.notify_all();
        });
    }
    KeepAliveFailures(const KeepAliveFailures&) = delete;
    KeepAliveFailures& operator=(const KeepAliveFailures&) = delete;
    ~KeepAliveFailures() { db::driver::keepalive::set_failure_observer_for_tests({}); }

    // Waits for a task ended by a failed ping (its warning is logged by then); the bound only
    // keeps a keep-alive that never fails from hanging the test.
    bool wait_for_one() {
        std::unique_lock lock(mutex_);
        return told_.wait_for(lock, 30s, [this] { return !texts_.empty(); });
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return texts_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<std::string> texts_;
};

class RedisConsole : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, standalone_of(GetParam()));
        server_ = server;
        port_ = static_cast<std::uint16_t>(server.port);
        auto opened = RedisDriver::connect(standalone_endpoint(server, 0));
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        key_ = std::string("console:") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::unique_ptr<KvSession> open_through(const test::MutingRelay& relay) {
        return session_through(standalone_endpoint(server_, 0), relay.port());
    }
    std::unique_ptr<KvSession> open(std::uint32_t db) {
        auto session = driver_->open_session({std::nullopt, db});
        EXPECT_TRUE(session) << session.error().display();
        return session ? std::move(*session) : nullptr;
    }
    static std::string bulk_of(const ConsoleOutput& out) {
        const auto* bulk = std::get_if<RedisReply::Bulk>(&out.reply.value);
        return bulk ? bulk->bytes : "<not bulk>";
    }
    test_servers::RedisServer server_;
    std::uint16_t port_ = 0;
    std::shared_ptr<RedisDriver> driver_;
    std::string key_;
};

TEST_P(RedisConsole, TheSessionKeepsItsOwnDatabaseAcrossReconnects) {
    auto session = open(3);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->database(), 3u);
    ASSERT_TRUE(session->run({"SET", key_, "three"}, 100));
    ASSERT_TRUE(session->run({"select", "4"}, 100));
    EXPECT_EQ(session->database(), 4u);
    const auto quit = session->run({"QUIT"}, 100);
    ASSERT_TRUE(quit);
    EXPECT_EQ(std::get<RedisReply::Status>(quit->reply.value).text, "OK");
    // The next command reconnects on database 4, not the one the session opened on.
    ASSERT_TRUE(session->run({"SET", key_, "four"}, 100));
    auto in_three = driver_->run_pipeline(3, {{"GET", key_}});
    auto in_four = driver_->run_pipeline(4, {{"GET", key_}});
    ASSERT_TRUE(in_three && in_four);
    EXPECT_EQ(std::get<RedisReply::Bulk>((*in_three)[0].value).bytes, "three");
    EXPECT_EQ(std::get<RedisReply::Bulk>((*in_four)[0].value).bytes, "four");
    // A failed SELECT leaves the database where it was.
    const auto bad = session->run({"SELECT", "99999"}, 100);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(std::holds_alternative<RedisReply::Error>(bad->reply.value));
    EXPECT_EQ(session->database(), 4u);
    driver_->run_pipeline(3, {{"DEL", key_}});
    driver_->run_pipeline(4, {{"DEL", key_}});
}

TEST_P(RedisConsole, RefusalsErrorRepliesAndTheBudget) {
    auto session = open(0);
    ASSERT_TRUE(session);
    const std::pair<const char*, const char*> refusals[] = {
        {"subscribe", "SUBSCRIBE: use Pub/Sub panel to subscribe to channels"},
        {"sSubscribe", "SSUBSCRIBE: use Pub/Sub panel to subscribe to channels"},
        {"MONITOR", "MONITOR is not supported in console"},
        {"sync", "replication commands are not supported in console"},
        {"HELLO", "switching protocol versions is not supported in console"},
    };
    for (const auto& [refused, shown] : refusals) {
        const auto out = session->run({refused, "x"}, 100);
        ASSERT_FALSE(out) << refused;
        EXPECT_EQ(out.error().display(), shown);
    }
    EXPECT_EQ(session->run({}, 100).error().display(), "Query failed: Command is empty");
    const auto unknown = session->run({"NOSUCHCOMMAND"}, 100);
    ASSERT_TRUE(unknown);
    const auto* error = std::get_if<RedisReply::Error>(&unknown->reply.value);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text.starts_with("ERR ")) << error->text;

    CommandWords push{"RPUSH", key_};
    for (int i = 0; i < 20; ++i) push.push_back(std::to_string(i));
    ASSERT_TRUE(session->run(push, 100));
    const auto cut = session->run({"LRANGE", key_, "0", "-1"}, 5);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(std::get<RedisReply::Array>(cut->reply.value).items.size(), 5u);
    EXPECT_FALSE(session->run({"LRANGE", key_, "0", "-1"}, 10000)->truncated);
    session->run({"DEL", key_}, 10);
}

TEST_P(RedisConsole, CommandInfoTellsReadingFromWriting) {
    auto session = open(0);
    ASSERT_TRUE(session);
    const auto get = session->command_info({"get", "k"});
    ASSERT_TRUE(get) << get.error().display();
    ASSERT_TRUE(*get);
    EXPECT_NE(std::find((*get)->flags.begin(), (*get)->flags.end(), "readonly"),
              (*get)->flags.end());
    const auto set = session->command_info({"SET", "k", "v"});
    ASSERT_TRUE(set && *set);
    EXPECT_NE(std::find((*set)->flags.begin(), (*set)->flags.end(), "write"), (*set)->flags.end());
    const auto unknown = session->command_info({"nosuchcommand"});
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

// The server's own flags decide: administrative commands without the "write" flag are neither
// writes nor reads (a read-only connection refuses them), the listed reads are reads.
TEST_P(RedisConsole, AdministrativeCommandsAreNeitherWritesNorReads) {
    auto session = open(0);
    ASSERT_TRUE(session);
    struct Case {
        console::Arguments arguments;
        bool writes;
        bool reads;
    };
    const Case cases[] = {
        {{"CLIENT", "PAUSE", "10"}, false, false},
        {{"CLIENT", "NO-EVICT", "off"}, false, false},
        {{"client", "kill", "id", "7"}, false, false},
        {{"SAVE"}, false, false},
        {{"BGSAVE"}, false, false},
        {{"CONFIG", "SET", "x", "y"}, false, false},
        {{"FLUSHDB"}, true, false},
        {{"SET", "k", "v"}, true, false},
        {{"CLIENT", "LIST"}, false, true},
        {{"CONFIG", "GET", "x"}, false, true},
        {{"SLOWLOG", "GET"}, false, true},
        {{"GET", "k"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        const auto info = session->command_info(c.arguments);
        ASSERT_TRUE(info) << info.error().display();
        ASSERT_TRUE(*info);
        const auto assessed = console::assess_command(c.arguments, *info);
        EXPECT_EQ(assessed.writes, c.writes);
        EXPECT_EQ(assessed.allowed_read, c.reads);
    }
}

// A cancel names its command by ticket: on the wire it is killed, before its connection is
// ready it never starts, and once ended it is not running. Each case ends with a push the test
// makes: a BLPOP still on the server would take the value, so the value left tells it was not.
TEST_P(RedisConsole, ACancelStopsTheCommandItNamesSentOrNot) {
    struct Case {
        const char* name;
        bool before_ready;  // cancelled while the command waits for its connection
        CancelOutcome outcome;
    };
    const Case cases[] = {
        {"on the wire", false, CancelOutcome::Killed},
        {"before the connection is ready", true, CancelOutcome::WillNotStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(port_);
        auto session = open_through(relay);
        ASSERT_TRUE(session);
        auto handle = session->cancel_handle();
        const auto list = key_ + ":list";
        if (c.before_ready) {
            ASSERT_TRUE(session->run({"QUIT"}, 10));  // the next command connects again
            relay.hold_new();
        }
        relay.watch_sent();
        const auto ticket = session->take_ticket();
        auto blocked = std::async(std::launch::async, [&] {
            return session->run({"BLPOP", list, "0"}, 100, ticket);
        });
        ASSERT_TRUE(c.before_ready ? relay.wait_held() : relay.wait_client_sends("BLPOP"));
        const auto cancelled = handle->cancel(ticket);
        ASSERT_TRUE(cancelled) << cancelled.error().display();
        EXPECT_EQ(*cancelled, c.outcome);
        relay.release();
        ASSERT_TRUE(driver_->run_pipeline(0, {{"RPUSH", list, "pushed"}}));
        const auto out = blocked.get();
        ASSERT_FALSE(out) << "the stopped BLPOP answered";
        EXPECT_EQ(out.error().display(), "Query cancelled");
        const auto left = driver_->run_pipeline(0, {{"LPOP", list}});
        ASSERT_TRUE(left) << left.error().display();
        EXPECT_EQ(std::get<RedisReply::Bulk>(left->front().value).bytes, "pushed");
        const auto again = handle->cancel(ticket);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, CancelOutcome::NotRunning);
        const auto after = session->run({"PING"}, 10);
        ASSERT_TRUE(after) << after.error().display();
        EXPECT_EQ(std::get<RedisReply::Status>(after->reply.value).text, "PONG");
        driver_->run_pipeline(0, {{"DEL", list}});
    }
}

// A cancel for an ended command, or for a ticket never taken, touches nothing: the next command,
// blocked on the server meanwhile, takes the value pushed to it.
TEST_P(RedisConsole, ACancelForAnotherTicketNeverTouchesTheRunningCommand) {
    test::MutingRelay relay(port_);
    auto session = open_through(relay);
    ASSERT_TRUE(session);
    auto handle = session->cancel_handle();
    const auto first = session->take_ticket();
    ASSERT_TRUE(session->run({"PING"}, 10, first));
    const auto list = key_ + ":list";
    relay.watch_sent();
    const auto next = session->take_ticket();
    auto blocked = std::async(std::launch::async, [&] {
        return session->run({"BLPOP", list, "0"}, 100, next);
    });
    ASSERT_TRUE(relay.wait_client_sends("BLPOP"));
    for (const auto other : {first, next + 1, CommandTicket{0}}) {
        const auto cancelled = handle->cancel(other);
        ASSERT_TRUE(cancelled) << cancelled.error().display();
        EXPECT_EQ(*cancelled, CancelOutcome::NotRunning) << other;
    }
    ASSERT_TRUE(driver_->run_pipeline(0, {{"RPUSH", list, "pushed"}}));
    const auto out = blocked.get();
    ASSERT_TRUE(out) << out.error().display();
    const auto* items = std::get_if<RedisReply::Array>(&out->reply.value);
    ASSERT_TRUE(items && items->items.size() == 2);
    EXPECT_EQ(std::get<RedisReply::Bulk>(items->items[1].value).bytes, "pushed");
    driver_->run_pipeline(0, {{"DEL", list}});
}

// The console's own reads of a server that never answers them: the command table is stopped by
// its ticket, and the connection's set-up, as its sign-in, is given up at the connect time-out with
// a message naming what went unanswered. The session answers again after each.
TEST_P(RedisConsole, ItsOwnReadsOfASilentServerAreStoppedOrGivenUp) {
    struct Case {
        const char* name;
        const char* muted;  // the read whose bytes silence the connection
        bool stop;
        bool reconnect;  // read while the session opens its connection again
        const char* message;
    };
    const Case cases[] = {
        {"command table, stopped", "COMMAND", true, false, "Query cancelled"},
        {"connection set-up, given up", "CLIENT", false, true,
         "the server did not answer CLIENT ID within 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(port_);
        auto endpoint = standalone_endpoint(server_, 0);
        endpoint.connect_timeout = 1s;
        auto session = session_through(endpoint, relay.port());
        ASSERT_TRUE(session);
        if (c.reconnect) {
            ASSERT_TRUE(session->run({"QUIT"}, 10));
        }
        auto handle = session->cancel_handle();
        relay.mute_when_client_sends(c.muted);
        const auto ticket = session->take_ticket();
        // A name of its own, so that no earlier lookup has it cached.
        auto looked_up = std::async(std::launch::async, [&] {
            return session->command_info({"HGETALL", "k"}, ticket);
        });
        ASSERT_TRUE(relay.wait_dropped());
        if (c.stop) {
            const auto cancelled = handle->cancel(ticket);
            ASSERT_TRUE(cancelled) << cancelled.error().display();
            EXPECT_EQ(*cancelled, CancelOutcome::Killed);
        }
        const auto info = looked_up.get();
        ASSERT_FALSE(info);
        EXPECT_NE(info.error().display().find(c.message), std::string::npos)
            << info.error().display();
        relay.mute_when_client_sends("");
        const auto again = session->command_info({"HGETALL", "k"});
        ASSERT_TRUE(again && *again) << (again ? "none" : again.error().display());
        const auto after = session->run({"PING"}, 10);
        ASSERT_TRUE(after) << after.error().display();
        EXPECT_EQ(std::get<RedisReply::Status>(after->reply.value).text, "PONG");
    }
}

// Inside the user's MULTI the console reads the command table elsewhere: nothing of its own is
// queued into the transaction, and EXEC answers for the user's commands alone.
TEST_P(RedisConsole, TheCommandTableIsReadOutsideTheUsersTransaction) {
    auto session = open(0);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->run({"DEL", key_}, 10));
    for (const CommandWords& step : {CommandWords{"MULTI"}, CommandWords{"SET", key_, "1"}}) {
        const auto queued = session->run(step, 10);
        ASSERT_TRUE(queued) << queued.error().display();
        ASSERT_TRUE(std::holds_alternative<RedisReply::Status>(queued->reply.value)) << step[0];
    }
    // Not looked up before by this session, so its read goes to the server.
    const auto info = session->command_info({"HGETALL", "k"});
    ASSERT_TRUE(info && *info) << (info ? "none" : info.error().display());
    const auto exec_info = session->command_info({"EXEC"});
    ASSERT_TRUE(exec_info && *exec_info) << (exec_info ? "none" : exec_info.error().display());
    const auto ran = session->run({"EXEC"}, 10);
    ASSERT_TRUE(ran) << ran.error().display();
    const auto* replies = std::get_if<RedisReply::Array>(&ran->reply.value);
    ASSERT_NE(replies, nullptr);
    EXPECT_EQ(replies->items.size(), 1u);
    const auto value = session->run({"GET", key_}, 10);
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(bulk_of(*value), "1");
    ASSERT_TRUE(session->run({"DEL", key_}, 10));
}

// The keep-alive inside the user's MULTI neither queues a command of its own nor ends the
// transaction: EXEC answers for the user's commands alone, and a WATCH stays in force. A refused
// DISCARD or RESET leaves the transaction open on the server, and so in the console's eyes.
TEST_P(RedisConsole, TheKeepAliveLeavesTheUsersTransactionAlone) {
    struct Case {
        const char* name;
        std::vector<CommandWords> before;  // sent before the keep-alive is waited for
        const char* refused;               // what the last of them answers, when it fails
        bool pings;  // no transaction is open while the keep-alive is waited for
        std::vector<CommandWords> after;
        const char* exec_error;  // what the last EXEC answers, when it runs nothing
    };
    const std::string key = key_ + ":tx";
    const CommandWords set{"SET", key, "1"};
    const CommandWords incr{"INCR", key};
    constexpr const char* kArity = "ERR wrong number of arguments";
    const Case cases[] = {
        {"inside MULTI", {{"MULTI"}, set}, nullptr, false, {incr}, nullptr},
        {"after WATCH", {{"WATCH", key}}, nullptr, true, {{"MULTI"}, set, incr}, nullptr},
        {"after WATCH inside MULTI",
         {{"WATCH", key}, {"MULTI"}, set},
         nullptr,
         false,
         {incr},
         nullptr},
        {"after a refused DISCARD",
         {{"MULTI"}, set, {"DISCARD", "x"}},
         kArity,
         false,
         {incr},
         "EXECABORT"},
        {"after a refused RESET",
         {{"MULTI"}, set, {"RESET", "x"}},
         kArity,
         false,
         {incr},
         "EXECABORT"},
        {"after an EXEC the server aborted",
         {{"MULTI"}, set, {"EXEC", "x"}},
         "EXECABORT",
         true,
         {{"GET", key}},
         "ERR EXEC without MULTI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", key}}));
        test::MutingRelay relay(port_);
        auto endpoint = standalone_endpoint(server_, 0);
        endpoint.host = "127.0.0.1";
        endpoint.port = relay.port();
        auto driver = RedisDriver::connect(endpoint);
        ASSERT_TRUE(driver) << driver.error().display();
        auto opened = (*driver)->open_session({std::chrono::milliseconds(20), 0});
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = *opened;
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            const auto& step = c.before[i];
            const auto out = session->run(step, 10);
            ASSERT_TRUE(out) << step[0] << ": " << out.error().display();
            if (c.refused && i + 1 == c.before.size()) {
                const auto* error = std::get_if<RedisReply::Error>(&out->reply.value);
                ASSERT_NE(error, nullptr) << step[0] << " was not refused";
                ASSERT_TRUE(error->text.starts_with(c.refused)) << error->text;
            } else {
                ASSERT_TRUE(std::holds_alternative<RedisReply::Status>(out->reply.value))
                    << step[0];
            }
        }
        // Sent by the keep-alive alone: nothing else runs on the session now. Where it pings, the
        // wait is for its PING itself: the relay may mark the last step's bytes after their reply.
        relay.watch_sent();
        ASSERT_TRUE(c.pings ? relay.wait_client_sends("PING") : relay.wait_sent())
            << "no keep-alive was sent";
        // Not looked up before by this session, so its read goes to the server.
        const auto info = session->command_info({"HGETALL", key});
        ASSERT_TRUE(info && *info) << (info ? "none" : info.error().display());
        for (const auto& step : c.after) {
            const auto out = session->run(step, 10);
            ASSERT_TRUE(out) << step[0] << ": " << out.error().display();
        }
        // The replies to the steps after it came on the same connection: the relay has passed
        // on all the keep-alive sent before them.
        EXPECT_EQ(relay.sent_text().find("PING") != std::string::npos, c.pings)
            << relay.sent_text();
        const auto ran = session->run({"EXEC"}, 10);
        ASSERT_TRUE(ran) << ran.error().display();
        if (c.exec_error) {
            const auto* error = std::get_if<RedisReply::Error>(&ran->reply.value);
            ASSERT_NE(error, nullptr) << "EXEC did not fail";
            EXPECT_TRUE(error->text.starts_with(c.exec_error)) << error->text;
        } else {
            const auto* replies = std::get_if<RedisReply::Array>(&ran->reply.value);
            ASSERT_NE(replies, nullptr) << "the transaction did not run";
            ASSERT_EQ(replies->items.size(), 2u);
            EXPECT_EQ(std::get<RedisReply::Status>(replies->items[0].value).text, "OK");
            EXPECT_EQ(std::get<RedisReply::Integer>(replies->items[1].value).value, 2);
        }
        // The keep-alive goes on with its PING once the transaction is over.
        relay.watch_sent();
        ASSERT_TRUE(relay.wait_client_sends("PING")) << "no PING after EXEC";
        const auto pong = session->run({"PING"}, 10);
        ASSERT_TRUE(pong) << pong.error().display();
        EXPECT_EQ(std::get<RedisReply::Status>(pong->reply.value).text, "PONG");
    }
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", key}}));
}

// The console's own reads of a server only busy for longer than the connect time-out (another
// client's DEBUG SLEEP, a SAVE) wait for its answer: the connection, and what the user set on it,
// stay. The relay holds the server's answers back until a client with twice that time-out has
// given up on the same server.
TEST_P(RedisConsole, ItsOwnReadsWaitOutABusyServerAndKeepTheSession) {
    struct Case {
        const char* name;
        bool keep_alive;  // else the read is the command-table lookup
    };
    for (const Case c : {Case{"keep-alive PING", true}, Case{"command table", false}}) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(port_);
        auto endpoint = standalone_endpoint(server_, 0);
        endpoint.host = "127.0.0.1";
        endpoint.port = relay.port();
        endpoint.connect_timeout = 1s;
        auto driver = RedisDriver::connect(endpoint);
        ASSERT_TRUE(driver) << driver.error().display();
        auto opened = (*driver)->open_session(
            {c.keep_alive ? std::optional(std::chrono::milliseconds(20)) : std::nullopt, 0});
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = *opened;
        const std::string name = std::string("busy-") + (c.keep_alive ? "ping" : "table");
        ASSERT_TRUE(session->run({"CLIENT", "SETNAME", name}, 10));
        KeepAliveFailures failures;
        relay.hold_replies();
        std::future<KvResult<std::optional<CommandInfo>>> looked_up;
        if (!c.keep_alive)
            looked_up = std::async(std::launch::async, [&] {
                return session->command_info({"HGETALL", "k"});
            });
        ASSERT_TRUE(relay.wait_reply_held());
        auto patient = endpoint;
        patient.connect_timeout = 2s;
        const bool answered = [&] {
            const auto probe = RedisDriver::connect(patient);
            return probe && (*probe)->open_session({}).has_value();
        }();
        ASSERT_FALSE(answered) << "the held server answered a new client";
        relay.release_replies();
        if (!c.keep_alive) {
            const auto info = looked_up.get();
            ASSERT_TRUE(info && *info) << (info ? "none" : info.error().display());
        }
        const auto kept = session->run({"CLIENT", "GETNAME"}, 10);
        ASSERT_TRUE(kept) << kept.error().display();
        EXPECT_EQ(bulk_of(*kept), name);
        EXPECT_EQ(failures.count(), 0u);
    }
}

// A command the server took and answered, its reply still on the way, has run: killed then, it
// ends saying it may have run, never as stopped.
TEST_P(RedisConsole, AKilledCommandWhoseReplyWasOnTheWaySaysItMayHaveRun) {
    test::MutingRelay relay(port_);
    auto session = open_through(relay);
    ASSERT_TRUE(session);
    auto handle = session->cancel_handle();
    const auto key = key_ + ":set";
    relay.mute_replies_when_client_sends(key);
    relay.watch_sent();
    const auto ticket = session->take_ticket();
    auto held = std::async(std::launch::async, [&] {
        return session->run({"SET", key, "v1"}, 100, ticket);
    });
    ASSERT_TRUE(relay.wait_client_sends(key));
    const auto cancelled = handle->cancel(ticket);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, CancelOutcome::Killed);
    const auto out = held.get();
    ASSERT_FALSE(out);
    EXPECT_FALSE(out.error().is_cancelled()) << out.error().display();
    EXPECT_TRUE(out.error().is_session_lost()) << out.error().display();
    EXPECT_NE(out.error().display().find("may have run"), std::string::npos)
        << out.error().display();
    const auto value = driver_->run_pipeline(0, {{"GET", key}});
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(std::get<RedisReply::Bulk>(value->front().value).bytes, "v1");
    driver_->run_pipeline(0, {{"DEL", key}});
}

// Cancels that come as commands finish must never reach the next command. Each odd command is
// cancelled by its ticket over and over while it runs, and the cancels go on through the next
// one: an odd command answers or is cancelled, an even one always answers, and none fails for a
// connection killed meanwhile.
TEST_P(RedisConsole, ALateCancelNeverHitsTheNextCommand) {
    auto session = open(0);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->run({"SET", key_, "v"}, 10));
    auto handle = session->cancel_handle();
    std::atomic<CommandTicket> target{0};
    std::atomic<bool> done{false};
    std::vector<std::string> refused;
    std::thread canceller([&] {
        while (!done.load())
            if (auto cancelled = handle->cancel(target.load()); !cancelled)
                refused.push_back(cancelled.error().display());
    });
    int answered = 0;
    std::vector<std::string> wrong;
    for (int i = 0; i < 400; ++i) {
        const auto ticket = session->take_ticket();
        if (i % 2 == 1) target.store(ticket);
        const auto out = session->run({"GET", key_}, 10, ticket);
        if (out && bulk_of(*out) == "v") {
            ++answered;
        } else if (out || !out.error().is_cancelled() || i % 2 == 0) {
            wrong.push_back(std::to_string(i) + ": " +
                            (out ? bulk_of(*out) : out.error().display()));
        }
    }
    done.store(true);
    canceller.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " commands failed otherwise, first: " << wrong.front();
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_GE(answered, 200);
    const auto after = session->run({"GET", key_}, 10);
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(bulk_of(*after), "v");
    driver_->run_pipeline(0, {{"DEL", key_}});
}

// The server drops the console's connection: the first ping after it logs one warning and is
// the keep-alive's last; the next command says the connection was lost, the one after reconnects,
// and its connection is not pinged.
TEST_P(RedisConsole, AKeptAliveSessionSurvivesAKilledConnection) {
    auto opened = driver_->open_session({50ms, 2});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = *opened;
    const auto client_id = [&] {
        const auto id = session->run({"CLIENT", "ID"}, 10);
        EXPECT_TRUE(id);
        return id ? static_cast<std::uint64_t>(std::get<RedisReply::Integer>(id->reply.value).value)
                  : 0;
    };
    ASSERT_TRUE(driver_->run_pipeline(2, {{"DEL", key_}}));
    KeepAliveFailures failures;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(driver_->client_kill(client_id()));
    const bool failed = failures.wait_for_one();  // the first ping after the kill
    if (!failed) (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed) << "no keep-alive ping found the connection gone";
    // The next command is not run without what was set on the lost connection; it says so.
    const auto told = session->run({"SET", key_, "1"}, 10);
    ASSERT_FALSE(told);
    EXPECT_TRUE(told.error().is_session_lost()) << told.error().display();
    EXPECT_NE(told.error().display().find("the keep-alive PING failed"), std::string::npos)
        << told.error().display();
    const auto unset = driver_->run_pipeline(2, {{"EXISTS", key_}});
    ASSERT_TRUE(unset);
    EXPECT_EQ(std::get<RedisReply::Integer>(unset->front().value).value, 0);
    const auto after = session->run({"CLIENT", "INFO"}, 10);
    ASSERT_TRUE(after) << after.error().display();
    const auto* info = std::get_if<RedisReply::Bulk>(&after->reply.value);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->bytes.find(" db=2 "), std::string::npos) << info->bytes;
    const auto reconnected = client_id();
    // The task has ended; a few intervals give one wrongly started again the time to ping.
    std::this_thread::sleep_for(200ms);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string warning =
        "Session keep-alive failed; the next query will report the connection as lost: Session "
        "connection lost";
    const auto first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
    const auto listed =
        driver_->run_pipeline(0, {{"CLIENT", "LIST", "ID", std::to_string(reconnected)}});
    ASSERT_TRUE(listed) << listed.error().display();
    const auto& line = std::get<RedisReply::Bulk>((*listed)[0].value).bytes;
    EXPECT_EQ(line.find(" cmd=ping "), std::string::npos) << line;
    EXPECT_NE(line.find(" cmd=client"), std::string::npos) << line;
    const auto started = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s)
        << "closing stops the keep-alive at once";
}

// A PING answered with an error reply is a failed ping: the connection signed in as a user that
// may not PING cannot serve the next command either.
TEST_P(RedisConsole, AKeepAlivePingRefusedByTheServerDropsTheConnection) {
    const std::string user = "keepalive-noping";
    ASSERT_TRUE(driver_->run_pipeline(
        0, {{"ACL", "SETUSER", user, "reset", "on", ">pw", "~*", "+@all", "-ping"}}));
    auto opened = driver_->open_session({50ms, 0});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = *opened;
    KeepAliveFailures failures;
    testing::internal::CaptureStderr();
    const auto signed_in = session->run({"AUTH", user, "pw"}, 10);
    const bool failed = failures.wait_for_one();  // the first ping as that user
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    ASSERT_TRUE(failed) << "no keep-alive ping was refused";
    const std::string warning =
        "Session keep-alive failed; the next query will report the connection as lost: ";
    const auto first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Query failed: NOPERM", first), first + warning.size()) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
    // The next lookup says the connection was dropped; the command after it runs on a new
    // connection, signed in as the record's user again.
    const auto told = session->command_info({"ACL", "WHOAMI"});
    ASSERT_FALSE(told);
    EXPECT_NE(told.error().display().find("the keep-alive PING failed: Query failed: NOPERM"),
              std::string::npos)
        << told.error().display();
    const auto who = session->run({"ACL", "WHOAMI"}, 10);
    ASSERT_TRUE(who) << who.error().display();
    EXPECT_NE(bulk_of(*who), user);
    EXPECT_TRUE(driver_->run_pipeline(0, {{"ACL", "DELUSER", user}}));
}

// Without a thread for its keep-alive the console still opens and runs commands.
TEST_P(RedisConsole, AKeepAliveThatCannotStartLeavesAWorkingSession) {
    std::optional<KvResult<std::unique_ptr<KvSession>>> opened;
    {
        const test::AddressSpaceLimit limit(std::size_t{32} << 20);
        opened.emplace(driver_->open_session({50ms, 1}));
    }
    ASSERT_TRUE(*opened) << opened->error().display();
    const auto pong = (**opened)->run({"PING"}, 10);
    ASSERT_TRUE(pong) << pong.error().display();
    EXPECT_EQ(std::get<RedisReply::Status>(pong->reply.value).text, "PONG");
}

class RedisClusterConsole : public ::testing::TestWithParam<Product> {};

TEST_P(RedisClusterConsole, CommandsGoToTheirSlotsAndCancelIsRefused) {
    VELMO_REQUIRE_SERVER(cluster, cluster_of(GetParam()));
    EndpointConfig c;
    c.connect_timeout = 5s;
    c.deployment = Cluster{{{cluster.host, static_cast<std::uint16_t>(cluster.ports.front())}}};
    auto driver = RedisDriver::connect(c);
    ASSERT_TRUE(driver) << driver.error().display();
    auto session = (*driver)->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ((*session)->database(), 0u);
    for (int i = 0; i < 20; ++i) {
        const auto key = "cc:" + std::to_string(i);
        ASSERT_TRUE((*session)->run({"SET", key, std::to_string(i)}, 10));
        const auto got = (*session)->run({"GET", key}, 10);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(std::get<RedisReply::Bulk>(got->reply.value).bytes, std::to_string(i));
        (*session)->run({"DEL", key}, 10);
    }
    ASSERT_TRUE((*session)->run({"QUIT"}, 10));
    EXPECT_TRUE((*session)->run({"PING"}, 10))
        << "the next command opens the cluster connection again";
    const auto cancel = (*session)->cancel_handle()->cancel((*session)->take_ticket());
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().display(),
              "Cancelling a command is not supported in the cluster console");
    EXPECT_TRUE((*session)->run({"PING"}, 10));
    const auto info = (*session)->command_info({"GET", "x"});
    ASSERT_TRUE(info && *info) << (info ? "none" : info.error().display());
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisConsole, ::testing::Values(Product::Redis, Product::Valkey),
                         product_name);

INSTANTIATE_TEST_SUITE_P(Servers, RedisClusterConsole,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
