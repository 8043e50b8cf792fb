#include <gtest/gtest.h>
#include <mysql.h>

#include "db/mysql/result_reader.h"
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
    // Two statements go over the text protocol.
    auto text = (*session)->execute("DO 0; " + select, {});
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
        {"bit1", CellValue::from_uint(1), CellValue::from_uint(1), "bit"},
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

// A query's FLOAT is the stored value (the text protocol writes six digits); texts the server
// cannot prepare still run, once.
TEST_F(ValuesTest, QueriesReadFloatsWholeAndStillRunWhatCannotBePrepared) {
    const std::string t = table("floats");
    run(fmt::format("CREATE TABLE `{}` (id INT, f FLOAT)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 16777216), (2, 123456.7890625)", t));
    auto session = driver_->open_session({.database = server_.database, .keep_alive = {}});
    ASSERT_TRUE(session);
    for (const std::string& sql :
         {fmt::format("SELECT f FROM `{}` ORDER BY id", t),
          fmt::format("  /* c */ WITH x AS (SELECT * FROM `{}`) SELECT f FROM x ORDER BY id", t),
          fmt::format("(SELECT f FROM `{}` ORDER BY id)", t)}) {
        auto result = (*session)->execute(sql, {});
        ASSERT_TRUE(result) << sql << ": " << result.error().display();
        const auto* rows = result->first_rows();
        ASSERT_TRUE(rows && rows->row_count() == 2) << sql;
        // The shortest texts that read back as the same FLOAT (the text protocol gives 1.67772e7
        // and 123457).
        EXPECT_EQ(driver::cell_display_text(rows->cell(0, 0)), "16777216") << sql;
        EXPECT_EQ(driver::cell_display_text(rows->cell(1, 0)), "123456.79") << sql;
    }
    // Two statements, and a text with a placeholder the server would read as a parameter: each
    // runs once over the text protocol.
    auto two = (*session)->execute(
        fmt::format("SELECT 1; INSERT INTO `{}` VALUES (3, 1.5); SELECT COUNT(*) FROM `{}`", t, t),
        {});
    ASSERT_TRUE(two) << two.error().display();
    auto count = (*session)->execute(fmt::format("SELECT COUNT(*) FROM `{}`", t), {});
    ASSERT_TRUE(count);
    EXPECT_EQ(driver::cell_display_text(*count->first_cell()), "3");
    auto placeholder = (*session)->execute("SELECT ?", {});
    ASSERT_FALSE(placeholder);
    EXPECT_NE(placeholder.error().display().find("1064"), std::string::npos)
        << placeholder.error().display();
    // The server's own error of a statement it refuses, once.
    auto missing = (*session)->execute(fmt::format("SELECT * FROM `{}_missing`", t), {});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().display().find("1146"), std::string::npos)
        << missing.error().display();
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

// Column names the server sends in another character set than UTF-8 read with U+FFFD in place
// of each byte that is not UTF-8, over both protocols.
// A connection of the reader's own: a session sets its character set back at once.
TEST_F(ValuesTest, ColumnNamesThatAreNotUtf8ReadWithReplacementCharacters) {
    auto connection = driver_->pool()->open_dedicated();
    ASSERT_TRUE(connection) << connection.error().display();
    const std::string latin = "SET character_set_results = latin1";
    ASSERT_EQ(mysql_real_query((*connection)->handle(), latin.data(), latin.size()), 0);
    const std::string select = "SELECT 1 AS `caf\u00e9`";
    const std::vector<driver::CellValue> none;
    for (auto result :
         {collect_results(**connection, "DO 0; " + select, nullptr,
                          driver::RunOptions::kNoRowLimit),
          collect_results(**connection, select, &none, driver::RunOptions::kNoRowLimit)}) {
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->first_rows()->columns()[0].name, "caf\uFFFD");
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
