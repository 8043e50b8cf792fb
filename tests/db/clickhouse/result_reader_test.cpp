/*
 * Feeds recorded answer bodies to read_clickhouse_result and checks the rows, the error text and
 * the side effects on the query. Most tests go through read(), which hands the body out three
 * bytes at a time, so lines, escapes and UTF-8 sequences get split between reads, and returns the
 * result with the kill calls and the closed state. The test of unnamed formats builds its response
 * itself, since it sets a fourth field that read() leaves at its default. The last two tests call
 * the unescaping and type helpers directly. Every case has a body of its own, so the order of the
 * tests does not matter.
 */
#include "db/clickhouse/result_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/clickhouse/recorded_body.h"

namespace velmo::db::clickhouse {
namespace {

using driver::AffectedRows;
using driver::cell_display_text;
using driver::CellKind;
using driver::StatementResult;

using testing::RecordedBody;

// What one read leaves behind: the result or error, the query ids given to the kill callback in
// call order, and whether the reader closed the body.
struct Outcome {
    std::expected<QueryResult, DbError> result;
    std::vector<std::string> kills;
    bool closed = false;
};

// With has_header the body starts with a line of names and a line of types; without it each line
// is a row. The body fails once fail_after bytes are out, and SIZE_MAX means it does not fail.
Outcome read(std::string body, bool has_header, std::uint64_t cap = kNoRowCap,
             std::optional<std::uint64_t> affected = std::nullopt,
             std::size_t fail_after = SIZE_MAX) {
    RecordedBody recorded(std::move(body), 3, fail_after);
    ClickHouseResponse response{&recorded, has_header, affected};
    // The result starts as an error, so an outcome that was not filled in cannot pass for a
    // successful read.
    Outcome outcome{std::unexpected(DbError::other("unset")), {}, false};
    // The callback writes into outcome by reference, so outcome has to be declared before it.
    KillContext kill{"velmo-query-1", [&](const std::string& id) { outcome.kills.push_back(id); }};
    outcome.result = read_clickhouse_result(response, cap, kill);
    // The body is local to this function, so its state is copied out before it goes.
    outcome.closed = recorded.closed();
    return outcome;
}

// Compares by display text only, which leaves the kind of a cell unchecked; tests that care about
// null, text or bytes compare the cells themselves.
std::vector<std::string> column_texts(const ResultSet& rows, std::size_t column) {
    std::vector<std::string> texts;
    texts.reserve(rows.row_count());
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        texts.push_back(cell_display_text(rows.cell(r, column)));
    return texts;
}

const std::string kTwoColumns = "n\ts\nUInt8\tString\n";

// Reaching the cap is not a cut: two rows under a cap of 2 are a whole answer, and only a third
// row sets truncated. A cap of 0 keeps nothing and is cut by the first row, so it does not mean
// unlimited; kNoRowCap does.
TEST(ClickHouseResult, RowCapKeepsCappedRowsAndKillsTheQuery) {
    struct Case {
        std::string rows;
        std::uint64_t cap;
        std::size_t kept;
        bool truncated;
    };
    const Case cases[] = {
        {"1\ta\n2\tb\n", 2, 2, false},
        {"1\ta\n2\tb\n3\tc\n", 2, 2, true},
        {"1\ta\n2\tb\n3\tc\n4\td\n", 2, 2, true},
        {"1\ta\n", 0, 0, true},
        {"1\ta\n2\tb\n3\tc\n", kNoRowCap, 3, false},
    };
    for (const auto& c : cases) {
        Outcome outcome = read(kTwoColumns + c.rows, true, c.cap);
        ASSERT_TRUE(outcome.result) << outcome.result.error().display();
        const ResultSet* rows = outcome.result->first_rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->row_count(), c.kept) << c.rows;
        EXPECT_EQ(rows->truncated, c.truncated) << c.rows;
        // A cut answer kills the query once however many rows are left over, as with four rows
        // under a cap of 2, and closes the body. An answer read to its end does neither.
        EXPECT_EQ(outcome.kills.size(), c.truncated ? 1u : 0u) << c.rows;
        EXPECT_EQ(outcome.closed, c.truncated) << c.rows;
        if (c.truncated) {
            EXPECT_EQ(outcome.kills[0], "velmo-query-1");
        }
    }
}

TEST(ClickHouseResult, HeaderGivesNamesTypesAndTextCells) {
    Outcome outcome = read(
        "id\tname\tcount()\nUInt64\tNullable(String)\tUInt64\n"
        "1\tx\\ty\t\\N\n2\t\\\\N\t7\n3\t\t0\n",
        true);
    ASSERT_TRUE(outcome.result) << outcome.result.error().display();
    const ResultSet& rows = *outcome.result->first_rows();
    ASSERT_EQ(rows.column_count(), 3u);
    EXPECT_EQ(rows.columns()[1], (ResultColumn{"name", "Nullable(String)"}));
    EXPECT_EQ(rows.cell(0, 1), CellValue::from_text("x\ty"));
    // The column is a plain UInt64, yet \N still reads as null: the field decides, not a Nullable
    // in the type.
    EXPECT_TRUE(rows.cell(0, 2).is_null());
    EXPECT_EQ(rows.cell(1, 1), CellValue::from_text("\\N"));  // an escaped backslash before N
    // Nothing between two tabs is an empty text, distinct from null.
    EXPECT_EQ(rows.cell(2, 1), CellValue::from_text(""));
    EXPECT_EQ(column_texts(rows, 0), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(ClickHouseResult, StructuredFieldsKeepTheirEscapes) {
    // Both fields carry the same escaped quote, so only the column type can explain the different
    // cells: the Array text keeps its backslash, the String loses it.
    Outcome outcome = read("a\tb\nArray(String)\tString\n['it\\'s']\tit\\'s\n", true);
    ASSERT_TRUE(outcome.result);
    const ResultSet& rows = *outcome.result->first_rows();
    EXPECT_EQ(rows.cell(0, 0), CellValue::from_text("['it\\'s']"));
    EXPECT_EQ(rows.cell(0, 1), CellValue::from_text("it's"));
}

TEST(ClickHouseResult, InvalidUtf8BecomesBytes) {
    // The choice is made for each cell: the first row stays text although a later one in the same
    // column is bytes. FF and FE cannot occur in UTF-8.
    Outcome with_header = read("b\nString\nok\n\xff\xfe\n", true);
    ASSERT_TRUE(with_header.result);
    EXPECT_EQ(with_header.result->first_rows()->cell(0, 0).kind(), CellKind::Text);
    EXPECT_EQ(with_header.result->first_rows()->cell(1, 0),
              CellValue::from_bytes(std::string_view("\xff\xfe")));

    // C3 opens a sequence of two bytes, but 28 is no continuation byte, so the last line is bytes.
    // Without a header the rows get one column, "result", with no type.
    Outcome plain = read("a\nb\r\n\xc3\x28\n", false);
    ASSERT_TRUE(plain.result);
    const ResultSet& rows = *plain.result->first_rows();
    EXPECT_EQ(rows.columns(), (std::vector<ResultColumn>{{"result", std::nullopt}}));
    ASSERT_EQ(rows.row_count(), 3u);
    EXPECT_EQ(rows.cell(0, 0), CellValue::from_text("a"));
    EXPECT_EQ(rows.cell(1, 0), CellValue::from_text("b\r"));  // only the line feed goes
    EXPECT_EQ(rows.cell(2, 0), CellValue::from_bytes(std::string_view("\xc3\x28")));
}

TEST(ClickHouseResult, PlainBodyObeysTheCapToo) {
    // The last line has no line feed and still counts as a row: "c" is the third, which passes the
    // cap of 2.
    Outcome outcome = read("a\nb\nc", false, 2);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->first_rows()->row_count(), 2u);
    EXPECT_TRUE(outcome.result->first_rows()->truncated);
    EXPECT_EQ(outcome.kills.size(), 1u);
}

// A server that sends no summary tells no count: it stays unknown, not 0.
TEST(ClickHouseResult, EmptyBodyIsTheAffectedRowCount) {
    struct Case {
        std::optional<std::uint64_t> reported;
        std::optional<std::uint64_t> count;
    };
    for (const Case c : {Case{std::nullopt, std::nullopt}, Case{0, 0}, Case{5, 5}}) {
        for (bool header : {true, false}) {
            // An empty body must not be taken for a header lacking its type row, so has_header
            // makes no difference here. The only statement is the count as it was reported.
            Outcome outcome = read("", header, 10, c.reported);
            ASSERT_TRUE(outcome.result);
            EXPECT_EQ(outcome.result->statements,
                      std::vector<StatementResult>{AffectedRows{c.count}});
        }
    }
}

TEST(ClickHouseResult, FailuresAreClearErrors) {
    struct Case {
        std::string body;
        std::size_t fail_after;
        std::string display;
    };
    // The cases go through the stages of a read: an exception in place of the header, a bad
    // header, a short row, an exception after rows, a dropped body. The memory limit line has one
    // field for two columns, yet must be told as the server's error and not as a short row. In the
    // dropped case the header is 17 bytes, so the body fails after 20, right behind "1", tab, "a"
    // and before the line feed.
    const Case cases[] = {
        {"Code: 516. DB::Exception: default: Authentication failed \n", SIZE_MAX,
         "Query failed: Code: 516. DB::Exception: default: Authentication failed"},
        {"a\tb\n", SIZE_MAX, "Invalid data format: Result is missing the column type row"},
        {"a\tb\nUInt8\n", SIZE_MAX, "Invalid data format: Got 2 column names and 1 column types"},
        {kTwoColumns + "1\n", SIZE_MAX,
         "Invalid data format: Row has 1 fields, but the column count is 2"},
        {kTwoColumns + "1\ta\nCode: 241. DB::Exception: Memory limit exceeded\n", SIZE_MAX,
         "Query failed: Code: 241. DB::Exception: Memory limit exceeded"},
        {kTwoColumns + "1\ta\n2\tb\n", kTwoColumns.size() + 3,
         "Query failed: Failed to read result: connection reset by peer"},
        {"anything", 0, "Query failed: Failed to read result: connection reset by peer"},
    };
    for (const auto& c : cases) {
        Outcome outcome = read(c.body, true, kNoRowCap, std::nullopt, c.fail_after);
        // Rows read before the failure are not handed out as a partial result.
        ASSERT_FALSE(outcome.result) << c.body;
        EXPECT_EQ(outcome.result.error().display(), c.display);
        // The kill belongs to the row cap; a failed read does not send one.
        EXPECT_TRUE(outcome.kills.empty());
    }
}

// A failure after the first rows must not pass for one more row, even when the answer has one
// column and the line has as many fields as there are columns.
TEST(ClickHouseResult, ServerExceptionAfterRowsFailsWhateverTheColumnCount) {
    const std::string lines[] = {
        "Code: 395, e.displayText() = DB::Exception: Value passed to 'throwIf' function is non "
        "zero, e.what() = DB::Exception",
        "Code: 395. DB::Exception: Value passed to 'throwIf' function is non zero. "
        "(FUNCTION_THROW_IF_VALUE_IS_NON_ZERO)",
    };
    for (const auto& line : lines) {
        for (bool header : {true, false}) {
            // The lines hold no tab, so in the one-column answer each would fit as a row by its
            // field count. The plain body shows that the check does not rest on a header.
            const std::string body =
                (header ? std::string("x\nUInt8\n0\n0\n") : std::string("{}\n{}\n")) + line + "\n";
            Outcome outcome = read(body, header);
            ASSERT_FALSE(outcome.result) << body;
            EXPECT_EQ(outcome.result.error().display(), "Query failed: " + line);
        }
    }
}

// A format that ends its rows with no line break (JSON, JSONCompact) leaves the server's late
// exception on the answer's last line, after the data; the words anywhere else are data.
TEST(ClickHouseResult, ServerExceptionEndingAPlainAnswerFailsIt) {
    const std::string old_server =
        "Code: 395, e.displayText() = DB::Exception: Value passed to 'throwIf' function is non "
        "zero, e.what() = DB::Exception";
    const std::string new_server = "Code: 395. DB::Exception: Value passed. (THROW_IF)";
    struct Case {
        std::string body;
        std::string error;  // empty: the lines are read
        std::size_t rows;
    };
    // In the failing cases "Code:" directly follows a closing ] or }, with or without a line feed
    // at the end. In the others it follows a quote, a tab or a space. The fourth case also has the
    // words on a line that is not the last, so its two lines are two rows.
    const Case cases[] = {
        {"{\n\t\"data\":\n\t[\n\t\t[0]" + old_server + "\n", "Query failed: " + old_server, 0},
        {"[\n\t\t[0, 0]" + old_server, "Query failed: " + old_server, 0},
        {"[\n\t\t}" + new_server + "\n", "Query failed: " + new_server, 0},
        {"[\"Code: 12, e.displayText() = DB::Exception: x\"]\n]\n", "", 2},
        {"[\"Code: 12, e.displayText() = DB::Exception\"]\n", "", 1},
        {"[\"Code: , e.displayText() = DB::Exception: x\"]\n", "", 1},
        {"[\"Code: 12 DB::Exception: x\"]", "", 1},
        // A last row holding a logged exception, in the formats that end their rows in a line
        // break: data, whichever server.
        {"x\t" + new_server + "\n", "", 1},
        {"\"x\",\"" + new_server + "\"\n", "", 1},
        {"{\"a\":\"x\",\"e\":\"" + new_server + "\"}\n", "", 1},
        {"Row 1:\n──────\ne: " + new_server + "\n", "", 3},
        {"('x','" + new_server + "')", "", 1},
    };
    for (const auto& c : cases) {
        Outcome outcome = read(c.body, false);
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.result) << c.body << ": " << outcome.result.error().display();
            EXPECT_EQ(outcome.result->first_rows()->row_count(), c.rows) << c.body;
        } else {
            ASSERT_FALSE(outcome.result) << c.body;
            // The error starts at "Code:"; the data sharing its line is left out of the message.
            EXPECT_EQ(outcome.result.error().display(), c.error);
        }
    }
}

// A server that names no format sends TabSeparated without types (or names) with the same
// content type as the names and types lines: a second line that is not every field a type
// shows the answer is lines.
TEST(ClickHouseResult, AnAnswerOfUnnamedFormatWithoutTypesIsLines) {
    struct Case {
        std::string body;
        std::vector<std::string> names;  // empty: read as lines
        std::vector<std::string> texts;  // the lines, or the first column's cells
    };
    // Every field of the second line must be a whole type, in its exact case and with known types
    // inside: "string" and Array(x) make the answer lines. Brackets within quotes or backticks do
    // not count, so 'b)' and `a(b` leave their types well formed, while a backtick left open does
    // not. Values are not checked against their types: "x" is accepted under UUID.
    const Case cases[] = {
        {"0\n1\n", {}, {"0", "1"}},
        {"n\n0\n1\n", {}, {"n", "0", "1"}},
        {"1\n", {}, {"1"}},
        {"x\t2\ny\t3\n", {}, {"x\t2", "y\t3"}},
        {"a\tb\nString\tx\n", {}, {"a\tb", "String\tx"}},
        {"a\tb\nUInt8\n", {}, {"a\tb", "UInt8"}},
        {"a\nstring\n", {}, {"a", "string"}},
        {"a\n\n", {}, {"a", ""}},
        {"a\nDateTime('UTC'\n", {}, {"a", "DateTime('UTC'"}},
        {"a\nArray(x)\n", {}, {"a", "Array(x)"}},
        {"a\nString(\n", {}, {"a", "String("}},
        {"n\ts\nUInt64\tNullable(String)\n1\tx\n", {"n", "s"}, {"1"}},
        {"a\tb\tc\td\nArray(LowCardinality(String))\tTuple(UInt8, String)\tEnum8('a' = 1, "
         "'b)' = 2)\tNullable(Nothing)\n",
         {"a", "b", "c", "d"},
         {}},
        {"u\td\tt\nUUID\tDecimal(9, 2)\tDateTime('Europe/Berlin')\nx\t1.50\ty\n",
         {"u", "d", "t"},
         {"x"}},
        {"a\tb\tc\td\nTuple(`a(b` String, `c``)` UInt8)\tGeometry\tQBit(Float32, 8)\t"
         "Array(Tuple(`x'` String))\n",
         {"a", "b", "c", "d"},
         {}},
        {"a\nTuple(`a(b String)\n", {}, {"a", "Tuple(`a(b String)"}},
    };
    for (const auto& c : cases) {
        RecordedBody recorded(c.body);
        // The last field marks the format as unnamed. Two names over a single UInt8 are an error
        // in FailuresAreClearErrors, where it is not set; here they are two lines.
        ClickHouseResponse response{&recorded, true, std::nullopt, true};
        auto result = read_clickhouse_result(response, kNoRowCap, {});
        ASSERT_TRUE(result) << c.body << ": " << result.error().display();
        // A header with no rows after it still gives a result set, with its columns and no cells.
        const ResultSet& rows = *result->first_rows();
        std::vector<std::string> names;
        for (const auto& column : rows.columns()) names.push_back(column.name);
        EXPECT_EQ(names, c.names.empty() ? std::vector<std::string>{"result"} : c.names) << c.body;
        EXPECT_EQ(column_texts(rows, 0), c.texts) << c.body;
    }
    // Falling back to lines must not hide a failure: the first body would otherwise pass for two
    // rows, the second for one.
    const std::pair<std::string, std::string> failures[] = {
        {"0\nCode: 395, e.displayText() = DB::Exception: x, e.what() = DB::Exception\n",
         "Query failed: Code: 395, e.displayText() = DB::Exception: x, e.what() = DB::Exception"},
        {"Code: 516. DB::Exception: no\n", "Query failed: Code: 516. DB::Exception: no"},
    };
    for (const auto& [body, display] : failures) {
        RecordedBody recorded(body);
        ClickHouseResponse response{&recorded, true, std::nullopt, true};
        auto result = read_clickhouse_result(response, kNoRowCap, {});
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error().display(), display);
    }
}

// The line opens like a server error but has no "DB::Exception" and fills both columns, so it
// stays a row.
TEST(ClickHouseResult, CodeLineWithTheRightFieldCountIsData) {
    Outcome outcome = read("a\tb\nString\tString\nCode: 1\tx\n", true);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->first_rows()->cell(0, 0), CellValue::from_text("Code: 1"));
}

TEST(ClickHouseResult, TsvUnescaping) {
    struct Case {
        std::string_view field;
        std::string_view text;
    };
    // A lone backslash at the end is kept, as there is nothing for it to escape. The expected nul
    // is given with its length, because a view made from the bare literal would stop at the nul
    // and be empty.
    const Case cases[] = {
        {"x\\ty", "x\ty"},  {"a\\nb", "a\nb"},  {"\\\\", "\\"},
        {"\\'", "'"},       {"end\\", "end\\"}, {"\\0", std::string_view("\0", 1)},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(unescape_tsv_field(c.field), c.text) << c.field;
}

// Wrappers are looked through: Tuple counts inside LowCardinality(Nullable(...)), while
// Nullable(String) is as plain as String. Brackets alone prove nothing, since Point has none and
// is structured, and DateTime64(3) has them and is not.
TEST(ClickHouseResult, StructuredTypes) {
    for (std::string_view type :
         {"Array(String)", "Map(String, UInt8)", "Tuple(a UInt8)", "Nullable(Array(UInt8))",
          "LowCardinality(Nullable(Tuple(UInt8)))", "JSON", "Point", "MultiPolygon", "Dynamic",
          "Variant(String, UInt8)"}) {
        EXPECT_TRUE(is_structured_clickhouse_type(type)) << type;
    }
    for (std::string_view type :
         {"String", "Nullable(String)", "UInt64", "DateTime64(3)", "Enum8('a' = 1)"}) {
        EXPECT_FALSE(is_structured_clickhouse_type(type)) << type;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
