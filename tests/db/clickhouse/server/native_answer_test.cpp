// Reads of the old test server in the binary format beside its text answer: the same cells for
// every type the binary reader takes, the text answer for the rest, and reads that stay whole
// where the binary answer cannot carry them (no rows, another format, a session's own state).

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/http_client.h"
#include "db/clickhouse/native_cases.h"
#include "db/clickhouse/native_decode.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/session.h"
#include "db/driver/row_window.h"
#include "servers/test_servers.h"
#include "transfer/display.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; the compiler ships no header for it.
extern "C" std::size_t
__sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif

namespace velmo::db::clickhouse {
namespace {

using driver::RunOptions;
using testing::NativeCase;

std::shared_ptr<HttpClient> client_for(const test_servers::ClickHouseServer& server) {
    HttpClientSettings s;
    s.host = server.host;
    s.port = static_cast<std::uint16_t>(server.port);
    s.user = server.user;
    s.password = server.password;
    return HttpClient::create(std::move(s));
}

ClickHouseRequest read_of(const std::string& sql, bool binary) {
    ClickHouseRequest request;
    request.sql = sql;
    request.query_id = new_query_id("velmo-query");
    request.binary_rows = binary;
    return request;
}

driver::ResultSet rows_of(std::expected<driver::QueryResult, ClickHouseFailure> answer,
                          const std::string& what) {
    EXPECT_TRUE(answer) << what << ": " << (answer ? "" : answer.error().message);
    if (!answer || !answer->first_rows()) {
        ADD_FAILURE() << what << ": no result set";
        return {};
    }
    return *answer->first_rows();
}

// The statement read both ways gives its lines in the one column "result": the lines given
// first, or (`whole`) just those.
void expect_lines_of(HttpClient& client, const std::string& sql,
                     const std::vector<std::string>& lines, bool whole) {
    for (const bool binary : {false, true}) {
        const std::string what = sql + (binary ? " (binary)" : " (text)");
        const driver::ResultSet rows =
            rows_of(client.send(read_of(sql, binary), RunOptions::kNoRowLimit), what);
        ASSERT_EQ(rows.column_count(), 1u) << what;
        EXPECT_EQ(rows.columns()[0].name, "result") << what;
        EXPECT_EQ(rows.columns()[0].type_name, std::nullopt) << what;
        ASSERT_GE(rows.row_count(), lines.size()) << what;
        if (whole) {
            EXPECT_EQ(rows.row_count(), lines.size()) << what;
        }
        for (std::size_t r = 0; r < lines.size(); ++r)
            EXPECT_EQ(rows.cell(r, 0), driver::CellValue::from_text(lines[r])) << what;
    }
}

TEST(ClickHouseNativeAnswer, EveryTypeReadsAsTheTextAnswerShowsIt) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    for (const NativeCase& c : testing::common_native_cases()) {
        const std::string sql = testing::native_case_select(c) +
                                " SETTINGS allow_experimental_low_cardinality_type = 1";
        const driver::ResultSet text =
            rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), sql);
        // The reader alone, given the statement's description: it takes the type, or the read
        // is never asked for in the binary format.
        const driver::ResultSet description = rows_of(
            client->send(read_of("DESCRIBE TABLE (" + sql + "\n)", false), RunOptions::kNoRowLimit),
            "describe " + sql);
        const auto columns = native::plan_columns(description, client->server_calendar());
        ASSERT_EQ(columns.has_value(), c.binary) << c.type;
        if (columns) {
            auto body = client->open_stream(read_of(sql, true));
            ASSERT_TRUE(body) << body.error().message;
            auto read = native::read_native_result(**body, kNoRowCap, *columns);
            ASSERT_TRUE(read) << c.type << ": " << read.error().display();
            if (native::decodes_without_failure(*columns))
                testing::expect_same_typed_rows(*read, text, c.type + " (typed)");
            testing::expect_same_cells(*read, text, c.type);
        }
        // The whole read, falling back by itself.
        testing::expect_same_cells(
            rows_of(client->send(read_of(sql, true), RunOptions::kNoRowLimit), sql), text,
            c.type + " (whole read)");
    }
}

// A table streamed in batches (an export) shows every type as a text read of it does, across
// the answer's blocks and the batches' edges; a type the binary reader does not take streams
// through the text answer.
TEST(ClickHouseNativeAnswer, StreamedTablesShowEveryTypeAsTheTextAnswer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    auto driver = ClickHouseDriver::connect(client->settings(), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto& d = **driver;
    const std::string table = "streamed_types_" + std::to_string(::getpid());
    const std::string name = ch.database + "." + table;
    for (const NativeCase& c : testing::common_native_cases()) {
        // A LowCardinality column needs a setting no sessionless statement can carry here.
        if (c.type.find("LowCardinality") != std::string::npos) continue;
        ASSERT_TRUE(d.execute(std::nullopt, "DROP TABLE IF EXISTS " + name, 0));
        ASSERT_TRUE(d.execute(
            std::nullopt,
            "CREATE TABLE " + name + " (i UInt32, v " + c.type + ") ENGINE = MergeTree ORDER BY i",
            0))
            << c.type;
        // Two parts: the answer comes in two blocks at least.
        for (const int offset : {0, 1000})
            ASSERT_TRUE(d.execute(std::nullopt,
                                  "INSERT INTO " + name + " SELECT " + std::to_string(offset) +
                                      " + rowNumberInAllBlocks(), v FROM (" +
                                      testing::native_case_select(c) + ")",
                                  0))
                << c.type;
        const driver::ResultSet text =
            rows_of(client->send(read_of("SELECT * FROM " + name + " ORDER BY i", false),
                                 RunOptions::kNoRowLimit),
                    c.type);
        for (const std::uint64_t batch : {1u, 2u, 1000u}) {
            driver::ResultSet streamed(text.columns());
            std::size_t batches = 0;
            auto sent =
                d.stream_rows(ch.database, table, {}, batch, [&](const driver::ResultSet& rows) {
                    EXPECT_LE(rows.row_count(), batch) << c.type;
                    EXPECT_EQ(rows.columns(), text.columns()) << c.type;
                    ++batches;
                    for (std::size_t r = 0; r < rows.row_count(); ++r)
                        streamed.append_row(rows.row(r));
                    return false;
                });
            ASSERT_TRUE(sent) << c.type << ": " << sent.error().display();
            EXPECT_EQ(*sent, text.row_count()) << c.type;
            EXPECT_EQ(batches, (text.row_count() + batch - 1) / batch) << c.type;
            testing::expect_same_cells(streamed, text,
                                       c.type + " streamed by " + std::to_string(batch));
        }
    }
    ASSERT_TRUE(d.execute(std::nullopt, "DROP TABLE IF EXISTS " + name, 0));
}

// A read large enough to be decoded on worker threads, with long texts that cross the pieces
// the answer is received in, shows every cell as the text answer does: whole, capped inside a
// block, and streamed in batches (an export).
TEST(ClickHouseNativeAnswer, LargeReadsShowTheTextAnswerInOrder) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    auto driver = ClickHouseDriver::connect(client->settings(), ch.database);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto& d = **driver;
    const std::string table = "large_read_" + std::to_string(::getpid());
    const std::string name = ch.database + "." + table;
    ASSERT_TRUE(d.execute(std::nullopt, "DROP TABLE IF EXISTS " + name, 0));
    ASSERT_TRUE(d.execute(std::nullopt,
                          "CREATE TABLE " + name +
                              " (n UInt64, s String, ni Nullable(UInt8), t String, "
                              "d DateTime('UTC')) ENGINE = MergeTree ORDER BY n",
                          0));
    // Every 10,000th row holds a text of some 300 kB.
    const auto insert = [&](const std::string& text, const std::string& rows) {
        return d.execute(std::nullopt,
                         "INSERT INTO " + name +
                             " SELECT number, toString(number), nullIf(number % 7, 0), " + text +
                             ", toDateTime(number * 37, 'UTC') FROM system.numbers WHERE " + rows,
                         0);
    };
    ASSERT_TRUE(
        insert("concat('row number ', toString(number))", "number % 10000 != 3 LIMIT 299970"));
    ASSERT_TRUE(insert("arrayStringConcat(arrayMap(i -> 'x', range(300000 + number % 11)))",
                       "number % 10000 = 3 LIMIT 30"));
    const std::string sql = "SELECT * FROM " + name + " ORDER BY n SETTINGS max_block_size = 50000";
    const driver::ResultSet text =
        rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), "text");
    ASSERT_EQ(text.row_count(), 300000u);
    testing::expect_same_cells(
        rows_of(client->send(read_of(sql, true), RunOptions::kNoRowLimit), "binary"), text,
        "whole");
    for (const std::uint64_t cap : {123457u, 299999u}) {
        const driver::ResultSet capped = rows_of(client->send(read_of(sql, true), cap), "capped");
        driver::ResultSet first = text;
        first.truncate_rows(cap);
        first.truncated = true;
        EXPECT_TRUE(capped.truncated) << cap;
        testing::expect_same_cells(capped, first, "capped at " + std::to_string(cap));
    }
    driver::ResultSet streamed(text.columns());
    auto sent = d.stream_rows(ch.database, table, {}, 5000, [&](const driver::ResultSet& rows) {
        for (std::size_t r = 0; r < rows.row_count(); ++r) streamed.append_row(rows.row(r));
        return false;
    });
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(*sent, text.row_count());
    testing::expect_same_cells(streamed, text, "streamed");
    // A stream hands its batches on as their rows are decoded: the server's blocks of 65,536
    // rows never lie in memory decoded whole (their cells with their texts would take several
    // times a block's bare cells beside the received block), and a stop at the first batch
    // stops there.
    const std::size_t block_cells =
        std::size_t{65536} * text.column_count() * sizeof(driver::CellValue);
    // A sanitizer's allocator serves malloc there, and mallinfo2 would tell only of glibc's.
    const auto heap = []() -> std::size_t {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return __sanitizer_get_current_allocated_bytes();
#else
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#endif
    };
    const std::size_t before = heap();
    std::size_t most = 0;
    std::uint64_t next = 0;
    sent = d.stream_rows(ch.database, table, {}, 1000, [&](const driver::ResultSet& rows) {
        const std::size_t now = heap();
        most = std::max(most, now > before ? now - before : 0);
        for (std::size_t r = 0; r < rows.row_count(); ++r)
            EXPECT_EQ(driver::cell_display_text(rows.cell(r, 0)), std::to_string(next++));
        return false;
    });
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(next, text.row_count());
    EXPECT_LT(most, 2 * block_cells) << "bytes in use while streaming";
    std::size_t handed = 0;
    sent = d.stream_rows(ch.database, table, {}, 1000, [&](const driver::ResultSet& rows) {
        handed += rows.row_count();
        return true;
    });
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().is_cancelled()) << sent.error().display();
    EXPECT_EQ(handed, 1000u);
    ASSERT_TRUE(d.execute(std::nullopt, "DROP TABLE IF EXISTS " + name, 0));
}

// A large binary read holds its rows as received until they are read: read from the last row
// back, on several threads at once, and copied before any is read, each type shows what the
// text answer shows.
TEST(ClickHouseNativeAnswer, HeldRowsReadInAnyOrderShowTheTextAnswer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const std::string sql =
        "SELECT number AS n, toInt64(number) * -1000 AS i, number / 7 AS f, "
        "concat('row number ', toString(number)) AS s, "
        "if(number % 5 = 0, concat('abcdefghijklmno', unhex('FF')), toString(number)) AS b, "
        "toDateTime(number * 37, 'UTC') AS d, "
        "if(number % 3 = 0, NULL, concat('maybe ', toString(number))) AS ns, "
        "toFixedString(toString(number % 100), 3) AS fs, "
        "toDate('2000-01-01') + number % 40000 AS dt, "
        "toUUID('01234567-89ab-cdef-0011-223344556677') AS u "
        "FROM system.numbers LIMIT 200000 SETTINGS max_block_size = 30000";
    const driver::ResultSet text =
        rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), "text");
    ASSERT_EQ(text.row_count(), 200000u);
    const auto same_row = [&](const driver::ResultSet& binary, std::size_t r) {
        for (std::size_t c = 0; c < text.column_count(); ++c)
            if (!(binary.cell(r, c) == text.cell(r, c)) ||
                driver::cell_display_text(binary.cell(r, c)) !=
                    driver::cell_display_text(text.cell(r, c)))
                return false;
        return true;
    };
    // The answer as the read gives it: a copy would read every row.
    const auto held = [&] {
        auto answer = client->send(read_of(sql, true), RunOptions::kNoRowLimit);
        EXPECT_TRUE(answer && answer->first_rows()) << (answer ? "" : answer.error().message);
        return answer ? std::move(*answer) : driver::QueryResult{};
    };
    {
        const driver::QueryResult answer = held();
        ASSERT_NE(answer.first_rows(), nullptr);
        const driver::ResultSet& binary = *answer.first_rows();
        ASSERT_EQ(binary.row_count(), text.row_count());
        EXPECT_EQ(binary.lazy_rows_left(), binary.row_count());
        for (std::size_t r = binary.row_count(); r-- > 0;)
            ASSERT_TRUE(same_row(binary, r)) << "from the last, row " << r;
        EXPECT_EQ(binary.lazy_rows_left(), 0u);
    }
    {
        const driver::QueryResult answer = held();
        ASSERT_NE(answer.first_rows(), nullptr);
        const driver::ResultSet& binary = *answer.first_rows();
        std::vector<std::thread> readers;
        readers.reserve(4);
        std::atomic<std::size_t> wrong = 0;
        for (std::size_t t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                for (std::size_t r = t * 7919; r < binary.row_count(); r += 4001)
                    if (!same_row(binary, r)) wrong.fetch_add(1);
            });
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(wrong.load(), 0u);
        testing::expect_same_cells(binary, text, "on several threads, then in order");
    }
    {
        // Visited, the rows stay held; visited again while another thread reads them in turn
        // (so they are filled meanwhile), the same.
        const driver::QueryResult answer = held();
        ASSERT_NE(answer.first_rows(), nullptr);
        const driver::ResultSet& binary = *answer.first_rows();
        const std::size_t width = binary.column_count();
        const auto visit_all = [&](const std::string& what) {
            std::size_t next = 0, wrong = 0;
            binary.visit_rows(0, binary.row_count(),
                              [&](std::size_t first, std::span<const driver::CellValue> cells) {
                                  if (first != next) ++wrong;
                                  for (std::size_t at = 0; at < cells.size(); at += width, ++next)
                                      for (std::size_t c = 0; c < width; ++c)
                                          if (!(cells[at + c] == text.cell(next, c))) ++wrong;
                                  return true;
                              });
            EXPECT_EQ(next, text.row_count()) << what;
            EXPECT_EQ(wrong, 0u) << what;
        };
        visit_all("visited");
        EXPECT_EQ(binary.lazy_rows_left(), binary.row_count());
        // As their columns lie, from inside a range to inside another, and whole.
        testing::expect_same_typed_rows(binary, text, "typed, part", 12345, 150001);
        testing::expect_same_typed_rows(binary, text, "typed, whole");
        std::thread reader([&] {
            for (std::size_t r = 0; r < binary.row_count(); ++r) (void)binary.cell(r, 0);
        });
        visit_all("visited while read");
        reader.join();
        EXPECT_EQ(binary.lazy_rows_left(), 0u);
        testing::expect_same_cells(binary, text, "read beside a visit");
    }
    {
        // Read in turn through a window writing the numbers' texts as it decodes, as the grid
        // paints them: every text written is the text answer's value's.
        const driver::QueryResult answer = held();
        ASSERT_NE(answer.first_rows(), nullptr);
        const driver::ResultSet& binary = *answer.first_rows();
        driver::RowWindow window;
        window.write_texts_with(
            {transfer::display::kFloatTextRoom, transfer::display::put_number_text});
        std::size_t written = 0;
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < binary.row_count(); ++r) {
            const std::size_t width = window.row(binary, r).size();
            for (std::size_t c = 0; c < width; ++c) {
                const std::string_view shown = window.text(r, c);
                if (shown.empty()) continue;
                ++written;
                if (shown != transfer::display::ValueText(text.cell(r, c)).view()) ++wrong;
            }
        }
        EXPECT_GT(written, binary.row_count());
        EXPECT_EQ(wrong, 0u);
    }
    const driver::QueryResult answer = held();
    ASSERT_NE(answer.first_rows(), nullptr);
    const driver::ResultSet copy = *answer.first_rows();
    EXPECT_EQ(copy.lazy_rows_left(), 0u);
    testing::expect_same_cells(copy, text, "copied unread");
}

// A read without rows keeps its columns, and a statement that names its own format is read as
// that format's text, as before.
TEST(ClickHouseNativeAnswer, EmptyReadsAndOwnFormatsReadAsBefore) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    for (const std::string sql :
         {"SELECT 1 AS a, 'x' AS b WHERE 0",
          "SELECT number AS n FROM system.numbers LIMIT 3 FORMAT JSONEachRow",
          "SELECT 1 AS a FORMAT TabSeparatedWithNamesAndTypes",
          "SELECT number, 'a\tb' AS t FROM system.numbers LIMIT 3 FORMAT CSV"}) {
        const driver::ResultSet text =
            rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), sql);
        testing::expect_same_cells(
            rows_of(client->send(read_of(sql, true), RunOptions::kNoRowLimit), sql), text, sql);
    }
    const driver::ResultSet empty =
        rows_of(client->send(read_of("SELECT 1 AS a, 'x' AS b WHERE 0", true), 100), "empty");
    ASSERT_EQ(empty.column_count(), 2u);
    EXPECT_EQ(empty.columns()[1].name, "b");
    EXPECT_EQ(empty.columns()[1].type_name, "String");
}

// A server that does not name the format of its answer still tells it by the content type: a
// statement that chose another format gives its lines in the one column "result". A binary
// read of such a statement cannot be described, so it is read as text: this checks the text
// side of the content type, for both kinds of read.
TEST(ClickHouseNativeAnswer, AStatementsOwnFormatGivesItsLinesOnAnyServer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"SELECT number AS n FROM system.numbers LIMIT 2 FORMAT JSONEachRow",
         {R"({"n":"0"})", R"({"n":"1"})"}},
        {"SELECT 1 AS a, 'x' AS b FORMAT CSV", {R"(1,"x")"}},
        {"SELECT 1 AS a, 2 AS b FORMAT JSON", {"{", "\t\"meta\":", "\t["}},
        {"SELECT 1 AS a FORMAT Vertical", {"Row 1:"}},
    };
    for (const auto& [sql, lines] : cases) expect_lines_of(*client, sql, lines, false);
}

// TabSeparated without the types line comes with the content type of the names and types the
// read asks for: its lines are read, none lost; the names and types the read asks for itself
// still give the table.
TEST(ClickHouseNativeAnswer, TabSeparatedOfItsOwnKeepsEveryLine) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const std::pair<std::string, std::vector<std::string>> lines[] = {
        {"SELECT number AS n FROM system.numbers LIMIT 2 FORMAT TSV", {"0", "1"}},
        {"SELECT number AS n FROM system.numbers LIMIT 3 FORMAT TabSeparated", {"0", "1", "2"}},
        {"SELECT 1 AS a FORMAT TSV", {"1"}},
        {"SELECT 'String' AS a, 'x' AS b FORMAT TSV", {"String\tx"}},
        {"SELECT number AS n FROM system.numbers LIMIT 3 FORMAT TSVWithNames",
         {"n", "0", "1", "2"}},
        {"SELECT 1 AS a, 'x' AS b FORMAT TabSeparatedWithNames", {"a\tb", "1\tx"}},
    };
    for (const auto& [sql, expected] : lines) expect_lines_of(*client, sql, expected, true);
    for (const std::string own :
         {"", " FORMAT TSVWithNamesAndTypes", " FORMAT `TSVWithNamesAndTypes`"}) {
        const std::string sql =
            "SELECT number AS n, toString(number) AS s, [number] AS a FROM system.numbers "
            "LIMIT 2" +
            own;
        const driver::ResultSet rows =
            rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), sql);
        ASSERT_EQ(rows.column_count(), 3u) << sql;
        EXPECT_EQ(rows.columns()[0].name, "n");
        EXPECT_EQ(rows.columns()[2].type_name, "Array(UInt64)");
        ASSERT_EQ(rows.row_count(), 2u) << sql;
        EXPECT_EQ(rows.cell(1, 0), driver::CellValue::from_uint(1));
        EXPECT_EQ(driver::cell_display_text(rows.cell(1, 1)), "1");
    }
}

// Lines that read like a line of names and a line of types are still lines when the statement
// chose a format without types, written however the server reads the clause.
TEST(ClickHouseNativeAnswer, TabSeparatedLinesOfTypeNamesAreLines) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const std::pair<std::string, std::vector<std::string>> lines[] = {
        {"SELECT toTypeName(number) FROM system.numbers LIMIT 2 FORMAT TSV", {"UInt64", "UInt64"}},
        {"SELECT 'UInt8' AS a FORMAT TSVWithNames", {"a", "UInt8"}},
        {"SELECT arrayJoin(['UInt8', 'String']) AS t FORMAT TabSeparated", {"UInt8", "String"}},
        {"SELECT x.1, x.2 FROM (SELECT arrayJoin([('a', 'b'), ('String', 'Array(UInt8)')]) AS x) "
         "FORMAT TSV",
         {"a\tb", "String\tArray(UInt8)"}},
        {"SELECT 'UInt8' AS format FORMAT TSVWithNames", {"format", "UInt8"}},
        {"SELECT 'UInt8' AS a /* FORMAT TSVWithNamesAndTypes */ FORMAT -- x\n TSVWithNames",
         {"a", "UInt8"}},
        {"SELECT 'UInt8' AS a FORMAT `TSVWithNames`;", {"a", "UInt8"}},
        {"SELECT x FROM (SELECT 'UInt8' AS x) FORMAT \"TSVWithNames\"", {"x", "UInt8"}},
        {"SELECT 'UInt8' AS a SETTINGS max_threads = 1 FORMAT TSVWithNames", {"a", "UInt8"}},
    };
    for (const auto& [sql, expected] : lines) expect_lines_of(*client, sql, expected, true);
    // A FORMAT in a string, a name or a comment is none: the names and types come.
    for (const std::string sql :
         {"SELECT 'UInt8' AS t -- FORMAT TSV", "SELECT 'UInt8' AS `FORMAT TSV`",
          "SELECT 'UInt8' AS t, ' FORMAT TSV' AS u", "SELECT 'UInt8' AS format"}) {
        const driver::ResultSet rows =
            rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), sql);
        ASSERT_GE(rows.column_count(), 1u) << sql;
        EXPECT_EQ(rows.columns()[0].type_name, "String") << sql;
        ASSERT_EQ(rows.row_count(), 1u) << sql;
        EXPECT_EQ(rows.cell(0, 0), driver::CellValue::from_text("UInt8")) << sql;
    }
}

// A column called format, ordered by, is no FORMAT clause: the typed answer the read asked for
// comes; a real clause after it still decides.
TEST(ClickHouseNativeAnswer, OrderingByAColumnCalledFormatKeepsTheTypes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    for (const std::string sql : {
             "SELECT number AS format FROM numbers(3) ORDER BY format DESC",
             "SELECT number AS format FROM numbers(3) ORDER BY format ASC",
             "SELECT number AS format FROM numbers(3) ORDER BY format DESC SETTINGS max_threads = "
             "1",
             "SELECT number AS format FROM numbers(3) ORDER BY format DESC NULLS LAST",
             "SELECT number AS format FROM numbers(3) ORDER BY format DESC FORMAT "
             "TabSeparatedWithNamesAndTypes",
         }) {
        const driver::ResultSet rows =
            rows_of(client->send(read_of(sql, false), RunOptions::kNoRowLimit), sql);
        ASSERT_EQ(rows.column_count(), 1u) << sql;
        EXPECT_EQ(rows.columns()[0].name, "format") << sql;
        EXPECT_EQ(rows.columns()[0].type_name, "UInt64") << sql;
        ASSERT_EQ(rows.row_count(), 3u) << sql;
    }
    expect_lines_of(*client,
                    "SELECT number AS format FROM numbers(2) ORDER BY format DESC FORMAT TSV",
                    {"1", "0"}, true);
}

// A statement of its own format that fails after the server began to answer fails the read,
// whether the format ends its last row with a line break or not (JSON leaves the exception
// on the line of the answer's last bytes).
TEST(ClickHouseNativeAnswer, AStatementsOwnFormatFailingLateFailsTheRead) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    for (const char* format : {"JSONCompact", "JSON", "CSV", "JSONEachRow", "TSV",
                               "TabSeparatedWithNames", "Vertical", "XML", "Pretty"}) {
        const std::string sql = std::string(
                                    "SELECT arrayStringConcat(arrayMap(i -> 'x', range(1000))) "
                                    "AS s, throwIf(number = 5000) FROM system.numbers LIMIT 8000 "
                                    "SETTINGS max_block_size = 100 FORMAT ") +
                                format;
        auto late = client->send(read_of(sql, false), RunOptions::kNoRowLimit);
        ASSERT_FALSE(late) << format << ": " << late->first_rows()->row_count() << " rows";
        EXPECT_NE(late.error().message.find("DB::Exception"), std::string::npos)
            << format << ": " << late.error().message;
    }
    const driver::ResultSet again =
        rows_of(client->send(read_of("SELECT 42 AS x", false), 10), "again");
    EXPECT_EQ(driver::cell_display_text(again.cell(0, 0)), "42");
}

// The cap stops an endless binary answer and kills it; a failure after blocks were sent fails
// the read rather than passing for a short result.
TEST(ClickHouseNativeAnswer, ACapStopsTheAnswerAndALateErrorFailsIt) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const driver::ResultSet capped = rows_of(
        client->send(read_of("SELECT number, toString(number) FROM system.numbers", true), 100),
        "capped");
    EXPECT_EQ(capped.row_count(), 100u);
    EXPECT_TRUE(capped.truncated);
    EXPECT_EQ(driver::cell_display_text(capped.cell(99, 1)), "99");
    auto late = client->send(
        read_of("SELECT throwIf(number = 3000000) FROM system.numbers LIMIT 4000000", true),
        RunOptions::kNoRowLimit);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().message.find("DB::Exception"), std::string::npos)
        << late.error().message;
    const driver::ResultSet again =
        rows_of(client->send(read_of("SELECT 42 AS x", true), 10), "again");
    EXPECT_EQ(driver::cell_display_text(again.cell(0, 0)), "42");
}

// A cancel while the binary answer streams in (its rows received ahead of the decoding) ends
// the read with the failure, and the session reads again at once.
TEST(ClickHouseNativeAnswer, ACancelMidReadEndsTheStreamingAnswer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    auto session = session::open(client, {}, false);
    ASSERT_TRUE(session) << session.error().display();
    // Small blocks, slowly: the read is endless but its rows stay few.
    ASSERT_TRUE((*session)->execute("SET max_block_size = 100", {}));
    auto handle = (*session)->cancel_handle();
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        // The cancel comes once the server has sent blocks of the read.
        for (int i = 0; i < 2000 && !finished; ++i) {
            auto sent =
                client->send(read_of("SELECT count() FROM system.processes WHERE query LIKE "
                                     "'%velmo_mid_read%' AND query NOT LIKE '%processes%' AND "
                                     "read_rows >= 300",
                                     false),
                             10);
            if (sent && sent->first_cell() && driver::cell_display_text(*sent->first_cell()) == "1")
                break;
        }
        (void)handle->cancel();
    });
    auto read = (*session)->execute(
        "SELECT number AS velmo_mid_read FROM system.numbers WHERE sleep(0.02) = 0", {});
    finished = true;
    canceller.join();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is_cancelled()) << read.error().display();
    auto again = (*session)->execute("SELECT 7 AS x", {});
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(driver::cell_display_text(*again->first_cell()), "7");
}

// A cancel that comes while the statement is being described kills no running query; the read
// that would follow never starts. The statement fails when it runs, which shows whether it did.
TEST(ClickHouseNativeAnswer, AStopAskedDuringTheDescriptionKeepsTheReadFromStarting) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto client = client_for(ch);
    const std::string sql = "SELECT throwIf(number = 0) FROM system.numbers LIMIT 1";
    std::atomic<bool> stop{false};
    ClickHouseRequest request = read_of(sql, true);
    request.stop = &stop;
    auto ran = client->send(request, 10);
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().message.find("DB::Exception"), std::string::npos) << ran.error().message;
    stop = true;
    request.query_id = new_query_id("velmo-query");
    auto stopped = client->send(request, 10);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "the statement was stopped");
}

// In a session the description and the read see the session's own database and temporary
// tables; a read of a type the binary reader does not take comes whole as text.
TEST(ClickHouseNativeAnswer, SessionReadsSeeTheSessionsState) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    driver::SessionOptions options;
    options.database = ch.database;
    auto session = session::open(client_for(ch), options, false);
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE(
        (*session)->execute("CREATE TEMPORARY TABLE native_probe (n UInt64, s String)", {}));
    ASSERT_TRUE((*session)->execute(
        "INSERT INTO native_probe SELECT number, toString(number) FROM system.numbers LIMIT 100000",
        {}));
    for (const std::string sql :
         {"SELECT n, s, currentDatabase() AS d FROM native_probe ORDER BY n",
          "SELECT [n] AS a, s, currentDatabase() AS d FROM native_probe ORDER BY n -- a comment"}) {
        auto read = (*session)->execute(sql, {});
        ASSERT_TRUE(read) << sql << ": " << read.error().display();
        const auto* rows = read->first_rows();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->row_count(), 100000u) << sql;
        EXPECT_EQ(driver::cell_display_text(rows->cell(99999, 1)), "99999") << sql;
        EXPECT_EQ(driver::cell_display_text(rows->cell(0, 2)), ch.database) << sql;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
