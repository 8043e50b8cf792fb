#include <gtest/gtest.h>

#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::CellValue;

class ValuesTest : public MariaDbTest {};

// One row of typed columns, read over both protocols: the cells and the column type names.
TEST_F(ValuesTest, ServerValuesBecomeCellsOverBothProtocols) {
    const std::string t = table("vals");
    run(fmt::format(
        "CREATE TABLE `{}` (u INT UNSIGNED, bu BIGINT UNSIGNED, b BIGINT, d DECIMAL(30,10), "
        "bl BLOB, bin VARBINARY(4), y YEAR, tm TIME, dt DATETIME(6), f FLOAT, j JSON, "
        "t1 TINYINT(1) UNSIGNED, bit1 BIT(1), midnight DATETIME, txt TEXT)",
        t));
    run(
        fmt::format("INSERT INTO `{}` VALUES (4294967295, 18446744073709551615, "
                    "-9223372036854775808, 12345678901234567890.0123456789, 0xFF001080, "
                    "'abc', 2024, '-838:59:59', '2024-03-07 10:11:12.000120', 0.1, "
                    "'{{\"a\": 1}}', 1, b'1', '2024-03-07 00:00:00', 'plain')",
                    t));
    const std::string select = fmt::format("SELECT * FROM `{}`", t);
    auto session = driver_->open_session({.database = server_.database, .keep_alive = {}});
    ASSERT_TRUE(session);
    auto text = (*session)->execute(select, {});
    auto prepared = (*session)->execute_with_params(select, {}, {});
    ASSERT_TRUE(text) << text.error().display();
    ASSERT_TRUE(prepared) << prepared.error().display();

    struct Case {
        const char* column;
        CellValue over_text;
        CellValue over_prepared;
        const char* type_name;
    };
    const Case cases[] = {
        {"u", CellValue::from_uint(4294967295U), CellValue::from_uint(4294967295U), "int unsigned"},
        {"bu", CellValue::from_uint(18446744073709551615ULL),
         CellValue::from_uint(18446744073709551615ULL), "bigint unsigned"},
        {"b", CellValue::from_int(INT64_MIN), CellValue::from_int(INT64_MIN), "bigint"},
        {"d", CellValue::from_text("12345678901234567890.0123456789"),
         CellValue::from_text("12345678901234567890.0123456789"), "decimal"},
        {"bl", CellValue::from_bytes(std::string_view("\xFF\x00\x10\x80", 4)),
         CellValue::from_bytes(std::string_view("\xFF\x00\x10\x80", 4)), "blob"},
        {"bin", CellValue::from_bytes("abc"), CellValue::from_bytes("abc"), "varbinary"},
        {"y", CellValue::from_uint(2024), CellValue::from_uint(2024), "year"},
        {"tm", CellValue::from_text("-838:59:59"), CellValue::from_date_time("-838:59:59"), "time"},
        {"dt", CellValue::from_date_time("2024-03-07 10:11:12.000120"),
         CellValue::from_date_time("2024-03-07 10:11:12.000120"), "datetime"},
        {"f", CellValue::from_float(0.1), CellValue::from_float(0.1), "float"},
        {"t1", CellValue::from_uint(1), CellValue::from_uint(1), "tinyint(1) unsigned"},
        {"bit1", CellValue::from_text("\x01"), CellValue::from_text("\x01"), "bit"},
        // A datetime at midnight keeps its time on both protocols, as the edit checks want it.
        {"midnight", CellValue::from_date_time("2024-03-07 00:00:00"),
         CellValue::from_date_time("2024-03-07 00:00:00"), "datetime"},
        {"txt", CellValue::from_text("plain"), CellValue::from_text("plain"), "text"},
    };
    const auto* text_rows = text->first_rows();
    const auto* prepared_rows = prepared->first_rows();
    for (const auto& c : cases) {
        std::size_t column = 0;
        while (column < text_rows->column_count() && text_rows->columns()[column].name != c.column)
            ++column;
        ASSERT_LT(column, text_rows->column_count()) << c.column;
        EXPECT_EQ(text_rows->cell(0, column), c.over_text) << c.column;
        EXPECT_EQ(prepared_rows->cell(0, column), c.over_prepared) << c.column;
        EXPECT_EQ(text_rows->columns()[column].type_name.value_or("-"), c.type_name) << c.column;
    }
}

TEST_F(ValuesTest, LongTextsOverThePreparedProtocolArriveWhole) {
    const std::string long_text(100000, 'x');
    auto session = driver_->open_session({.database = server_.database, .keep_alive = {}});
    ASSERT_TRUE(session);
    auto result =
        (*session)->execute_with_params("SELECT ?", {CellValue::from_text(long_text)}, {});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->first_cell()->payload(), long_text);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
