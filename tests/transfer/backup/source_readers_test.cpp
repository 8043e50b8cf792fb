// Which ClickHouse definitions of a backup read its source database by name, as the restore
// into another database looks for them.

#include "transfer/backup/source_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmo::transfer::backup {
namespace {

TEST(ClickHouseSourceReaders, DefinitionsNamingTheSourceAsAQualifier) {
    struct Case {
        std::string statement;
        std::optional<std::string> named;
    };
    const Case cases[] = {
        {"CREATE VIEW big (id UInt64) AS SELECT id FROM src.events", "big"},
        {"CREATE VIEW `b``g` AS SELECT id FROM `src`.`events`", "`b``g`"},
        {"CREATE VIEW v AS SELECT id FROM \"src\" . events", "v"},
        {"create materialized view if not exists mv TO src.sink AS SELECT 1", "mv"},
        {"ATTACH VIEW v AS SELECT * FROM other.t JOIN src.u USING id", "v"},
        {"CREATE DICTIONARY d (id UInt64) PRIMARY KEY id SOURCE(CLICKHOUSE(TABLE 't' DB 'src'))",
         "d"},
        // Not the source: another database, a string, a comment, a column of the same spelling.
        {"CREATE VIEW v AS SELECT number FROM system.numbers", std::nullopt},
        {"CREATE VIEW v AS SELECT 'src.t' AS s FROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 -- src.t\nFROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT src FROM other.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 FROM srcx.t", std::nullopt},
        {"CREATE VIEW v AS SELECT 1 FROM SRC.t", std::nullopt},
        // Statements that make no view.
        {"CREATE TABLE t (id UInt64) ENGINE = Merge(src, '^t')", std::nullopt},
        {"INSERT INTO t SELECT * FROM src.t", std::nullopt},
        {"DROP VIEW IF EXISTS src.v", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(definition_reading(c.statement, "src"), c.named) << c.statement;
    // A name the server may print with escapes of its own is not looked for: every view counts.
    EXPECT_EQ(definition_reading("CREATE VIEW v AS SELECT 1 FROM other.t", "a\\b"), "v");
}

TEST(ClickHouseSourceReaders, TheSourceIsTheOneDatabaseTheHeadingNames) {
    struct Case {
        std::string head;
        std::optional<std::string> source;
    };
    const std::string first = "-- Complete only when its last line is: -- End of Velmo backup x\n";
    const Case cases[] = {
        {first + "-- Velmo backup: database `src`\n-- note\n", "src"},
        {first + "-- Velmo backup: database `a\\`b\\\\c`\r\n", "a`b\\c"},
        {first + "-- Velmo backup: database `a`, `b`\n", std::nullopt},
        {first + "-- Velmo backup: database src\n", std::nullopt},
        {first + "-- Velmo backup: database `src`", std::nullopt},
        {"-- Velmo backup: database `src`\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clickhouse_backup_source(c.head), c.source) << c.head;
}

}  // namespace
}  // namespace velmo::transfer::backup
