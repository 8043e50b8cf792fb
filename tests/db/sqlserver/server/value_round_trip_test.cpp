// Values whose exact form a double or a failed read would lose: money kept exact on every way
// back, and a broken UTF-16 value reported as the value's own error.

#include "db/sql/param_binding.h"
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
