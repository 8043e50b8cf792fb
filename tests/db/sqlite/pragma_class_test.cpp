// The statement classifier reads a PRAGMA the way SQLite parses it: each text is run on a real
// database to show that it writes (or only reads), then classified.

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/classifier.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using sql_split::StatementClass;

// Each text runs through the driver on the fixture's file, so the expected class rests on what
// SQLite did with user_version.
class PragmaClassTest : public testing::SqliteTestFile {};

TEST_F(PragmaClassTest, PragmasThatWriteAreWritesHoweverTheNameIsWritten) {
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    int version = 1;
    // The percent sign marks where the new version number goes.
    for (const std::string& text : std::vector<std::string>{
             "PRAGMA \"user_version\"(%)",
             "PRAGMA [user_version](%)",
             "PRAGMA `user_version`(%)",
             "PRAGMA main.user_version(%)",
             "PRAGMA \"main\" . \"user_version\" (%)",
             "PRAGMA [main].[user_version](%)",
             "PRAGMA user_version /* the new one */ (%)",
             "PRAGMA user_version -- the new one\n(%)",
             "PRAGMA/**/user_version(%)",
         }) {
        ++version;
        std::string sql = text;
        sql.replace(sql.find('%'), 1, std::to_string(version));
        SCOPED_TRACE(sql);
        ASSERT_TRUE(driver->execute(std::nullopt, sql, 10));
        EXPECT_EQ(scalar_text(*driver, "PRAGMA user_version"), std::to_string(version));
        EXPECT_EQ(sql_split::classify_statement(driver::kDialectSqlite, sql),
                  StatementClass::Write);
    }
}

TEST_F(PragmaClassTest, ReportingPragmasStayReads) {
    setup_sql("CREATE TABLE t(a)");
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    for (const std::string& sql : std::vector<std::string>{
             "PRAGMA user_version", "PRAGMA \"table_info\"(t)", "PRAGMA main . [table_info] (t)",
             "PRAGMA index_list /* of */ (t)", "PRAGMA [journal_mode]"}) {
        // The parentheses here hold a table name, not a value to set, so a classifier that took
        // every argument for an assignment would fail. The version still reading 1 shows that
        // nothing set it.
        SCOPED_TRACE(sql);
        ASSERT_TRUE(driver->execute(std::nullopt, sql, 10));
        EXPECT_EQ(scalar_text(*driver, "PRAGMA user_version"), "1");
        EXPECT_EQ(sql_split::classify_statement(driver::kDialectSqlite, sql), StatementClass::Read);
    }
    // Pragmas that change the file without any argument.
    for (const std::string& sql :
         std::vector<std::string>{"PRAGMA optimize", "PRAGMA \"incremental_vacuum\""})
        EXPECT_EQ(sql_split::classify_statement(driver::kDialectSqlite, sql), StatementClass::Write)
            << sql;
}

}  // namespace
}  // namespace velmo::db::sqlite
