/*
 * Checks the builders that turn a table draft into ClickHouse DDL: the full CREATE TABLE, the
 * ALTER TABLE that adds a skip index, and the column and index clauses within them. Most tests are
 * table-driven: a row edits a small draft, the builder runs, and the complete text or error
 * message is compared, so spacing, line breaks and clause order are all pinned. The builders
 * return either text or an error, and the loops assert which one they hold before reading it. The
 * expected strings are compared in memory and no server takes part.
 */
#include "db/sql/create_table/clickhouse_create_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "draft_records.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DefaultValue;
using testing::column;

// The displayed error starts with this prefix, so the case tables hold just the part after it.
const std::string kInvalid = "Invalid data format: ";

std::vector<driver::ColumnDef> event_columns() {
    return {column("ts", "DateTime", false), column("user_id", "UInt64", false)};
}

TEST(ClickhouseCreateTable, EventsTableAndItsSkipIndex) {
    driver::TableOptions options;
    options.order_by = "(ts, user_id)";
    options.partition_by = "toYYYYMM(ts)";
    options.ttl = "ts + INTERVAL 30 DAY";
    options.comment = "Event log";
    // The same definition goes through CREATE TABLE and ALTER TABLE below, which pins that both
    // write an identical INDEX clause.
    const SkipIndexDef skip{"idx_user", "user_id", "bloom_filter(0.01)", 4};
    auto built =
        clickhouse_create_table_sql("analytics", "events", event_columns(), {skip}, options);
    // The assertion has to come before the dereference: reading the value of a result that holds
    // an error is undefined behaviour.
    ASSERT_TRUE(built) << built.error().display();
    EXPECT_EQ(*built,
              "CREATE TABLE `analytics`.`events`\n(\n  `ts` DateTime,\n  `user_id` UInt64,\n"
              "  INDEX `idx_user` user_id TYPE bloom_filter(0.01) GRANULARITY 4\n)\n"
              "ENGINE = MergeTree\nPARTITION BY toYYYYMM(ts)\nORDER BY (ts, user_id)\n"
              "TTL ts + INTERVAL 30 DAY\nCOMMENT 'Event log'");
    EXPECT_EQ(clickhouse_add_skip_index_sql("analytics", "events", skip).value(),
              "ALTER TABLE `analytics`.`events` ADD INDEX `idx_user` user_id TYPE "
              "bloom_filter(0.01) GRANULARITY 4");
}

TEST(ClickhouseCreateTable, EnginesAndClauses) {
    struct Case {
        const char* what;
        std::function<void(driver::TableOptions&)> change;
        const char* tail;  // everything after the closing parenthesis of the items
    };
    // The engine defaults to MergeTree when unset, and that family needs an ORDER BY, so the rows
    // that leave the engine alone set one. Memory gets by without it. Text after a balanced
    // argument list, as in "Memory() SETTINGS x = 1", passes through as part of the engine.
    const Case cases[] = {
        {"replacing engine with argument",
         [](auto& o) {
             o.engine = " ReplacingMergeTree(version) ";
             o.order_by = "ts";
         },
         "ENGINE = ReplacingMergeTree(version)\nORDER BY ts"},
        {"memory needs no ORDER BY", [](auto& o) { o.engine = "Memory"; }, "ENGINE = Memory"},
        {"text after the arguments accepted", [](auto& o) { o.engine = "Memory() SETTINGS x = 1"; },
         "ENGINE = Memory() SETTINGS x = 1"},
        {"fixed clause order, blanks absent",
         [](auto& o) {
             // The fields are assigned in a different order from the expected output, to show that
             // the builder fixes the clause order itself. The blank ttl and comment give no clause
             // at all, while the settings text is trimmed.
             o.settings = " index_granularity = 8192 ";
             o.ttl = " ";
             o.sample_by = "user_id";
             o.order_by = "(ts, user_id)";
             o.primary_key = "ts";
             o.partition_by = "toYYYYMM(ts)";
             o.comment = "  ";
         },
         "ENGINE = MergeTree\nPARTITION BY toYYYYMM(ts)\nPRIMARY KEY ts\nORDER BY (ts, user_id)\n"
         "SAMPLE BY user_id\nSETTINGS index_granularity = 8192"},
        {"comment escaped",
         [](auto& o) {
             o.order_by = "tuple()";
             // The value is it's a\b with a blank at both ends. It is trimmed, then the quote and
             // the backslash each get a backslash in front, giving 'it\'s a\\b'.
             o.comment = " it's a\\b ";
         },
         "ENGINE = MergeTree\nORDER BY tuple()\nCOMMENT 'it\\'s a\\\\b'"},
    };
    for (const auto& c : cases) {
        driver::TableOptions options;
        c.change(options);
        auto built =
            clickhouse_create_table_sql("db", "t", {column("a", "Int32", false)}, {}, options);
        ASSERT_TRUE(built) << c.what << ": " << built.error().display();
        // The part up to the closing parenthesis is the same for every row, because the changes
        // touch table options and never the column.
        EXPECT_EQ(*built, std::string("CREATE TABLE `db`.`t`\n(\n  `a` Int32\n)\n") + c.tail)
            << c.what;
    }
}

TEST(ClickhouseCreateTable, ColumnClauses) {
    struct Case {
        driver::ColumnDef column;
        const char* clause;
    };
    // The column is taken by value, so the default lands on a copy and the result can go straight
    // into a row of the table.
    auto with_default = [](driver::ColumnDef c, DefaultValue d) {
        c.default_value = std::move(d);
        return c;
    };
    auto with_comment = column("c", "String", false);
    with_comment.comment = "a'b";
    // The nullable flag decides the final type, whatever wrapper was typed. With the flag on (the
    // helper's default) Nullable is added once, inside LowCardinality where that is present:
    // LowCardinality(String) becomes LowCardinality(Nullable(String)). With it off an existing
    // wrapper is removed, so Nullable(String) becomes String. An unclosed "Nullable(" is not
    // recognised as a wrapper and stays as typed.
    const Case cases[] = {
        // The name stands as entered: blanks are part of it.
        {column(" a ", " String "), "` a ` Nullable(String)"},
        {column("a", "Nullable(", false), "`a` Nullable("},
        {column("a", "LowCardinality( Nullable(String) )"), "`a` LowCardinality(Nullable(String))"},
        {column("a", "Nullable(String)"), "`a` Nullable(String)"},
        {column("a", "Nullable(String)", false), "`a` String"},
        {column("a", "LowCardinality(String)"), "`a` LowCardinality(Nullable(String))"},
        {column("a", "LowCardinality(Nullable(String))", false), "`a` LowCardinality(String)"},
        {column("a", "Array(Int32)", false), "`a` Array(Int32)"},
        {with_default(column("a", "String", false), DefaultValue::literal("it's")),
         "`a` String DEFAULT 'it\\'s'"},
        {with_default(column("a", "DateTime", false), DefaultValue::expression(" now() ")),
         "`a` DateTime DEFAULT now()"},
        {with_default(column("a", "Int8"), DefaultValue::null()),
         "`a` Nullable(Int8) DEFAULT NULL"},
        {with_comment, "`c` String COMMENT 'a\\'b'"},
        {column("b`q", "Int8", false), "`b\\`q` Int8"},
    };
    for (const auto& c : cases) {
        auto clause = clickhouse_column_clause(c.column);
        ASSERT_TRUE(clause) << c.clause << ": " << clause.error().display();
        EXPECT_EQ(*clause, c.clause);
    }
}

TEST(ClickhouseCreateTable, Refusals) {
    // A change may edit any of the four inputs of the builder, and message is the full text
    // expected after the common prefix.
    struct Case {
        const char* what;
        std::function<void(std::string&, std::vector<driver::ColumnDef>&,
                           std::vector<SkipIndexDef>&, driver::TableOptions&)>
            change;
        std::string message;
    };
    // Several rows break two things at once to pin which check answers first. Keep those messages
    // in step with the order of the checks in the builder: a reordering there still refuses the
    // draft but reports another reason.
    const Case cases[] = {
        {"blank table", [](auto& t, auto&, auto&, auto&) { t = "  "; },
         "Table name cannot be empty"},
        {"no columns", [](auto&, auto& c, auto&, auto&) { c.clear(); },
         "New table requires at least one column"},
        {"default engine without ORDER BY",
         [](auto&, auto&, auto&, auto& o) { o.order_by.reset(); },
         "MergeTree family tables must specify ORDER BY (use tuple() for no ordering)"},
        {"blank ORDER BY", [](auto&, auto&, auto&, auto& o) { o.order_by = "  "; },
         "MergeTree family tables must specify ORDER BY (use tuple() for no ordering)"},
        {"open parenthesis", [](auto&, auto&, auto&, auto& o) { o.engine = "MergeTree("; },
         "Invalid engine syntax: MergeTree("},
        {"extra closing", [](auto&, auto&, auto&, auto& o) { o.engine = "MergeTree())"; },
         "Invalid engine syntax: MergeTree())"},
        {"blank in name", [](auto&, auto&, auto&, auto& o) { o.engine = "Merge Tree"; },
         "Invalid engine syntax: Merge Tree"},
        {"no name", [](auto&, auto&, auto&, auto& o) { o.engine = "(x)"; },
         "Invalid engine syntax: (x)"},
        {"semicolon", [](auto&, auto&, auto&, auto& o) { o.engine = "MergeTree; DROP"; },
         "Invalid engine syntax: MergeTree; DROP"},
        {"empty engine", [](auto&, auto&, auto&, auto& o) { o.engine = " "; },
         "Invalid engine syntax: "},
        {"blank column name", [](auto&, auto& c, auto&, auto&) { c[0].name = " "; },
         "Column name cannot be empty"},
        {"missing type", [](auto&, auto& c, auto&, auto&) { c[0].data_type = ""; },
         "Column a is missing a type"},
        {"auto increment", [](auto&, auto& c, auto&, auto&) { c[0].auto_increment = true; },
         "ClickHouse has no auto-increment, ON UPDATE or invisible columns (column a)"},
        {"collation", [](auto&, auto& c, auto&, auto&) { c[0].collation = "x"; },
         "ClickHouse has no column-level character set or collation (column a)"},
        {"nullable array", [](auto&, auto& c, auto&, auto&) { c[0] = column("a", "Array(Int8)"); },
         "Column a of type Array(Int8) cannot be Nullable"},
        {"nullable wrapped map",
         [](auto&, auto& c, auto&, auto&) { c[0] = column("a", "Nullable(Map(String, Int8))"); },
         "Column a of type Map(String, Int8) cannot be Nullable"},
        {"name as entered in refusals",
         [](auto&, auto& c, auto&, auto&) {
             // Column names are not trimmed, so the blanks around the name show up inside the
             // message.
             c[0].name = " a ";
             c[0].collation = "x";
         },
         "ClickHouse has no column-level character set or collation (column  a )"},
        {"invisible before a missing type",
         [](auto&, auto& c, auto&, auto&) {
             // Both the type and the invisible flag are wrong here; the unsupported feature is
             // reported ahead of the missing type.
             c[0].data_type = " ";
             c[0].invisible = true;
         },
         "ClickHouse has no auto-increment, ON UPDATE or invisible columns (column a)"},
        {"empty name before invisible",
         [](auto&, auto& c, auto&, auto&) {
             // The name check comes before the feature check, as the feature message would have no
             // name to show.
             c[0].name = "";
             c[0].invisible = true;
         },
         "Column name cannot be empty"},
        {"skip index without expression",
         [](auto&, auto&, auto& s, auto&) {
             s = {{"i", " ", "minmax", 1}};
         },
         "Skip index requires a name and an expression"},
        {"skip index without type",
         [](auto&, auto&, auto& s, auto&) {
             s = {{"idx", "a", " ", 1}};
         },
         "Skip index idx is missing a type"},
        {"columns before skip indexes",
         [](auto&, auto& c, auto& s, auto&) {
             // The skip index is wrong in every field, yet the second column's missing type is
             // reported: the whole column list is checked before the first skip index.
             s = {{"", "", "", 0}};
             c.push_back(column("b", ""));
         },
         "Column b is missing a type"},
    };
    for (const auto& c : cases) {
        // Every row starts from a draft that would build: one non-nullable column and an ORDER BY
        // for the default engine. The refusal can then come only from what the row changes.
        std::string table = "t";
        std::vector<driver::ColumnDef> columns{column("a", "Int32", false)};
        std::vector<SkipIndexDef> skips;
        driver::TableOptions options;
        options.order_by = "a";
        c.change(table, columns, skips, options);
        auto built = clickhouse_create_table_sql("db", table, columns, skips, options);
        // The streamed value is evaluated only when the assertion fails, which is exactly when the
        // result holds text.
        ASSERT_FALSE(built) << c.what << ": " << *built;
        EXPECT_EQ(built.error().display(), kInvalid + c.message) << c.what;
    }
}

TEST(ClickhouseCreateTable, SkipIndexClauses) {
    // Expression and type are trimmed, and a granularity of 0 is written as 1.
    EXPECT_EQ(clickhouse_skip_index_clause({"i", " lower(s) ", " set(100) ", 0}).value(),
              "INDEX `i` lower(s) TYPE set(100) GRANULARITY 1");
    // Columns and skip indexes share one comma-separated list, so the last column gets a comma
    // when an index follows. The options come from a lambda called on the spot; its Log engine
    // builds without ORDER BY.
    auto items = clickhouse_create_table_sql(
        "db", "t", {column("a", "Int32", false), column("b", "Int32", false)},
        {{"ia", "a", "minmax", 2}}, [] {
            driver::TableOptions o;
            o.engine = "Log";
            return o;
        }());
    ASSERT_TRUE(items) << items.error().display();
    EXPECT_EQ(*items,
              "CREATE TABLE `db`.`t`\n(\n  `a` Int32,\n  `b` Int32,\n"
              "  INDEX `ia` a TYPE minmax GRANULARITY 2\n)\nENGINE = Log");
    // The ALTER path refuses an incomplete index with the same message as CREATE TABLE does.
    EXPECT_EQ(clickhouse_add_skip_index_sql("db", "t", {"", "a", "minmax", 1}).error().display(),
              kInvalid + "Skip index requires a name and an expression");
}

}  // namespace
}  // namespace velmo::db::sql::create_table_form
