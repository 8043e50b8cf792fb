// The grid's Copy of the types today's ClickHouse has and the test server lacks (Map, DateTime64
// in a zone, wide integers, Bool, IPv6), read as the driver reads the text answer of today's
// engine, in-process.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../grid_fixture.h"
#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/recorded_body.h"
#include "db/clickhouse/result_reader.h"
#include "ui/content/grid/copy_gather.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"

namespace velmo::ui::content::grid {
namespace {

TEST(ClickHouseEngineCopy, EveryCellOfTodaysTypesIsCopiedAsShown) {
    VELMO_REQUIRE_ENGINE(engine);
    constexpr std::size_t kRows = 3000;
    auto text = engine->run_in(
        "SELECT number AS id, map('k', 1, 'l', NULL) AS m, "
        "map('a\tb', ['x', ''], 'c', []) AS nested, "
        "toDateTime64('2024-03-10 01:59:59.125', 3, 'America/New_York') AS ny, "
        "toDateTime64('2024-10-27 02:30:00', 0, 'Europe/Berlin') AS berlin, "
        "toDateTime64('1969-12-31 23:59:59.5', 1, 'UTC') AS before_epoch, "
        "toInt128('-170141183460469231731687303715884105728') AS i128, "
        "toUInt256('1157920892373161954235709850086879078532699846656405640394575840079131296399"
        "35') AS u256, true AS b, toIPv6('2001:db8::1') AS ip, "
        "CAST(NULL AS Nullable(DateTime64(3, 'Asia/Kolkata'))) AS n, toNullable('') AS e "
        "FROM system.numbers LIMIT 3000",
        "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(text) << text.error();
    db::clickhouse::testing::RecordedBody body(*text, 4096);
    db::clickhouse::ClickHouseResponse response;
    response.body = &body;
    response.has_header = true;
    auto read = db::clickhouse::read_clickhouse_result(response, db::clickhouse::kNoRowCap, {});
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_NE(read->first_rows(), nullptr);
    ASSERT_EQ(read->first_rows()->row_count(), kRows);
    GridState state;
    state.set_result(std::make_shared<db::driver::ResultSet>(*read->first_rows()));
    state.dialect = db::driver::kDialectClickHouse;
    state.range_selection = true;
    selection::select_all(state);
    const auto copied = gather_copy(selection_copy(std::nullopt), state, {});
    ASSERT_TRUE(copied);
    // A Bool is the number it reads as; each zoned time is the server's text in its zone.
    EXPECT_EQ(copied->bytes().toStdString(),
              testing::numbered_lines(
                  kRows,
                  "\t{'k':1,'l':NULL}\t{'a\\tb':['x',''],'c':[]}\t2024-03-10 01:59:59.125"
                  "\t2024-10-27 02:30:00\t1969-12-31 23:59:59.5"
                  "\t-170141183460469231731687303715884105728"
                  "\t115792089237316195423570985008687907853269984665640564039457584007913129639935"
                  "\t1\t2001:db8::1\tNULL\t\"\""));
}

}  // namespace
}  // namespace velmo::ui::content::grid
