// The texts the grid shows and measures for DuckDB's edge values, read from the engine: the
// numbers written and counted by the grid's own writers are those the values had before.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "db/duckdb/duckdb_driver.h"
#include "duckdb_session.h"
#include "storage/temp_folder.h"
#include "transfer/display.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {
namespace {

using db::driver::CellKind;
using db::driver::ResultSet;

// The text a painted cell shows: a decimal column's value at its scale, else the value's text.
std::string shown_text(const GridState& state, const CellValue& value) {
    if (const auto scale = transfer::display::decimal_scale(state.column_type(0)))
        if (auto fixed = transfer::display::format_fixed_decimal(value, *scale)) return *fixed;
    return transfer::display::value_text(value);
}

class DuckDbShownTexts : public testing::DuckDbSession {};

TEST_F(DuckDbShownTexts, EdgeValuesShowAndMeasureAsBefore) {
    struct Case {
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {"(-9223372036854775808)::BIGINT", "-9223372036854775808"},
        {"9223372036854775807::BIGINT", "9223372036854775807"},
        {"0::BIGINT", "0"},
        {"(-1)::TINYINT", "-1"},
        {"18446744073709551615::UBIGINT", "18446744073709551615"},
        {"0::UBIGINT", "0"},
        {"'-0.0'::DOUBLE", "-0"},
        {"'-0.0'::FLOAT", "-0"},
        {"'inf'::DOUBLE", "inf"},
        {"'-inf'::DOUBLE", "-inf"},
        {"'nan'::DOUBLE", "NaN"},
        {"0.30000000000000004::DOUBLE", "0.30000000000000004"},
        {"1e-7::DOUBLE", "0.0000001"},
        {"9007199254740993::DOUBLE", "9007199254740992"},
        {"123456789012345680::DOUBLE", "123456789012345680"},
        {"1e21::DOUBLE", "1000000000000000000000"},
        {"(-170141183460469231731687303715884105728)::HUGEINT",
         "-170141183460469231731687303715884105728"},
        {"170141183460469231731687303715884105727::HUGEINT",
         "170141183460469231731687303715884105727"},
        {"(-9223372036854775808)::HUGEINT", "-9223372036854775808"},
        {"9223372036854775807::HUGEINT", "9223372036854775807"},
        {"340282366920938463463374607431768211455::UHUGEINT",
         "340282366920938463463374607431768211455"},
        {"18446744073709551615::UHUGEINT", "18446744073709551615"},
        {"0::UHUGEINT", "0"},
        {"(-0.05)::DECIMAL(5,2)", "-0.05"},
        {"(-0.5)::DECIMAL(4,1)", "-0.5"},
        {"999999999999999.999::DECIMAL(18,3)", "999999999999999.999"},
        {"'-0.00000000000000000000000000000000000001'::DECIMAL(38,38)",
         "-0.00000000000000000000000000000000000001"},
        {"99999999999999999999999999999999999999::DECIMAL(38,0)",
         "99999999999999999999999999999999999999"},
        {"'2024-01-01 00:00:00.123456'::TIMESTAMP", "2024-01-01 00:00:00.123456"},
        {"'1969-12-31 23:59:59.999999999'::TIMESTAMP_NS", "1969-12-31 23:59:59.999999999"},
        {"'0001-12-31 (BC) 23:59:59.999999'::TIMESTAMP", "0000-12-31 23:59:59.999999"},
        {"'0002-12-31 (BC)'::DATE", "-0001-12-31"},
        {"'infinity'::DATE", "infinity"},
        {"'-infinity'::TIMESTAMP", "-infinity"},
        {"'\\x00\\xFF'::BLOB", "<BLOB 2 bytes>"},
        {"NULL::BIGINT", "NULL"},
    };
    for (const Case& c : cases) {
        auto result = session_->execute(std::string("SELECT ") + c.expression + " AS v", {});
        ASSERT_TRUE(result) << c.expression << ": " << result.error().display();
        ASSERT_TRUE(result->first_rows() && result->first_rows()->row_count() == 1);
        GridState state;
        state.set_result(std::make_shared<const ResultSet>(
            std::move(std::get<ResultSet>(result->statements.front()))));
        const CellValue& value = state.result()->cell(0, 0);
        EXPECT_EQ(shown_text(state, value), c.text) << c.expression;
        EXPECT_EQ(transfer::display::ValueText(value).view(), transfer::display::value_text(value))
            << c.expression;
        // A number is counted, not written, by the width pass: as wide as its text at 8 px a
        // character, beside the header's one, at the default text size.
        const CellKind kind = value.kind();
        if (kind == CellKind::Int || kind == CellKind::UInt || kind == CellKind::Float) {
            const float text =
                8.0f * static_cast<float>(transfer::display::value_text(value).size());
            WidthInputs inputs = WidthInputs::from(state);
            inputs.scale = 1.0f;
            EXPECT_EQ(compute_column_widths(inputs)[0],
                      std::clamp(std::max(text, 8.0f) + 40.0f, kMinAutoWidth, kMaxAutoWidth))
                << c.expression;
        }
    }
}

// The width pass over a held result reads the columns DuckDB hands over where they lie and fills
// no row: every column gets the width its cells give once filled, however the read was held
// (materialised, or streamed under a row cap), through one pass over every column or one column
// alone, and a column DuckDB hands in no typed form keeps the result on its cells.
TEST_F(DuckDbShownTexts, WidthsOfHeldRowsAreThoseOfTheirCells) {
    // The widest value of each column lies at a row of its own, none but the long text's wide
    // enough to be clamped; past 131,072 rows the pass runs in slices.
    constexpr int kRows = 140000;
    const char* const columns[] = {
        "CASE WHEN i = 99001 THEN -128 ELSE (i % 100)::TINYINT END",
        "CASE WHEN i = 5 THEN -32768 ELSE (i % 300)::SMALLINT END",
        "CASE WHEN i = 77777 THEN 2147483647 ELSE (i % 1000)::INTEGER END",
        "CASE WHEN i = 139999 THEN -9223372036854775808 ELSE i END",
        "CASE WHEN i = 1 THEN 255 ELSE (i % 10)::UTINYINT END",
        "CASE WHEN i = 2 THEN 65535 ELSE (i % 10)::USMALLINT END",
        "CASE WHEN i = 131073 THEN 4294967295 ELSE (i % 10)::UINTEGER END",
        "CASE WHEN i = 65536 THEN 18446744073709551615 ELSE (i % 10)::UBIGINT END",
        "CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 3)::TINYINT END",
        "i % 2 = 0",
        "CASE i WHEN 3 THEN 'inf'::DOUBLE WHEN 4 THEN '-inf'::DOUBLE WHEN 6 THEN 'nan'::DOUBLE "
        "WHEN 100003 THEN 0.30000000000000004 ELSE (i % 64) / 4.0 END",
        "CASE WHEN i = 88888 THEN repeat('w', 30) ELSE 'n' || (i % 100) END",
        "CASE WHEN i = 40000 THEN 'ééééééééé' ELSE 'é' END",
        "CASE WHEN i = 120000 THEN repeat('x', 200) ELSE 'short' END",
        "CASE WHEN i = 111 THEN '\\x00\\xFF\\x01\\x02\\x03\\x04'::BLOB ELSE 'a'::BLOB END",
        "CASE WHEN i = 222 THEN '{\"a\": [1, 2, 3], \"b\": \"some text\"}'::JSON ELSE "
        "'{}'::JSON END",
        "CASE WHEN i = 333 THEN '5877642-06-25 (BC)'::DATE WHEN i = 334 THEN 'infinity'::DATE "
        "ELSE DATE '2020-01-01' + (i % 1000)::INTEGER END",
        "CASE WHEN i = 444 THEN '290309-12-22 (BC) 00:00:00'::TIMESTAMP WHEN i = 445 THEN "
        "'-infinity'::TIMESTAMP WHEN i = 446 THEN '2020-01-01 10:00:00.000000'::TIMESTAMP ELSE "
        "TIMESTAMP '2020-01-01' + (i % 1000) * INTERVAL '1 second' END",
        "CASE WHEN i = 555 THEN '2020-01-01 10:00:00.123456789'::TIMESTAMP_NS ELSE "
        "'2020-01-01'::TIMESTAMP_NS END",
        "CASE WHEN i = 556 THEN '290309-12-22 (BC) 00:00:00'::TIMESTAMP_S ELSE "
        "(TIMESTAMP '2020-01-01' + (i % 1000) * INTERVAL '1 second')::TIMESTAMP_S END",
        "CASE WHEN i = 557 THEN '2020-01-01 10:00:00.123'::TIMESTAMP_MS ELSE "
        "'2020-01-01'::TIMESTAMP_MS END",
        "TIMESTAMPTZ '2020-01-01 00:00:00+00' + (i % 1000) * INTERVAL '1 minute'",
        "CASE WHEN i = 666 THEN '13:05:09.123456+05:30'::TIMETZ ELSE '13:05:09+00'::TIMETZ END",
        "CASE WHEN i = 70000 THEN NULL ELSE 'x' END",
        // Doubles whose widest lies far down, one character wider than every one before it (a
        // bound read a character short skips it): 17 digits across the point, and below 1 the
        // negative twin of the rest.
        "CASE WHEN i = 135001 THEN '1234567.8901234567'::DOUBLE WHEN i % 2 = 0 THEN "
        "'1234567.890123456'::DOUBLE ELSE '7654321.098765432'::DOUBLE END",
        "CASE WHEN i = 60000 THEN '-0.00012345678901234567'::DOUBLE ELSE "
        "'0.00012345678901234567'::DOUBLE END",
        // Dates of four-digit years, their ends too, and one wider year far down, or none.
        "CASE WHEN i = 7 THEN '0001-01-01 (BC)'::DATE WHEN i = 8 THEN '9999-12-31'::DATE "
        "WHEN i = 136000 THEN '10000-01-01'::DATE ELSE DATE '2020-01-01' + (i % 1000)::INTEGER END",
        "CASE WHEN i = 135000 THEN '0002-12-31 (BC)'::DATE WHEN i % 5 = 0 THEN NULL ELSE "
        "DATE '1970-01-01' + (i % 1000)::INTEGER END",
        "CASE WHEN i = 9 THEN '0001-01-01 (BC)'::DATE WHEN i = 10 THEN '9999-12-31'::DATE "
        "WHEN i % 3 = 0 THEN NULL ELSE DATE '2020-01-01' END",
        "CASE WHEN i < 139000 THEN NULL::DATE ELSE DATE '2020-01-01' END",
    };
    std::string typed = "SELECT ";
    for (std::size_t c = 0; c < std::size(columns); ++c)
        typed += (c > 0 ? ", " : "") + std::string(columns[c]) + " AS c" + std::to_string(c);
    typed += " FROM range(" + std::to_string(kRows) + ") AS r(i) ORDER BY i";
    const std::string untyped =
        "SELECT (i % 1000)::FLOAT AS f, CASE WHEN i = 9 THEN repeat('y', 25) ELSE 'z' END AS t "
        "FROM range(" +
        std::to_string(kRows) + ") AS r(i) ORDER BY i";
    for (const std::string& sql : {typed, untyped}) {
        for (const bool capped : {false, true}) {
            SCOPED_TRACE(sql.substr(0, 60) + (capped ? " capped" : " whole"));
            db::driver::RunOptions options;
            if (capped) options.max_rows = 1000000;
            auto result = session_->execute(sql, options);
            ASSERT_TRUE(result) << result.error().display();
            ASSERT_TRUE(result->first_rows() &&
                        result->first_rows()->row_count() == static_cast<std::size_t>(kRows));
            GridState state;
            state.set_result(std::make_shared<const ResultSet>(
                std::move(std::get<ResultSet>(result->statements.front()))));
            const ResultSet& rows = *state.result();
            const std::size_t held = rows.lazy_rows_left();
            EXPECT_GT(held, 0u);
            const WidthInputs inputs = WidthInputs::from(state);
            const std::vector<float> widths = compute_column_widths(inputs);
            std::vector<float> alone;
            for (std::size_t c = 0; c < inputs.columns.size(); ++c)
                alone.push_back(auto_column_width(inputs, c));
            EXPECT_EQ(rows.lazy_rows_left(), held);
            for (std::size_t r = 0; r < rows.row_count(); ++r) (void)rows.row(r);
            ASSERT_EQ(rows.lazy_rows_left(), 0u);
            const std::vector<float> of_cells = compute_column_widths(WidthInputs::from(state));
            EXPECT_EQ(widths, of_cells);
            EXPECT_EQ(alone, of_cells);
            // Only the long text is clamped.
            EXPECT_LE(std::count(of_cells.begin(), of_cells.end(), kMaxAutoWidth), 1);
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
