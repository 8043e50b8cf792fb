// The statement classifier reads MariaDB's SET forms as the server runs them: each text is run
// on the test server to show what it does, then classified.

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/mysql/server/mariadb_fixture.h"
#include "db/sql_split/classifier.h"

namespace velmo::db::mysql::testing {
namespace {

using sql_split::StatementClass;

using StatementClassTest = MariaDbTest;

// The expected class comes from the statement after FOR, not from the SET in front of it.
TEST_F(StatementClassTest, SetStatementIsWhatItsStatementIs) {
    const std::string t = table("set_statement");
    run(fmt::format("CREATE TABLE `{}` (id INT)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1), (2), (3)", t));
    struct Case {
        std::string sql;
        StatementClass expected;
        // Row count once this case and those before it have run, as the text the query returns.
        std::string count_after;
    };
    // Order matters, since the cases share one table: three rows, the DELETE leaves 2 and 3, the
    // UPDATE makes them 12 and 13, the SELECT changes nothing, and TRUNCATE empties it.
    const std::vector<Case> cases = {
        {fmt::format("SET STATEMENT max_statement_time = 100 FOR DELETE FROM `{}` WHERE id = 1", t),
         StatementClass::Write, "2"},
        {fmt::format("set statement sql_mode = '', max_statement_time = 100 for\n"
                     "/* a comment */ UPDATE `{}` SET id = id + 10",
                     t),
         StatementClass::Write, "2"},
        {fmt::format("SET STATEMENT max_statement_time = 100 FOR SELECT COUNT(*) FROM `{}`", t),
         StatementClass::Read, "2"},
        {fmt::format("SET STATEMENT max_statement_time = 100 FOR TRUNCATE TABLE `{}`", t),
         StatementClass::Schema, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(sql_split::classify_statement(driver::kDialectMySql, c.sql), c.expected);
        run(c.sql);
        EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}`", t)), c.count_after);
    }
}

TEST_F(StatementClassTest, GlobalVariableWithBlanksAroundTheDotIsGlobal) {
    const std::string before = single("SELECT @@GLOBAL.max_error_count");
    // Must differ from the current value, or reading it back could not show that the SET took
    // effect: 70 becomes 71, anything else becomes 70.
    const std::string changed = before == "70" ? "71" : "70";
    for (const std::string& form :
         std::vector<std::string>{"@@GLOBAL . max_error_count", "@@global/**/.max_error_count",
                                  "@@GLOBAL.\nmax_error_count"}) {
        const std::string sql = "SET " + form + " = " + changed;
        SCOPED_TRACE(sql);
        EXPECT_EQ(sql_split::classify_statement(driver::kDialectMySql, sql), StatementClass::Write);
        // A global assignment later in the list still makes the whole statement a Write; this text
        // is classified but not run.
        EXPECT_EQ(
            sql_split::classify_statement(driver::kDialectMySql, "SET @x = 1, " + form + " = 1"),
            StatementClass::Write);
        run(sql);
        EXPECT_EQ(single("SELECT @@GLOBAL.max_error_count"), changed);
        // A global outlives the session, and the next form must start from the old value to prove
        // its own SET worked. The checks above are EXPECT, so a mismatch still gets here.
        run("SET GLOBAL max_error_count = " + before);
    }
    // The same blanks around the dot with SESSION must not be taken for a global.
    EXPECT_EQ(
        sql_split::classify_statement(driver::kDialectMySql, "SET @@SESSION . max_error_count = 5"),
        StatementClass::Session);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
