/*
 * Checks three decisions a MySQL session makes about a statement and its outcome: the first
 * keyword and the row cap it leads to, whether the statement may have changed how the session
 * reads SQL, and what an error of a run is turned into. The functions are called directly with
 * texts and errors built here, so no server is needed. Each test walks a table of cases and
 * reports the failing one by its SQL text or name.
 */
#include <gtest/gtest.h>

#include <limits>

#include "db/mysql/data_operations.h"
#include "db/mysql/session.h"

namespace velmo::db::mysql {
namespace {

using driver::DbError;
using driver::MySqlError;

// The largest 64-bit count stands for no cap, both as the number of rows to keep and as the
// result.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The keyword comes back in lower case and ends at the first character that is not a letter, so
// SHOW2 gives show. The cap is one more than the rows kept, 1001 for 1000, because a single extra
// row is enough to tell that there are more.
TEST(StatementKeyword, SkipsWhiteSpaceAndCommentsAndPicksTheCap) {
    struct Case {
        std::string_view sql;
        std::string_view keyword;
        std::uint64_t cap;  // for 1000 rows kept
    };
    // A text with no statement in it, or with a comment that never closes, gives an empty keyword
    // and the ordinary cap. An opening parenthesis is returned as the keyword itself.
    const Case cases[] = {
        {"SELECT 1", "select", 1001},
        {"  /* a */ -- b\n  DESCRIBE t", "describe", kNoLimit},
        {"# note\nEXPLAIN SELECT 1", "explain", kNoLimit},
        {"--no blank needed\ndesc t", "desc", kNoLimit},
        {"\u00a0\u3000Analyze TABLE t", "analyze", kNoLimit},
        {"(SELECT 1)", "(", 1001},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "with", 1001},
        {"/* never closed", "", 1001},
        {"-- only a comment", "", 1001},
        {"SHOW2 x", "show", 1001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statement_keyword(c.sql), c.keyword) << c.sql;
        EXPECT_EQ(row_cap_value(statement_keyword(c.sql), 1000), c.cap) << c.sql;
    }
    // The two ends of the range: keeping no rows still asks for 0 + 1 = 1, and the maximum stays
    // as it is, where adding one would wrap round to 0.
    EXPECT_EQ(row_cap_value("select", 0), 1U);
    EXPECT_EQ(row_cap_value("select", kNoLimit), kNoLimit);
}

// A restore asks its session's sql_mode after a statement that may have set it: whatever its
// first keyword is as the server reads it, past comments and into executable comments.
TEST(MayChangeSessionReading, AsksAfterAnyStatementThatMaySetTheSession) {
    struct Case {
        std::string_view sql;
        bool asks;
    };
    // Doubt counts as yes: an empty text, an unclosed comment or a parenthesis all ask. A needless
    // question costs little, while a missed one would leave the restore with an outdated sql_mode.
    // The server takes two dashes as a comment only when white space or a control character
    // follows, so --x does not hide the rest of its line here, unlike in the keyword test above.
    const Case cases[] = {
        {"INSERT INTO t VALUES ('SET sql_mode = 1')", false},
        {"  /* a */ -- b\n# c\n  create table t (a int)", false},
        {"CALL p()", false},
        {"/*!40000 ALTER TABLE t DISABLE KEYS */", true},
        {"/*!40101 SET NAMES utf8mb4 */", true},
        {"/*M!100100 SET sql_mode = 'ANSI_QUOTES' */", true},
        {"/*!99999 INSERT */ SET sql_mode = 'ANSI_QUOTES'", true},
        {"/*+ hint */ SET sql_mode = 'ANSI_QUOTES'", true},
        {"/**/ SET sql_mode = 'ANSI_QUOTES'", true},
        {"set statement sql_mode = 'ANSI_QUOTES' for do 1", true},
        {"SET@@session.sql_mode = 'ANSI_QUOTES'", true},
        {"EXECUTE s", true},
        {"EXECUTE IMMEDIATE 'SET sql_mode = 1'", true},
        {"BEGIN NOT ATOMIC SET NAMES gbk; END", true},
        {"-- x\rSET sql_mode = 'ANSI_QUOTES'\nINSERT INTO t VALUES (1)", true},
        {"--x\nINSERT INTO t VALUES (1)", true},
        {"INSERT\u00a0INTO t VALUES (1)", true},
        {"(SELECT 1)", true},
        {"/* never closed", true},
        {"-- only a comment", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(may_change_session_reading(c.sql), c.asks);
    }
}

// A lost connection wins over a cancel, so 2013 after a cancel is still a lost session. After
// that, a cancel claims any remaining MySQL error, and without one the error passes through as it
// was.
TEST(RunErrorMapping, LostConnectionCancelAndTheMariaDbTriggerError) {
    // Every error built here has the SQLSTATE HY000, so the cases differ only in code, origin,
    // cancel flag and flavour.
    const auto server = [](std::uint16_t code) {
        return DbError::mysql(MySqlError::server(code, "HY000", "message"));
    };
    const auto client = [](unsigned code) {
        return DbError::mysql(MySqlError::from_client(code, "HY000", "client message"));
    };
    enum class Want { SessionLost, Cancelled, Unchanged };
    struct Case {
        const char* name;
        DbError error;
        bool cancelled;
        std::optional<sql::MySqlFlavor> flavor;
        Want want;
    };
    // Code 4031 needs the flavour: it ends the session on MySQL but is an ordinary error on
    // MariaDB. Code 1317 reads as cancelled only if this side asked for the cancel.
    const Case cases[] = {
        {"server gone", client(2006), false, sql::MySqlFlavor::MariaDb, Want::SessionLost},
        {"lost during query, cancelled", client(2013), true, sql::MySqlFlavor::MySql8,
         Want::SessionLost},
        {"out of sync", client(2014), false, std::nullopt, Want::SessionLost},
        {"idle client closed on MySQL", server(4031), false, sql::MySqlFlavor::MySql8,
         Want::SessionLost},
        {"4031 is a trigger error on MariaDB", server(4031), false, sql::MySqlFlavor::MariaDb,
         Want::Unchanged},
        {"4031 on MariaDB after a cancel", server(4031), true, sql::MySqlFlavor::MariaDb,
         Want::Cancelled},
        {"interrupted by a KILL QUERY from elsewhere", server(1317), false,
         sql::MySqlFlavor::MariaDb, Want::Unchanged},
        {"interrupted after a cancel", server(1317), true, sql::MySqlFlavor::MariaDb,
         Want::Cancelled},
        {"any error after a cancel", server(1064), true, sql::MySqlFlavor::MySql8, Want::Cancelled},
        {"plain server error", server(1064), false, sql::MySqlFlavor::MySql8, Want::Unchanged},
        {"not a MySQL error", DbError::other("x"), true, sql::MySqlFlavor::MySql8, Want::Unchanged},
    };
    for (const auto& c : cases) {
        const DbError mapped = map_run_error(c.error, c.cancelled, c.flavor);
        switch (c.want) {
            case Want::SessionLost:
                EXPECT_TRUE(mapped.is_session_lost()) << c.name;
                // The mapped error may put words in front, but must end with the client's own
                // text. The expected text is read through the MySQL variant, so a SessionLost case
                // needs a MySQL error.
                EXPECT_TRUE(mapped.display().ends_with(c.error.as<DbError::MySql>()->error.text()))
                    << c.name;
                break;
            case Want::Cancelled:
                EXPECT_TRUE(mapped.is_cancelled()) << c.name;
                break;
            case Want::Unchanged:
                EXPECT_EQ(mapped.display(), c.error.display()) << c.name;
                break;
        }
    }
}

}  // namespace
}  // namespace velmo::db::mysql
