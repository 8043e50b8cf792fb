/*
 * Checks the MySQL clause builders one at a time and then the CREATE TABLE builder that joins
 * their output. Rows edit a valid draft and compare the exact clause or the exact error. The
 * clause tests settle trimming, quoting and keyword order; the statement tests settle how pieces
 * are joined and which error wins when several parts are bad. Expected texts are compared as
 * strings, without a server.
 */
#include "db/sql/create_table/mysql_create_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/sql/create_table/mysql_clauses.h"
#include "draft_records.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DefaultValue;
using driver::IndexKind;
using testing::column;
using testing::foreign_key;
using testing::index;
using testing::on;
using testing::on_expression;

const std::string kInvalid = "Invalid data format: ";

TEST(MysqlClauses, ColumnDefinitions) {
    struct Case {
        const char* what;
        std::function<void(driver::ColumnDef&)> change;
        const char* definition;
    };
    // Nullability is always spelled out, as NULL or NOT NULL, before the default. In comments a
    // quote is doubled and a backslash is doubled, while a newline stays as it is: a'b\c becomes
    // 'a''b\\c'. Backticks in names are doubled too. An empty literal default is still a default
    // and gives DEFAULT ''.
    const Case cases[] = {
        {"trimmed name and type",
         [](auto& c) {
             c.name = " a ";
             c.data_type = " int ";
         },
         "`a` int NULL"},
        {"every piece in order",
         [](auto& c) {
             // Sets every optional piece on one column to pin their relative order. MySQL itself
             // would reject such a mix of default and auto-increment; only the text matters here.
             c.nullable = false;
             c.charset = "utf8mb4";
             c.collation = "utf8mb4_bin";
             c.default_value = DefaultValue::literal("x");
             c.on_update = " CURRENT_TIMESTAMP ";
             c.auto_increment = true;
             c.invisible = true;
             c.comment = "it's";
             c.check = " a > 0 ";
         },
         "`a` int CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT 'x' ON UPDATE "
         "CURRENT_TIMESTAMP AUTO_INCREMENT INVISIBLE COMMENT 'it''s' CHECK (a > 0)"},
        {"NULL default on nullable", [](auto& c) { c.default_value = DefaultValue::null(); },
         "`a` int NULL DEFAULT NULL"},
        {"empty literal", [](auto& c) { c.default_value = DefaultValue::literal(""); },
         "`a` int NULL DEFAULT ''"},
        {"expression trimmed",
         [](auto& c) { c.default_value = DefaultValue::expression(" (1 + 1) "); },
         "`a` int NULL DEFAULT (1 + 1)"},
        {"comment escapes quote and backslash", [](auto& c) { c.comment = "a'b\\c\n"; },
         "`a` int NULL COMMENT 'a''b\\\\c\n'"},
        {"backtick doubled", [](auto& c) { c.name = "we`ird"; }, "`we``ird` int NULL"},
    };
    for (const auto& c : cases) {
        // The starting column is a nullable int named a, so a row states just what it changes.
        auto def = column("a", "int");
        c.change(def);
        auto text = mysql_column_definition(def);
        ASSERT_TRUE(text) << c.what << ": " << text.error().display();
        EXPECT_EQ(*text, c.definition) << c.what;
    }
}

TEST(MysqlClauses, IndexClauses) {
    struct Case {
        driver::IndexDef index;
        const char* clause;
    };
    // A primary key ignores its name, so a blank one is fine there. A prefix length follows the
    // column in parentheses, as in `name`(10), and an expression is trimmed and wrapped in its own
    // parentheses, as in (lower(email)).
    const Case cases[] = {
        {index(IndexKind::Primary, " ", {on("id")}), "PRIMARY KEY (`id`)"},
        {index(IndexKind::Unique, " uq_email ", {on("email")}, "login name"),
         "UNIQUE INDEX `uq_email` (`email`) COMMENT 'login name'"},
        {index(IndexKind::Fulltext, "ft_body", {on("body")}), "FULLTEXT INDEX `ft_body` (`body`)"},
        {index(IndexKind::Spatial, "sp", {on("g")}), "SPATIAL INDEX `sp` (`g`)"},
        {index(IndexKind::Index, "i",
               {{"name", std::nullopt, 10u, true}, on_expression(" lower(email) ", true)}),
         "INDEX `i` (`name`(10) DESC, (lower(email)) DESC)"},
    };
    for (const auto& c : cases) {
        auto clause = mysql_index_clause(c.index);
        ASSERT_TRUE(clause) << c.clause << ": " << clause.error().display();
        EXPECT_EQ(*clause, c.clause);
    }
}

TEST(MysqlClauses, TableOptions) {
    driver::TableOptions all;
    all.engine = "InnoDB";
    all.auto_increment = 100;
    all.charset = "utf8mb4";
    all.collation = "utf8mb4_bin";
    all.comment = "it's";
    // ORDER BY is an option for ClickHouse tables; the MySQL builder skips it without an error.
    all.order_by = "ignored";
    auto texts = mysql_table_options_clause(all);
    ASSERT_TRUE(texts) << texts.error().display();
    EXPECT_EQ(*texts, (std::vector<std::string>{"ENGINE=InnoDB", "AUTO_INCREMENT=100",
                                                "DEFAULT CHARSET=utf8mb4", "COLLATE=utf8mb4_bin",
                                                "COMMENT='it''s'"}));
    // An empty comment differs from an unset one: the first writes COMMENT='', the second writes
    // nothing, as the last expectation shows for default options.
    driver::TableOptions empty_comment;
    empty_comment.comment = "";
    EXPECT_EQ(mysql_table_options_clause(empty_comment).value(),
              std::vector<std::string>{"COMMENT=''"});
    EXPECT_TRUE(mysql_table_options_clause({}).value().empty());
}

TEST(MysqlClauses, ForeignKeys) {
    // Blanks around the constraint name are kept as part of it, while those around the schema are
    // trimmed. Rules are matched without regard to case and with runs of blanks collapsed, so "
    // No   Action " is written as NO ACTION.
    auto key = foreign_key(" fk ", {"customer_id"}, " shop ", "customers", {"id"}, "cascade",
                           "  No   Action ");
    auto clause = mysql_foreign_key_clause(key);
    ASSERT_TRUE(clause) << clause.error().display();
    EXPECT_EQ(*clause,
              "CONSTRAINT ` fk ` FOREIGN KEY (`customer_id`) REFERENCES `shop`.`customers` (`id`) "
              "ON DELETE CASCADE ON UPDATE NO ACTION");
    // An empty name drops the whole CONSTRAINT prefix, which leaves the naming to the server.
    key.name = "";
    key.on_delete = "set null";
    EXPECT_EQ(mysql_foreign_key_clause(key).value(),
              "FOREIGN KEY (`customer_id`) REFERENCES `shop`.`customers` (`id`) ON DELETE SET NULL "
              "ON UPDATE NO ACTION");
}

TEST(MysqlClauses, Refusals) {
    struct Case {
        const char* what;
        // The call is wrapped in a function so that column, index and foreign key builders, which
        // take different arguments, can share one table of rows.
        std::function<std::expected<std::string, driver::DbError>()> build;
        const char* message;
    };
    const auto col = [](std::function<void(driver::ColumnDef&)> change) {
        // The change is captured by copy, because the returned function runs after the parameter
        // of the outer lambda is gone.
        return [change] {
            auto def = column("price", "int");
            change(def);
            return mysql_column_definition(def);
        };
    };
    const auto fk = [](driver::ForeignKeyDef key) {
        // Copied for the same reason: the key parameter no longer exists when the loop calls
        // build.
        return [key] { return mysql_foreign_key_clause(key); };
    };
    // Character set and collation are checked as entered, not trimmed, so a leading blank is
    // already an error and shows in the message. Some rows are wrong in two ways to fix the order
    // of checks: an index without parts is reported before its empty name, and a column count
    // mismatch before the empty schema and table.
    const Case cases[] = {
        {"blank name", col([](auto& c) { c.name = " "; }), "Column name cannot be empty"},
        {"blank type", col([](auto& c) { c.data_type = "  "; }),
         "Type of column 'price' cannot be empty"},
        {"charset with leading blank", col([](auto& c) { c.charset = " utf8"; }),
         "Character set ' utf8' is invalid"},
        {"charset with inner blank", col([](auto& c) { c.charset = "utf8 mb4"; }),
         "Character set 'utf8 mb4' is invalid"},
        {"collation injection", col([](auto& c) { c.collation = "x; DROP TABLE t"; }),
         "Collation 'x; DROP TABLE t' is invalid"},
        {"NULL default on NOT NULL", col([](auto& c) {
             c.nullable = false;
             c.default_value = DefaultValue::null();
         }),
         "Column 'price' does not allow NULL; default value cannot be NULL"},
        {"blank default expression",
         col([](auto& c) { c.default_value = DefaultValue::expression(" "); }),
         "Default value expression cannot be empty"},
        {"blank on update", col([](auto& c) { c.on_update = ""; }),
         "ON UPDATE expression cannot be empty"},
        {"blank check", col([](auto& c) { c.check = " "; }), "CHECK expression cannot be empty"},
        {"index without parts before its name",
         [] { return mysql_index_clause(index(IndexKind::Unique, "", {})); },
         "Index '' requires at least one column"},
        {"unique without name",
         [] { return mysql_index_clause(index(IndexKind::Unique, " ", {on("a")})); },
         "Index name cannot be empty"},
        {"blank index column", [] { return mysql_index_part(on(" ")); },
         "Index column name cannot be empty"},
        {"blank index expression", [] { return mysql_index_part(on_expression("")); },
         "Index expression cannot be empty"},
        {"empty index part", [] { return mysql_index_part({}); }, "Index column cannot be empty"},
        {"count mismatch before names", fk(foreign_key("k", {"a", "b"}, "", "", {"x"})),
         "Foreign key 'k' has a different number of columns than its referenced columns"},
        {"no columns", fk(foreign_key("k", {}, "d", "t", {})),
         "Foreign key columns cannot be empty"},
        {"empty database", fk(foreign_key("k", {"a"}, "", "t", {"x"})),
         "Referenced database cannot be empty"},
        {"empty table", fk(foreign_key("k", {"a"}, "d", " ", {"x"})),
         "Referenced table cannot be empty"},
        {"blank referenced column", fk(foreign_key("k", {"a"}, "d", "t", {""})),
         "Referenced columns cannot be empty"},
        {"empty rule", fk(foreign_key("k", {"a"}, "d", "t", {"x"}, "")),
         "Foreign key rule '' is invalid"},
        {"bad update rule", fk(foreign_key("k", {"a"}, "d", "t", {"x"}, "CASCADE", "DROP")),
         "Foreign key rule 'DROP' is invalid"},
    };
    for (const auto& c : cases) {
        auto result = c.build();
        ASSERT_FALSE(result) << c.what << ": " << *result;
        EXPECT_EQ(result.error().display(), kInvalid + c.message) << c.what;
    }
    // Table options come back as a list of strings rather than one string, so this refusal does
    // not fit the rows above. The engine must be a single word, which keeps further options from
    // riding along in it.
    driver::TableOptions engine;
    engine.engine = "InnoDB ROW_FORMAT=x";
    EXPECT_EQ(mysql_table_options_clause(engine).error().display(),
              kInvalid + "Engine 'InnoDB ROW_FORMAT=x' is invalid");
}

TEST(MysqlCreateTable, OneStatementWithOptionsAfterTheParenthesis) {
    driver::TableOptions options;
    options.engine = "InnoDB";
    // Set but empty, so COMMENT='' must still appear at the end of the statement.
    options.comment = "";
    auto id = column("id", "int unsigned", false);
    id.auto_increment = true;
    auto built = mysql_create_table_sql(
        "shop", "orders", {id, column("customer_id", "int unsigned", false)},
        {index(IndexKind::Primary, "", {on("id")})},
        {foreign_key("fk_c", {"customer_id"}, "shop", "customers", {"id"}, "CASCADE", "RESTRICT")},
        options);
    ASSERT_TRUE(built) << built.error().display();
    // Everything is written into the SQL text itself, so there are no parameters to bind.
    EXPECT_TRUE(built->params.empty());
    // Columns, indexes and foreign keys form one indented, comma-separated list in that order; the
    // options follow the parenthesis, separated by blanks.
    EXPECT_EQ(
        built->sql,
        "CREATE TABLE `shop`.`orders` (\n"
        "  `id` int unsigned NOT NULL AUTO_INCREMENT,\n"
        "  `customer_id` int unsigned NOT NULL,\n"
        "  PRIMARY KEY (`id`),\n"
        "  CONSTRAINT `fk_c` FOREIGN KEY (`customer_id`) REFERENCES `shop`.`customers` (`id`) "
        "ON DELETE CASCADE ON UPDATE RESTRICT\n"
        ") ENGINE=InnoDB COMMENT=''");
}

TEST(MysqlCreateTable, FirstErrorInColumnsIndexesKeysOptionsOrder) {
    // Each of the three bad parts has one fault of its own, so the message tells which check
    // answered.
    driver::TableOptions bad_engine;
    bad_engine.engine = "";
    const auto bad_index = index(IndexKind::Index, "", {on("a")});
    const auto bad_key = foreign_key("k", {}, "d", "t", {});
    struct Case {
        std::vector<driver::ColumnDef> columns;
        std::vector<driver::IndexDef> indexes;
        std::vector<driver::ForeignKeyDef> keys;
        const char* message;
    };
    // Each row removes the fault that was reported in the row before, which brings the next one to
    // light. In the first row the fault sits in the second column, so the full column list is
    // checked before the indexes.
    const Case cases[] = {
        {{column("a", "int"), column("b", "")},
         {bad_index},
         {bad_key},
         "Type of column 'b' cannot be empty"},
        {{column("a", "int")}, {bad_index}, {bad_key}, "Index name cannot be empty"},
        {{column("a", "int")}, {}, {bad_key}, "Foreign key columns cannot be empty"},
        {{column("a", "int")}, {}, {}, "Engine '' is invalid"},
    };
    for (const auto& c : cases) {
        // The bad engine is passed every time, yet it is reported only in the last row, when
        // nothing ahead of it fails.
        auto built = mysql_create_table_sql("d", "t", c.columns, c.indexes, c.keys, bad_engine);
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error().display(), kInvalid + c.message);
    }
}

}  // namespace
}  // namespace velmo::db::sql::create_table_form
