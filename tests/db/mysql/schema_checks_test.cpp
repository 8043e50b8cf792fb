/*
 * Feeds hand-made catalogue data to the functions that interpret it: column defaults, the extra
 * text of generated columns, SHOW INDEX rows, check constraints and the AUTO_INCREMENT option of a
 * CREATE TABLE text. show_index_rows() and t() build the result sets, whose columns are found by
 * name, so a test can leave some out. The remaining tests compare plain strings through small case
 * tables.
 */
#include "db/mysql/schema_checks.h"

#include <gtest/gtest.h>

namespace velmo::db::mysql::schema {
namespace {

using driver::CellValue;
using driver::ResultSet;

TEST(NormalizeMariaDbDefault, LiteralsAreUnquotedAndExpressionsMarked) {
    struct Case {
        std::optional<std::string> value;
        std::string extra;
        std::optional<std::string> want;
        std::string want_extra;
    };
    // Quoted literals are unquoted and their escapes resolved, except that \% and \_ keep the
    // backslash, and so does a lone backslash at the end. An unknown escape such as \q yields the
    // bare letter. Numbers with at most one sign, bit literals and the current-time functions pass
    // through unmarked. Everything else counts as an expression and gets DEFAULT_GENERATED put in
    // front of the extra text already there. Only NULL in capitals means no default; the expected
    // control characters need an explicit length of 6 because the first one is a NUL.
    const Case cases[] = {
        {std::nullopt, "", std::nullopt, ""},
        {"NULL", "", std::nullopt, ""},
        {"'it''s'", "", "it's", ""},
        {"'a\\nb'", "", "a\nb", ""},
        {"'x\\%'", "", "x\\%", ""},
        {"'y\\_'", "", "y\\_", ""},
        {"'\\0\\b\\r\\t\\Z\\q'", "", std::string("\0\b\r\t\x1Aq", 6), ""},
        {"'end\\'", "", "end\\", ""},
        {"''", "", "", ""},
        {"'5'", "on update current_timestamp()", "5", "on update current_timestamp()"},
        {"current_timestamp()", "", "current_timestamp()", ""},
        {"CURRENT_TIMESTAMP", "", "CURRENT_TIMESTAMP", ""},
        {"now()", "", "now()", ""},
        {"localtimestamp()", "", "localtimestamp()", ""},
        {"localtime", "", "localtime", ""},
        {"1.5", "", "1.5", ""},
        {"-3", "", "-3", ""},
        {"+7", "", "+7", ""},
        {"1e3", "", "1e3", ""},
        {"-Infinity", "", "-Infinity", ""},
        {"NaN", "", "NaN", ""},
        {"b'101'", "", "b'101'", ""},
        {"uuid()", "", "uuid()", "DEFAULT_GENERATED"},
        {"(1 + 2)", "", "(1 + 2)", "DEFAULT_GENERATED"},
        {"--1", "", "--1", "DEFAULT_GENERATED"},
        {"0x1F", "", "0x1F", "DEFAULT_GENERATED"},
        {"null", "", "null", "DEFAULT_GENERATED"},
        {"rand()", "on update now()", "rand()", "DEFAULT_GENERATED on update now()"},
    };
    for (const auto& c : cases) {
        // The second argument is both read and rewritten, so each case works on a copy and is
        // checked for the return value and for this text.
        std::string extra = c.extra;
        EXPECT_EQ(normalize_mariadb_default(c.value, extra), c.want) << c.value.value_or("(none)");
        EXPECT_EQ(extra, c.want_extra) << c.value.value_or("(none)");
    }
}

TEST(GeneratedColumns, OnlyComputedColumnsAreReadOnly) {
    struct Case {
        std::string extra;
        bool generated;
    };
    // DEFAULT_GENERATED contains the word GENERATED but marks a column with an expression default,
    // which can still be written. A plain search for that word would wrongly make such columns
    // read-only.
    const Case cases[] = {
        {"VIRTUAL GENERATED", true},  {"STORED GENERATED", true},
        {"DEFAULT_GENERATED", false}, {"DEFAULT_GENERATED on update CURRENT_TIMESTAMP", false},
        {"auto_increment", false},    {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_generated_column(c.extra), c.generated) << c.extra;
}

// Builds a result set from column names and rows; each row must list its cells in the order of the
// names. The column checks below use it as well.
ResultSet show_index_rows(std::vector<std::string> names,
                          std::vector<std::vector<CellValue>> rows) {
    std::vector<driver::ResultColumn> columns;
    for (auto& name : names) columns.push_back({std::move(name), {}});
    ResultSet set(std::move(columns));
    for (auto& row : rows) set.append_row(std::move(row));
    return set;
}

CellValue t(std::string_view text) {
    return CellValue::from_text(text);
}

// Recorded from a MySQL 8 server: SHOW INDEX sends Expression for functional key parts, and
// Visible NO for an invisible index, which a re-made index would no longer be.
TEST(IndexesFromShowIndex, MySql8FunctionalAndDescendingParts) {
    // Six rows describe four indexes: parts that share a Key_name are gathered into one, in the
    // order the names first appear.
    const auto rows = show_index_rows(
        {"Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name", "Collation", "Sub_part",
         "Index_type", "Index_comment", "Visible", "Expression"},
        {
            {t("t"), t("0"), t("PRIMARY"), t("1"), t("a"), t("A"), CellValue::null(), t("BTREE"),
             t(""), t("YES"), CellValue::null()},
            {t("t"), t("0"), t("PRIMARY"), t("2"), t("b"), t("A"), CellValue::null(), t("BTREE"),
             t(""), t("YES"), CellValue::null()},
            {t("t"), t("1"), t("by_expr"), t("1"), CellValue::null(), t("A"), CellValue::null(),
             t("btree"), t("lower"), t("YES"), t("lower(`name`)")},
            {t("t"), t("1"), t("by_expr"), t("2"), t("b"), t("D"), CellValue::null(), t("BTREE"),
             t(""), t("YES"), CellValue::null()},
            {t("t"), t("1"), t("by_prefix"), t("1"), t("name"), t("A"), t("10"), t("BTREE"), t(""),
             t("NO"), CellValue::null()},
            {t("t"), t("1"), t("ft"), t("1"), t("name"), CellValue::null(), CellValue::null(),
             t("FULLTEXT"), t(""), t("YES"), CellValue::null()},
        });
    const auto indexes = indexes_from_show_index(rows);
    ASSERT_EQ(indexes.size(), 4U);
    EXPECT_TRUE(indexes[0].primary);
    EXPECT_TRUE(indexes[0].unique);
    ASSERT_EQ(indexes[0].columns.size(), 2U);
    EXPECT_EQ(indexes[0].columns[1].column, "b");

    EXPECT_FALSE(indexes[1].primary);
    EXPECT_FALSE(indexes[1].unique);
    // The rows of by_expr spell the type as btree and BTREE, and the index reads BTREE. Its
    // comment is the one on the first row; the empty one on the second does not replace it.
    EXPECT_EQ(indexes[1].method, "BTREE");
    EXPECT_EQ(indexes[1].comment, "lower");
    ASSERT_EQ(indexes[1].columns.size(), 2U);
    EXPECT_EQ(indexes[1].columns[0].column, std::nullopt);
    EXPECT_EQ(indexes[1].columns[0].expression, "lower(`name`)");
    // Collation D means descending and A ascending. The full-text index has NULL there, so its
    // direction stays unknown instead of defaulting to ascending.
    EXPECT_EQ(indexes[1].columns[1].descending, true);
    EXPECT_EQ(indexes[1].columns[0].descending, false);

    EXPECT_EQ(indexes[2].columns[0].prefix_length, 10U);
    EXPECT_EQ(indexes[2].fuller_definition, "INVISIBLE");
    for (std::size_t i : {0U, 1U, 3U}) EXPECT_EQ(indexes[i].fuller_definition, "") << i;
    EXPECT_EQ(indexes[3].method, "FULLTEXT");
    EXPECT_EQ(indexes[3].columns[0].descending, std::nullopt);
}

TEST(IndexesFromShowIndex, MissingColumnsCountAsNull) {
    // An older server without Expression; a NULL Key_name and Non_unique.
    const auto rows = show_index_rows(
        {"Key_name", "Column_name", "Non_unique"},
        {{CellValue::null(), t("a"), CellValue::null()}, {CellValue::null(), t("b"), t("0")}});
    // Rows with a NULL name still group together, under an empty name. The second row's Non_unique
    // of 0 would mean unique by itself, but does not make the index unique after the NULL in the
    // first row.
    const auto indexes = indexes_from_show_index(rows);
    ASSERT_EQ(indexes.size(), 1U);
    EXPECT_EQ(indexes[0].name, "");
    EXPECT_EQ(indexes[0].method, "");
    EXPECT_FALSE(indexes[0].unique);
    ASSERT_EQ(indexes[0].columns.size(), 2U);
    EXPECT_EQ(indexes[0].columns[0].column, "a");
    EXPECT_EQ(indexes[0].columns[0].expression, std::nullopt);
    EXPECT_EQ(indexes[0].columns[0].prefix_length, std::nullopt);
}

TEST(ColumnChecks, AttachToNamedColumnsOnly) {
    std::vector<driver::ColumnDescription> columns(2);
    columns[0].name = "qty";
    columns[1].name = "Price";
    const auto rows =
        show_index_rows({"CONSTRAINT_NAME", "CHECK_CLAUSE"}, {{t("qty"), t("`qty` > 0")},
                                                              {t("price"), t("`price` > 0")},
                                                              {t("gone"), t("1")},
                                                              {t("qty"), t("`qty` < 100")}});
    // A check is matched by its constraint name against the column name, case included: "price"
    // does not attach to "Price", and "gone" has no column. When two rows name the same column the
    // later one wins, so `qty` < 100 replaces `qty` > 0.
    const auto checks = column_checks(columns, rows);
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_EQ(checks[0].name, "qty");
    EXPECT_EQ(checks[0].expression, "`qty` < 100");
}

TEST(AutoIncrementFromDdl, ReadsTheTableOptionAfterTheColumnList) {
    struct Case {
        const char* ddl;
        std::optional<std::uint64_t> value;
    };
    // The option is looked for after the line that closes the column list, so the same words
    // inside a column comment are passed over. In the last case the bracket is not on a line of
    // its own, and nothing is found. A value that is not a number, or one of twenty nines, which
    // is beyond 64 bits, also gives nothing instead of a partial or wrapped number.
    const Case cases[] = {
        {"CREATE TABLE `t` (\n  `id` int\n) ENGINE=InnoDB AUTO_INCREMENT=42 DEFAULT CHARSET=x", 42},
        {"CREATE TABLE `t` (\n  `id` int COMMENT 'AUTO_INCREMENT=7'\n) ENGINE=InnoDB",
         std::nullopt},
        {"CREATE TABLE `t` (\n  `id` int\n) AUTO_INCREMENT=99999999999999999999", std::nullopt},
        {"CREATE TABLE `t` (\n  `id` int\n) AUTO_INCREMENT=x", std::nullopt},
        {"CREATE TABLE `t` (`id` int) AUTO_INCREMENT=5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(auto_increment_from_ddl(c.ddl), c.value) << c.ddl;
}

}  // namespace
}  // namespace velmo::db::mysql::schema
