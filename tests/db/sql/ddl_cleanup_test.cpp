/*
 * Checks two cleanups of MySQL-family DDL text, one dropping the DEFINER clause and one dropping
 * auto-increment and auto-random counters from the table options. Each test feeds a table of
 * statements to one function and compares the whole result, so lost or added blanks fail too. Many
 * cases expect the input back unchanged, because both functions act on exact spellings and leave
 * near misses alone.
 */
#include "db/sql/ddl_cleanup.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

TEST(StripDefiner, RemovesOnlyTheFirstDefinerClause) {
    struct Case {
        const char* what;
        std::string ddl;
        std::string expected;
    };
    // The blank before DEFINER goes with the clause and the white space after its value stays, so
    // "CREATE DEFINER=root@localhost\tFUNCTION" becomes "CREATE\tFUNCTION". Inside backticks a
    // blank or a doubled backtick does not end the value; outside them the first white space does,
    // Unicode spaces included.
    const Case cases[] = {
        {"quoted user and host", "CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN END",
         "CREATE PROCEDURE p() BEGIN END"},
        {"blank inside the quoted user", "CREATE DEFINER=`my user`@`localhost` VIEW v AS SELECT 1",
         "CREATE VIEW v AS SELECT 1"},
        {"doubled backtick stays inside",
         "CREATE DEFINER=`a``b c`@`%` EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT 1",
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT 1"},
        {"unquoted value ends at white space",
         "CREATE DEFINER=root@localhost\tFUNCTION f() RETURNS INT RETURN 1",
         "CREATE\tFUNCTION f() RETURNS INT RETURN 1"},
        {"value ends at a Unicode space", "CREATE DEFINER=root@x\u3000VIEW v",
         "CREATE\u3000VIEW v"},
        {"value to the end", "CREATE DEFINER=`root`@`%`", "CREATE"},
        {"no clause", "CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 1"},
        {"blanks around the equals sign", "CREATE DEFINER = root@x VIEW v",
         "CREATE DEFINER = root@x VIEW v"},
        {"SQL SECURITY DEFINER is kept",
         "CREATE DEFINER=`u`@`h` SQL SECURITY DEFINER VIEW v AS SELECT 1",
         "CREATE SQL SECURITY DEFINER VIEW v AS SELECT 1"},
        {"second clause kept", "A DEFINER=x B DEFINER=y C", "A B DEFINER=y C"},
        {"lower case is not the clause", "create definer=x view v", "create definer=x view v"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_definer(c.ddl), c.expected) << c.what;
}

TEST(StripTidbAutoRandomBase, CleansTheTableOptionsOnly) {
    struct Case {
        const char* what;
        std::string ddl;
        std::string expected;
    };
    // The column comment holds text that looks like a counter. It must survive in each result
    // built on head, which shows that the search starts after the column list.
    const std::string head = "CREATE TABLE `t` (\n  `id` int COMMENT ' AUTO_INCREMENT=5'";
    // The options begin at a line starting with a closing parenthesis; the last case has none and
    // stays whole. A removed option takes the blank before it along, so in "both" only the
    // parenthesis is left. The counter needs digits, and the TiDB comment must match blank for
    // blank, including the one before its end.
    const Case cases[] = {
        {"auto increment counter",
         head + "\n) ENGINE=InnoDB AUTO_INCREMENT=42 DEFAULT CHARSET=utf8mb4",
         head + "\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
        {"TiDB auto random base",
         head + "\n) ENGINE=InnoDB /*T![auto_rand_base] AUTO_RANDOM_BASE=30001 */ COMMENT='x'",
         head + "\n) ENGINE=InnoDB COMMENT='x'"},
        {"both", head + "\n) AUTO_INCREMENT=7 /*T![auto_rand_base] AUTO_RANDOM_BASE=9 */",
         head + "\n)"},
        {"inside a quoted table comment", head + "\n) COMMENT=' AUTO_INCREMENT=42'",
         head + "\n) COMMENT=' AUTO_INCREMENT=42'"},
        {"escaped quote keeps the comment open", head + "\n) COMMENT='it\\' AUTO_INCREMENT=42'",
         head + "\n) COMMENT='it\\' AUTO_INCREMENT=42'"},
        {"no digits", head + "\n) ENGINE=InnoDB AUTO_INCREMENT=x",
         head + "\n) ENGINE=InnoDB AUTO_INCREMENT=x"},
        {"TiDB comment with other spacing",
         head + "\n) /*T![auto_rand_base]  AUTO_RANDOM_BASE=9 */",
         head + "\n) /*T![auto_rand_base]  AUTO_RANDOM_BASE=9 */"},
        {"TiDB comment without its closing", head + "\n) /*T![auto_rand_base] AUTO_RANDOM_BASE=9*/",
         head + "\n) /*T![auto_rand_base] AUTO_RANDOM_BASE=9*/"},
        {"no column list end", "CREATE TABLE t (id int) AUTO_INCREMENT=3",
         "CREATE TABLE t (id int) AUTO_INCREMENT=3"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_tidb_auto_random_base(c.ddl), c.expected) << c.what;
}

}  // namespace
}  // namespace velmo::db::sql
