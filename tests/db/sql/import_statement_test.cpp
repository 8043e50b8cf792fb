// The shared import INSERT: each policy in each dialect, the refusals, short rows.

#include "db/sql/import_statement.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

using driver::CellValue;
using driver::ConflictPolicy;

// The columns of nearly every case: id mostly serves as the conflict key and v as the value to
// overwrite. Changing them changes the expected SQL text and parameter counts throughout this
// suite.
const std::vector<std::string> kColumns{"id", "v"};
// The second row is short: its v is NULL.
const std::vector<std::vector<CellValue>> kRows{{CellValue::from_int(1), CellValue::from_text("a")},
                                                {CellValue::from_uint(2)}};

// One policy in one dialect. The sql field holds the whole expected VALUES form, and the loop cuts
// the staged form out of it, so it must contain " VALUES " once and start its conflict clause with
// " ON ".
struct Case {
    const char* name;
    // Dialects are plain numbers here: 0 MySQL, 1 Postgres, 2 SQLite, 3 DuckDB, 4 ClickHouse, 5
    // SQL Server.
    driver::SqlDialect dialect;
    ConflictPolicy policy;
    std::vector<std::string> columns;
    std::string sql;
};

TEST(ImportInsertStatement, WritesEachPolicyInEachDialect) {
    const ConflictPolicy insert{ConflictPolicy::Insert{}};
    const ConflictPolicy skip{ConflictPolicy::Skip{{"id"}}};
    const ConflictPolicy update{ConflictPolicy::Update{{"id"}}};
    // A reset column is a table column that is not imported but must still be set on conflict. It
    // carries an optional default expression; std::nullopt means none is known, which MySQL writes
    // as DEFAULT(`stamp`) and SQLite as NULL.
    const ConflictPolicy replace{ConflictPolicy::Replace{{"id"}, {{"stamp", std::nullopt}}}};
    const ConflictPolicy replace_default{
        ConflictPolicy::Replace{{"id"}, {{"stamp", "CURRENT_TIMESTAMP"}}}};
    // With both imported columns as keys, an update has nothing left to set. MySQL then assigns
    // the keys to themselves and the other dialects write DO NOTHING. The keys are listed v first,
    // against the column order, and the expected text follows the key order.
    const ConflictPolicy keys_only{ConflictPolicy::Update{{"v", "id"}}};
    const std::string my = "INSERT INTO `s`.`t` (`id`, `v`) VALUES (?, ?), (?, ?)";
    // Numbered placeholders run on across rows, so the second row starts at $3. DuckDB shares this
    // text, while SQLite below has the same quoting with plain question marks.
    const std::string pg = R"(INSERT INTO "s"."t" ("id", "v") VALUES ($1, $2), ($3, $4))";
    const std::string lite = R"(INSERT INTO "s"."t" ("id", "v") VALUES (?, ?), (?, ?))";
    // MySQL's clause names no conflict key, so skipping is written as the harmless assignment `id`
    // = `id`. The other dialects name the key columns and take the new value from "excluded".
    const std::vector<Case> cases{
        {"mysql insert", 0, insert, kColumns, my},
        {"mysql skip", 0, skip, kColumns, my + " ON DUPLICATE KEY UPDATE `id` = `id`"},
        {"mysql update", 0, update, kColumns, my + " ON DUPLICATE KEY UPDATE `v` = VALUES(`v`)"},
        {"mysql replace", 0, replace, kColumns,
         my + " ON DUPLICATE KEY UPDATE `v` = VALUES(`v`), `stamp` = DEFAULT(`stamp`)"},
        {"mysql keys only", 0, keys_only, kColumns,
         my + " ON DUPLICATE KEY UPDATE `v` = `v`, `id` = `id`"},
        {"postgres insert", 1, insert, kColumns, pg},
        {"postgres skip", 1, skip, kColumns, pg + R"( ON CONFLICT ("id") DO NOTHING)"},
        {"postgres update", 1, update, kColumns,
         pg + R"( ON CONFLICT ("id") DO UPDATE SET "v" = "excluded"."v")"},
        {"postgres replace", 1, replace_default, kColumns,
         pg + R"( ON CONFLICT ("id") DO UPDATE SET "v" = "excluded"."v", "stamp" = DEFAULT)"},
        {"postgres keys only", 1, keys_only, kColumns,
         pg + R"( ON CONFLICT ("v", "id") DO NOTHING)"},
        {"sqlite skip", 2, skip, kColumns, lite + R"( ON CONFLICT ("id") DO NOTHING)"},
        {"sqlite replace with default", 2, replace_default, kColumns,
         lite +
             R"( ON CONFLICT ("id") DO UPDATE SET "v" = "excluded"."v", "stamp" = CURRENT_TIMESTAMP)"},
        {"sqlite replace without default", 2, replace, kColumns,
         lite + R"( ON CONFLICT ("id") DO UPDATE SET "v" = "excluded"."v", "stamp" = NULL)"},
        {"duckdb update", 3, update, kColumns,
         pg + R"( ON CONFLICT ("id") DO UPDATE SET "v" = "excluded"."v")"},
        // Only reset columns left to set: still an update, not do nothing.
        {"duckdb replace of keys only",
         3,
         ConflictPolicy{ConflictPolicy::Replace{{"id"}, {{"stamp", "0"}}}},
         {"id"},
         R"(INSERT INTO "s"."t" ("id") VALUES ($1), ($2) ON CONFLICT ("id") DO UPDATE SET "stamp" = 0)"},
    };
    for (const auto& c : cases) {
        auto statement = import_insert_statement(c.dialect, "s", "t", c.columns, c.policy, kRows);
        ASSERT_TRUE(statement) << c.name << ": " << statement.error().display();
        EXPECT_EQ(statement->sql, c.sql) << c.name;
        // Counts cells by column, not by what the rows hold: two columns and two rows give 4
        // although the second row has one cell. The case that imports only id gives 2, because the
        // first row's second cell is left out.
        const std::size_t expected_values = c.columns.size() * kRows.size();
        EXPECT_EQ(statement->params.size(), expected_values) << c.name;

        // The same INSERT over a staged relation: its rows in place of the VALUES list.
        const std::size_t values = c.sql.find(" VALUES ");
        // Searching from the VALUES position finds the conflict clause after the list. A plain
        // insert has none, so the result is npos and the staged text ends at the relation name.
        // "mysql skip" becomes INSERT INTO `s`.`t` (`id`, `v`) SELECT * FROM `staged` ON DUPLICATE
        // KEY UPDATE `id` = `id`.
        const std::size_t clause = c.sql.find(" ON ", values);
        const std::string staged = c.dialect == 0 ? "`staged`" : "\"staged\"";
        const std::string from_sql = c.sql.substr(0, values) + " SELECT * FROM " + staged +
                                     (clause == std::string::npos ? "" : c.sql.substr(clause));
        auto from =
            import_insert_from_statement(c.dialect, "s", "t", c.columns, c.policy, "staged");
        ASSERT_TRUE(from) << c.name << ": " << from.error().display();
        EXPECT_EQ(from->sql, from_sql) << c.name;
        // The rows come from the relation, so there is nothing to bind.
        EXPECT_TRUE(from->params.empty()) << c.name;
    }
}

TEST(ImportInsertStatement, ShortRowsBindNullAndLongRowsAreCut) {
    const std::vector<std::vector<CellValue>> rows{
        {CellValue::from_int(1)},
        {CellValue::from_int(2), CellValue::from_text("b"), CellValue::from_text("extra")}};
    // The empty braces give the default policy, which acts as a plain insert. Parameters come out
    // flat, row after row, and each row must fill exactly two places or later values would slip
    // into the wrong column: 1, NULL, 2, "b".
    auto statement = import_insert_statement(1, "s", "t", kColumns, {}, rows);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->params,
              (std::vector<CellValue>{CellValue::from_int(1), CellValue::null(),
                                      CellValue::from_int(2), CellValue::from_text("b")}));
}

// The missing second cell appears as the word NULL and takes no number, so four cells need only
// three parameters. The other dialects bind a null value instead, which keeps their count at
// columns times rows.
TEST(ImportInsertStatement, SqlServerWritesNullsInTheTextAndBindsTheRest) {
    auto statement = import_insert_statement(5, "dbo", "t", kColumns, {}, kRows);
    ASSERT_TRUE(statement) << statement.error().display();
    EXPECT_EQ(statement->sql,
              R"(INSERT INTO "dbo"."t" ("id", "v") VALUES (@P1, @P2), (@P3, NULL))");
    EXPECT_EQ(statement->params,
              (std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text("a"),
                                      CellValue::from_uint(2)}));
}

// Each refusal is compared by its full message, which also pins the order of the checks when a
// case breaks more than one rule.
TEST(ImportInsertStatement, RefusesBeforeWritingAnyText) {
    struct Refusal {
        const char* name;
        driver::SqlDialect dialect;
        ConflictPolicy policy;
        std::vector<std::string> columns;
        std::vector<std::vector<CellValue>> rows;
        std::string error;
    };
    const std::string keys = "Invalid data format: Conflict key columns must all be imported";
    // Conflict keys must be given, and each must equal an imported column name exactly: "ID" and
    // "id " do not match id, and one stray key such as w is enough to refuse the list. SQL Server
    // with empty keys reports the keys; with a valid key it reports the unsupported conflict
    // handling.
    const std::vector<Refusal> refusals{
        {"no columns", 1, {}, {}, kRows, "Invalid data format: No columns or rows to insert"},
        {"no rows", 1, {}, kColumns, {}, "Invalid data format: No columns or rows to insert"},
        {"empty keys", 1, {ConflictPolicy::Skip{}}, kColumns, kRows, keys},
        // The key check comes before the dialect's refusal.
        {"empty keys on sql server", 5, {ConflictPolicy::Update{}}, kColumns, kRows, keys},
        {"key not imported", 0, {ConflictPolicy::Update{{"id", "w"}}}, kColumns, kRows, keys},
        {"key differing in case", 2, {ConflictPolicy::Skip{{"ID"}}}, kColumns, kRows, keys},
        {"key with a trailing blank", 3, {ConflictPolicy::Skip{{"id "}}}, kColumns, kRows, keys},
        {"sql server skip",
         5,
         {ConflictPolicy::Skip{{"id"}}},
         kColumns,
         kRows,
         "Import conflict handling in INSERT"},
        {"clickhouse update",
         4,
         {ConflictPolicy::Update{{"id"}}},
         kColumns,
         kRows,
         "Import conflict handling in INSERT"},
        {"reset column imported",
         1,
         {ConflictPolicy::Replace{{"id"}, {{"v", std::nullopt}}}},
         kColumns,
         kRows,
         "Invalid data format: Reset columns must not be imported"},
    };
    for (const auto& r : refusals) {
        auto statement = import_insert_statement(r.dialect, "s", "t", r.columns, r.policy, r.rows);
        ASSERT_FALSE(statement) << r.name;
        EXPECT_EQ(statement.error().display(), r.error) << r.name;
        // The other two functions take no rows, so they cannot report missing ones. Where rows and
        // columns are both present, all three must refuse with the same message.
        if (!r.rows.empty() && !r.columns.empty()) {
            auto from = import_insert_from_statement(r.dialect, "s", "t", r.columns, r.policy, "x");
            ASSERT_FALSE(from) << r.name;
            EXPECT_EQ(from.error().display(), r.error) << r.name;
            auto checked = check_import_policy(r.dialect, r.columns, r.policy);
            ASSERT_FALSE(checked) << r.name;
            EXPECT_EQ(checked.error().display(), r.error) << r.name;
        }
    }
    // The accepted side: SQL Server passes with a plain insert, and keys may come in another order
    // than the columns.
    EXPECT_TRUE(check_import_policy(5, kColumns, {}));
    EXPECT_TRUE(check_conflict_keys(3, kColumns, {"v", "id"}));
}

// MySQL names the column inside DEFAULT(), Postgres writes the bare keyword even when the
// default's text is known, and the other dialects tested write that text itself, or NULL without
// one.
TEST(ImportInsertStatement, ResetValueFollowsTheDialect) {
    // The backtick in the name shows that MySQL's form quotes the column, doubling the character.
    // The forms without a column name are not affected by it.
    const driver::ResetColumn plain{"a`b", std::nullopt};
    const driver::ResetColumn with_default{"c", "42"};
    EXPECT_EQ(reset_column_value(0, plain), "DEFAULT(`a``b`)");
    EXPECT_EQ(reset_column_value(1, with_default), "DEFAULT");
    EXPECT_EQ(reset_column_value(2, with_default), "42");
    EXPECT_EQ(reset_column_value(3, plain), "NULL");
    EXPECT_EQ(reset_column_value(5, with_default), "42");
}

}  // namespace
}  // namespace velmo::db::sql
