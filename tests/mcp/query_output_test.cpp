#include "mcp/limits/query_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace velmo::mcp::limits {
namespace {

using db::driver::CellValue;

std::string hex_of_x(int count) {
    std::string hex;
    for (int i = 0; i < count; ++i) hex += "78";
    return hex;
}

struct CellCase {
    CellValue cell;
    std::string json;
    bool shortened = false;
};

std::vector<CellCase> cell_cases() {
    return {
        {CellValue::null(), "null"},
        {CellValue::from_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {CellValue::from_uint(9'007'199'254'740'992ULL), "9007199254740992"},
        {CellValue::from_uint(9'007'199'254'740'993ULL), R"("9007199254740993")"},
        {CellValue::from_float(0.1), "0.1"},
        {CellValue::from_float(-0.0), "-0.0"},
        {CellValue::from_float(2.0), "2.0"},
        {CellValue::from_float(1e300), "1e+300"},
        {CellValue::from_float(std::nan("")), R"("NaN")"},
        {CellValue::from_float(-std::numeric_limits<double>::infinity()), R"("-inf")"},
        {CellValue::from_text("short"), R"("short")"},
        {CellValue::from_text("a \"q\"\n"), R"("a \"q\"\n")"},
        // Cut before the character that would cross the limit.
        {CellValue::from_text("ab€€€"), R"("ab€€… [truncated, 11 bytes total]")", true},
        {CellValue::from_text("bad \xff"), "\"bad \xEF\xBF\xBD\""},
        {CellValue::from_date_time("10:22:31"), R"("10:22:31")"},
        {CellValue::from_bytes(std::string_view("\x00\x01", 2)), R"("<2 bytes> 0x0001")"},
        {CellValue::from_bytes(std::string(33, 'x')), R"("<33 bytes> 0x)" + hex_of_x(32) + R"(…")",
         true},
        {CellValue::from_bson("{}"), R"("{}")"},
        // A field the document lacks.
        {CellValue::from_bson(""), "null"},
    };
}

TEST(QueryOutput, CellsAreWrittenAsJsonValues) {
    McpLimits limits;
    limits.max_value_bytes = 8;
    for (const auto& c : cell_cases()) {
        bool shortened = false;
        std::string written;
        append_cell_json(written, c.cell, limits, &shortened);
        EXPECT_EQ(written, c.json) << cell_display_text(c.cell);
        EXPECT_EQ(shortened, c.shortened) << cell_display_text(c.cell);
    }
}

db::driver::QueryResult rows_of(std::vector<std::vector<CellValue>> rows) {
    db::driver::ResultSet set({{"a", std::nullopt}, {"b", std::nullopt}});
    for (auto& row : rows) set.append_row(std::move(row));
    return db::driver::QueryResult::of_rows(std::move(set));
}

// The rows are written escaped for the reply's text member; read, they are the cells written
// once, and in the reply they are that text escaped again.
TEST(QueryOutput, RowsInTheReplyAreTheCellsEscapedOnceMore) {
    McpLimits limits;
    limits.max_value_bytes = 8;
    for (const auto& c : cell_cases()) {
        db::driver::ResultSet set({{"a", std::nullopt}});
        set.append_row(std::vector<CellValue>{c.cell});
        const auto output = query_output_json(
            shape_query_output(db::driver::QueryResult::of_rows(std::move(set)), limits));
        const std::string rows = "[[" + c.json + "]]";
        EXPECT_EQ(compact_json(output["rows"]), rows);
        const std::string text = compact_json(output);
        EXPECT_NE(text.find(R"("rows":)" + rows), std::string::npos) << text;
        EXPECT_EQ(compact_json(json_text_string(output)), Json(text).dump());
    }
}

// A driver that streams its rows hands texts, bytes and documents over as payloads: the row
// reads as the cell would have been written, a document's missing field as null.
TEST(QueryOutput, StreamedPayloadsAreWrittenAsTheirCells) {
    McpLimits limits;
    limits.max_value_bytes = 8;
    for (const auto& c : cell_cases()) {
        RowsWriter writer(limits);
        writer.start({{"a", std::nullopt}});
        ASSERT_TRUE(writer.begin_row());
        if (c.cell.is_null())
            writer.null();
        else if (c.cell.holds_payload())
            writer.payload(c.cell.kind(), c.cell.payload());
        else
            writer.value(c.cell);
        writer.end_row();
        writer.end(false);
        const QueryOutput output = writer.take(db::driver::QueryResult::of_affected(0));
        EXPECT_EQ(output.shortened_fields, c.shortened ? 1u : 0u) << cell_display_text(c.cell);
        EXPECT_EQ(compact_json(query_output_json(output)["rows"]), "[[" + c.json + "]]")
            << cell_display_text(c.cell);
    }
}

// Many rows of every kind of value side by side: the text grows past its room again and again,
// with values written both in place and as a string of their own, and loses nothing.
TEST(QueryOutput, ManyRowsOfEveryKindReadAsTheirCells) {
    McpLimits limits;
    limits.max_value_bytes = 8;
    const auto cases = cell_cases();
    std::vector<db::driver::ResultColumn> columns;
    std::string row = "[";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        columns.push_back({"c" + std::to_string(i), std::nullopt});
        row += (i == 0 ? "" : ",") + cases[i].json;
    }
    row += "]";
    db::driver::ResultSet set(std::move(columns));
    constexpr int kRows = 150;
    std::string rows = "[";
    for (int r = 0; r < kRows; ++r) {
        std::vector<CellValue> cells;
        cells.reserve(cases.size());
        for (const auto& c : cases) cells.push_back(c.cell);
        set.append_row(std::move(cells));
        rows += (r == 0 ? "" : ",") + row;
    }
    rows += "]";
    const auto output = query_output_json(
        shape_query_output(db::driver::QueryResult::of_rows(std::move(set)), limits));
    EXPECT_EQ(output["returned_rows"], kRows);
    EXPECT_EQ(compact_json(output["rows"]), rows);
}

// The byte limit counts the rows as the answer's text holds them, not as the reply escapes it.
TEST(QueryOutput, TheByteLimitCountsTheRowsEscapedOnce) {
    struct Case {
        std::uint64_t max_bytes;
        std::uint64_t returned;
    };
    // Column names "a" and "b" count 8; the row [1,"a\"b\\"] is 12 bytes and a comma (18 as
    // the reply escapes it).
    for (const auto& c : {Case{8 + 13, 1}, Case{8 + 12, 0}}) {
        McpLimits limits;
        limits.max_bytes = c.max_bytes;
        const auto output = shape_query_output(
            rows_of({{CellValue::from_int(1), CellValue::from_text("a\"b\\")}}), limits);
        EXPECT_EQ(output.returned_rows, c.returned) << c.max_bytes;
    }
}

TEST(QueryOutput, ARowThatDoesNotFitIsLeftOutWithItsShortenedValues) {
    McpLimits limits;
    limits.max_value_bytes = 4;
    // Column names "a" and "b" count 8, the first row its 40 bytes and a comma.
    limits.max_bytes = 8 + 41;
    const auto result = rows_of({
        {CellValue::from_int(1), CellValue::from_text("long text")},
        {CellValue::from_int(2), CellValue::from_text("another long one")},
    });
    const auto output = shape_query_output(result, limits);
    const auto json = query_output_json(output);
    EXPECT_EQ(compact_json(json["rows"]), R"([[1,"long… [truncated, 9 bytes total]"]])");
    EXPECT_EQ(output.returned_rows, 1u);
    EXPECT_EQ(output.shortened_fields, 1u);
    EXPECT_EQ(output.truncated_by, "max_bytes");
}

// Column names are held to the limits as the cells are: a long one is shortened to the value
// limit, and names past the byte limit are left out with every row, saying so.
TEST(QueryOutput, ColumnNamesAreHeldToTheLimits) {
    struct Case {
        std::vector<std::string> names;
        std::uint64_t max_bytes;
        std::vector<std::string> columns;
        std::uint64_t rows;
        std::uint64_t shortened;
        std::optional<std::string> warning;
    };
    const std::string wide(10, 'w');
    const Case cases[] = {
        {{"a", "b"}, 100, {"a", "b"}, 1, 0, std::nullopt},
        {{wide, "b"}, 100, {"wwww… [truncated, 10 bytes total]", "b"}, 1, 1, std::nullopt},
        // "a" and "b" count 8, the shortened name 36 more.
        {{"a", "b", wide},
         8 + 35,
         {"a", "b"},
         0,
         0,
         "1 of 3 column names were left out, and every row: the names pass the byte limit"},
        {{wide, "b"},
         3,
         {},
         0,
         0,
         "2 of 2 column names were left out, and every row: the names pass the byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_bytes);
        McpLimits limits;
        limits.max_value_bytes = 4;
        limits.max_bytes = c.max_bytes;
        std::vector<db::driver::ResultColumn> columns;
        std::vector<CellValue> row;
        for (const auto& name : c.names) {
            db::driver::ResultColumn column;
            column.name = name;
            columns.push_back(column);
            row.push_back(CellValue::from_int(1));
        }
        RowsWriter writer(limits);
        writer.start(columns);
        if (writer.begin_row()) {
            for (const auto& cell : row) writer.value(cell);
            writer.end_row();
        }
        writer.end(false);
        const auto output = writer.take(db::driver::QueryResult{});
        EXPECT_EQ(output.columns, c.columns);
        EXPECT_EQ(output.returned_rows, c.rows);
        EXPECT_EQ(output.shortened_fields, c.shortened);
        EXPECT_EQ(output.truncated, c.warning.has_value());
        if (c.warning) {
            EXPECT_EQ(output.truncated_by, "max_bytes");
            ASSERT_FALSE(output.warnings.empty());
            EXPECT_EQ(output.warnings.front(), *c.warning);
        }
    }
}

TEST(QueryOutput, EmptyAndMissingRowsAreEmptyArrays) {
    const McpLimits limits;
    EXPECT_EQ(compact_json(query_output_json(shape_query_output(rows_of({}), limits))["rows"]),
              "[]");
    const auto none =
        query_output_json(shape_query_output(db::driver::QueryResult::of_affected(3), limits));
    EXPECT_EQ(compact_json(none), R"({"columns":[],"rows":[],"returned_rows":0,"truncated":false,)"
                                  R"("warnings":["the statement returned no rows"],"note":")" +
                                      std::string(kUntrustedNote) + "\"}");
}

// The server's messages are held to a count and a length; the session's note after them, the
// program's own word that it closed the connection, is kept whole however many came before.
TEST(QueryOutput, TheSessionsNoteFollowsTheServersMessagesWhole) {
    const McpLimits limits;
    auto result = rows_of({});
    result.messages.assign(30, std::string(2000, 'w'));
    result.note = std::string(600, 'n');
    const auto output = shape_query_output(result, limits);
    ASSERT_EQ(output.warnings.size(), 21u);
    EXPECT_LT(output.warnings.front().size(), 2000u);
    EXPECT_EQ(output.warnings.back(), result.note);
}

// The answer written straight as its text is the one built as JSON, in the reply and alone.
TEST(QueryOutput, TheAnswerWrittenAsItsTextIsTheOneBuiltAsJson) {
    const McpLimits limits;
    std::vector<QueryOutput> outputs;
    outputs.push_back(shape_query_output(db::driver::QueryResult::of_affected(3), limits));
    outputs.push_back(shape_query_output(rows_of({}), limits));
    outputs.push_back(shape_query_output(
        rows_of({{CellValue::from_int(1), CellValue::from_text("a \"q\"\\\n\x01 é")}}), limits));
    QueryOutput cut;
    cut.columns = {"plain", "q\"uo\\te", "é\n", ""};
    cut.rows = R"([[1,\"x\"]])";
    cut.returned_rows = 1;
    cut.truncated = true;
    cut.truncated_by = "max_bytes";
    cut.shortened_fields = 7;
    cut.warnings = {"NOTICE: \"w\"", "bad \xff text", "2 additional result set(s) omitted"};
    outputs.push_back(cut);
    for (const auto& output : outputs) {
        const Json built = query_output_json(output);
        const Json written = query_output_answer(output);
        EXPECT_EQ(compact_json(written), compact_json(built));
        const auto reply = [](Json text) {
            return compact_json_line(Json{{"id", 1}, {"text", std::move(text)}});
        };
        EXPECT_EQ(reply(json_text_string(query_output_answer(output))),
                  reply(json_text_string(built)));
        EXPECT_EQ(reply(json_text_string(written)), reply(json_text_string(built)));
    }
    // The room a long answer leaves to the thread holds nothing of it for the next, shorter one.
    const auto one = [&](CellValue cell) {
        return shape_query_output(rows_of({{std::move(cell)}}), limits);
    };
    (void)query_output_answer(one(CellValue::from_text(std::string(20'000, 'x'))));
    EXPECT_EQ(compact_json(query_output_answer(one(CellValue::from_int(1)))),
              compact_json(query_output_json(one(CellValue::from_int(1)))));
}

}  // namespace
}  // namespace velmo::mcp::limits
