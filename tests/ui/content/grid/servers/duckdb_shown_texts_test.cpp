// The texts the grid shows and measures for DuckDB's edge values, read from the engine: the
// numbers written and counted by the grid's own writers are those the values had before.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "db/duckdb/duckdb_driver.h"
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

TEST(DuckDbShownTexts, EdgeValuesShowAndMeasureAsBefore) {
    const storage::testing::TempFolder folder;
    const auto file = folder / "edges.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(file.string().c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto driver = db::duckdb::DuckDbDriver::create(file, false);
    ASSERT_TRUE(driver) << driver.error().display();
    auto session = (*driver)->open_session({});
    ASSERT_TRUE(session) << session.error().display();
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
        auto result = (*session)->execute(std::string("SELECT ") + c.expression + " AS v", {});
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
        // character, beside the header's one.
        const CellKind kind = value.kind();
        if (kind == CellKind::Int || kind == CellKind::UInt || kind == CellKind::Float) {
            const float text =
                8.0f * static_cast<float>(transfer::display::value_text(value).size());
            EXPECT_EQ(compute_column_widths(WidthInputs::from(state))[0],
                      std::clamp(std::max(text, 8.0f) + 40.0f, kMinAutoWidth, kMaxAutoWidth))
                << c.expression;
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
