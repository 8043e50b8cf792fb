/*
 * Checks runnable_script by a round trip: it joins a list of statements into one script,
 * split_statements cuts that script again, and the pieces must equal the list. Rows with a pinned
 * script also fix the exact text, so a change in layout shows even when the round trip still
 * holds.
 */
#include "db/sql_split/runnable_script.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/splitter.h"

namespace velmo::db::sql_split {
namespace {

using namespace driver;

// Statements of every shape the previews hold: each script splits back, with ";" in force, into
// the statements as given (trimmed, without a closing ";").
TEST(RunnableScript, SplitsBackIntoTheStatementsItWasMadeOf) {
    struct Case {
        const char* name;
        SqlDialect dialect;
        std::vector<std::string> statements;
        // Needed where the input carries padding or a closing semicolon that the split drops: "
        // DROP TABLE u ; \n" comes back as "DROP TABLE u".
        std::vector<std::string> back;  // empty: the statements themselves
        const char* script;             // null: not pinned
    };
    // MySQL bodies need a DELIMITER line because the splitter cuts that dialect at each top-level
    // semicolon; a body that already holds $$ gets // instead. After a trailing line comment the
    // semicolon goes on its own line, or the comment would swallow it and both statements would
    // merge.
    const Case cases[] = {
        {"plain",
         kDialectPostgres,
         {"CREATE TABLE t (a int)", "DROP TABLE u"},
         {},
         "CREATE TABLE t (a int);\nDROP TABLE u;"},
        {"closing semicolon kept once",
         kDialectPostgres,
         {"DROP TABLE t;", "  DROP TABLE u ; \n"},
         {"DROP TABLE t", "DROP TABLE u"},
         "DROP TABLE t;\nDROP TABLE u;"},
        {"line comment at the end",
         kDialectSqlite,
         {"DROP TABLE t -- gone", "DROP TABLE u"},
         {},
         "DROP TABLE t -- gone\n;\nDROP TABLE u;"},
        {"dollar-quoted body",
         kDialectPostgres,
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; SELECT 2; $$ LANGUAGE sql",
          "SELECT f()"},
         {},
         nullptr},
        {"atomic body",
         kDialectPostgres,
         {"CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END",
          "SELECT g()"},
         {},
         nullptr},
        {"trigger body",
         kDialectSqlite,
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1; DELETE FROM u; END",
          "DROP TABLE u"},
         {},
         nullptr},
        {"mysql body",
         kDialectMySql,
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "CALL p()"},
         {},
         "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\nDELIMITER ;\n"
         "CALL p();"},
        {"mysql body holding $$",
         kDialectMySql,
         {"CREATE PROCEDURE p() BEGIN SELECT '$$'; END", "CALL p()"},
         {},
         "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT '$$'; END//\nDELIMITER ;\nCALL p();"},
        {"go batches",
         kDialectSqlServer,
         {"CREATE TABLE t (a int);", "DROP TABLE u"},
         {},
         "CREATE TABLE t (a int);\nGO\nDROP TABLE u\nGO"},
        {"duckdb",
         kDialectDuckDb,
         {"DROP TABLE t", "DROP TABLE u"},
         {},
         "DROP TABLE t;\nDROP TABLE u;"},
    };
    for (const auto& c : cases) {
        const std::string script = runnable_script(c.dialect, c.statements);
        if (c.script) {
            EXPECT_EQ(script, c.script) << c.name;
        }
        // The last argument marks the text as complete; with false, an unfinished tail such as a
        // closing GO without a line feed would be left over instead of split.
        const auto split = split_statements(c.dialect, script, ";", true);
        // A script that switched to $$ or // must switch back, or whatever is run after it would
        // be cut at the wrong delimiter.
        EXPECT_EQ(split.delimiter, ";") << c.name;
        std::vector<std::string> texts;
        texts.reserve(split.statements.size());
        // Ranges are byte offsets into the script with the end excluded, hence end minus start as
        // the length.
        for (const auto& range : split.statements)
            texts.emplace_back(script.substr(range.start, range.end - range.start));
        EXPECT_EQ(texts, c.back.empty() ? c.statements : c.back) << c.name << "\n" << script;
    }
}

}  // namespace
}  // namespace velmo::db::sql_split
