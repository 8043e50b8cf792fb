/*
 * Exercises the ClickHouse session layer against an in-memory transport, checking both what gets
 * sent and how answers come back to the caller. A typical test opens a session over the fake,
 * installs a handler that plays the server, runs a statement, then inspects the recorded requests
 * or the mapped error. The read-only probe is answered apart from the handler and is not recorded,
 * so request counts cover only schema selection, statements, pings and kills. Recording is guarded
 * by a mutex because some tests send from several threads, while the handler itself is a plain
 * field that must be replaced only when no send is in progress.
 */
#include "db/clickhouse/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::RunOptions;
using Answer = std::expected<QueryResult, ClickHouseFailure>;

// Stands in for the HTTP client: records every request and answers through `handler`.
class FakeTransport final : public ClickHouseTransport {
  public:
    // By default a request succeeds with zero affected rows, so a test needs its own handler only
    // when the answer matters.
    std::function<Answer(const ClickHouseRequest&)> handler = [](const ClickHouseRequest&) {
        return Answer(QueryResult::of_affected(0));
    };

    // The value of the server's own "readonly" setting that the read-only probe reads.
    std::string server_readonly = "0";
    int probes = 0;

    // Answers the probe first, then records the request together with its row limit, so both lists
    // share the same index, and finally hands over to the handler.
    Answer send(const ClickHouseRequest& request, std::uint64_t row_limit) override {
        // The probe is recognised by its text. If the session worded it differently, it would be
        // recorded and reach the handler, which would upset the exact request counts below.
        if (request.sql.starts_with("SELECT value FROM system.settings WHERE name = 'readonly'")) {
            ++probes;
            driver::ResultSet rows({driver::ResultColumn{"value", "String"}});
            rows.append_empty_row()[0] = CellValue::from_text(server_readonly);
            return QueryResult::of_rows(std::move(rows));
        }
        {
            // The lock ends before the handler runs. A handler may block until another thread
            // sends, or send again itself through cancel(), and holding this non-recursive mutex
            // across it would deadlock both cases.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            row_limits_.push_back(row_limit);
        }
        changed_.notify_all();
        return handler(request);
    }

    // Returns a copy, so a test can walk the list without holding the lock while another thread
    // may still be sending.
    std::vector<ClickHouseRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::uint64_t> row_limits() const {
        std::lock_guard lock(mutex_);
        return row_limits_;
    }
    // Waits until a request whose text starts with `prefix` has been sent.
    bool wait_for(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        // The predicate scans everything recorded so far, so a request sent before the wait began
        // counts too. After five seconds without a match the result is false.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const auto& r : requests_)
                if (r.sql.starts_with(prefix)) return true;
            return false;
        });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ClickHouseRequest> requests_;
    std::vector<std::uint64_t> row_limits_;
};

// An empty code stands for a server failure that carried no numeric error code.
ClickHouseFailure server_error(std::optional<std::int64_t> code, std::string text) {
    return {ClickHouseFailure::Kind::Server, std::move(text), code, std::nullopt};
}

// The second option is the keep-alive interval. Leaving it empty keeps background pings from
// adding requests to the tests that count them.
driver::SessionOptions options(std::optional<std::string> database = std::nullopt) {
    return driver::SessionOptions{std::move(database), std::nullopt};
}

// Opens without a default schema, so no USE is recorded. A failed open is reported with EXPECT,
// since ASSERT needs a function returning void, and yields null.
std::unique_ptr<ClickHouseSession> open_session(const std::shared_ptr<FakeTransport>& transport,
                                                bool read_only = false) {
    auto session = session::open(transport, options(), read_only);
    EXPECT_TRUE(session) << session.error().display();
    return session ? std::move(*session) : nullptr;
}

TEST(ClickHouseSession, OpeningUsesTheTrimmedDefaultSchema) {
    struct Case {
        std::optional<std::string> schema;
        std::vector<std::string> sent;
    };
    // A missing or blank schema sends nothing. " analytics\t" loses its outer whitespace and
    // becomes one USE, and the backtick in we`ird is escaped with a backslash inside the quoted
    // name.
    const Case cases[] = {
        {std::nullopt, {}},
        {"  ", {}},
        {" analytics\t", {"USE `analytics`"}},
        {"we`ird", {"USE `we\\`ird`"}},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        auto session = session::open(transport, options(c.schema), true);
        ASSERT_TRUE(session) << session.error().display();
        const auto requests = transport->requests();
        std::vector<std::string> sent;
        for (const auto& r : requests) {
            sent.push_back(r.sql);
            EXPECT_TRUE(r.query_id.starts_with("velmo-use-")) << r.query_id;
            EXPECT_EQ(r.session_id, (*session)->session_id());
            EXPECT_TRUE(r.read_only);
            // The schema travels only in the USE text, not in the request's own database field.
            EXPECT_EQ(r.database, std::nullopt);
            EXPECT_TRUE(r.params.empty());
        }
        EXPECT_EQ(sent, c.sent) << c.schema.value_or("<none>");
        EXPECT_TRUE((*session)->session_id().starts_with("velmo-session-"));
        EXPECT_FALSE((*session)->keep_alive_running());
    }
}

TEST(ClickHouseSession, AFailedUseMeansNoSession) {
    struct Case {
        ClickHouseFailure failure;
        std::string error;
    };
    // Before a session exists there is no state to lose, so a transport failure reads as a plain
    // connection failure. Code 81 stays a query failure, while 516 counts as a connection failure.
    const Case cases[] = {
        {server_error(81, "Database nope does not exist"),
         "Query failed: Database nope does not exist"},
        {{ClickHouseFailure::Kind::Transport, "connection refused", std::nullopt, std::nullopt},
         "Connection failed: connection refused"},
        {server_error(516, "wrong password"), "Connection failed: wrong password"},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        // Installed before opening, because the USE that must fail is sent during open.
        transport->handler = [&](const ClickHouseRequest&) {
            return Answer(std::unexpected(c.failure));
        };
        auto session = session::open(transport, options("nope"), false);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().display(), c.error);
    }
}

TEST(ClickHouseSession, StatementFailuresMapToSessionErrors) {
    const std::string lost =
        "Session connection lost (session variables, temporary tables and uncommitted "
        "transactions were discarded): ";
    struct Case {
        ClickHouseFailure failure;
        std::string error;
    };
    // On an open session a transport failure and code 372 both mean the session state is gone.
    // Codes 516, 192, 193 and 194 become connection failures, and other server errors, with or
    // without a code, become query failures. An Answer failure passes on the DbError it carries,
    // not its empty text.
    const Case cases[] = {
        {{ClickHouseFailure::Kind::Transport, "reset by peer", std::nullopt, std::nullopt},
         lost + "reset by peer"},
        {server_error(372, "Session not found"), lost + "Session not found"},
        // A KILL QUERY the session did not send.
        {server_error(394, "Query was cancelled"), "Query failed: Query was cancelled"},
        {server_error(516, "Authentication failed"), "Connection failed: Authentication failed"},
        {server_error(192, "Unknown user"), "Connection failed: Unknown user"},
        {server_error(193, "Wrong password"), "Connection failed: Wrong password"},
        {server_error(194, "Password required"), "Connection failed: Password required"},
        {server_error(62, "Syntax error"), "Query failed: Syntax error"},
        {server_error(std::nullopt, "Bad gateway"), "Query failed: Bad gateway"},
        {{ClickHouseFailure::Kind::Answer, "", std::nullopt, DbError::invalid_data("bad row")},
         "Invalid data format: bad row"},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        auto session = open_session(transport);
        transport->handler = [&](const ClickHouseRequest&) {
            return Answer(std::unexpected(c.failure));
        };
        auto result = session->execute("SELECT 1", RunOptions{});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.error);
    }
}

TEST(ClickHouseSession, StatementsCarryTheSessionAndAFreshQueryId) {
    auto transport = std::make_shared<FakeTransport>();
    auto session = open_session(transport, true);
    auto first = session->execute("SELECT 1", RunOptions{25});
    auto second = session->execute_with_params("SELECT 1", {}, RunOptions{25});
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.sql, "SELECT 1");
        EXPECT_TRUE(r.query_id.starts_with("velmo-query-")) << r.query_id;
        EXPECT_EQ(r.session_id, session->session_id());
        EXPECT_TRUE(r.read_only);
        EXPECT_TRUE(r.params.empty());
    }
    // The ids must differ even for identical text, because a kill selects its target by query id.
    EXPECT_NE(requests[0].query_id, requests[1].query_id);
    EXPECT_EQ(transport->row_limits(), (std::vector<std::uint64_t>{25, 25}));
}

// A server that forgot the session would make a new empty one, and the statement would run in the
// wrong database without an error.
TEST(ClickHouseSession, EveryRequestAfterTheFirstChecksTheSessionExists) {
    // Without a schema the first request is SELECT 1, so only SELECT 2 is checked. With schema "a"
    // the first is the USE, so both SELECTs must carry the check.
    for (std::optional<std::string> schema :
         {std::optional<std::string>(), std::optional<std::string>("a")}) {
        auto transport = std::make_shared<FakeTransport>();
        auto session = session::open(transport, options(schema), false);
        ASSERT_TRUE(session);
        ASSERT_TRUE((*session)->execute("SELECT 1", RunOptions{}));
        ASSERT_TRUE((*session)->execute("SELECT 2", RunOptions{}));
        const auto requests = transport->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_FALSE(requests.front().session_check);
        for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_TRUE(requests[i].session_check);
    }
}

TEST(ClickHouseSession, ReadOnlyIsLeftToAServerThatAlreadyEnforcesIt) {
    struct Case {
        std::string server_readonly;
        bool asked_read_only;
        bool sent_read_only;
    };
    // The flag goes out only when read-only was asked for and the server reports "0". With "1" or
    // "2" the server already enforces it, and ClickHouse refuses changes to that setting in those
    // modes.
    const Case cases[] = {
        {"0", true, true}, {"1", true, false}, {"2", true, false}, {"1", false, false}};
    for (const auto& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        transport->server_readonly = c.server_readonly;
        auto session = open_session(transport, c.asked_read_only);
        ASSERT_TRUE(session->execute("SELECT 1", RunOptions{}));
        EXPECT_EQ(transport->requests().back().read_only, c.sent_read_only) << c.server_readonly;
    }
}

TEST(ClickHouseSession, ParametersPairWithPlaceholdersInOrder) {
    auto transport = std::make_shared<FakeTransport>();
    auto session = open_session(transport);
    // Three values fill five brace groups: 7 goes to id, null to name and 0.5 to x. The quoted
    // '{not:String}' is a string literal and takes no value, and the second {id:UInt32} reuses 7
    // instead of consuming the next value.
    const std::string sql =
        "SELECT {id:UInt32}, '{not:String}', {name:Nullable(String)}, {id:UInt32}, {x:Float64}";
    auto result = session->execute_with_params(
        sql, {CellValue::from_uint(7), CellValue::null(), CellValue::from_float(0.5)},
        RunOptions{});
    ASSERT_TRUE(result);
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sql, sql);  // the text goes unchanged; the server substitutes
    using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;
    EXPECT_EQ(requests[0].params, (Params{{"id", "7"}, {"name", std::nullopt}, {"x", "0.5"}}));
}

TEST(ClickHouseSession, CancelKillsTheRunningQuery) {
    auto transport = std::make_shared<FakeTransport>();
    auto session = open_session(transport);
    auto handle = session->cancel_handle();

    handle->cancel();  // nothing runs: no request
    EXPECT_TRUE(transport->requests().empty());

    std::mutex killed_mutex;
    std::condition_variable killed_signal;
    bool killed = false;
    // Runs on two threads at once: the runner blocks here inside its SELECT until the KILL sent
    // from the test thread sets the flag, as a server ends a query only once it is killed.
    transport->handler = [&](const ClickHouseRequest& request) -> Answer {
        if (request.sql.starts_with("KILL")) {
            std::lock_guard lock(killed_mutex);
            killed = true;
            killed_signal.notify_all();
            return QueryResult::of_affected(0);
        }
        std::unique_lock lock(killed_mutex);
        // Checking the flag covers a KILL that arrives before this wait starts. There is no
        // timeout, so the runner finishes only if cancel() really sends the KILL.
        killed_signal.wait(lock, [&] { return killed; });
        // Whatever the server says about a killed query, the user pressed Stop.
        return std::unexpected(server_error(159, "Timeout exceeded: elapsed 1.2 seconds"));
    };
    std::expected<QueryResult, DbError> result = QueryResult{};
    std::thread runner([&] { result = session->execute("SELECT sleep(3)", RunOptions{}); });
    // Cancelling before the statement is under way would send nothing, as the first cancel()
    // showed, and the runner would stay blocked.
    ASSERT_TRUE(transport->wait_for("SELECT sleep"));
    handle->cancel();
    // Joining first makes the runner's write to result visible here before it is read.
    runner.join();

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_cancelled());
    const auto requests = transport->requests();
    // Exactly two requests, the statement and its KILL, which also proves that the idle cancel()
    // sent none.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].sql, "KILL QUERY WHERE query_id = {p1:String} SYNC");
    ASSERT_EQ(requests[1].params.size(), 1u);
    EXPECT_EQ(requests[1].params[0].first, "p1");
    EXPECT_EQ(requests[1].params[0].second, requests[0].query_id);
    EXPECT_TRUE(requests[1].query_id.starts_with("velmo-kill-"));
    // ClickHouse runs one query at a time per session, so a KILL bearing the busy session's id
    // could not run beside the query it should stop.
    EXPECT_EQ(requests[1].session_id, std::nullopt);

    // The flag does not outlive its statement.
    transport->handler = [](const ClickHouseRequest&) -> Answer {
        // Were the cancel flag still set, this syntax error would be reported as a cancellation.
        return std::unexpected(server_error(62, "Syntax error"));
    };
    auto next = session->execute("SELEC", RunOptions{});
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().display(), "Query failed: Syntax error");
}

TEST(ClickHouseSession, ALateCancelKeepsTheSuccess) {
    auto transport = std::make_shared<FakeTransport>();
    auto session = open_session(transport);
    auto handle = session->cancel_handle();
    transport->handler = [&](const ClickHouseRequest& request) -> Answer {
        // cancel() is called from inside the running statement, so its KILL re-enters this handler
        // on the same thread. The prefix test stops that from recursing, and cancel() must not
        // wait for the statement to finish.
        if (!request.sql.starts_with("KILL")) handle->cancel();  // arrives as the answer does
        return QueryResult::of_affected(3);
    };
    auto result = session->execute("INSERT INTO t VALUES (1)", RunOptions{});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, QueryResult::of_affected(3));
}

TEST(ClickHouseSession, StatementsOfOneSessionNeverOverlap) {
    auto transport = std::make_shared<FakeTransport>();
    auto session = open_session(transport);
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    transport->handler = [&](const ClickHouseRequest&) -> Answer {
        const int now = ++in_flight;
        int seen = most.load();
        // Raises the recorded maximum to now. A failed exchange reloads seen, so the loop ends
        // once the stored value is at least now; two overlapping statements would leave 2.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holds each request open long enough for the other thread to overlap if nothing
        // serialised them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --in_flight;
        return QueryResult::of_affected(0);
    };
    std::thread a([&] { EXPECT_TRUE(session->execute("SELECT 1", RunOptions{})); });
    std::thread b([&] { EXPECT_TRUE(session->execute("SELECT 2", RunOptions{})); });
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(transport->requests().size(), 2u);
}

TEST(ClickHouseSession, PingAndKeepAlive) {
    auto transport = std::make_shared<FakeTransport>();
    // Built by hand instead of through open, so the session id and read-only flag are known values
    // that the ping must copy into its request.
    SessionConnection connection{transport, SessionSettings{"velmo-session-1", true}};
    EXPECT_TRUE(session::ping(connection));
    auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sql, "SELECT 1");
    EXPECT_TRUE(requests[0].query_id.starts_with("velmo-ping-"));
    EXPECT_EQ(requests[0].session_id, "velmo-session-1");
    EXPECT_TRUE(requests[0].read_only);

    transport->handler = [](const ClickHouseRequest&) -> Answer {
        return std::unexpected(server_error(372, "Session not found"));
    };
    // A lost session gives a ping the same wording as a statement, but here the error is compared
    // directly as text, without display().
    auto failed = session::ping(connection);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Session connection lost (session variables, temporary tables and uncommitted "
              "transactions were discarded): Session not found");

    // An idle session with an interval pings on its own.
    auto idle = std::make_shared<FakeTransport>();
    auto session = session::open(
        idle, driver::SessionOptions{std::nullopt, std::chrono::milliseconds(10)}, false);
    ASSERT_TRUE(session);
    EXPECT_TRUE((*session)->keep_alive_running());
    // No statement is run on this session, so a SELECT 1 can only come from the keep-alive. The
    // five-second wait leaves ample room for the 10 ms interval.
    EXPECT_TRUE(idle->wait_for("SELECT 1"));
}

}  // namespace
}  // namespace velmo::db::clickhouse
