/*
 * Checks the text work behind copying a table: the server's own copy statement, the INSERT that
 * moves the rows, and the rewriting of stored CREATE TABLE and CREATE INDEX texts under new names.
 * The tokenizer tests come before the rewriting ones and fix token kinds, name ranges and the rule
 * that no character is lost. The last tests cover the names given to copied indexes, which must be
 * unique and keep within a length limit. Expected SQL is compared character by character, spaces
 * included.
 */
#include "db/sql/table_copy.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/ddl_tokens.h"
#include "db/sql/table_copy_ddl.h"

namespace velmo::db::sql {
namespace {

// The outcome field holds either the SQL or the error text, so supported and unsupported servers
// fit in one table.
TEST(CopyTableStatement, UsesTheServersCopySyntax) {
    struct Case {
        std::uint8_t dialect;
        std::string new_name;
        std::string outcome;
    };
    // The new name is trimmed before it is quoted. A blank name on SQLite reports the name and not
    // the missing support, so the name is checked first. Quoting follows the dialect: a backtick
    // inside a ClickHouse name is escaped with a backslash.
    const Case cases[] = {
        {driver::kDialectMySql, " orders_copy ",
         "CREATE TABLE `shop`.`orders_copy` LIKE `shop`.`orders`"},
        {driver::kDialectPostgres, "orders_copy",
         "CREATE TABLE \"shop\".\"orders_copy\" (LIKE \"shop\".\"orders\" INCLUDING ALL)"},
        {driver::kDialectClickHouse, "o`c", "CREATE TABLE `shop`.`o\\`c` AS `shop`.`orders`"},
        {driver::kDialectSqlite, "c", "SQLite does not support copying table structure"},
        {driver::kDialectDuckDb, "c", "DuckDB does not support copying table structure"},
        {driver::kDialectSqlServer, "c", "SQL Server does not support copying table structure"},
        {driver::kDialectSqlite, "   ", "Invalid data format: New table name cannot be empty"},
        {driver::kDialectMySql, "", "Invalid data format: New table name cannot be empty"},
    };
    for (const auto& c : cases) {
        const auto statement = copy_table_statement(c.dialect, "shop", "orders", c.new_name);
        EXPECT_EQ(statement ? statement->sql : statement.error().display(), c.outcome);
    }
}

// The column list is written twice in the same order, so each value lands in the column it came
// from. Without a list, SELECT * relies on both tables having the same column order.
TEST(CopyRowsStatement, CopiesOverTheColumnList) {
    EXPECT_EQ(copy_all_rows_statement(driver::kDialectPostgres, "s", "a", "b").sql,
              "INSERT INTO \"s\".\"b\" SELECT * FROM \"s\".\"a\"");
    const auto one = copy_rows_statement(driver::kDialectSqlServer, "dbo", "a", "b", {"id"});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->sql, "INSERT INTO [dbo].[b] ([id]) SELECT [id] FROM [dbo].[a]");
    const auto two = copy_rows_statement(driver::kDialectDuckDb, "main", "a", "b", {"x", "y\"z"});
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->sql,
              "INSERT INTO \"main\".\"b\" (\"x\", \"y\"\"z\") SELECT \"x\", \"y\"\"z\" FROM "
              "\"main\".\"a\"");
    // An empty list would leave empty brackets in the INSERT, so it is an error and not a copy of
    // all columns.
    const auto none = copy_rows_statement(driver::kDialectDuckDb, "main", "a", "b", {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().display(), "Invalid data format: No columns to copy");
}

// Joining all the tokens must give back the input exactly. The text ends in a comment that is
// never closed, which has to become one last token and not be lost.
TEST(TokenizeDdl, CoversTheInputWithoutGaps) {
    const std::string text =
        "CREATE TABLE \"a\"\"b\" ([c] int, `d` text -- note\n, 'it''s' /* x */ $v_1 é) /* open";
    const auto tokens = tokenize_ddl(text);
    std::string joined;
    for (const auto& t : tokens) joined += t.text;
    EXPECT_EQ(joined, text);
    // Looks a token up by its exact text and returns its kind as a number, or -1 if there is none.
    // A token cut at the wrong place therefore fails too, not just one with the wrong kind.
    const auto find = [&](std::string_view t) {
        for (const auto& token : tokens) {
            if (token.text == t) return static_cast<int>(token.kind);
        }
        return -1;
    };
    EXPECT_EQ(find("\"a\"\"b\""), 2);
    EXPECT_EQ(find("[c]"), 2);
    EXPECT_EQ(find("'it''s'"), 3);
    EXPECT_EQ(find("-- note"), 0);
    EXPECT_EQ(find("$v_1"), 1);
    EXPECT_EQ(find("é"), 1);
    EXPECT_EQ(find("("), 4);
    EXPECT_EQ(find("/* open"), 0);
}

TEST(FindDefinitionName, HandlesIfNotExistsAndSchemas) {
    struct Case {
        std::string text;
        std::string keyword;
        std::optional<std::string> name;
    };
    // IF NOT EXISTS is skipped before the name, but IF EXISTS is not accepted in its place. No
    // name is found either when a bracket follows the keyword or when the keyword is absent.
    const Case cases[] = {
        {"CREATE TABLE t (a)", "TABLE", "t"},
        {"create table if not exists \"main\".\"t\" (a)", "TABLE", "\"main\".\"t\""},
        {"CREATE UNIQUE INDEX ix ON t(a)", "INDEX", "ix"},
        {"CREATE TABLE IF EXISTS t (a)", "TABLE", std::nullopt},
        {"CREATE TABLE (a)", "TABLE", std::nullopt},
        {"CREATE VIEW v AS SELECT 1", "TABLE", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto tokens = tokenize_ddl(c.text);
        const auto range = find_definition_name(tokens, c.keyword);
        ASSERT_EQ(range.has_value(), c.name.has_value()) << c.text;
        if (!range) continue;
        std::string name;
        // The range is half-open, so last is one past the final token. A qualified name covers
        // several tokens, and joining them gives "main"."t" with its quotes.
        for (std::size_t i = range->first; i < range->last; ++i) name += tokens[i].text;
        EXPECT_EQ(name, *c.name);
    }
}

TEST(RewriteCreateTable, RenamesAndDropsForeignKeys) {
    // Removing an inline REFERENCES leaves the blanks on both sides, hence "INTEGER , note" and
    // the two spaces before NOT NULL. A table-level key goes together with the comma before it.
    // Commas inside brackets or strings do not end a column. A schema before the old name is
    // dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
         "customers(id) ON DELETE "
         "SET NULL, note TEXT)",
         "CREATE TABLE \"orders_copy\" (id INTEGER PRIMARY KEY, customer_id INTEGER , note TEXT)"},
        {"CREATE TABLE orders (id INTEGER, customer_id INTEGER, CONSTRAINT fk_c FOREIGN KEY "
         "(customer_id) "
         "REFERENCES customers(id))",
         "CREATE TABLE \"orders_copy\" (id INTEGER, customer_id INTEGER)"},
        {"CREATE TABLE orders (c INT CONSTRAINT fk REFERENCES main.p (id) ON UPDATE NO ACTION ON "
         "DELETE "
         "CASCADE MATCH FULL DEFERRABLE INITIALLY DEFERRED NOT NULL, FOREIGN KEY (c) REFERENCES "
         "p(id))",
         "CREATE TABLE \"orders_copy\" (c INT  NOT NULL)"},
        {"CREATE TABLE IF NOT EXISTS \"main\".\"orders\" (a)",
         "CREATE TABLE IF NOT EXISTS \"orders_copy\" (a)"},
        {"CREATE TABLE orders (a CHECK (a IN (1, 2)), b DEFAULT 'x, y')",
         "CREATE TABLE \"orders_copy\" (a CHECK (a IN (1, 2)), b DEFAULT 'x, y')"},
        {"CREATE TABLE orders AS SELECT 1", "CREATE TABLE \"orders_copy\" AS SELECT 1"},
    };
    for (const auto& [in, out] : cases) {
        const auto rewritten = rewrite_create_table(in, "orders_copy");
        ASSERT_TRUE(rewritten.has_value()) << in;
        EXPECT_EQ(*rewritten, out);
    }
    const auto refused = rewrite_create_table("CREATE VIEW v AS SELECT 1", "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Invalid data format: Cannot parse the table definition");
}

// Both names are replaced and quoted, and the schema before the index name is dropped. Everything
// after the table name, including the WHERE of a partial index, stays as it was.
TEST(RewriteCreateIndex, RenamesIndexAndTable) {
    const auto partial = rewrite_create_index(
        "CREATE UNIQUE INDEX IF NOT EXISTS main.idx_orders_date ON \"orders\" (date) WHERE date > "
        "0",
        "idx_orders_copy_date", "orders_copy");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(*partial,
              "CREATE UNIQUE INDEX IF NOT EXISTS \"idx_orders_copy_date\" ON \"orders_copy\" "
              "(date) WHERE date > 0");
    for (const std::string bad :
         {"CREATE INDEX ix (a)", "CREATE INDEX ix ON (a)", "CREATE TABLE t (a)"}) {
        const auto refused = rewrite_create_index(bad, "a", "b");
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error().display(),
                  "Invalid data format: Cannot parse the index definition");
    }
}

TEST(CopyIndexName, ReplacesTheTableAndStaysUnique) {
    struct Case {
        std::string index;
        std::vector<std::string> existing;
        std::string name;
    };
    // The table name is found without regard to letter case, but only as a whole part between
    // underscores: byorders does not qualify, so the new table name is put in front. Existing
    // names are compared without regard to case too, and the counter starts at 2 and goes up until
    // the name is free.
    const Case cases[] = {
        {"idx_orders_date", {}, "idx_orders_copy_date"},
        {"ORDERS_pk", {}, "orders_copy_pk"},
        {"byorders", {}, "orders_copy_byorders"},
        {"orders", {}, "orders_copy"},
        {"idx_orders_date", {"IDX_ORDERS_COPY_DATE"}, "idx_orders_copy_date_2"},
        {"idx_orders_date",
         {"idx_orders_copy_date", "idx_orders_copy_date_2"},
         "idx_orders_copy_date_3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(copy_index_name(c.index, "orders", "orders_copy", no_length_limit, c.existing),
                  c.name);
    }
    // Only the first occurrence is replaced. An empty table name gives no result, since there is
    // nothing to look for.
    EXPECT_EQ(replace_table_in_name("x_orders_orders", "orders", "n"), "x_n_orders");
    EXPECT_EQ(replace_table_in_name("ix", "", "n"), std::nullopt);
}

TEST(FitIdentifier, ShortensWithAHashWithinTheLimit) {
    const std::string long_name(200, 'a');
    const std::string fitted = fit_identifier(long_name, "", 128);
    EXPECT_EQ(fitted.size(), 128u);
    // The limit of 128 is made up of 119 letters, an underscore and 8 hash digits.
    EXPECT_EQ(fitted.substr(0, 120), std::string(119, 'a') + "_");
    const std::string with_suffix = fit_identifier(long_name, "_2", 128);
    EXPECT_EQ(with_suffix.size(), 128u);
    // The suffix takes its room from the name and not from the hash: 117 + 1 + 8 + 2 = 128.
    EXPECT_EQ(with_suffix.substr(0, 118), std::string(117, 'a') + "_");
    // The hash is taken from the full name without the suffix, so it is the same in both results.
    EXPECT_EQ(with_suffix.substr(118, 8), fitted.substr(120, 8));
    EXPECT_TRUE(with_suffix.ends_with("_2"));
    EXPECT_EQ(fit_identifier("", "", 0), "");
    // The underscore and hash are never cut, so a limit below 9 can be exceeded: this result has 9
    // characters at a limit of 0.
    EXPECT_EQ(fit_identifier("a", "", 0), "_e40c292c");  // FNV-1a of "a"
    EXPECT_EQ(fit_identifier("short", "_2", 128), "short_2");
    // Characters, not bytes: a name of 3 two-byte letters fits a limit of 3.
    EXPECT_EQ(fit_identifier("ééé", "", 3), "ééé");
    EXPECT_EQ(fit_identifier("éééééééééé", "", 10), "éééééééééé");
    // Letters are counted here as well: a limit of 10 less 9 for underscore and hash leaves one
    // letter.
    EXPECT_TRUE(fit_identifier("ééééééééééé", "", 10).starts_with("é_"));
}

}  // namespace
}  // namespace velmo::db::sql
