// The grid's column widths over a result of today's ClickHouse types as the binary reader holds
// it (its rows read where they lie in the answer) are those over the same rows once filled; the
// answer arrives in small pieces, so values lie split between them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../grid_fixture.h"
#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/native_decode.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/recorded_body.h"
#include "db/clickhouse/result_reader.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {
namespace {

namespace native = db::clickhouse::native;
using db::driver::ResultSet;

// EXPECT is used because gtest's ASSERT macros need a function returning void; a failed read
// therefore records the failure and returns an empty result.
ResultSet text_rows(const std::string& body) {
    db::clickhouse::testing::RecordedBody recorded(body, 4096);
    db::clickhouse::ClickHouseResponse response;
    response.body = &recorded;
    response.has_header = true;
    auto read = db::clickhouse::read_clickhouse_result(response, db::clickhouse::kNoRowCap, {});
    EXPECT_TRUE(read) << read.error().display();
    if (!read || !read->first_rows()) return {};
    return *read->first_rows();
}

// Each call starts from a new GridState, so no width carries over from an earlier measurement and
// the two passes differ only in whether the rows are filled.
std::vector<float> widths_of(const std::shared_ptr<const ResultSet>& rows) {
    GridState state;
    state.set_result(rows);
    return compute_column_widths(WidthInputs::from(state));
}

// Measures one result twice, first as held and then with every row filled, and wants identical
// widths. The columns include values whose bytes and characters differ in number: ns in row 69999
// is 17 two-byte letters, 34 bytes.
TEST(ClickHouseEngineWidths, HeldRowsOfEveryTypeMeasureAsTheirCells) {
    VELMO_REQUIRE_ENGINE(engine);
    // Each column's widest value lies in a late range; most stay below the widths' clamp.
    const std::string sql =
        "SELECT number AS n, toInt8(number % 200 - 100) AS i8, "
        "toInt128(number) * toInt128('-1000000000000') AS i128, toUInt128(number) AS u128, "
        "CAST(number % 3 = 0 AS Bool) AS flag, toFloat32(number) / 7 AS f32, number / 3 AS f64, "
        "toDate32('1900-01-01') + number % 100000 AS d32, "
        "toDateTime64('1969-12-31 23:59:59', 3, 'UTC') + number / 1000 AS t64, "
        "toDateTime64('2024-01-01 00:00:00', 9, 'UTC') + number AS t9, "
        "toIPv4(number * 65537) AS ip, if(number % 5 = 0, NULL, toIPv4(number)) AS nip, "
        "if(number = 61000, toUUID('ffffffff-ffff-ffff-ffff-ffffffffffff'), "
        "toUUID('00000000-0000-0000-0000-000000000000')) AS u, "
        "if(number % 4 = 0, NULL, repeat('é', intDiv(number, 4000))) AS ns, "
        "if(number % 7 = 0, concat('ab', unhex('FF')), toString(number)) AS b, "
        "toFixedString(if(number = 59999, 'abcdefghij', 'a'), 10) AS fs, "
        "if(number % 9 = 0, NULL, toDate('2000-01-01') + number % 3000) AS nd "
        "FROM system.numbers LIMIT 70000 SETTINGS max_block_size = 20000";
    auto native_answer = engine->run_in(sql, "Native");
    ASSERT_TRUE(native_answer) << native_answer.error();
    // The description supplies the column names and types from which the binary reader's plan is
    // made.
    auto described =
        engine->run_in("DESCRIBE TABLE (" + sql + "\n)", "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(described) << described.error();
    const auto columns = native::plan_columns(
        text_rows(*described), {.zone_is_utc = true, .dates = true, .old_calendar = false});
    if (!columns) FAIL() << "no plan for the columns";
    ASSERT_TRUE(native::decodes_without_failure(*columns));
    // A 7-byte piece cannot hold even one 8-byte number, so such values are always split; 65536
    // bytes hold many whole values and split few.
    for (const std::size_t piece : {std::size_t{7}, std::size_t{65536}}) {
        db::clickhouse::testing::RecordedBody body(*native_answer, piece);
        auto read = native::read_native_result(body, db::clickhouse::kNoRowCap, *columns);
        ASSERT_TRUE(read) << read.error().display();
        const auto held = std::make_shared<ResultSet>(std::move(*read));
        ASSERT_EQ(held->row_count(), 70000u);
        const std::size_t left = held->lazy_rows_left();
        // Every row must start unfilled, or the first measurement would partly read cells and the
        // comparison would prove less.
        ASSERT_EQ(left, held->row_count());
        const std::vector<float> measured = widths_of(held);
        EXPECT_EQ(held->lazy_rows_left(), left) << "the widths filled rows";
        // Reading a row fills it, and the value itself is not needed. This has to follow the first
        // measurement, since the same result object serves both.
        for (std::size_t r = 0; r < held->row_count(); ++r) (void)held->row(r);
        ASSERT_EQ(held->lazy_rows_left(), 0u);
        // The floats are compared exactly: both passes must arrive at the same width, not a close
        // one.
        EXPECT_EQ(measured, widths_of(held)) << piece;
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
