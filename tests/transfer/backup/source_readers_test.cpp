// Which ClickHouse definitions of a backup read its source database by name, as the restore
// into another database looks for them.

#include "transfer/backup/source_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmo::transfer::backup {
namespace {

// Two table-driven tests feed plain strings to parsing functions and compare the optional string
// that comes back, with no server or driver involved. The first asks `definition_reading` whether
// one statement reads a given database and expects the name of the object being created, or
// nullopt. The second asks `clickhouse_backup_source` which database the opening lines of a script
// name. No test passes the result of one function to the other, so each table can be extended by
// itself.
TEST(ClickHouseSourceReaders, DefinitionsNamingTheSourceAsAQualifier) {
    struct Case {
        std::string statement;
        std::optional<std::string> named;
    };
    // The expected name is spelled as the statement spells it, so a view created as `b``g` comes
    // back with its backquotes still on and doubled. What counts depends on position: src as the
    // second argument of Distributed is the database, while Distributed(src, other, t) has it in
    // the cluster's place and gives nullopt. Strings follow the same rule: 'src.t' counts as the
    // first argument of joinGet but not as a plain selected value. Matching is exact and
    // case-sensitive, so srcx.t and SRC.t are not src.
    const Case cases[] = {
        {"CREATE VIEW big (id UInt64) AS SELECT id FROM src.events", "big"},
        {"CREATE VIEW `b``g` AS SELECT id FROM `src`.`events`", "`b``g`"},
        {"CREATE VIEW v AS SELECT id FROM \"src\" . events", "v"},
        {"create materialized view if not exists mv TO src.sink AS SELECT 1", "mv"},
        {"ATTACH VIEW v AS SELECT * FROM other.t JOIN src.u USING id", "v"},
        {"CREATE DICTIONARY d (id UInt64) PRIMARY KEY id SOURCE(CLICKHOUSE(TABLE 't' DB 'src'))",
         "d"},
        // Engines and table functions taking the database as an argument, bare or quoted.
        {"CREATE TABLE buf (id UInt8) ENGINE = Buffer(src, events, 16, 10, 100, 10000, 1000000, "
         "10000000, 100000000)",
         "buf"},
        {"CREATE TABLE t (id UInt64) ENGINE = Merge(src, '^t')", "t"},
        {"CREATE TABLE t (id UInt64) ENGINE = Merge('src', '^t')", "t"},
        {"CREATE TABLE d (id UInt64) ENGINE = Distributed(cluster, `src`, t)", "d"},
        {"CREATE VIEW mrg AS SELECT id FROM merge(src, '^events$')", "mrg"},
        {"CREATE VIEW mrg AS SELECT id FROM merge( 'src' , '^events$')", "mrg"},
        {"CREATE VIEW r AS SELECT * FROM remote('h', src, t)", "r"},
        {"CREATE VIEW j AS SELECT joinGet('src.t', 'v', id) FROM other.t", "j"},
        {"CREATE TABLE t AS src.other ENGINE = MergeTree ORDER BY id", "t"},
        {"CREATE VIEW r AS SELECT * FROM remote('h', 'src.t')", "r"},
        {"CREATE VIEW r AS SELECT * FROM remoteSecure('h', 'src', t)", "r"},
        {"CREATE VIEW c AS SELECT * FROM cluster('c', src, t)", "c"},
        {"CREATE VIEW g AS SELECT dictGetString('src.d', 'v', toUInt64(1)) AS s", "g"},
        // A database argument given as anything but one name or one string is not read: it counts.
        {"CREATE VIEW m AS SELECT id FROM merge(concat('sr', 'c'), '^events$')", "m"},
        {"CREATE TABLE m (id UInt8) ENGINE = Merge(concat('sr', 'c'), '^events$')", "m"},
        {"CREATE TABLE b (id UInt8) ENGINE = Buffer(concat('sr', 'c'), events, 16, 10, 100, "
         "10000, 1000000, 10000000, 100000000)",
         "b"},
        {"CREATE VIEW m AS SELECT id FROM merge(currentDatabase(), '^e$')", "m"},
        {"CREATE TABLE m (id UInt8) ENGINE = Merge(REGEXP('^s'), '^e$')", "m"},
        {"CREATE TABLE m (id UInt8) ENGINE = Merge('s' || 'rc', '^e')", "m"},
        {"CREATE VIEW g AS SELECT dictGet(concat('src', '.d'), 'v', toUInt64(1)) AS s", "g"},
        {"CREATE TABLE d (id UInt8) ENGINE = Distributed(c, concat('sr', 'c'), t)", "d"},
        // Not the source: another database, a string, a comment, a column of the same spelling.
        {"CREATE VIEW v AS SELECT number FROM system.numbers", std::nullopt},
        {"CREATE VIEW v AS SELECT 'src.t' AS s FROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 -- src.t\nFROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT src FROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 FROM srcx.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 FROM SRC.t", std::nullopt},
        {"CREATE TABLE t (id UInt64, src String) ENGINE = Merge(other, '^src')", std::nullopt},
        {"CREATE TABLE t (id UInt8) ENGINE = MergeTree() ORDER BY id", std::nullopt},
        {"CREATE TABLE t (id UInt8, src UInt8) ENGINE = MergeTree ORDER BY (id, src)",
         std::nullopt},
        {"CREATE TABLE t (d Date, src UInt8) ENGINE = MergeTree(d, (d, src), 8192)", std::nullopt},
        {"CREATE TABLE t (a UInt8, src UInt8) ENGINE = MergeTree PARTITION BY (a, src) ORDER BY a",
         std::nullopt},
        {"CREATE TABLE t (s String DEFAULT concat('x', 'src')) ENGINE = Log", std::nullopt},
        {"CREATE VIEW v AS SELECT name FROM system.tables WHERE database IN ('src', 'x')",
         std::nullopt},
        {"CREATE VIEW v AS SELECT if(number > 1, 'src', 'o') AS s FROM system.numbers",
         std::nullopt},
        {"CREATE VIEW v AS SELECT sum(src) FROM other.t", std::nullopt},
        {"CREATE TABLE t (id UInt8) ENGINE = Distributed(src, other, t)", std::nullopt},
        {"CREATE VIEW r AS SELECT * FROM remote('src', other, t)", std::nullopt},
        {"CREATE VIEW m AS SELECT id FROM merge(other, '^src$')", std::nullopt},
        // Statements that make no view, table or dictionary.
        {"INSERT INTO t SELECT * FROM src.t", std::nullopt},
        {"DROP VIEW IF EXISTS src.v", std::nullopt},
    };
    // The source goes in bare, without quotes, so the quoted spellings in the table match only if
    // the function takes the quotes off the statement's side. Cases share one assertion, and the
    // streamed statement tells which of them failed.
    for (const Case& c : cases)
        EXPECT_EQ(definition_reading(c.statement, "src"), c.named) << c.statement;
    // A name the server may print with escapes of its own is not looked for: every view counts.
    EXPECT_EQ(definition_reading("CREATE VIEW v AS SELECT 1 FROM other.t", "a\\b"), "v");
}

// A name is returned only when the completeness line comes first and the next line holds exactly
// one backquoted name closed by a line end. A list of names, a bare name, a missing line end or an
// empty head gives nullopt.
TEST(ClickHouseSourceReaders, TheSourceIsTheOneDatabaseTheHeadingNames) {
    struct Case {
        std::string head;
        std::optional<std::string> source;
    };
    // Kept apart from the cases so that one of them can leave it out and expect nullopt. In the
    // cases below, a carriage return and a line feed inside a name each bring their own "-- | ",
    // which is dropped on reading: a, CR, marker, LF, marker, b gives "a\r\nb". Backslash escapes
    // are undone too, so the script text a\`b\\c gives a`b\c. A further "-- | " line after the
    // closing backquote gives nullopt, whereas an ordinary "-- note" line does no harm.
    const std::string first = "-- Complete only when its last line is: -- End of Velmo backup x\n";
    const Case cases[] = {
        {first + "-- Velmo backup: database `src`\n-- note\n", "src"},
        // A line break in the name goes on after "-- | ", as the heading's comment writes it.
        {first + "-- Velmo backup: database `a\n-- | b`\n-- | x\n", std::nullopt},
        {first + "-- Velmo backup: database `a\n-- | b`\n", "a\nb"},
        {first + "-- Velmo backup: database `a\r-- | b`\n", "a\rb"},
        {first + "-- Velmo backup: database `a\r-- | \n-- | b`\r\n", "a\r\nb"},
        {first + "-- Velmo backup: database `a\\`b\\\\c`\r\n", "a`b\\c"},
        {first + "-- Velmo backup: database `a`, `b`\n", std::nullopt},
        {first + "-- Velmo backup: database src\n", std::nullopt},
        {first + "-- Velmo backup: database `src`", std::nullopt},
        {"-- Velmo backup: database `src`\n", std::nullopt},
        {"", std::nullopt},
    };
    // Both sides are optionals, so a head that names no database must give nullopt; an empty
    // string would not compare equal to it.
    for (const Case& c : cases) EXPECT_EQ(clickhouse_backup_source(c.head), c.source) << c.head;
}

}  // namespace
}  // namespace velmo::transfer::backup
