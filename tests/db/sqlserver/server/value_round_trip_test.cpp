// Values whose exact form a double or a failed read would lose: money kept exact on every way
// back, bound text of any script, and a broken UTF-16 value reported as the value's own error.

#include "db/sql/param_binding.h"
#include "db/sql/process_list_query.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"
#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

using driver::CellKind;
using driver::ColumnValue;
using driver::RowEdit;

TEST_F(SqlServerDriverTest, MoneyIsExactOnEveryWayBack) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto result =
        driver->execute(std::nullopt, "select money edges", driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(result && result->first_rows()) << (result ? "no rows" : result.error().display());
    const auto& rows = *result->first_rows();
    const std::vector<std::vector<std::string>> want = {{"922337203685477.5807", "214748.3647"},
                                                        {"-922337203685477.5808", "-214748.3648"},
                                                        {"0.0001", "-0.0001"}};
    ASSERT_EQ(rows.row_count(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
        for (std::size_t c = 0; c < 2; ++c) {
            const auto& cell = rows.cell(r, c);
            EXPECT_EQ(cell.kind(), CellKind::Text);
            EXPECT_EQ(cell.payload(), want[r][c]);
            // The SQL export's literal and the copied INSERT carry the same digits.
            EXPECT_EQ(sql::sql_literal_text(driver::kDialectSqlServer, cell),
                      "N'" + want[r][c] + "'");
        }
        auto insert = sql::row_edit_statement(
            driver::kDialectSqlServer, "dbo", "prices",
            RowEdit::insert({{"m", rows.cell(r, 0)}, {"s", rows.cell(r, 1)}}), false, std::nullopt);
        ASSERT_TRUE(insert);
        EXPECT_EQ(sql_params::inline_params(driver::kDialectSqlServer, *insert),
                  "INSERT INTO \"dbo\".\"prices\" (\"m\", \"s\") VALUES (N'" + want[r][0] +
                      "', N'" + want[r][1] + "')");
    }
}

// Text bound as parameters is stored and read back exactly, whatever its script, and a NULL
// stays a NULL of its column's type.
TEST_F(SqlServerDriverTest, BoundTextIsStoredAndReadBackExactly) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    const std::vector<std::string> names = {
        "h\xc3\xa9llo",                          // Latin-1
        "\xe2\x82\xac 5",                        // the euro sign, outside Latin-1
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  // CJK
        "\xd0\x9f\xd1\x80\xd0\xb8",              // Cyrillic
        "\xf0\x9f\x98\x80",                      // beyond the BMP: a surrogate pair
    };
    for (const auto& name : names) {
        auto inserted = (*session)->execute_with_params(
            "INSERT INTO [dbo].[customers] ([name], [email]) VALUES (@P1, @P2)",
            {driver::CellValue::from_text(name), driver::CellValue::null()}, {100});
        ASSERT_TRUE(inserted) << name << ": " << inserted.error().display();
    }
    auto read = (*session)->execute("SELECT * FROM [dbo].[customers] ORDER BY [id]", {100});
    ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
    const auto& rows = *read->first_rows();
    ASSERT_GE(rows.row_count(), names.size());
    // id, name, email, created
    EXPECT_EQ(rows.columns()[2].type_name, "nvarchar");
    const std::size_t first = rows.row_count() - names.size();
    for (std::size_t r = 0; r < names.size(); ++r) {
        EXPECT_EQ(driver::cell_display_text(rows.cell(first + r, 1)), names[r]) << r;
        EXPECT_TRUE(rows.cell(first + r, 2).is_null()) << r;
    }
}

// A NULL bound by the driver carries no type of its own: each column stores it as a NULL of the
// column's type, whatever that type is.
TEST_F(SqlServerDriverTest, BoundNullsTakeTheTypeOfTheirColumns) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE((*session)->execute("BEGIN TRANSACTION", {100}));
    std::vector<driver::CellValue> values{driver::CellValue::from_int(2)};
    values.resize(9, driver::CellValue::null());
    auto inserted = (*session)->execute_with_params(
        "INSERT INTO [gauges].[blanks] ([id], [t], [b], [n], [x], [d], [tm], [dt], [dto]) "
        "VALUES (@P1, @P2, @P3, @P4, @P5, @P6, @P7, @P8, @P9)",
        values, {100});
    ASSERT_TRUE(inserted) << inserted.error().display();
    auto read = (*session)->execute("SELECT * FROM [gauges].[blanks]", {100});
    ASSERT_TRUE((*session)->execute("ROLLBACK TRANSACTION", {100}));
    ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
    const auto& rows = *read->first_rows();
    ASSERT_EQ(rows.row_count(), 1u);
    const std::vector<std::string> types = {"nvarchar", "varbinary", "decimal",   "xml",
                                            "date",     "time",      "datetime2", "datetimeoffset"};
    ASSERT_GT(rows.columns().size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(rows.columns()[i + 1].type_name, types[i]) << rows.columns()[i + 1].name;
        EXPECT_TRUE(rows.cell(0, i + 1).is_null()) << rows.columns()[i + 1].name;
    }
}

// A nullable bit column (the server sends its variable-length form) keeps its type name.
TEST_F(SqlServerDriverTest, NullableColumnsKeepTheirTypeNames) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto query = sql::process_list_query(driver::kDialectSqlServer);
    ASSERT_TRUE(query);
    auto result = driver->execute(std::nullopt, query->sql, driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(result && result->first_rows()) << (result ? "no rows" : result.error().display());
    std::vector<std::optional<std::string>> names;
    for (const auto& c : result->first_rows()->columns()) names.push_back(c.type_name);
    const std::vector<std::optional<std::string>> want = {
        "bigint", "nvarchar", "nvarchar", "nvarchar", "nvarchar", "bigint", "nvarchar", "bit"};
    EXPECT_EQ(names, want);
}

TEST_F(SqlServerDriverTest, BrokenUtf16IsTheValuesOwnError) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto result =
        driver->execute(std::nullopt, "select broken utf16", driver::RunOptions::kNoRowLimit);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().display().find("nvarchar: invalid UTF-16 sequence"), std::string::npos)
        << result.error().display();
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
