// The HTTP layer against the real ClickHouse server of scripts/test-servers.sh.

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/http_client.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/session.h"
#include "servers/test_servers.h"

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
    auto rows = (*driver)->execute(std::nullopt,
                                   "SELECT toUInt8(7) AS n, 'a\\tb' AS s, NULL AS z, currentDatabase() AS d", 100);
    ASSERT_TRUE(rows) << rows.error().display();
    const auto* set = rows->first_rows();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->row_count(), 1u);
    EXPECT_EQ(set->columns()[0].name, "n");
    EXPECT_EQ(set->cell(0, 1), driver::CellValue::from_text("a\tb"));
    EXPECT_TRUE(set->cell(0, 2).is_null());
    EXPECT_EQ(driver::cell_display_text(set->cell(0, 3)), ch.database);
}

TEST(ClickHouseHttp, AWrongPasswordFailsWithoutShowingIt) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::string wrong = "not-" + ch.password;
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, wrong), std::nullopt);
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().display().find(wrong), std::string::npos) << driver.error().display();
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
    EXPECT_EQ(session::map_failure(answer.error(), true).display().rfind("Connection failed: ", 0), 0u);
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
    EXPECT_TRUE(session::map_failure(answer.error()).display().starts_with("Session connection lost"))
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
    auto write = (*rw)->execute("CREATE TABLE " + ch.database + ".ro_probe (x UInt8) ENGINE = Memory",
                                RunOptions{});
    EXPECT_FALSE(write);
}

TEST(ClickHouseHttp, CancelStopsTheRunningStatement) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = HttpClient::create(settings_for(ch, ch.user, ch.password));
    auto opened = session::open(client, {}, false);
    ASSERT_TRUE(opened);
    auto handle = (*opened)->cancel_handle();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handle->cancel();
    });
    auto result = (*opened)->execute("SELECT count() FROM system.numbers WHERE sleep(0.1) = 0 OR 1",
                                     RunOptions{});
    canceller.join();
    ASSERT_FALSE(result);
}

TEST(ClickHouseHttp, ImportsAStreamedBodyAndChecksColumnsFirst) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    auto dropped = d.execute(ch.database, "DROP TABLE IF EXISTS imported", 0);
    ASSERT_TRUE(dropped) << dropped.error().display();
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE imported (id UInt32, s String) ENGINE = MergeTree ORDER BY id",
                          0));
    std::vector<std::vector<driver::CellValue>> rows;
    for (std::uint32_t i = 0; i < 25000; ++i)
        rows.push_back({driver::CellValue::from_uint(i), driver::CellValue::from_text("t\tab\\" + std::to_string(i))});
    std::atomic<bool> cancel{false};
    auto summary = d.import_rows(ch.database, "imported", {"id", "s"}, rows, {}, {}, cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 25000u);
    auto back = d.execute(ch.database, "SELECT count(), max(s) FROM imported WHERE s = 't\\tab\\\\7'", 10);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(first_cell(*back), "1");

    // A wrong column refuses the import before "empty the table first" runs.
    driver::ImportOptions empty_first;
    empty_first.empty_first = true;
    auto refused = d.import_rows(ch.database, "imported", {"id", "nope"}, rows, empty_first, {}, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid data format: Table has no column `nope`");
    // Names match byte for byte: a column that differs in case only is no match.
    auto upper = d.import_rows(ch.database, "imported", {"ID"}, rows, empty_first, {}, cancel);
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().display(), "Invalid data format: Table has no column `ID`");
    auto still = d.execute(ch.database, "SELECT count() FROM imported", 10);
    ASSERT_TRUE(still);
    EXPECT_EQ(first_cell(*still), "25000");
}

// Pages without a user sort follow the sorting key, so together they hold every row once.
TEST(ClickHouseHttp, BrowsesPagesCountsAndDescribes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = ClickHouseDriver::connect(settings_for(ch, ch.user, ch.password), ch.database);
    ASSERT_TRUE(driver);
    const auto& d = **driver;
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS paged", 0));
    ASSERT_TRUE(d.execute(ch.database, "DROP TABLE IF EXISTS paged_view", 0));
    ASSERT_TRUE(d.execute(ch.database,
                          "CREATE TABLE paged (id UInt32, s String) ENGINE = MergeTree ORDER BY id",
                          0));
    ASSERT_TRUE(d.execute(ch.database, "CREATE VIEW paged_view AS SELECT id FROM paged", 0));
    for (int part = 0; part < 4; ++part) {
        ASSERT_TRUE(d.execute(ch.database,
                              fmt::format("INSERT INTO paged SELECT number * 4 + {}, toString(number) "
                                          "FROM system.numbers LIMIT 50",
                                          part),
                              0));
    }
    auto tables = d.list_tables(ch.database);
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_NE(std::ranges::find(*tables, "paged"), tables->end());
    auto views = d.list_views(ch.database);
    ASSERT_TRUE(views);
    EXPECT_EQ(*views, std::vector<std::string>{"paged_view"});

    std::vector<std::string> seen;
    for (std::uint64_t page = 0; page < 4; ++page) {
        auto rows = d.fetch_rows(ch.database, "paged", driver::PageRequest{{}, 50, page});
        ASSERT_TRUE(rows) << rows.error().display();
        for (std::size_t r = 0; r < rows->first_rows()->row_count(); ++r)
            seen.push_back(driver::cell_display_text(rows->first_rows()->cell(r, 0)));
    }
    ASSERT_EQ(seen.size(), 200u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i));

    auto all = d.count_rows(ch.database, "paged", {});
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, 200u);
    const std::vector<driver::FilterCondition> filter = {
        {"s", {driver::CellValue::from_text("1'; DROP TABLE paged --")}, driver::FilterOperator::Eq},
    };
    auto none = d.count_rows(ch.database, "paged", filter);
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_EQ(*none, 0u);
    auto some = d.count_rows(
        ch.database, "paged",
        {{"id", {driver::CellValue::from_uint(10), driver::CellValue::from_uint(19)},
          driver::FilterOperator::Between}});
    ASSERT_TRUE(some) << some.error().display();
    EXPECT_EQ(*some, 10u);

    auto described = d.describe_table(ch.database, "paged");
    ASSERT_TRUE(described) << described.error().display();
    ASSERT_EQ(described->columns.columns.size(), 2u);
    EXPECT_EQ(described->columns.columns[1].data_type, "String");
    EXPECT_EQ(described->columns.engine, "MergeTree");
    EXPECT_NE(described->ddl.find("CREATE TABLE"), std::string::npos);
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
    run("CREATE TABLE " + table + " (id UInt64, grp String, v UInt8) ENGINE = MergeTree ORDER BY id");
    run("INSERT INTO " + table + " VALUES (1, 'a', 1), (2, 'a', 2), (3, 'b', 3)");
    using driver::CellValue;
    using driver::RowEdit;
    const std::vector<RowEdit> edits = {
        RowEdit{RowEdit::Insert{{{"id", CellValue::from_uint(9)}}}},
        RowEdit{RowEdit::Update{{{"grp", CellValue::from_text("a")}}, {{"v", CellValue::from_uint(5)}}}},
        RowEdit{RowEdit::Delete{{{"id", CellValue::from_uint(3)}}}},
        RowEdit{RowEdit::Delete{{{"id", CellValue::from_uint(42)}}}},
    };
    auto counts = (*driver)->estimate_change_rows(ch.database, table, edits);
    ASSERT_TRUE(counts) << counts.error().display();
    EXPECT_EQ(*counts, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 2, 1, 0}));

    auto keyless = (*driver)->estimate_change_rows(ch.database, table, {RowEdit{RowEdit::Delete{{}}}});
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().display(), "Invalid data format: No columns available to locate a row");

    // The sorting key cannot be updated: refused before anything reaches the server.
    auto refused = (*driver)->apply_row_edits(
        ch.database, table,
        {RowEdit{RowEdit::Update{{{"id", CellValue::from_uint(1)}},
                                 {{"v", CellValue::from_uint(7)}, {"id", CellValue::from_uint(8)}}}}},
        {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: Column id is a key or non-stored column and cannot be modified");
    auto unchanged = (*driver)->execute(ch.database, "SELECT sum(v) FROM " + table, 10);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(first_cell(*unchanged), "6");
    run("DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::db::clickhouse
