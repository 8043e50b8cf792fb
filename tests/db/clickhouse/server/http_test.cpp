// The HTTP layer against the real ClickHouse server of scripts/test-servers.sh.

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/http_client.h"
#include "db/clickhouse/native_types.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/session.h"
#include "db/driver/clickhouse_version.h"
#include "db/driver/statement_log.h"
#include "db/import/import_option_cases.h"
#include "db/logging/logging_driver.h"
#include "db/tls/client_config.h"
#include "servers/test_servers.h"
#include "support/muting_relay.h"
#include "support/raw_filter_cases.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::clickhouse {
namespace {

using driver::DbError;
using driver::RunOptions;

HttpClientSettings settings_for(const test_servers::ClickHouseServer& server, std::string user,
                                std::string password) {
    HttpClientSettings s;
    s.host = server.host;
    s.port = static_cast<std::uint16_t>(server.port);
    s.user = std::move(user);
    s.password = std::move(password);
    return s;
}

ClickHouseRequest request_of(std::string sql) {
    ClickHouseRequest r;
    r.sql = std::move(sql);
    r.query_id = new_query_id("velmo-query");
    return r;
}

std::string first_cell(const driver::QueryResult& result) {
    const auto* rows = result.first_rows();
    if (!rows || rows->row_count() == 0) return "<no rows>";
    return driver::cell_display_text(rows->cell(0, 0));
}

TEST(ClickHouseHttp, ConnectsAndReadsTypedRows) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    auto version = (*driver)->server_version();
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->empty());
    EXPECT_EQ((*driver)->session_tls(), std::nullopt);
    EXPECT_FALSE((*driver)->supports_transactions());
    auto rows = (*driver)->execute(
        std::nullopt, "SELECT toUInt8(7) AS n, 'a\\tb' AS s, NULL AS z, currentDatabase() AS d",
        100);
    ASSERT_TRUE(rows) << rows.error().display();
    const auto* set = rows->first_rows();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->row_count(), 1u);
    EXPECT_EQ(set->columns()[0].name, "n");
    EXPECT_EQ(set->cell(0, 1), driver::CellValue::from_text("a\tb"));
    EXPECT_TRUE(set->cell(0, 2).is_null());
    EXPECT_EQ(driver::cell_display_text(set->cell(0, 3)), ch.database);
    // An empty database given is none: the connection's own applies, and "system" when asked.
    for (const auto& [given, expected] :
         {std::pair<std::string, std::string>{"", ch.database}, {"system", "system"}}) {
        auto current = (*driver)->execute(given, "SELECT currentDatabase()", 1);
        ASSERT_TRUE(current) << current.error().display();
        EXPECT_EQ(first_cell(*current), expected) << given;
    }
}

// The version is asked together with how the server shows times: the version is the server's
// own and the calendar kept from that answer is the one asked for on its own.
TEST(ClickHouseHttp, TheVersionAnswerTellsTheCalendarToo) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto version = client->ask_version();
    ASSERT_TRUE(version) << version.error().message;
    auto alone = client->send(request_of("SELECT version()"), 1);
    ASSERT_TRUE(alone) << alone.error().message;
    EXPECT_EQ(first_cell(*version), first_cell(*alone));
    const native::ServerCalendar kept = client->server_calendar();
    const native::ServerCalendar asked =
        HttpClient::create(settings_for(ch, ch.user, ch.password))->server_calendar();
    EXPECT_EQ(kept.zone_is_utc, asked.zone_is_utc);
    EXPECT_EQ(kept.dates, asked.dates);
    EXPECT_EQ(kept.old_calendar, asked.old_calendar);
    EXPECT_TRUE(asked.dates);  // the test server's calendar is one the reader knows
}

// Older servers refuse a login with their own codes (unknown user, wrong password), newer ones
// with one: each is a failed connection, not a failed query.
TEST(ClickHouseHttp, ARefusedLoginFailsTheConnectionWithoutShowingThePassword) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::string wrong = "not-" + ch.password;
    // A wrong password, an unknown user, no password, and one of quotes, a comment and a line end.
    const std::pair<std::string, std::string> logins[] = {
        {ch.user, wrong}, {"velmo_nobody", wrong}, {ch.user, ""}, {ch.user, "x'\"-- \\n;\nsecret"}};
    for (const auto& [user, password] : logins) {
        auto driver = ClickHouseDriver::connect(settings_for(ch, user, password), std::nullopt);
        ASSERT_FALSE(driver) << user;
        EXPECT_TRUE(driver.error().is_connection()) << driver.error().display();
        if (!password.empty()) {
            EXPECT_EQ(driver.error().display().find(password), std::string::npos)
                << driver.error().display();
        }
    }
}

// A password is sent whole, blanks at its ends and a colon included, and an error that repeats
// the credentials shows neither them nor their Base64 form.
TEST(ClickHouseHttp, APasswordSignsInWholeAndNeverShowsInAnError) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto spaced = settings_for(ch, ch.spaced_user, ch.spaced_password);
    auto client = HttpClient::create(spaced);
    auto answer = client->send(request_of("SELECT 7"), 10);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(first_cell(*answer), "7");
    const std::string encoded = basic_credentials(spaced);
    const std::string text = "refused " + encoded + " and " + ch.spaced_password + ".";
    EXPECT_EQ(redact(text, spaced), "refused ******** and ********.");
}

// Each sign-in reaches the server as the user it names: a colon in the name, which Basic
// credentials would end the name at, goes whole too.
TEST(ClickHouseHttp, EachLoginSignsInAsTheUserItNames) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    VELMO_REQUIRE_SERVER(colon, test_servers::clickhouse_colon_login());
    const std::pair<std::string, std::string> logins[] = {
        {ch.user, ch.password},
        {ch.spaced_user, ch.spaced_password},
        {colon.user, colon.password},
    };
    for (const auto& [user, password] : logins) {
        auto client = HttpClient::create(settings_for(ch, user, password));
        // The server of 18.16 has no currentUser(): its process list names the asking user.
        ClickHouseRequest request = request_of("");
        request.sql =
            "SELECT user FROM system.processes WHERE query_id = '" + request.query_id + "'";
        auto answer = client->send(request, 10);
        ASSERT_TRUE(answer) << user << ": " << answer.error().message;
        EXPECT_EQ(first_cell(*answer), user);
    }
}

// A name with a colon signs in through headers, whose values the server trims at blanks, ends at
// line breaks and decodes at "=?": what they would change is refused before anything is sent,
// naming the setting, and not answered by the server as another user's or an unknown user's.
TEST(ClickHouseHttp, ALoginNoFormCarriesWholeIsRefusedBeforeItIsSent) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    struct Case {
        std::string user;
        std::string password;
        std::string_view reason;
        std::string_view setting;
    };
    const Case cases[] = {
        {"velmo:colon", " secret", "a blank at its start or end", "User or Password setting"},
        {"velmo:colon", "secret\t", "a blank at its start or end", "User or Password setting"},
        {"velmo:colon", "sec\nret", "a line break", "User or Password setting"},
        {"velmo:colon", "=?utf-8?Q?secret?=", "\"=?\"", "User or Password setting"},
        {"velmo:colon\r\nX-Other: 1", "secret", "a line break", "User setting"},
        {"velmo:colon ", "secret", "a blank at its start or end", "User setting"},
        {std::string("velmo:\0colon", 12), "secret", "a NUL character", "User setting"},
    };
    for (const auto& c : cases) {
        auto driver = ClickHouseDriver::connect(settings_for(ch, c.user, c.password), std::nullopt);
        ASSERT_FALSE(driver) << c.user;
        EXPECT_TRUE(driver.error().is_connection()) << driver.error().display();
        const std::string text = driver.error().display();
        EXPECT_TRUE(text.contains(c.reason)) << text;
        EXPECT_TRUE(text.contains(std::string("Change the connection's ") + std::string(c.setting)))
            << text;
        EXPECT_FALSE(text.contains("Code:")) << text;
    }
}

TEST(ClickHouseHttp, ServerErrorsCarryTheirCodeAndText) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto answer = client->send(request_of("SELECT * FROM no_such_table_here"), 10);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ClickHouseFailure::Kind::Server);
    EXPECT_EQ(answer.error().code, 60);
    EXPECT_TRUE(answer.error().message.starts_with("Code: 60")) << answer.error().message;
}

TEST(ClickHouseHttp, ARefusedPortIsATransportFailure) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto s = settings_for(ch, ch.user, ch.password);
    s.port = 1;
    auto answer = HttpClient::create(s)->send(request_of("SELECT 1"), 10);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ClickHouseFailure::Kind::Transport);
    EXPECT_EQ(session::map_failure(answer.error(), true).display().rfind("Connection failed: ", 0),
              0u);
}

// The cap stops an endless answer: the rows kept, the rest dropped and the query killed.
TEST(ClickHouseHttp, RowCapStopsAnEndlessQuery) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto answer = client->send(request_of("SELECT number FROM system.numbers"), 100);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto* rows = answer->first_rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->row_count(), 100u);
    EXPECT_TRUE(rows->truncated);
    // The client still works after the dropped transfer.
    auto again = client->send(request_of("SELECT 42"), 10);
    ASSERT_TRUE(again);
    EXPECT_EQ(first_cell(*again), "42");
}

// A text answer of many megabytes, which the transfer holds back while the reader takes it, comes
// whole and in order.
TEST(ClickHouseHttp, ALargeTextAnswerComesWhole) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto answer = client->send(request_of("SELECT number, concat('row number ', toString(number)) "
                                          "FROM system.numbers LIMIT 600000"),
                               RunOptions::kNoRowLimit);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto* rows = answer->first_rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->row_count(), 600000u);
    EXPECT_FALSE(rows->truncated);
    for (const std::size_t row : {std::size_t{0}, std::size_t{299999}, std::size_t{599999}})
        EXPECT_EQ(driver::cell_display_text(rows->row(row)[0]), std::to_string(row));
    // The connection was read to its end and serves the next request.
    auto again = client->send(request_of("SELECT 42"), 10);
    ASSERT_TRUE(again);
    EXPECT_EQ(first_cell(*again), "42");
}

// A failure after rows have been sent, in a one-column answer, must not pass for a short result.
TEST(ClickHouseHttp, AnErrorAfterRowsFailsTheQuery) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto answer = client->send(
        request_of("SELECT throwIf(number = 3000000) FROM system.numbers LIMIT 4000000"),
        RunOptions::kNoRowLimit);
    ASSERT_FALSE(answer);
    EXPECT_NE(session::map_failure(answer.error()).display().find("DB::Exception"),
              std::string::npos);
}

TEST(ClickHouseHttp, SessionKeepsItsDatabaseAndReportsALostSession) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    driver::SessionOptions options;
    options.database = ch.database;
    auto opened = session::open(client, options, false);
    ASSERT_TRUE(opened) << opened.error().display();
    for (int i = 0; i < 2; ++i) {
        auto db = (*opened)->execute("SELECT currentDatabase()", RunOptions{});
        ASSERT_TRUE(db) << db.error().display();
        EXPECT_EQ(first_cell(*db), ch.database);
    }
    // A session the server does not know (as after its restart) is reported, not made anew.
    ClickHouseRequest forgotten = request_of("SELECT currentDatabase()");
    forgotten.session_id = new_query_id("velmo-session");
    forgotten.session_check = true;
    auto answer = client->send(forgotten, 10);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(
        session::map_failure(answer.error()).display().starts_with("Session connection lost"))
        << session::map_failure(answer.error()).display();
}

TEST(ClickHouseHttp, ReadOnlySessions) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    driver::SessionOptions options;
    // A user whose profile is read-only already: the session must still run its reads.
    auto reader = HttpClient::create(settings_for(ch, ch.reader, ch.reader_password));
    auto ro = session::open(reader, options, true);
    ASSERT_TRUE(ro) << ro.error().display();
    auto read = (*ro)->execute("SELECT 1", RunOptions{});
    EXPECT_TRUE(read) << read.error().display();
    // A writing user in a read-only session cannot write.
    auto writer = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto rw = session::open(writer, options, true);
    ASSERT_TRUE(rw);
    auto write = (*rw)->execute(
        "CREATE TABLE " + ch.database + ".ro_probe (x UInt8) ENGINE = Memory", RunOptions{});
    EXPECT_FALSE(write);
}

// A statement the server stops at its time limit fails with the server's words, not as a cancel.
TEST(ClickHouseHttp, ATimeLimitOfTheServerIsItsError) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto opened = session::open(client, {}, false);
    ASSERT_TRUE(opened) << opened.error().display();
    auto stopped = (*opened)->execute(
        "SELECT count() FROM system.numbers SETTINGS max_execution_time = 1", RunOptions{});
    ASSERT_FALSE(stopped);
    EXPECT_FALSE(stopped.error().is_cancelled());
    EXPECT_TRUE(stopped.error().display().starts_with("Query failed: Code: 159"))
        << stopped.error().display();
    EXPECT_NE(stopped.error().display().find("Timeout exceeded"), std::string::npos)
        << stopped.error().display();
}

TEST(ClickHouseHttp, CancelStopsTheRunningStatement) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    // Through a relay that tells when the statement's request has reached the server: a cancel
    // before the statement runs has nothing to stop.
    test::MutingRelay relay(static_cast<std::uint16_t>(ch.port));
    auto settings = settings_for(ch, ch.user, ch.password);
    settings.port = relay.port();
    auto client = HttpClient::create(settings);
    auto opened = session::open(client, {}, false);
    ASSERT_TRUE(opened);
    auto handle = (*opened)->cancel_handle();
    relay.watch_sent();
    std::expected<driver::QueryResult, DbError> result = driver::QueryResult{};
    std::thread statement([&] {
        result = (*opened)->execute("SELECT count() FROM system.numbers WHERE sleep(0.1) = 0 OR 1",
                                    RunOptions{});
    });
    const bool sent = relay.wait_sent();
    (void)handle->cancel();
    statement.join();
    ASSERT_TRUE(sent) << "the statement never reached the server";
    ASSERT_FALSE(result);
}

// The client to the server, with Stop pressed as the first statement sets out: the stop lands
// before the server hears of it, so the session may be unknown to the server yet.
class StopAtFirstStatement final : public ClickHouseTransport {
  public:
    explicit StopAtFirstStatement(std::shared_ptr<HttpClient> client)
        : client_(std::move(client)) {}
    std::expected<driver::QueryResult, ClickHouseFailure> send(const ClickHouseRequest& request,
                                                               std::uint64_t row_limit) override {
        if (request.query_id.starts_with("velmo-query") && stop) {
            stopped = true;
            // Let go of the handle once used: it holds the session's state, which holds this.
            (void)std::exchange(stop, nullptr)->cancel();
        }
        return client_->send(request, row_limit);
    }
    void interrupt(const std::atomic<bool>* flag) override { client_->interrupt(flag); }

    // Pressed once, at the first statement.
    std::shared_ptr<driver::CancelHandle> stop;
    bool stopped = false;

  private:
    std::shared_ptr<HttpClient> client_;
};

// Stopping the first statement of a new session, with or without a USE before it, leaves the
// session usable: the next statement runs. Without a schema the stopped statement is the one that
// makes the session, so that pass catches a session taken as made; with one, the USE has made it
// already, and the pass keeps that way working.
TEST(ClickHouseHttp, TheStatementAfterAStoppedFirstOneRuns) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    for (const auto& schema : {std::optional<std::string>(), std::optional(ch.database)}) {
        SCOPED_TRACE(schema.value_or("no schema"));
        auto transport = std::make_shared<StopAtFirstStatement>(
            HttpClient::create(settings_for(ch, ch.user, ch.password)));
        driver::SessionOptions options;
        options.database = schema;
        auto opened = session::open(transport, options, false);
        ASSERT_TRUE(opened) << opened.error().display();
        transport->stop = (*opened)->cancel_handle();
        auto stopped = (*opened)->execute("SELECT 1", RunOptions{});
        ASSERT_TRUE(transport->stopped);
        ASSERT_FALSE(stopped);
        EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
        for (int i = 0; i < 2; ++i) {
            auto next = (*opened)->execute("SELECT currentDatabase()", RunOptions{});
            ASSERT_TRUE(next) << next.error().display();
            if (schema) {
                EXPECT_EQ(first_cell(*next), *schema);
            }
        }
    }
}

// A read whose connection goes silent ends at once on Stop, whatever the server does, and a
// cancel that cannot reach the server says so.
TEST(ClickHouseHttp, StopEndsAReadWhoseConnectionWentSilent) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto direct = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(direct);
    for (const bool kill_reaches_the_server : {true, false}) {
        SCOPED_TRACE(kill_reaches_the_server ? "kill sent" : "kill refused");
        test::MutingRelay relay(static_cast<std::uint16_t>(ch.port));
        auto settings = settings_for(ch, ch.user, ch.password);
        settings.port = relay.port();
        auto client = HttpClient::create(settings);
        auto opened = session::open(client, {}, false);
        ASSERT_TRUE(opened) << opened.error().display();
        const std::string marker = kill_reaches_the_server ? "'silent-read-1'" : "'silent-read-2'";
        std::expected<driver::QueryResult, DbError> result = driver::QueryResult{};
        std::thread reader([&] {
            result = (*opened)->execute(
                "SELECT count() FROM system.numbers WHERE sleep(0.1) = 0 OR " + marker + " != ''",
                RunOptions{});
        });
        // The server runs the read before its connection goes silent.
        bool running = false;
        for (int attempt = 0; attempt < 100 && !running; ++attempt) {
            auto listed = (*direct)->execute(
                std::nullopt,
                "SELECT count() FROM system.processes WHERE query LIKE '%" + marker.substr(1, 13) +
                    "%' AND query NOT LIKE '%system.processes%'",
                1);
            running = listed && first_cell(*listed) != "0";
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(running);
        relay.mute();
        if (!kill_reaches_the_server) relay.stop_accepting();
        auto cancelled = (*opened)->cancel_handle()->cancel();
        reader.join();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_cancelled()) << result.error().display();
        if (kill_reaches_the_server) {
            EXPECT_TRUE(cancelled) << cancelled.error().display();
        } else {
            ASSERT_FALSE(cancelled);
            EXPECT_TRUE(cancelled.error().display().starts_with("Connection failed: "))
                << cancelled.error().display();
            // The statement still runs on the server: stop it there.
            auto killed =
                (*direct)->execute(std::nullopt,
                                   "KILL QUERY WHERE query LIKE '%" + marker.substr(1, 13) +
                                       "%' AND query NOT LIKE '%KILL%' SYNC",
                                   0);
            EXPECT_TRUE(killed) << killed.error().display();
        }
    }
}

TEST(ClickHouseHttp, ImportsAStreamedBodyAndChecksColumnsFirst) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string imported = "imported_" + std::to_string(::getpid());
    auto dropped = d.execute(ch.database, "DROP TABLE IF EXISTS " + imported, 0);
    ASSERT_TRUE(dropped) << dropped.error().display();
    ASSERT_TRUE(d.execute(
        ch.database,
        "CREATE TABLE " + imported + " (id UInt32, s String) ENGINE = MergeTree ORDER BY id", 0));
    std::vector<std::vector<driver::CellValue>> rows;
    for (std::uint32_t i = 0; i < 25000; ++i)
        rows.push_back({driver::CellValue::from_uint(i),
                        driver::CellValue::from_text("t\tab\\" + std::to_string(i))});
    std::atomic<bool> cancel{false};
    auto summary = d.import_rows(ch.database, imported, {"id", "s"}, rows, {}, {}, cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 25000u);
    auto back = d.execute(
        ch.database, "SELECT count(), max(s) FROM " + imported + " WHERE s = 't\\tab\\\\7'", 10);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(first_cell(*back), "1");

    // A wrong column refuses the import before "empty the table first" runs.
    driver::ImportOptions empty_first;
    empty_first.empty_first = true;
    auto refused =
        d.import_rows(ch.database, imported, {"id", "nope"}, rows, empty_first, {}, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid data format: Table has no column `nope`");
    // Names match byte for byte: a column that differs in case only is no match.
    auto upper = d.import_rows(ch.database, imported, {"ID"}, rows, empty_first, {}, cancel);
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().display(), "Invalid data format: Table has no column `ID`");
    auto still = d.execute(ch.database, "SELECT count() FROM " + imported, 10);
    ASSERT_TRUE(still);
    EXPECT_EQ(first_cell(*still), "25000");
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + imported, 0));
}

// Pages without a user sort follow the sorting key, so together they hold every row once.
TEST(ClickHouseHttp, BrowsesPagesCountsAndDescribes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string paged = "paged_" + std::to_string(::getpid());
    const std::string paged_view = "paged_view_" + std::to_string(::getpid());
    const std::string paged_memory = "paged_memory_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + paged, 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + paged_view, 0));
    ASSERT_TRUE(d.execute(
        ch.database,
        "CREATE TABLE " + paged + " (id UInt32, s String) ENGINE = MergeTree ORDER BY id", 0));
    ASSERT_TRUE(
        d.execute(ch.database, "CREATE VIEW " + paged_view + " AS SELECT id FROM " + paged, 0));
    for (int part = 0; part < 4; ++part) {
        ASSERT_TRUE(d.execute(ch.database,
                              fmt::format("INSERT INTO {} SELECT number * 4 + {}, toString(number) "
                                          "FROM system.numbers LIMIT 50",
                                          paged, part),
                              0));
    }
    auto tables = d.list_tables(ch.database);
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_NE(std::ranges::find(*tables, paged), tables->end());
    // Other tests make views of their own in the same database at the same time.
    auto views = d.list_views(ch.database);
    ASSERT_TRUE(views);
    EXPECT_NE(std::ranges::find(*views, paged_view), views->end());
    EXPECT_EQ(std::ranges::find(*views, paged), views->end());

    std::vector<std::string> seen;
    for (std::uint64_t page = 0; page < 4; ++page) {
        auto rows = d.fetch_rows(ch.database, paged, driver::PageRequest{{}, 50, page});
        ASSERT_TRUE(rows) << rows.error().display();
        for (std::size_t r = 0; r < rows->first_rows()->row_count(); ++r)
            seen.push_back(driver::cell_display_text(rows->first_rows()->cell(r, 0)));
    }
    ASSERT_EQ(seen.size(), 200u);
    struct PageCase {
        std::uint64_t size;
        std::uint64_t page;
        std::size_t rows;
        bool more;
    };
    for (const PageCase& c : {PageCase{50, 3, 50, false}, PageCase{50, 2, 50, true},
                              PageCase{150, 1, 50, false}, PageCase{UINT64_MAX, 0, 200, false}}) {
        auto rows = d.fetch_rows(ch.database, paged, driver::PageRequest{{}, c.size, c.page});
        ASSERT_TRUE(rows) << rows.error().display();
        EXPECT_EQ(rows->first_rows()->row_count(), c.rows) << c.size << " " << c.page;
        EXPECT_EQ(rows->first_rows()->truncated, c.more) << c.size << " " << c.page;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i));

    // Sizes list tables only, with the rows and bytes of their live parts (four inserts make
    // four parts, which merges replace); a table that keeps no parts tells no false count.
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + paged_memory, 0));
    ASSERT_TRUE(
        d.execute(ch.database, "CREATE TABLE " + paged_memory + " (id UInt32) ENGINE = Memory", 0));
    ASSERT_TRUE(d.execute(ch.database, "INSERT INTO " + paged_memory + " VALUES (1), (2)", 0));
    auto sizes = d.table_sizes(ch.database);
    ASSERT_TRUE(sizes) << sizes.error().display();
    const auto sized = std::ranges::find(*sizes, std::string(paged), &driver::TableSizeRow::table);
    ASSERT_NE(sized, sizes->end());
    EXPECT_EQ(sized->row_estimate, 200u);
    EXPECT_GT(sized->total_size.value_or(0), 0u);
    // One total, never data and index parts.
    EXPECT_FALSE(sized->table_size);
    EXPECT_FALSE(sized->index_size);
    EXPECT_EQ(std::ranges::find(*sizes, std::string(paged_view), &driver::TableSizeRow::table),
              sizes->end());
    const auto memory =
        std::ranges::find(*sizes, std::string(paged_memory), &driver::TableSizeRow::table);
    ASSERT_NE(memory, sizes->end());
    EXPECT_NE(memory->row_estimate, 0u);
    auto info = d.table_info(ch.database, paged);
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->row_estimate, 200u);
    EXPECT_EQ(info->total_size, sized->total_size);
    auto memory_info = d.table_info(ch.database, paged_memory);
    ASSERT_TRUE(memory_info) << memory_info.error().display();
    EXPECT_NE(memory_info->row_estimate, 0u);
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + paged_memory, 0));
    auto all = d.count_rows(ch.database, paged, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, 200u);
    const std::vector<driver::FilterCondition> filter = {
        {"s",
         {driver::CellValue::from_text("1'; DROP TABLE " + paged + " --")},
         driver::FilterOperator::Eq},
    };
    auto none = d.count_rows(ch.database, paged, filter);
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_EQ(*none, 0u);
    auto some = d.count_rows(ch.database, paged,
                             {{"id",
                               {driver::CellValue::from_uint(10), driver::CellValue::from_uint(19)},
                               driver::FilterOperator::Between}});
    ASSERT_TRUE(some) << some.error().display();
    EXPECT_EQ(*some, 10u);

    auto described = d.describe_table(ch.database, paged);
    ASSERT_TRUE(described) << described.error().display();
    ASSERT_EQ(described->columns.columns.size(), 2u);
    EXPECT_EQ(described->columns.columns[1].data_type, "string");
    EXPECT_EQ(described->columns.columns[1].column_type, "String");
    EXPECT_EQ(described->columns.columns[0].extra, "sorting key \xC2\xB7 primary key");
    EXPECT_EQ(described->columns.engine, "MergeTree");
    EXPECT_NE(described->ddl.find("CREATE TABLE"), std::string::npos);
    EXPECT_EQ(described->options.order_by, "id");
    EXPECT_EQ(described->options.engine, "MergeTree");
    EXPECT_FALSE(described->options.ttl);
    EXPECT_EQ(described->options.settings, "index_granularity = 8192");
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + paged_view, 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + paged, 0));
}

// The primary key shows as an index of its items, the sampling key as an option; materialized
// views are schema objects too, and what the old server lacks (functions, dictionaries in a
// database, skip-index tables) lists as nothing.
TEST(ClickHouseHttp, DescribesKeysAndListsSchemaObjects) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    // A database of its own: its list of views holds this case's alone.
    const std::string db = ch.database + "_keyed_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE IF EXISTS " + db, 0));
    ASSERT_TRUE(d.execute(std::nullopt, "CREATE DATABASE " + db, 0));
    ASSERT_TRUE(d.execute(db, "DROP TABLE IF EXISTS keyed_mv", 0));
    ASSERT_TRUE(d.execute(db, "DROP TABLE IF EXISTS `keyed it's`", 0));
    ASSERT_TRUE(d.execute(db,
                          "CREATE TABLE `keyed it's` (id UInt32, s String) ENGINE = MergeTree "
                          "ORDER BY (id, intHash32(id)) SAMPLE BY intHash32(id)",
                          0));
    ASSERT_TRUE(d.execute(db,
                          "CREATE MATERIALIZED VIEW keyed_mv ENGINE = Log AS SELECT id FROM "
                          "`keyed it's`",
                          0));

    auto described = d.describe_table(db, "keyed it's");
    ASSERT_TRUE(described) << described.error().display();
    ASSERT_EQ(described->indexes.size(), 1u);
    const driver::IndexInfo& primary = described->indexes[0];
    EXPECT_EQ(primary.name, "PRIMARY KEY");
    EXPECT_EQ(primary.method, "PRIMARY KEY");
    EXPECT_TRUE(primary.primary);
    EXPECT_FALSE(primary.unique);
    ASSERT_EQ(primary.columns.size(), 2u);
    EXPECT_EQ(primary.columns[0].column, "id");
    EXPECT_EQ(primary.columns[1].expression, "intHash32(id)");
    EXPECT_EQ(described->options.sample_by, "intHash32(id)");
    EXPECT_EQ(described->options.primary_key, "id, intHash32(id)");

    auto views = d.list_schema_objects(db, driver::SchemaObjectKind::MaterializedView);
    ASSERT_TRUE(views) << views.error().display();
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0], (driver::SchemaObject{"keyed_mv", std::nullopt,
                                                 driver::SchemaObjectKind::MaterializedView}));
    auto every = d.list_schema_objects(db, std::nullopt);
    ASSERT_TRUE(every);
    EXPECT_EQ(*every, *views);
    for (auto kind : {driver::SchemaObjectKind::Sequence, driver::SchemaObjectKind::Dictionary}) {
        auto none = d.list_schema_objects(db, kind);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
    }
    auto mv_definition = d.object_definition(db, (*views)[0]);
    ASSERT_FALSE(mv_definition);
    EXPECT_EQ(mv_definition.error().display(), "Object definition");
    auto mv_drop = d.drop_object(db, (*views)[0]);
    ASSERT_FALSE(mv_drop);
    EXPECT_EQ(mv_drop.error().display(), "Drop object");

    auto routines = d.list_routines(db);
    ASSERT_TRUE(routines) << routines.error().display();
    EXPECT_TRUE(routines->empty());
    auto body = d.routine_definition(db, {"twice", std::nullopt, driver::RoutineKind::Function});
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().display(), "Query failed: Function twice does not exist");

    // A copy is built, not run; the new name is trimmed and must not be blank.
    auto blank = d.copy_table_statements(db, "keyed it's", "  ", true);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(), "Invalid data format: New table name cannot be empty");
    ASSERT_TRUE(d.execute(db, "DROP TABLE IF EXISTS keyed_copy", 0));
    ASSERT_TRUE(d.execute(db, "INSERT INTO `keyed it's` VALUES (1, 'a'), (2, 'b')", 0));
    auto copy = d.copy_table_statements(db, "keyed it's", " keyed_copy ", true);
    ASSERT_TRUE(copy) << copy.error().display();
    ASSERT_EQ(copy->size(), 2u);
    for (const auto& statement : *copy)
        ASSERT_TRUE(d.execute(std::nullopt, statement.sql, 0)) << statement.sql;
    auto copied = d.count_rows(db, "keyed_copy", {});
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(*copied, 2u);
    ASSERT_TRUE(d.execute(db, "DROP TABLE keyed_copy", 0));
    ASSERT_TRUE(d.execute(db, "DROP TABLE keyed_mv", 0));
    ASSERT_TRUE(d.execute(db, "DROP TABLE `keyed it's`", 0));
    ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE " + db, 0));
}

// The columns a copied or duplicated row leaves out are exactly those the server refuses to be
// given: MATERIALIZED and ALIAS, not a DEFAULT one.
TEST(ClickHouseHttp, TheColumnsLeftToTheServerAreThoseItRefusesToBeGiven) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto& d = **driver;
    const std::string table = fmt::format("computed_{}", ::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE " + table +
                              " (id UInt32, a UInt32, m UInt32 MATERIALIZED a * 2, "
                              "al UInt32 ALIAS a + 1, d UInt32 DEFAULT 5) "
                              "ENGINE = MergeTree ORDER BY id",
                          0));
    auto described = d.describe_table(ch.database, table);
    ASSERT_TRUE(described) << described.error().display();
    const std::vector<std::string>& left = described->columns.generated_columns;
    EXPECT_EQ(left, (std::vector<std::string>{"m", "al"}));
    ASSERT_EQ(described->columns.columns.size(), 5u);
    for (const auto& column : described->columns.columns) {
        SCOPED_TRACE(column.name);
        const std::string given =
            column.name == "id" ? "(id) VALUES (9)" : "(id, " + column.name + ") VALUES (9, 1)";
        const bool refused = !d.execute(ch.database, "INSERT INTO " + table + " " + given, 0);
        EXPECT_EQ(refused, std::ranges::find(left, column.name) != left.end());
    }
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// The relations of a database name each column with its full type, sorted by name.
TEST(ClickHouseHttp, RelationsCarryTheFullColumnTypes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string db = ch.database + "_rel_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE IF EXISTS `" + db + "`", 0));
    ASSERT_TRUE(d.execute(std::nullopt, "CREATE DATABASE `" + db + "`", 0));
    ASSERT_TRUE(d.execute(db,
                          "CREATE TABLE t (id UInt32, s Nullable(String), "
                          "d Decimal(10, 2)) ENGINE = MergeTree ORDER BY id",
                          0));
    ASSERT_TRUE(d.execute(db, "CREATE VIEW a_view AS SELECT s FROM t", 0));
    auto relations = d.list_relations(db);
    ASSERT_TRUE(relations) << relations.error().display();
    using driver::RelationColumn;
    EXPECT_EQ(relations->relations,
              (std::vector<driver::Relation>{
                  {"a_view", true, {RelationColumn{"s", "Nullable(String)", true, false, false}}},
                  {"t",
                   false,
                   {RelationColumn{"id", "UInt32", false, true, true},
                    RelationColumn{"s", "Nullable(String)", true, false, false},
                    RelationColumn{"d", "Decimal(10, 2)", false, false, false}}}}));
    EXPECT_TRUE(relations->foreign_keys.empty());
    ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE `" + db + "`", 0));
}

// Each column type arrives as its own kind of cell; wide numbers and decimals stay exact text.
TEST(ClickHouseHttp, FieldsDecodeByTheirColumnType) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    auto rows = (*driver)->execute(
        std::nullopt,
        "SELECT toInt64(-9223372036854775808) AS i, toUInt64(18446744073709551615) AS u, "
        "toFloat64(0.5) AS f, toDecimal64(12.5, 2) AS dec, toDate('2024-05-01') AS d, "
        "toDateTime('2024-05-01 13:45:00') AS t, toNullable(toInt32(3)) AS n, "
        "['a', 'b\\'c'] AS arr, toUUID('61f0c404-5cb3-11e7-907b-a6006ad3dba0') AS id",
        10);
    ASSERT_TRUE(rows) << rows.error().display();
    const auto& set = *rows->first_rows();
    using driver::CellValue;
    EXPECT_EQ(set.cell(0, 0), CellValue::from_int(INT64_MIN));
    EXPECT_EQ(set.cell(0, 1), CellValue::from_uint(UINT64_MAX));
    EXPECT_EQ(set.cell(0, 2), CellValue::from_float(0.5));
    EXPECT_EQ(set.cell(0, 3), CellValue::from_text("12.50"));
    EXPECT_EQ(set.cell(0, 4), CellValue::from_date_time("2024-05-01"));
    EXPECT_EQ(set.cell(0, 5), CellValue::from_date_time("2024-05-01 13:45:00"));
    EXPECT_EQ(set.cell(0, 6), CellValue::from_int(3));
    EXPECT_EQ(set.cell(0, 7), CellValue::from_text("['a','b\\'c']"));
    EXPECT_EQ(set.cell(0, 8), CellValue::from_text("61f0c404-5cb3-11e7-907b-a6006ad3dba0"));
}

TEST(ClickHouseHttp, ExportsStreamInBatchesAndAStopKillsTheStatement) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string table = "streamed_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(d.execute(
        ch.database,
        "CREATE TABLE " + table + " (id UInt32, s String) ENGINE = MergeTree ORDER BY id", 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "INSERT INTO " + table +
                              " SELECT number, toString(number) FROM "
                              "system.numbers LIMIT 2000",
                          0));
    struct Case {
        std::uint64_t batch;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {{1000, {1000, 1000}}, {1500, {1500, 500}}, {5000, {2000}}};
    for (const Case& c : cases) {
        std::vector<std::size_t> sizes;
        std::uint64_t next_id = 0;
        bool ordered = true;
        auto streamed =
            d.stream_rows(ch.database, table, {}, c.batch, [&](const driver::ResultSet& batch) {
                sizes.push_back(batch.row_count());
                for (std::size_t r = 0; r < batch.row_count(); ++r)
                    ordered =
                        ordered && batch.cell(r, 0) == driver::CellValue::from_uint(next_id++);
                return false;
            });
        ASSERT_TRUE(streamed) << streamed.error().display();
        EXPECT_EQ(*streamed, 2000u);
        EXPECT_EQ(sizes, c.sizes) << c.batch;
        EXPECT_TRUE(ordered);
    }
    // An empty answer still shows the callback its columns once.
    std::vector<std::size_t> empty_sizes;
    std::size_t empty_columns = 0;
    auto empty = d.stream_rows(
        ch.database, table,
        {{{"id", {driver::CellValue::from_uint(99999)}, driver::FilterOperator::Eq}}, std::nullopt},
        10, [&](const driver::ResultSet& batch) {
            empty_sizes.push_back(batch.row_count());
            empty_columns = batch.column_count();
            return false;
        });
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(empty_sizes, std::vector<std::size_t>{0});
    EXPECT_EQ(empty_columns, 2u);

    // Stopping an endless export ends it at once with a cancel. The view lives in a database of
    // its own, since other cases list the test database's views while this one runs.
    const std::string side = ch.database + "_endless_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(std::nullopt, "CREATE DATABASE IF NOT EXISTS " + side, 0));
    ASSERT_TRUE(d.execute(side, "DROP TABLE IF EXISTS endless", 0));
    ASSERT_TRUE(d.execute(side, "CREATE VIEW endless AS SELECT number FROM system.numbers", 0));
    int batches = 0;
    auto stopped = d.stream_rows(side, "endless", {}, 100,
                                 [&](const driver::ResultSet&) { return ++batches == 3; });
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
    EXPECT_EQ(batches, 3);
    ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE " + side, 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

// Another table of the database created and dropped meanwhile fails no read of this one (the
// old server fails its table and column lists when a table goes while the list is read).
TEST(ClickHouseHttp, TablesDroppedMeanwhileFailNoReadOfAnother) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string table = "steady_" + std::to_string(::getpid());
    const std::string churned = "churned_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(
        ch.database, "CREATE TABLE " + table + " (id UInt32) ENGINE = MergeTree ORDER BY id", 0));
    ASSERT_TRUE(d.execute(ch.database, "INSERT INTO " + table + " VALUES (1), (2)", 0));
    std::atomic<bool> done{false};
    std::thread churn([&] {
        auto other = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
        if (!other) return;
        while (!done) {
            (void)(*other)->execute(
                ch.database,
                "CREATE TABLE " + churned + " (id UInt32) ENGINE = MergeTree ORDER BY id", 0);
            (void)(*other)->execute(ch.database, "DROP TABLE IF EXISTS " + churned, 0);
        }
    });
    // Each read returns an error text, or an empty text when it saw the steady table as it is.
    struct Read {
        const char* name;
        std::function<std::string()> run;
    };
    const Read reads[] = {
        {"stream rows",
         [&]() -> std::string {
             auto streamed = d.stream_rows(ch.database, table, {}, 10,
                                           [](const driver::ResultSet&) { return false; });
             if (!streamed) return streamed.error().display();
             return *streamed == 2u ? "" : "rows: " + std::to_string(*streamed);
         }},
        {"list tables",
         [&]() -> std::string {
             auto tables = d.list_tables(ch.database);
             if (!tables) return tables.error().display();
             return std::ranges::count(*tables, table) == 1 ? "" : "steady table not listed";
         }},
        {"table sizes",
         [&]() -> std::string {
             auto sizes = d.table_sizes(ch.database);
             return sizes ? "" : sizes.error().display();
         }},
        {"table columns",
         [&]() -> std::string {
             auto columns = d.table_columns(ch.database, table);
             if (!columns) return columns.error().display();
             return columns->size() == 1 ? "" : "columns: " + std::to_string(columns->size());
         }},
        {"schema objects",
         [&]() -> std::string {
             auto objects = d.list_schema_objects(ch.database, {});
             return objects ? "" : objects.error().display();
         }},
    };
    for (const auto& read : reads) {
        int failures = 0;
        std::string first_failure;
        for (int i = 0; i < 400; ++i) {
            std::string failure = read.run();
            if (failure.empty()) continue;
            ++failures;
            if (first_failure.empty()) first_failure = std::move(failure);
        }
        EXPECT_EQ(failures, 0) << read.name << ": " << first_failure;
    }
    done = true;
    churn.join();
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

TEST(ClickHouseHttp, AnImportEndsAtALineTheSourceCannotReadPast) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    // Without transactions a stop keeps the rows sent before the line.
    import::testing::check_source_that_cannot_go_on(
        d, ch.database, "source_end",
        [&] {
            ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS source_end", 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE source_end (id Int64, v String) ENGINE = "
                          "MergeTree ORDER BY id",
                          0));
    ASSERT_TRUE(d.execute(ch.database, "INSERT INTO source_end VALUES (100, 'old')", 0));
},
        [&] {
    return d.count_rows(ch.database, "source_end", {}).value_or(0); }, false);
}  // namespace

TEST(ClickHouseHttp, AnImportStopsAtARefillWhenCancelled) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string table = "import_stop_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(d.execute(
        ch.database, "CREATE TABLE " + table + " (id UInt32) ENGINE = MergeTree ORDER BY id", 0));
    std::vector<std::vector<driver::CellValue>> rows;
    for (std::uint32_t i = 0; i < 5000; ++i) rows.push_back({driver::CellValue::from_uint(i)});
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> seen;
    driver::ImportOptions skip;
    skip.skip_failed_rows = true;
    // Items 5 and 1500 are conversion errors: skipped, and kept with their numbers also when the
    // import is stopped.
    std::size_t item = 0;
    driver::RowSource source(
        [&]() -> std::expected<std::optional<driver::RowSource::Row>, driver::DbError> {
            ++item;
            if (item == 5 || item == 1500)
                return std::unexpected(driver::DbError::invalid_data("bad row"));
            if (item > rows.size()) return std::nullopt;
            return rows[item - 1];
        });
    auto summary = d.import_rows(
        ch.database, table, {"id"}, source, skip,
        [&](std::uint64_t n) {
            seen.push_back(n);
            if (n >= 2000) cancel = true;
        },
        cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_TRUE(summary->cancelled);
    EXPECT_EQ(summary->skipped, 2u);
    ASSERT_EQ(summary->failures.size(), 2u);
    EXPECT_EQ(summary->failures[0].line, 5u);
    EXPECT_EQ(summary->failures[1].line, 1500u);
    if (driver::clickhouse_before_20_1(d.version_at_connect())) {
        // Skipping, this server takes statements of 1000 rows each, which the stream cannot
        // name its skipped rows to: the cancel comes after the second.
        EXPECT_EQ(summary->written, 2000u);
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{1001, 2002}));
    } else {
        EXPECT_EQ(summary->written, 1998u);
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{1000, 2000}));
    }
    // The aborted request kept at most what was sent before the abort (the server inserts the
    // blocks it has read).
    auto count = d.count_rows(ch.database, table, {});
    ASSERT_TRUE(count);
    EXPECT_LE(*count, summary->written);

    // Without skipping, a cancel fails the import.
    cancel = false;
    auto failed = d.import_rows(
        ch.database, table, {"id"}, rows, {}, [&](std::uint64_t) { cancel = true; }, cancel);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is_cancelled());

    // A value the server cannot read fails the import with the server's text.
    std::vector<std::vector<driver::CellValue>> bad = {
        {driver::CellValue::from_text("not a number")}};
    cancel = false;
    auto refused = d.import_rows(ch.database, table, {"id"}, bad, {}, {}, cancel);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("Code: "), std::string::npos)
        << refused.error().display();
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

}  // namespace velmo::db::clickhouse
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// The definition restores into another database: views in creation order, computed columns
// named so the data section leaves them out, the database gone from each object's own name.
TEST(ClickHouseHttp, ADatabaseDefinitionRestoresIntoAnotherDatabase) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string source = ch.database + "_backup_src_" + std::to_string(::getpid());
    const std::string target = ch.database + "_backup_dst_" + std::to_string(::getpid());
    for (const auto& db : {source, target}) {
        ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE IF EXISTS " + db, 0));
        ASSERT_TRUE(d.execute(std::nullopt, "CREATE DATABASE " + db, 0));
    }
    const std::string statements[] = {
        "CREATE TABLE " + source +
            ".orders (id UInt32, twice UInt64 MATERIALIZED id * 2) "
            "ENGINE = MergeTree ORDER BY id",
        "CREATE VIEW " + source + ".z_base AS SELECT id FROM " + source + ".orders",
        "CREATE VIEW " + source + ".a_top AS SELECT count() AS n FROM " + source + ".z_base",
        "CREATE MATERIALIZED VIEW " + source + ".b_mv ENGINE = Log AS SELECT id FROM " + source +
            ".orders",
        "INSERT INTO " + source + ".orders (id) VALUES (1), (2), (3)",
    };
    for (const auto& s : statements) ASSERT_TRUE(d.execute(std::nullopt, s, 0)) << s;

    auto definition = d.database_definition(source);
    ASSERT_TRUE(definition) << definition.error().display();
    EXPECT_EQ(definition->notes, backup_notes());
    ASSERT_EQ(definition->tables.size(), 1u);
    EXPECT_EQ(definition->tables[0].drop_statement, "DROP TABLE IF EXISTS `orders`");
    EXPECT_TRUE(definition->tables[0].create_statement.starts_with("CREATE TABLE orders"))
        << definition->tables[0].create_statement;
    EXPECT_EQ(definition->tables[0].computed_columns, std::vector<std::string>{"twice"});
    std::vector<std::string> views;
    for (const auto& v : definition->views) views.push_back(v.name);
    EXPECT_EQ(views, (std::vector<std::string>{"z_base", "a_top", "b_mv"}));

    // The restore runs in the target database; the views there read the source's tables as the
    // definitions name them, which the third note tells the user.
    for (const auto* list : {&definition->tables, &definition->views}) {
        for (const auto& entry : *list) {
            ASSERT_TRUE(d.execute(target, entry.drop_statement, 0)) << entry.drop_statement;
            auto created = d.execute(target, entry.create_statement, 0);
            ASSERT_TRUE(created) << entry.create_statement << "\n" << created.error().display();
        }
    }
    auto restored = d.list_views(target);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, (std::vector<std::string>{"a_top", "b_mv", "z_base"}));
    auto counted = d.execute(target, "SELECT n FROM a_top", 10);
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(first_cell(*counted), "3");

    auto record = d.database_ddl(source);
    ASSERT_TRUE(record) << record.error().display();
    EXPECT_EQ(record->notes, backup_notes());
    ASSERT_EQ(record->tables.size(), 1u);
    EXPECT_EQ(record->tables[0].non_insertable_columns, std::vector<std::string>{"twice"});
    EXPECT_EQ(record->tables[0].object.statements,
              std::vector<std::string>{definition->tables[0].create_statement});
    std::vector<std::string> record_views;
    for (const auto& v : record->views) record_views.push_back(v.name);
    EXPECT_EQ(record_views, views);
    for (const auto& db : {source, target})
        ASSERT_TRUE(d.execute(std::nullopt, "DROP DATABASE " + db, 0));
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// A process number keeps pointing at its own statement: listing again never moves it, and a
// kill by number stops exactly that statement.
TEST(ClickHouseHttp, ProcessesAreListedAndKilledByTheirOwnNumber) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    auto never_listed = d.kill_process({.id = 1}, false);
    ASSERT_FALSE(never_listed);
    EXPECT_EQ(never_listed.error().display(), "Query failed: Process has ended");
    auto disconnect = d.kill_process({.id = 1}, true);
    ASSERT_FALSE(disconnect);
    EXPECT_TRUE(disconnect.error().is_unsupported());
    EXPECT_TRUE(d.kill_statement({.id = 1}, false).error().is_unsupported());

    // Ready once the slow read has returned, with its error set by then.
    std::promise<void> read_returned;
    const auto returned = read_returned.get_future().share();
    const auto finished = [&] {
        return returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    std::optional<DbError> slow_error;
    std::thread slow([&] {
        auto result = d.execute(std::nullopt,
                                "SELECT count() FROM system.numbers WHERE sleep(0.01) = 0 OR "
                                "'velmo-slow-probe' != ''",
                                0);
        if (!result) slow_error = result.error();
        read_returned.set_value();
    });
    std::optional<std::uint64_t> slow_number;
    for (int attempt = 0; attempt < 50 && !slow_number; ++attempt) {
        auto listed = d.process_list();
        EXPECT_TRUE(listed) << listed.error().display();
        if (!listed) break;
        const auto own = std::ranges::count_if(*listed, [](const auto& p) { return p.is_current; });
        EXPECT_EQ(own, 1);
        for (const auto& p : *listed) {
            // A read is described first under an id of its own: that short DESCRIBE of the
            // statement is not the statement.
            if (p.statement && p.statement->find("'velmo-slow-probe'") != std::string::npos &&
                p.statement->find("system.processes") == std::string::npos &&
                !p.statement->starts_with("DESCRIBE TABLE (")) {
                slow_number = p.id;
                EXPECT_EQ(p.state, "running");
                EXPECT_EQ(p.user, ch.user);
            }
        }
        if (!slow_number) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Whatever happened, the endless read must not outlive the test: a read still being described
    // starts after a kill that came too early, so the kill is asked again until it has ended.
    const auto end_slow_read = [&] {
        while (!finished()) {
            (void)d.execute(std::nullopt, "KILL QUERY WHERE query LIKE '%velmo-slow-probe%' SYNC",
                            0);
            // The pause before the kill is asked again, cut short by the read's return.
            (void)returned.wait_for(std::chrono::milliseconds(100));
        }
        slow.join();
    };
    if (!slow_number) {
        end_slow_read();
        FAIL() << "the slow statement never showed in the process list";
    }
    auto again = d.process_list();
    if (!again) {
        end_slow_read();
        FAIL() << again.error().display();
    }
    EXPECT_NE(std::ranges::find(*again, *slow_number, &driver::ProcessRow::id), again->end());
    auto killed = d.kill_process({.id = *slow_number}, false);
    EXPECT_TRUE(killed) << killed.error().display();
    // The kill is answered once the statement has stopped: the next list no longer holds it.
    auto after = d.process_list();
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(std::ranges::count_if(
                  *after,
                  [](const auto& p) {
                      return p.statement &&
                             p.statement->find("'velmo-slow-probe'") != std::string::npos &&
                             p.statement->find("system.processes") == std::string::npos;
                  }),
              0);
    // The bound only keeps a kill that did not work from hanging the test.
    EXPECT_EQ(returned.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the kill by its number did not stop the read";
    end_slow_read();
    EXPECT_TRUE(finished());
    ASSERT_TRUE(slow_error);
}

// The test server predates system.users: the list falls back to the current user alone.
TEST(ClickHouseHttp, UsersFallBackToTheCurrentUserWhereTheServerHasNoUserTables) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver =
        ClickHouseDriver::connect(settings_for(ch, ch.reader, ch.reader_password), ch.database);
    ASSERT_TRUE(driver);
    auto users = (*driver)->list_users();
    ASSERT_TRUE(users) << users.error().display();
    ASSERT_EQ(users->accounts.size(), 1u);
    EXPECT_EQ(users->accounts[0].name, ch.reader);
    EXPECT_TRUE(users->accounts[0].is_current);
    // The listing says it holds only the signed-in user, on a server without user management,
    // who comes from the server's users file.
    EXPECT_TRUE(users->restricted);
    EXPECT_EQ(users->dialect, (driver::UserDialect{driver::UserDialect::ClickHouse{false}}));
    EXPECT_EQ(std::get<driver::ClickHouseAccountAttributes>(users->accounts[0].attributes).storage,
              "users.xml");
    // Its details hold nothing, rather than a failure over tables the server never had.
    auto details = (*driver)->user_details(ch.reader, std::nullopt);
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_TRUE(details->privileges.empty());
    EXPECT_TRUE(details->raw_grants.empty());
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// Each TLS mode against the HTTPS port and its test CA. 127.0.0.2 reaches the same port under a
// name the certificate does not carry.
TEST(ClickHouseHttp, EveryTlsModeChecksWhatItPromises) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    using db::tls::SslMode;
    struct Case {
        std::string host;
        SslMode mode;
        bool with_ca;
        bool connects;
    };
    const Case cases[] = {
        {"127.0.0.1", SslMode::Preferred, false, false},  // plain HTTP to the HTTPS port
        {"127.0.0.1", SslMode::Required, false, true},
        {"127.0.0.1", SslMode::VerifyCa, false, false},  // the test CA is no public root
        {"127.0.0.1", SslMode::VerifyCa, true, true},
        {"127.0.0.2", SslMode::VerifyCa, true, true},  // the name is not compared
        {"127.0.0.1", SslMode::VerifyIdentity, true, true},
        {"localhost", SslMode::VerifyIdentity, true, true},
        {"127.0.0.2", SslMode::VerifyIdentity, true, false},
    };
    for (const Case& c : cases) {
        HttpClientSettings s = settings_for(ch, ch.user, ch.password);
        s.host = c.host;
        s.port = static_cast<std::uint16_t>(ch.https_port);
        db::tls::SslConfig ssl;
        ssl.mode = c.mode;
        if (c.with_ca) ssl.ca_path = ch.ca_file;
        auto config = tls::client_config(ssl);
        ASSERT_TRUE(config) << config.error().display();
        s.tls = config->value_or(nullptr);
        auto driver = ClickHouseDriver::connect(s, std::nullopt);
        EXPECT_EQ(driver.has_value(), c.connects)
            << c.host << " mode " << static_cast<int>(c.mode) << ": "
            << (driver ? std::string("connected") : driver.error().display());
        if (!driver) {
            EXPECT_TRUE(driver.error().is_connection()) << driver.error().display();
            continue;
        }
        // Encrypted, version unknown: the HTTP client does not say which it negotiated.
        EXPECT_EQ((*driver)->session_tls().value_or("error"), std::optional<std::string>(""));
        EXPECT_FALSE((*driver)->supports_transactions());
        // A second statement over the kept TLS connection.
        auto again = (*driver)->execute(std::nullopt, "SELECT 1", 1);
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_EQ(first_cell(*again), "1");
    }
    HttpClientSettings bad = settings_for(ch, ch.user, ch.password);
    bad.host = "bad host!";
    bad.port = static_cast<std::uint16_t>(ch.https_port);
    bad.tls = **tls::client_config(db::tls::SslConfig{db::tls::SslMode::Required, {}, {}, {}});
    auto refused = ClickHouseDriver::connect(bad, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Connection failed: invalid server name for TLS");
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseHttp, RowEditsFollowTheTableEngine) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    const std::string edited = "edited_" + std::to_string(::getpid());
    const std::string logged = "logged_" + std::to_string(::getpid());
    using driver::CellValue;
    using Edit = driver::RowEdit;
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + edited, 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + logged, 0));
    ASSERT_TRUE(d.execute(
        ch.database,
        "CREATE TABLE " + edited + " (id UInt32, s String) ENGINE = MergeTree ORDER BY id", 0));
    ASSERT_TRUE(
        d.execute(ch.database, "CREATE TABLE " + logged + " (id UInt32) ENGINE = TinyLog", 0));
    const std::vector<Edit> edits = {
        Edit{Edit::Insert{{{"id", CellValue::from_uint(1)}, {"s", CellValue::from_text("a")}}}},
        Edit{Edit::Insert{{{"id", CellValue::from_uint(2)}, {"s", CellValue::from_text("b")}}}},
        Edit{
            Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"s", CellValue::from_text("it's")}}}},
        Edit{Edit::Delete{{{"id", CellValue::from_uint(2)}}}},
    };
    auto applied = d.apply_row_edits(ch.database, edited, edits, {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 4u);
    // The changes are in place once the edits return, though the old server runs its
    // mutations after its answer.
    auto read = d.execute(ch.database, "SELECT concat(toString(id), ':', s) FROM " + edited, 10);
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_EQ(read->first_rows()->row_count(), 1u);
    EXPECT_EQ(first_cell(*read), "1:it's");

    // The commit preview is what the commit runs: a change and a removal as mutations, with
    // their values inline, never the shared UPDATE or DELETE form.
    driver::OperationPreview preview;
    preview.kind = driver::OperationPreview::Kind::ApplyRowEdits;
    preview.schema = ch.database;
    preview.table = edited;
    preview.edits = {edits[2], edits[3]};
    const auto text = d.operation_preview(preview);
    ASSERT_TRUE(text);
    const auto lines = *text;
    EXPECT_TRUE(
        lines.starts_with("ALTER TABLE `" + ch.database + "`.`" + edited + "` UPDATE `s` = "))
        << lines;
    // This old server reads each locating term two-valued, so a NULL never widens the removal.
    EXPECT_NE(lines.find("\nALTER TABLE `" + ch.database + "`.`" + edited +
                         "` DELETE WHERE ifNull(`id` = "),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("'it\\'s'"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("{p"), std::string::npos) << "no placeholder is left: " << lines;
    EXPECT_TRUE(lines.ends_with(";")) << lines;
    preview.table = "no_such_table";
    EXPECT_FALSE(d.operation_preview(preview));
    // An edit the table's engine refuses is a comment saying why; the others keep their lines.
    preview.table = logged;
    preview.edits = {
        Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"id", CellValue::from_uint(3)}}}},
        Edit{Edit::Insert{{{"id", CellValue::from_uint(4)}}}}};
    const auto refused = d.operation_preview(preview);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "-- TinyLog engine tables do not support modification\nINSERT INTO `" +
                            ch.database + "`.`" + logged +
                            "` (`id`) VALUES (CAST('4' AS UInt32));");

    auto key = d.apply_row_edits(
        ch.database, edited,
        {Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"id", CellValue::from_uint(9)}}}}},
        {});
    ASSERT_FALSE(key);
    EXPECT_EQ(
        key.error().display(),
        "Invalid data format: Column id is a key or non-stored column and cannot be modified");
    auto log_insert = d.apply_row_edits(
        ch.database, logged, {Edit{Edit::Insert{{{"id", CellValue::from_uint(1)}}}}}, {});
    EXPECT_TRUE(log_insert) << log_insert.error().display();
    auto log_delete = d.apply_row_edits(
        ch.database, logged, {Edit{Edit::Delete{{{"id", CellValue::from_uint(1)}}}}}, {});
    ASSERT_FALSE(log_delete);
    EXPECT_EQ(log_delete.error().display(), "TinyLog engine tables do not support row deletion");
    // A table that is gone says so, whether the edits are counted first or applied.
    auto missing = d.apply_row_edits(ch.database, "no_such_table", edits, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Table no_such_table does not exist");
    auto uncounted = d.estimate_affected_rows(ch.database, "no_such_table", edits);
    ASSERT_FALSE(uncounted);
    EXPECT_EQ(uncounted.error().display(), "Query failed: Table no_such_table does not exist");
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + edited, 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + logged, 0));
}

// A new row left at its defaults is stored with each column's default, its DEFAULT expressions
// and an enumeration's first value included, whichever column comes first; a server without the
// setting that gives a named column its DEFAULT expression, which a table whose every stored
// column has one needs, refuses the row with a message and writes nothing.
TEST(ClickHouseHttp, ARowOfDefaultsIsStoredWithTheColumnsDefaults) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    auto known = d.execute(ch.database,
                           "SELECT count() FROM system.settings WHERE name = "
                           "'input_format_defaults_for_omitted_fields'",
                           1);
    ASSERT_TRUE(known) << known.error().display();
    const bool lacks_setting = first_cell(*known) == "0";
    const std::string table = "defaults_row_" + std::to_string(::getpid());
    struct Dropped {
        const ClickHouseDriver& d;
        const std::string& database;
        const std::string& table;
        ~Dropped() { (void)d.execute(database, "DROP TABLE IF EXISTS " + table, 0); }
    } dropped{d, ch.database, table};
    using Edit = driver::RowEdit;
    const std::vector<Edit> defaults = {Edit{Edit::Insert{{}}}};
    struct Case {
        std::string columns;
        std::string engine;
        std::string read;
        std::string stored;  // empty: the row is refused
    };
    const std::string all_kinds =
        "(k UInt8 DEFAULT 42, e Enum8('x' = 5, 'y' = 6), id UInt32, n Nullable(String), "
        "a Array(Int32), m UInt8 MATERIALIZED k + 1)";
    const std::string all_kinds_read =
        "concat(toString(k), ':', toString(e), ':', toString(id), ':', ifNull(n, 'null'), ':', "
        "toString(length(a)), ':', toString(m))";
    const Case cases[] = {
        {all_kinds, "Memory", all_kinds_read, "42:x:0:null:0:43"},
        {all_kinds, "Log", all_kinds_read, "42:x:0:null:0:43"},
        {"(id UInt32 DEFAULT 7, t Tuple(UInt8, String))", "MergeTree ORDER BY tuple()",
         "concat(toString(id), ':', toString(t.1), ':', t.2)", "7:0:"},
        // An enumeration first: its type's 0 is none of its values.
        {"(e Enum8('x' = 5, 'y' = 6), id UInt32)", "MergeTree ORDER BY id",
         "concat(toString(e), ':', toString(id))", "x:0"},
        {"(id UInt32 DEFAULT 7, e Enum8('x' = 5, 'y' = 6))", "Memory",
         "concat(toString(id), ':', toString(e))", "7:x"},
        {"(tags Array(Enum8('a' = 1)), s Enum8('n' = 1), t DateTime DEFAULT toDateTime(7))",
         "StripeLog",
         "concat(toString(length(tags)), ':', toString(s), ':', toString(toUInt32(t)))", "0:n:7"},
        // NULL, not its type's default, and the epoch in a zone whose type holds quotes.
        {"(n Nullable(String), d DateTime('Europe/Berlin'), k UInt8 DEFAULT 42)", "TinyLog",
         "concat(ifNull(n, 'null'), ':', toString(toUInt32(d)), ':', toString(k))", "null:0:42"},
        // Every stored column has an expression, which a named column takes only by a setting
        // the old server lacks.
        {"(id UInt32 DEFAULT 7, e Enum8('x' = 5, 'y' = 6) DEFAULT 'y')", "Memory",
         "concat(toString(id), ':', toString(e))", lacks_setting ? "" : "7:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns + " " + c.engine);
        ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
        ASSERT_TRUE(d.execute(
            ch.database, "CREATE TABLE " + table + " " + c.columns + " ENGINE = " + c.engine, 0));
        auto applied = d.apply_row_edits(ch.database, table, defaults, {});
        auto read = d.execute(ch.database, "SELECT " + c.read + " FROM " + table, 10);
        ASSERT_TRUE(read) << read.error().display();
        if (c.stored.empty()) {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error().display(),
                      "This server cannot insert a row of defaults into this table: "
                      "give one column a value");
            EXPECT_EQ(read->first_rows()->row_count(), 0u);
            continue;
        }
        ASSERT_TRUE(applied) << applied.error().display();
        ASSERT_EQ(read->first_rows()->row_count(), 1u);
        EXPECT_EQ(first_cell(*read), c.stored);
    }
}

// True on a server before 21.9, whose calendar ends with 2105.
bool ends_with_2105(const ClickHouseDriver& d, const std::string& database) {
    auto asked = d.execute(database, "SELECT version()", 1);
    return asked && last_date_day(first_cell(*asked)) == kOldLastDateDay;
}

// A time a DateTime cannot hold, or a day a Date cannot, would be stored as another value without
// an error: the import and the row edit refuse it before anything is sent, naming the range of
// the server connected, and the commit preview shows the same refusal.
TEST(ClickHouseHttp, TimesAndDaysTheServerCannotHoldAreRefusedBeforeAnythingIsSent) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    using driver::CellValue;
    using Edit = driver::RowEdit;
    auto asked = d.execute(ch.database, "SELECT version()", 1);
    ASSERT_TRUE(asked);
    const bool old = last_date_day(first_cell(*asked)) == kOldLastDateDay;
    auto zone = d.execute(ch.database, "SELECT timezone()", 1);
    ASSERT_TRUE(zone);
    ASSERT_TRUE(native::is_utc_zone(first_cell(*zone))) << "the ranges below are UTC texts";
    const std::string last = old ? "2105-12-31 23:59:59" : "2106-02-07 06:28:15";
    const std::string after = old ? "2106-01-01 00:00:00" : "2106-02-07 06:28:16";
    const std::string range = "(1970-01-01 00:00:00 to " + last + ")";
    struct Case {
        std::string text;
        bool goes_in;
    };
    const Case cases[] = {{"1960-01-01 00:00:00", false},
                          {"1970-01-01 00:00:01", true},
                          {last, true},
                          {after, false}};
    const std::string table = "ch_times_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE " + table +
                              " (id UInt32, at DateTime, day Date) ENGINE = MergeTree ORDER BY id",
                          0));
    const auto stored = [&](std::uint32_t id) {
        auto read = d.execute(
            ch.database, fmt::format("SELECT toString(at) FROM {} WHERE id = {}", table, id), 10);
        return read ? first_cell(*read) : read.error().display();
    };
    std::atomic<bool> cancel{false};
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string problem =
            "Column at: '" + c.text + "' is out of range for DateTime " + range;
        ++id;
        const std::vector<std::vector<CellValue>> rows = {
            {CellValue::from_uint(id), CellValue::from_text(c.text)}};
        auto imported = d.import_rows(ch.database, table, {"id", "at"}, rows, {}, {}, cancel);
        if (c.goes_in) {
            ASSERT_TRUE(imported) << imported.error().display();
            EXPECT_EQ(stored(id), c.text);
        } else {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error().display(), "Invalid data format: " + problem);
            EXPECT_EQ(stored(id), "<no rows>");
        }
        const Edit change{Edit::Update{{{"id", CellValue::from_uint(id)}},
                                       {{"at", CellValue::from_text(c.text)}}}};
        const Edit insert{Edit::Insert{
            {{"id", CellValue::from_uint(id + 100)}, {"at", CellValue::from_text(c.text)}}}};
        driver::OperationPreview preview;
        preview.kind = driver::OperationPreview::Kind::ApplyRowEdits;
        preview.schema = ch.database;
        preview.table = table;
        preview.edits = {change, insert};
        const auto logged = d.operation_preview(preview);
        ASSERT_TRUE(logged);
        EXPECT_EQ(logged->starts_with("-- "), !c.goes_in) << *logged;
        auto edited = d.apply_row_edits(ch.database, table, {insert}, {});
        if (c.goes_in) {
            ASSERT_TRUE(edited) << edited.error().display();
            EXPECT_EQ(stored(id + 100), c.text);
        } else {
            ASSERT_FALSE(edited);
            EXPECT_EQ(edited.error().display(), "Invalid data format: " + problem);
            EXPECT_EQ(stored(id + 100), "<no rows>");
        }
    }
    // The preview of a day checks the range of this server too.
    driver::OperationPreview preview;
    preview.kind = driver::OperationPreview::Kind::ApplyRowEdits;
    preview.schema = ch.database;
    preview.table = table;
    const std::string day = old ? "2106-01-01" : "2149-06-07";
    preview.edits = {Edit{
        Edit::Insert{{{"id", CellValue::from_uint(200)}, {"day", CellValue::from_text(day)}}}}};
    const auto logged = d.operation_preview(preview);
    ASSERT_TRUE(logged);
    EXPECT_NE(logged->find("'" + day + "' is out of range for Date (1970-01-01 to " +
                           std::string(last_date_day(first_cell(*asked))) + ")"),
              std::string::npos)
        << *logged;
    EXPECT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

// Near 1970-01-01 in a zone other than UTC the offset decides whether a time fits: the server is
// asked, and only what it would store as another value is refused.
TEST(ClickHouseHttp, ZonedTimesNearTheRangeEndsFollowTheServersAnswer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    using driver::CellValue;
    using Edit = driver::RowEdit;
    const std::string last = ends_with_2105(d, ch.database) ? "2105-12-31 23:59:59 in its zone"
                                                            : "2106-02-07 06:28:15 UTC";
    struct Case {
        std::string column;
        std::string type;
        std::string text;
        std::optional<bool> goes_in;  // none: as the server's own INSERT keeps it or not
    };
    // Moscow is 3 hours ahead of UTC in 1970, New York 5 behind. Older servers read no text
    // before 1970 as a time, though New York's last hours of 1969 are instants after the zero.
    const Case cases[] = {
        {"msk", "DateTime('Europe/Moscow')", "1970-01-01 05:00:00", true},
        {"msk", "DateTime('Europe/Moscow')", "1970-01-01 12:00:00", true},
        {"msk", "DateTime('Europe/Moscow')", "1970-01-01 02:00:00", false},
        {"nyc", "DateTime('America/New_York')", "1969-12-31 23:00:00", std::nullopt},
        {"nyc", "DateTime('America/New_York')", "1969-12-31 18:00:00", false},
        {"nyc", "DateTime('America/New_York')", "1970-01-01 00:00:00", true},
        {"msk", "DateTime('Europe/Moscow')", "1960-01-01 00:00:00", false},
    };
    const std::string table = "ch_near_ends_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE " + table +
                              " (id UInt32, msk DateTime('Europe/Moscow'), nyc "
                              "DateTime('America/New_York')) ENGINE = MergeTree ORDER BY id",
                          0));
    const auto stored = [&](std::uint32_t id, const std::string& column) {
        auto read = d.execute(
            ch.database,
            fmt::format("SELECT toString({}) FROM {} WHERE id = {}", column, table, id), 10);
        return read ? first_cell(*read) : read.error().display();
    };
    std::atomic<bool> cancel{false};
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column + " " + c.text);
        const std::string problem = "Invalid data format: Column " + c.column + ": '" + c.text +
                                    "' is out of range for " + c.type +
                                    " (1970-01-01 00:00:00 UTC to " + last + ")";
        ++id;
        bool goes_in = c.goes_in.value_or(false);
        if (!c.goes_in) {
            ASSERT_TRUE(d.execute(ch.database,
                                  fmt::format("INSERT INTO {} (id, {}) VALUES ({}, '{}')", table,
                                              c.column, id + 200, c.text),
                                  0));
            goes_in = stored(id + 200, c.column) == c.text;
        }
        const std::vector<std::vector<CellValue>> rows = {
            {CellValue::from_uint(id), CellValue::from_text(c.text)}};
        auto imported = d.import_rows(ch.database, table, {"id", c.column}, rows, {}, {}, cancel);
        const Edit insert{Edit::Insert{
            {{"id", CellValue::from_uint(id + 100)}, {c.column, CellValue::from_text(c.text)}}}};
        auto edited = d.apply_row_edits(ch.database, table, {insert}, {});
        if (goes_in) {
            ASSERT_TRUE(imported) << imported.error().display();
            ASSERT_TRUE(edited) << edited.error().display();
            EXPECT_EQ(stored(id, c.column), c.text);
            EXPECT_EQ(stored(id + 100, c.column), c.text);
        } else {
            ASSERT_FALSE(imported);
            ASSERT_FALSE(edited);
            EXPECT_EQ(imported.error().display(), problem);
            EXPECT_EQ(edited.error().display(), problem);
            EXPECT_EQ(stored(id, c.column), "<no rows>");
            EXPECT_EQ(stored(id + 100, c.column), "<no rows>");
        }
    }
    // Many rows near the ends in one import, asked of the server as they come.
    std::vector<std::vector<CellValue>> rows;
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
        const std::string text = fmt::format("1970-01-01 {:02}:00:00", hour);
        rows.push_back({CellValue::from_uint(1000 + hour), CellValue::from_text(text),
                        CellValue::from_text(text)});
    }
    auto imported = d.import_rows(ch.database, table, {"id", "msk", "nyc"}, rows, {}, {}, cancel);
    ASSERT_FALSE(imported) << "midnight in Moscow is before the zero instant";
    EXPECT_EQ(stored(1000, "msk"), "<no rows>");
    // The zero instant, 03:00 in Moscow, is left out: older servers show it as zeros.
    rows.erase(rows.begin(), rows.begin() + 4);
    imported = d.import_rows(ch.database, table, {"id", "msk", "nyc"}, rows, {}, {}, cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, 20U);
    EXPECT_EQ(stored(1004, "msk"), "1970-01-01 04:00:00");
    EXPECT_EQ(stored(1023, "nyc"), "1970-01-01 23:00:00");
    EXPECT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

// A DateTime inside a composite the server cannot hold would be stored as zeros just the same; one
// near 1970 in a zone other than UTC as another instant, so it is asked of the server as a bare
// one.
TEST(ClickHouseHttp, TimesInsideCompositesAreRefusedAsBareOnes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    using driver::CellValue;
    const bool old_calendar = ends_with_2105(d, ch.database);
    const std::string last = old_calendar ? "2105-12-31 23:59:59" : "2106-02-07 06:28:15";
    const std::string zoned_last = last + (old_calendar ? " in its zone" : " UTC");
    const std::string table = "ch_composite_times_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(
        d.execute(ch.database,
                  "CREATE TABLE " + table +
                      " (id UInt32, a Array(DateTime), am Array(DateTime('Europe/Moscow')), "
                      "an Array(Nullable(DateTime('Europe/Moscow'))), t "
                      "Tuple(DateTime('Europe/Moscow'), String), aa "
                      "Array(Array(DateTime('Europe/Moscow'))), ad Array(Nullable(Date)), "
                      "td Tuple(String, Date)) ENGINE = MergeTree ORDER BY id",
                  0));
    const std::string utc_low =
        "'1960-01-01 00:00:00' is out of range for DateTime (1970-01-01 00:00:00 to " + last + ")";
    // 01:00 in Moscow is before the zero instant (03:00 there); 05:00 is after it.
    const std::string msk_low =
        "'1970-01-01 01:00:00' is out of range for DateTime('Europe/Moscow') (1970-01-01 "
        "00:00:00 UTC to " +
        zoned_last + ")";
    const std::string day_low = "'1960-01-01' is out of range for Date (1970-01-01 to " +
                                std::string(old_calendar ? kOldLastDateDay : kLastDateDay) + ")";
    struct Case {
        std::string column;
        std::string text;
        std::string problem;  // empty: goes in
        std::string first;    // when it goes in, an expression of the first member
        std::string stored;   // and its text
    };
    const Case cases[] = {
        {"a", "['1970-01-02 00:00:00','2000-01-01 12:00:00']", "", "toString(a[1])",
         "1970-01-02 00:00:00"},
        {"a", "['2000-01-01 12:00:00','1960-01-01 00:00:00']", utc_low, "", ""},
        {"am", "['1970-01-01 05:00:00']", "", "toString(am[1])", "1970-01-01 05:00:00"},
        {"am", "['1970-01-01 01:00:00']", msk_low, "", ""},
        {"an", "['1970-01-01 01:00:00',NULL]", msk_low, "", ""},
        {"t", "('1970-01-01 01:00:00','x')", msk_low, "", ""},
        {"aa", "[['1970-01-01 05:00:00'],['1970-01-01 01:00:00']]", msk_low, "", ""},
        {"ad", "[NULL,'1970-01-02']", "", "toString(ad[2])", "1970-01-02"},
        {"ad", "['2000-01-01',NULL,'1960-01-01']", day_low, "", ""},
        {"td", "('1960-01-01','1960-01-01')", day_low, "", ""},
    };
    const auto rows_with = [&](std::uint32_t id) {
        auto read = d.execute(ch.database,
                              fmt::format("SELECT count() FROM {} WHERE id = {}", table, id), 1);
        return read ? first_cell(*read) : read.error().display();
    };
    const auto first_of = [&](std::uint32_t id, const std::string& expression) {
        auto read = d.execute(
            ch.database, fmt::format("SELECT {} FROM {} WHERE id = {}", expression, table, id), 1);
        return read ? first_cell(*read) : read.error().display();
    };
    std::atomic<bool> cancel{false};
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column + " " + c.text);
        ++id;
        const std::vector<std::vector<CellValue>> rows = {
            {CellValue::from_uint(id), CellValue::from_text(c.text)}};
        auto imported = d.import_rows(ch.database, table, {"id", c.column}, rows, {}, {}, cancel);
        const driver::RowEdit insert{driver::RowEdit::Insert{
            {{"id", CellValue::from_uint(id + 100)}, {c.column, CellValue::from_text(c.text)}}}};
        auto edited = d.apply_row_edits(ch.database, table, {insert}, {});
        if (c.problem.empty()) {
            ASSERT_TRUE(imported) << imported.error().display();
            ASSERT_TRUE(edited) << edited.error().display();
            EXPECT_EQ(first_of(id, c.first), c.stored);
            EXPECT_EQ(first_of(id + 100, c.first), c.stored);
        } else {
            const std::string problem =
                "Invalid data format: Column " + c.column + ": " + c.problem;
            ASSERT_FALSE(imported);
            ASSERT_FALSE(edited);
            EXPECT_EQ(imported.error().display(), problem);
            EXPECT_EQ(edited.error().display(), problem);
            EXPECT_EQ(rows_with(id), "0");
            EXPECT_EQ(rows_with(id + 100), "0");
        }
    }
    EXPECT_TRUE(d.execute(ch.database, "DROP TABLE " + table, 0));
}

std::vector<std::string> texts_of(const driver::SqlLog& log) {
    std::vector<std::string> texts;
    for (const auto& entry : driver::sql_log::snapshot(log)) texts.push_back(entry.text);
    return texts;
}

// Row edits as the statement log shows them: each edit as the mutation it runs.
TEST(ClickHouseLoggedEdits, EachEditIsLoggedAsTheMutationItRuns) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    using driver::CellValue;
    using Edit = driver::RowEdit;
    auto inner = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(inner) << inner.error().display();
    const auto& d = **inner;
    const std::string edited = "logged_edits_" + std::to_string(::getpid());
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS " + edited, 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE " + edited +
                              " (id UInt32, s String) ENGINE = MergeTree "
                              "ORDER BY id",
                          0));
    ASSERT_TRUE(d.execute(ch.database, "INSERT INTO " + edited + " VALUES (1, 'a')", 0));
    auto log = std::make_shared<driver::StatementLog>();
    auto logged = logging::make_logging_driver(*inner, log);

    // The key column cannot change: that edit's entry says why, the others are the mutations,
    // and the refused set runs nothing.
    const std::vector<Edit> edits = {
        Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"s", CellValue::from_text("b")}}}},
        Edit{Edit::Update{{{"id", CellValue::from_uint(1)}}, {{"id", CellValue::from_uint(9)}}}},
        Edit{Edit::Delete{{{"id", CellValue::from_uint(1)}}}},
    };
    EXPECT_FALSE(logged->apply_row_edits(ch.database, edited, edits, {}));
    const std::string table = "`" + ch.database + "`.`" + edited + "`";
    const auto texts = texts_of(*log);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].starts_with("ALTER TABLE " + table + " UPDATE `s` = ")) << texts[0];
    EXPECT_NE(texts[0].find("'b'"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1],
              "-- Invalid data format: Column id is a key or non-stored column and cannot be "
              "modified");
    EXPECT_TRUE(texts[2].starts_with("ALTER TABLE " + table + " DELETE WHERE")) << texts[2];
    auto rows = d.execute(ch.database, "SELECT s FROM " + edited, 10);
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->first_rows()->row_count(), 1u);
    EXPECT_EQ(rows->first_rows()->cell(0, 0), CellValue::from_text("a"));

    // Without the table's columns the shared statements stand in, one per edit.
    driver::sql_log::clear(*log);
    EXPECT_FALSE(logged->apply_row_edits(ch.database, "no_such_table", {edits[0], edits[2]}, {}));
    const auto fallback = texts_of(*log);
    ASSERT_EQ(fallback.size(), 2u);
    for (const auto& text : fallback) {
        EXPECT_EQ(text.find("ALTER TABLE"), std::string::npos) << text;
        EXPECT_NE(text.find("no_such_table"), std::string::npos) << text;
    }
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE " + edited, 0));
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseRowChanges, EstimatesCountEachChangeInOrderAndKeyColumnsAreRefused) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "estimate_" + std::to_string(::getpid());
    const auto run = [&](const std::string& sql) {
        auto done = (*driver)->execute(ch.database, sql, 10);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    };
    run("CREATE TABLE " + table +
        " (id UInt64, grp String, v UInt8) ENGINE = MergeTree ORDER BY id");
    run("INSERT INTO " + table + " VALUES (1, 'a', 1), (2, 'a', 2), (3, 'b', 3)");
    using driver::CellValue;
    using driver::RowEdit;
    const std::vector<RowEdit> edits = {
        RowEdit{RowEdit::Insert{{{"id", CellValue::from_uint(9)}}}},
        RowEdit{RowEdit::Update{{{"grp", CellValue::from_text("a")}},
                                {{"v", CellValue::from_uint(5)}}}},
        RowEdit{RowEdit::Delete{{{"id", CellValue::from_uint(3)}}}},
        RowEdit{RowEdit::Delete{{{"id", CellValue::from_uint(42)}}}},
    };
    auto counts = (*driver)->estimate_affected_rows(ch.database, table, edits);
    ASSERT_TRUE(counts) << counts.error().display();
    EXPECT_EQ(*counts, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 2, 1, 0}));

    auto keyless =
        (*driver)->estimate_affected_rows(ch.database, table, {RowEdit{RowEdit::Delete{{}}}});
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().display(),
              "Invalid data format: No columns available to locate a row");

    // The sorting key cannot be updated: refused before anything reaches the server.
    auto refused = (*driver)->apply_row_edits(
        ch.database, table,
        {RowEdit{
            RowEdit::Update{{{"id", CellValue::from_uint(1)}},
                            {{"v", CellValue::from_uint(7)}, {"id", CellValue::from_uint(8)}}}}},
        {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        "Invalid data format: Column id is a key or non-stored column and cannot be modified");
    auto unchanged = (*driver)->execute(ch.database, "SELECT sum(v) FROM " + table, 10);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(first_cell(*unchanged), "6");
    run("DROP TABLE " + table);
}

// A table without key is edited by its whole rows as the grid read them, located by the columns
// the table tab keys it by: a Float32 column, which compares unreliably, is not among them, and
// the row is found without it.
TEST(ClickHouseRowChanges, RowsReadByTheGridFindThemselvesByEveryColumn) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "by_read_" + std::to_string(::getpid());
    const auto& d = **driver;
    const auto run = [&](const std::string& sql) {
        auto done = d.execute(ch.database, sql, 10);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    };
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table +
        " (f Float32, nf Nullable(Float32), dbl Float64, de Decimal(30, 10), dt DateTime, "
        "s String, u UUID, v Int64) ENGINE = MergeTree ORDER BY tuple()");
    run("INSERT INTO " + table +
        " VALUES (0.1, 0.1, 0.1, 1.5, '2024-01-01 00:00:00', 'it''s', "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 0)");
    auto described = d.describe_table(ch.database, table);
    ASSERT_TRUE(described) << described.error().display();
    const auto& locating = described->columns.row_key;
    ASSERT_TRUE(locating);
    EXPECT_EQ(*locating, (std::vector<std::string>{"de", "dt", "s", "u", "v"}));
    velmo::test::rows_find_themselves(d, ch.database, table, *locating);
    run("DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

// A row without a key is located by all its values; where some are NULL, exactly that row
// changes, not the rows that share its NULLs (the old server reads `x = 1 AND NULL` as NULL).
TEST(ClickHouseRowChanges, RowsLocatedByValuesHoldingNullChangeAlone) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "keyless_" + std::to_string(::getpid());
    const auto& d = **driver;
    const auto run = [&](const std::string& sql) {
        auto done = d.execute(ch.database, sql, 10);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    };
    const auto rows = [&] {
        auto read =
            d.execute(ch.database,
                      "SELECT arrayStringConcat(arraySort(groupArray(concat(toString(n), ':', "
                      "ifNull(a, '-'), ':', ifNull(toString(b), '-')))), ' ') FROM " +
                          table,
                      10);
        EXPECT_TRUE(read) << read.error().display();
        return read ? first_cell(*read) : std::string();
    };
    run("CREATE TABLE " + table +
        " (n UInt8, a Nullable(String), b Nullable(UInt8)) ENGINE = MergeTree ORDER BY n");
    run("INSERT INTO " + table +
        " VALUES (1, 'x', NULL), (1, NULL, NULL), (1, 'x', 5), (2, NULL, NULL)");
    using driver::CellValue;
    using driver::RowEdit;
    const std::vector<driver::ColumnValue> located = {
        {"n", CellValue::from_uint(1)}, {"a", CellValue::from_text("x")}, {"b", CellValue::null()}};
    auto counted =
        d.estimate_affected_rows(ch.database, table, {RowEdit{RowEdit::Delete{located}}});
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(*counted, (std::vector<std::optional<std::uint64_t>>{1}));

    auto updated = d.apply_row_edits(
        ch.database, table, {RowEdit{RowEdit::Update{located, {{"a", CellValue::from_text("y")}}}}},
        {});
    ASSERT_TRUE(updated) << updated.error().display();
    // Each change is in place when it returns, though the old server's mutations finish after
    // their answer.
    EXPECT_EQ(rows(), "1:-:- 1:x:5 1:y:- 2:-:-");

    const std::vector<driver::ColumnValue> again = {
        {"n", CellValue::from_uint(1)}, {"a", CellValue::from_text("y")}, {"b", CellValue::null()}};
    auto removed = d.apply_row_edits(ch.database, table, {RowEdit{RowEdit::Delete{again}}}, {});
    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_EQ(rows(), "1:-:- 1:x:5 2:-:-");
    run("DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::db::clickhouse

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseHttp, RawFiltersEndingInALineCommentKeepTheStatement) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "commented_" + std::to_string(::getpid());
    ASSERT_TRUE((*driver)->execute(
        ch.database, "CREATE TABLE " + table + " (id UInt32) ENGINE = MergeTree ORDER BY id", 0));
    ASSERT_TRUE(
        (*driver)->execute(ch.database, "INSERT INTO " + table + " VALUES (1), (2), (3)", 0));
    velmo::test::raw_filters_ending_in_comments_keep_the_statement(**driver, ch.database, table, 3);
    (void)(*driver)->execute(ch.database, "DROP TABLE " + table, 0);
}

}  // namespace
}  // namespace velmo::db::clickhouse
