// The binary answer of today's engine read beside its text answer: every type the binary reader
// takes gives the cells the text reader gives, whatever pieces the body arrives in; the others
// are handed back to the text answer.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/native_cases.h"
#include "db/clickhouse/native_decode.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/recorded_body.h"

namespace velmo::db::clickhouse {
namespace {

using testing::NativeCase;
using testing::RecordedBody;

std::vector<NativeCase> engine_cases() {
    std::vector<NativeCase> cases = testing::common_native_cases();
    const std::vector<NativeCase> more = {
        {"Bool", {"true", "false"}},
        {"Int128",
         {"'-170141183460469231731687303715884105728'", "'170141183460469231731687303715884105727'",
          "'-1'"}},
        {"UInt128", {"'340282366920938463463374607431768211455'", "'0'"}},
        {"Date32", {"'1900-01-01'", "'1969-12-31'", "'2299-12-31'"}},
        {"DateTime64(3, 'UTC')",
         {"'1969-12-31 23:59:59.5'", "'1900-01-01 00:00:00.001'", "'2299-12-31 23:59:59.999'"}},
        {"DateTime64(0, 'UTC')", {"'2024-01-01 00:00:00'"}},
        {"DateTime64(9, 'UTC')",
         {"'2024-01-01 00:00:00.123456789'", "'1969-12-31 23:59:59.999999999'"}},
        {"DateTime64(6)", {"'2024-01-01 00:00:00.000001'"}},
        {"Nullable(DateTime64(3, 'UTC'))", {"NULL", "'2024-01-01 00:00:00.5'"}},
        {"IPv4", {"'0.0.0.0'", "'255.255.255.255'", "'10.0.12.1'"}},
        {"Nullable(IPv4)", {"NULL", "'1.2.3.4'"}},
        {"Nullable(UUID)", {"NULL", "'01234567-89ab-cdef-0011-223344556677'"}},
        {"Int256", {"'-1'"}, false},
        {"LowCardinality(String)", {"'a'", "'b'", "'a'"}, false},
        {"LowCardinality(Nullable(String))", {"NULL", "'x'"}, false},
        {"IPv6", {"'::ffff:1.2.3.4'", "'2001:db8::1'"}, false},
        {"Map(String, Int32)", {"map('a', 1)"}, false},
        {"DateTime64(3, 'Europe/Berlin')", {"'2024-10-27 02:30:00'"}, false},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// The embedded engine shows times in UTC, with today's calendar.
constexpr native::ServerCalendar kToday{.zone_is_utc = true, .dates = true, .old_calendar = false};

driver::ResultSet text_rows(const std::string& body) {
    RecordedBody recorded(body, 4096);
    ClickHouseResponse response;
    response.body = &recorded;
    response.has_header = true;
    auto read = read_clickhouse_result(response, kNoRowCap, {});
    EXPECT_TRUE(read) << read.error().display();
    if (!read || !read->first_rows()) return {};
    return *read->first_rows();
}

// A statement's binary answer, its text answer's rows and the columns its description plans.
struct EngineAnswer {
    bool ran = false;
    std::string native;
    driver::ResultSet text;
    std::optional<std::vector<native::NativeColumn>> columns;
};

EngineAnswer answer_of(test_chdb::Engine& engine, const std::string& sql) {
    EngineAnswer answer;
    auto native = engine.run_in(sql, "Native");
    auto text = engine.run_in(sql, "TabSeparatedWithNamesAndTypes");
    auto described =
        engine.run_in("DESCRIBE TABLE (" + sql + "\n)", "TabSeparatedWithNamesAndTypes");
    for (const auto* run : {&native, &text, &described})
        if (!*run) ADD_FAILURE() << sql << "\n" << run->error();
    if (!native || !text || !described) return answer;
    answer.ran = true;
    answer.native = std::move(*native);
    answer.text = text_rows(*text);
    answer.columns = native::plan_columns(text_rows(*described), kToday);
    return answer;
}

TEST(ClickHouseEngineNativeAnswer, EveryTypeReadsAsTheTextAnswerShowsIt) {
    VELMO_REQUIRE_ENGINE(engine);
    for (const NativeCase& c : engine_cases()) {
        const std::string sql = testing::native_case_select(c);
        const EngineAnswer answer = answer_of(*engine, sql);
        ASSERT_TRUE(answer.ran) << sql;
        const driver::ResultSet& expected = answer.text;
        const auto& columns = answer.columns;
        ASSERT_EQ(columns.has_value(), c.binary) << c.type;
        if (!columns) continue;
        // Whole, and in pieces of one byte, so every value crosses a piece.
        for (const std::size_t piece : {std::size_t{1 << 16}, std::size_t{1}}) {
            RecordedBody body(answer.native, piece);
            auto read = native::read_native_result(body, kNoRowCap, *columns);
            ASSERT_TRUE(read) << c.type << ": " << read.error().display();
            if (native::decodes_without_failure(*columns))
                testing::expect_same_typed_rows(*read, expected, c.type + " (typed)");
            testing::expect_same_cells(*read, expected, c.type);
        }
    }
}

// Every type over many blocks, each cut into ranges and received in small pieces, so values lie
// split between pieces: read as typed columns and as cells, every value is the text answer's.
TEST(ClickHouseEngineNativeAnswer, EveryTypeOverManyBlocksReadsAsTheTextAnswer) {
    VELMO_REQUIRE_ENGINE(engine);
    for (const NativeCase& c : engine_cases()) {
        if (!c.binary) continue;
        const std::size_t repeat = 70000 / c.values.size() + 1;
        const std::string sql = "SELECT v FROM (" + testing::native_case_select(c) +
                                ") ARRAY JOIN range(" + std::to_string(repeat) +
                                ") AS k SETTINGS max_block_size = 20000";
        const EngineAnswer answer = answer_of(*engine, sql);
        ASSERT_TRUE(answer.ran) << sql;
        const driver::ResultSet& expected = answer.text;
        const auto& columns = answer.columns;
        if (!columns) FAIL() << c.type;
        RecordedBody body(answer.native, 8191);
        auto read = native::read_native_result(body, kNoRowCap, *columns);
        ASSERT_TRUE(read) << c.type << ": " << read.error().display();
        ASSERT_GT(read->row_count(), 65536u) << c.type;
        if (native::decodes_without_failure(*columns))
            testing::expect_same_typed_rows(*read, expected, c.type + " (typed)", 40001);
        testing::expect_same_cells(*read, expected, c.type);
        // Streamed as a table export reads it, each block a few thousand rows at a time.
        RecordedBody streamed_body(answer.native, 8191);
        native::NativeBlockReader reader(streamed_body, *columns);
        driver::ResultSet streamed = native::described_result(*columns);
        const auto place = [&](std::size_t count) { return streamed.append_unbuilt_rows(count); };
        while (true) {
            auto block = reader.stream_block(place, [](std::size_t) { return true; });
            ASSERT_TRUE(block) << c.type << ": " << block.error().display();
            if (!*block) break;
        }
        testing::expect_same_cells(streamed, expected, c.type + " (streamed)");
    }
}

// Many columns over several blocks of `block_rows`, capped part way into a block, and an answer
// cut short.
void expect_blocks_caps_and_cut_bodies(test_chdb::Engine* engine, int block_rows) {
    SCOPED_TRACE("blocks of " + std::to_string(block_rows) + " rows");
    const std::string sql =
        "SELECT number AS n, toString(number) AS s, toNullable(toFloat32(number) / 3) AS f, "
        "toDateTime64(number, 3, 'UTC') AS t FROM system.numbers LIMIT 200000 "
        "SETTINGS max_block_size = " +
        std::to_string(block_rows);
    auto native = engine->run_in(sql, "Native");
    ASSERT_TRUE(native) << native.error();
    auto text = engine->run_in(sql, "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(text) << text.error();
    const driver::ResultSet expected = text_rows(*text);
    ASSERT_EQ(expected.row_count(), 200000u);
    auto described =
        engine->run_in("DESCRIBE TABLE (" + sql + ")", "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(described) << described.error();
    const auto columns = native::plan_columns(text_rows(*described), kToday);
    if (!columns) FAIL() << "no plan for the columns";
    const auto read_with = [&](std::string body_bytes, std::uint64_t cap, std::size_t fail_after) {
        RecordedBody body(std::move(body_bytes), 8191, fail_after);
        return native::read_native_result(body, cap, *columns);
    };
    {
        auto read = read_with(*native, kNoRowCap, SIZE_MAX);
        ASSERT_TRUE(read) << read.error().display();
        testing::expect_same_cells(*read, expected, "whole");
    }
    {
        auto read = read_with(*native, 10000, SIZE_MAX);
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(read->row_count(), 10000u);
        EXPECT_TRUE(read->truncated);
        EXPECT_EQ(driver::cell_display_text(read->cell(9999, 1)), "9999");
    }
    // Caps past the rows a read decodes on its own thread, inside a block and at the answer's end.
    for (const std::uint64_t cap : {150001u, 199999u, 200000u, 200001u}) {
        auto read = read_with(*native, cap, SIZE_MAX);
        ASSERT_TRUE(read) << cap << ": " << read.error().display();
        const std::size_t kept = std::min<std::uint64_t>(cap, 200000);
        ASSERT_EQ(read->row_count(), kept) << cap;
        EXPECT_EQ(read->truncated, cap < 200000) << cap;
        driver::ResultSet first = expected;
        first.truncate_rows(kept);
        first.truncated = read->truncated;
        testing::expect_same_cells(*read, first, "capped at " + std::to_string(cap));
    }
    struct Bad {
        std::string body;
        std::size_t fail_after;
        std::string error;
    };
    const std::vector<Bad> bad = {
        {native->substr(0, native->size() - 3), SIZE_MAX,
         "Invalid data format: The binary answer ends inside a block"},
        {*native, native->size() / 2,
         "Query failed: Failed to read result: connection reset by peer"},
        // The server's exception written after the blocks it had sent.
        {*native + "Code: 241. DB::Exception: Memory limit exceeded\n", SIZE_MAX,
         "Query failed: Code: 241. DB::Exception: Memory limit exceeded"},
        {"Code: 241. DB::Exception: Memory limit exceeded\n", SIZE_MAX,
         "Query failed: Code: 241. DB::Exception: Memory limit exceeded"},
        {"garbage that is no block", SIZE_MAX,
         "Invalid data format: The binary answer does not carry the described columns"},
    };
    for (const Bad& b : bad) {
        auto read = read_with(b.body, kNoRowCap, b.fail_after);
        ASSERT_FALSE(read) << b.error;
        EXPECT_EQ(read.error().display(), b.error);
    }
    {
        // The exception line whole though it arrives a byte at a time.
        RecordedBody body(*native + "Code: 241. DB::Exception: Memory limit exceeded\n", 1);
        auto read = native::read_native_result(body, kNoRowCap, *columns);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().display(),
                  "Query failed: Code: 241. DB::Exception: Memory limit exceeded");
    }
    // No rows: the described columns, empty.
    auto empty = read_with("", kNoRowCap, SIZE_MAX);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->row_count(), 0u);
    ASSERT_EQ(empty->column_count(), 4u);
    EXPECT_EQ(empty->columns()[3].type_name, "DateTime64(3, 'UTC')");
}

// Blocks of fewer rows than a worker decodes at a time, and of more.
TEST(ClickHouseEngineNativeAnswer, BlocksCapsAndCutBodies) {
    VELMO_REQUIRE_ENGINE(engine);
    for (const int block_rows : {7000, 50000})
        expect_blocks_caps_and_cut_bodies(engine, block_rows);
}

// The Native answer of `sql`, whose first column is an enum, with its described columns but the
// last name of that enum left out of the plan: the answer holds a value the plan does not name.
struct UnknownEnumAnswer {
    std::string body;
    std::vector<native::NativeColumn> columns;
};
std::optional<UnknownEnumAnswer> unknown_enum_answer(test_chdb::Engine& engine,
                                                     const std::string& sql) {
    auto native = engine.run_in(sql, "Native");
    EXPECT_TRUE(native) << sql << "\n" << native.error();
    auto described = engine.run_in("DESCRIBE TABLE (" + sql + ")", "TabSeparatedWithNamesAndTypes");
    EXPECT_TRUE(described) << sql << "\n" << described.error();
    if (!native || !described) return std::nullopt;
    auto columns = native::plan_columns(text_rows(*described), kToday);
    EXPECT_TRUE(columns && (*columns)[0].plan.enum_names.size() == 2) << sql;
    if (!columns || (*columns)[0].plan.enum_names.size() != 2) return std::nullopt;
    (*columns)[0].plan.enum_names.pop_back();
    return UnknownEnumAnswer{std::move(*native), std::move(*columns)};
}

// A value that fails to decode on a worker fails the read, even when a later block is cut short:
// the first failure in the answer's order is the one told.
TEST(ClickHouseEngineNativeAnswer, TheFirstFailureInOrderFailsTheRead) {
    VELMO_REQUIRE_ENGINE(engine);
    const std::string sql =
        "SELECT CAST(if(number = 150000, 'b', 'a') AS Enum8('a' = 1, 'b' = 2)) AS e, "
        "toString(number) AS s FROM system.numbers LIMIT 200000 SETTINGS max_block_size = 7000";
    const auto answer = unknown_enum_answer(*engine, sql);
    if (!answer) FAIL() << "no answer";
    const std::string* native = &answer->body;
    const auto* columns = &answer->columns;
    struct Case {
        std::string body;
        std::size_t fail_after;
        std::string error;
    };
    const std::string unknown =
        "Invalid data format: The binary answer holds an unknown enum value";
    const Case cases[] = {
        {*native, SIZE_MAX, unknown},
        {native->substr(0, native->size() - 3), SIZE_MAX, unknown},
        {*native, native->size() - 1000, unknown},
        // Cut before the unknown value: the cut is the failure.
        {native->substr(0, native->size() / 3), SIZE_MAX,
         "Invalid data format: The binary answer ends inside a block"},
    };
    for (const Case& c : cases) {
        RecordedBody body(c.body, 65536, c.fail_after);
        auto read = native::read_native_result(body, kNoRowCap, *columns);
        ASSERT_FALSE(read) << c.error;
        EXPECT_EQ(read.error().display(), c.error);
    }
    // Capped before it, the read never meets the value.
    RecordedBody body(*native, 65536);
    auto capped = native::read_native_result(body, 100000, *columns);
    ASSERT_TRUE(capped) << capped.error().display();
    EXPECT_EQ(capped->row_count(), 100000u);
    EXPECT_EQ(driver::cell_display_text(capped->cell(99999, 1)), "99999");
}

// A read stops soon after a value fails to decode, as an answer without end must: decoded on
// the reading thread (a small answer) or on workers (a large one).
TEST(ClickHouseEngineNativeAnswer, AFailureStopsTheRead) {
    VELMO_REQUIRE_ENGINE(engine);
    struct Case {
        std::uint64_t rows;
        std::uint64_t bad_row;
        std::uint64_t block_rows;
    };
    for (const Case c : {Case{30000, 3000, 1000}, Case{2000000, 100000, 65536}}) {
        const std::string sql = fmt::format(
            "SELECT CAST(if(number = {}, 'b', 'a') AS Enum8('a' = 1, 'b' = 2)) AS e, number AS n "
            "FROM system.numbers LIMIT {} SETTINGS max_block_size = {}",
            c.bad_row, c.rows, c.block_rows);
        const auto answer = unknown_enum_answer(*engine, sql);
        if (!answer) FAIL() << sql;
        RecordedBody body(answer->body, 65536);
        auto read = native::read_native_result(body, kNoRowCap, answer->columns);
        ASSERT_FALSE(read) << c.rows;
        EXPECT_EQ(read.error().display(),
                  "Invalid data format: The binary answer holds an unknown enum value");
        EXPECT_LT(body.bytes_read(), answer->body.size() / 2) << c.rows;
    }
}

// A block whose first bytes spell the server's exception line (67 columns, 111 rows and a first
// column name of 100 bytes beginning "e: 1. DB::Exception:") is still read as the block it is.
TEST(ClickHouseEngineNativeAnswer, ABlockThatReadsLikeAnExceptionIsABlock) {
    VELMO_REQUIRE_ENGINE(engine);
    std::string name = "e: 1. DB::Exception: ";
    name.resize(100, 'x');
    std::string sql = "SELECT number AS `" + name + "`";
    for (int c = 1; c < 67; ++c)
        sql += ", number + " + std::to_string(c) + " AS c" + std::to_string(c);
    sql += " FROM system.numbers LIMIT 111 SETTINGS max_block_size = 1000";
    auto native = engine->run_in(sql, "Native");
    ASSERT_TRUE(native) << native.error();
    ASSERT_TRUE(native->starts_with("Code: 1. DB::Exception: ")) << native->substr(0, 30);
    auto text = engine->run_in(sql, "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(text) << text.error();
    auto described =
        engine->run_in("DESCRIBE TABLE (" + sql + ")", "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(described) << described.error();
    const auto columns = native::plan_columns(text_rows(*described), kToday);
    if (!columns) FAIL() << "no plan for the columns";
    RecordedBody body(*native, 7);
    auto read = native::read_native_result(body, kNoRowCap, *columns);
    ASSERT_TRUE(read) << read.error().display();
    testing::expect_same_cells(*read, text_rows(*text), "a block spelling an exception");
}

}  // namespace
}  // namespace velmo::db::clickhouse
