/*
 * Checks create_table_statement twice over: by comparing the SQL or error text it returns, and by
 * running the SQL on an in-memory SQLite database. Small builders make column, index and foreign
 * key definitions, which the tests pass in as lists. A successful call gives the CREATE TABLE
 * first and then one CREATE INDEX for each index that cannot be a table constraint, so the
 * statements must run in that order. The SqliteRun fixture gives each test a fresh connection with
 * foreign keys switched on, and the tests there insert and delete rows to see that the constraints
 * hold.
 */
#include "db/sql/sqlite_create_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace velmo::db::sql {
namespace {

using driver::ColumnDef;
using driver::DefaultValue;
using driver::ForeignKeyDef;
using driver::IndexColumnDef;
using driver::IndexDef;
using driver::IndexKind;
using driver::TableOptions;

// Sets only what most cases need; the tests assign defaults, collation, checks and flags on the
// returned column.
ColumnDef column(std::string name, std::string type, bool nullable = true) {
    ColumnDef c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

IndexColumnDef on(std::string name) {
    // The four fields are name, expression, prefix length and descending. An entry has either a
    // name or an expression, so the tests with an expression spell the braces out.
    return {std::move(name), std::nullopt, std::nullopt, false};
}

IndexDef index(std::string name, IndexKind kind, std::vector<IndexColumnDef> entries) {
    // The last field is the index comment, left empty because SQLite refuses one that is set.
    return {std::move(name), kind, std::move(entries), ""};
}

ForeignKeyDef foreign_key(std::string name, std::vector<std::string> columns, std::string table,
                          std::vector<std::string> referenced, std::string on_delete,
                          std::string on_update) {
    ForeignKeyDef key;
    key.name = std::move(name);
    key.columns = std::move(columns);
    key.referenced_schema = "elsewhere";  // never written
    key.referenced_table = std::move(table);
    key.referenced_columns = std::move(referenced);
    key.on_delete = std::move(on_delete);
    key.on_update = std::move(on_update);
    return key;
}

// Strips the statements down to their SQL for comparison, and checks on the way that none carries
// parameters: defaults and checks have to be written into the text itself.
std::vector<std::string> texts(const std::vector<driver::SqlWithParams>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) {
        EXPECT_TRUE(s.params.empty());
        out.push_back(s.sql);
    }
    return out;
}

std::string error_text(const driver::DbError& e) {
    return e.display();
}

// The arguments of one create_table_statement call after schema and table name, grouped so that a
// case can be written as a single braced value.
struct Table {
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
    std::vector<ForeignKeyDef> foreign_keys;
    TableOptions options;
};

TEST(SqliteCreateTable, BuildsStatements) {
    // The type is deliberately not INTEGER. SQLite takes AUTOINCREMENT only on an INTEGER PRIMARY
    // KEY, so the expected SQL replaces "text" and drops the NOT NULL as well.
    ColumnDef id = column("id", "text", false);
    id.auto_increment = true;
    ColumnDef name = column("name", "  TEXT  ", false);
    name.collation = "NOCASE";
    name.default_value = DefaultValue::literal("O'Neil");
    ColumnDef note = column("note", "TEXT");
    note.default_value = DefaultValue::null();
    ColumnDef created = column("created", "TEXT");
    // The blanks are trimmed and parentheses added, since SQLite accepts a function call as a
    // default only inside them.
    created.default_value = DefaultValue::expression(" datetime('now') ");
    ColumnDef qty = column("qty", "INTEGER");
    qty.check = "qty >= 0";

    struct Case {
        const char* what;
        Table table;
        std::vector<std::string> statements;
    };
    // The third case shows where each index goes. The blank-named unique index becomes UNIQUE
    // ("b", "a") inside the table and the primary key follows it, in list order and without its
    // name. The named ones, idx_b and uq_note, become statements of their own, with the schema on
    // the index name and the table bare, as SQLite's grammar wants. In the foreign key, " b " is
    // trimmed, "set   null" becomes SET NULL and the name is left out.
    const Case cases[] = {
        {"one column",
         {{column("a", "INT")}, {}, {}, {}},
         {"CREATE TABLE \"main\".\"t\" (\n  \"a\" INT\n)"}},
        {"auto-increment key carries the key",
         {{id, name}, {index("pk", IndexKind::Primary, {on("id")})}, {}, {}},
         {"CREATE TABLE \"main\".\"t\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
          "  \"name\" TEXT COLLATE \"NOCASE\" NOT NULL DEFAULT 'O''Neil'\n)"}},
        {"defaults, check and constraints in order",
         {{column("a", "INT", false), column("b", "INT"), note, created, qty},
          {index("idx_b", IndexKind::Index, {{std::nullopt, "b * 2", std::nullopt, true}}),
           index(" ", IndexKind::Unique, {on("b"), on("a")}),
           index("PRIMARY", IndexKind::Primary, {on("a")}),
           index("uq_note", IndexKind::Unique, {on("note")})},
          {foreign_key("ignored", {" b "}, "parent", {"id"}, "set   null", "cascade")},
          {}},
         {"CREATE TABLE \"main\".\"t\" (\n  \"a\" INT NOT NULL,\n  \"b\" INT,\n"
          "  \"note\" TEXT DEFAULT NULL,\n  \"created\" TEXT DEFAULT (datetime('now')),\n"
          "  \"qty\" INTEGER CHECK (qty >= 0),\n  UNIQUE (\"b\", \"a\"),\n  PRIMARY KEY (\"a\"),\n"
          "  FOREIGN KEY (\"b\") REFERENCES \"parent\" (\"id\") ON DELETE SET NULL ON UPDATE "
          "CASCADE\n)",
          "CREATE INDEX \"main\".\"idx_b\" ON \"t\" ((b * 2) DESC)",
          "CREATE UNIQUE INDEX \"main\".\"uq_note\" ON \"t\" (\"note\")"}},
        {"hostile names are quoted",
         {{column("we\"ird", "INT"), column("prix €; DROP TABLE t", "REAL")},
          {index("i\"x", IndexKind::Index, {on("we\"ird")})},
          {},
          {}},
         {"CREATE TABLE \"main\".\"t\" (\n  \"we\"\"ird\" INT,\n  \"prix €; DROP TABLE t\" REAL\n)",
          "CREATE INDEX \"main\".\"i\"\"x\" ON \"t\" (\"we\"\"ird\")"}},
    };
    for (const auto& c : cases) {
        auto built = create_table_statement("main", "t", c.table.columns, c.table.indexes,
                                            c.table.foreign_keys, c.table.options);
        // Stops the test here on an error, because there is no statement list to dereference
        // below.
        ASSERT_TRUE(built) << c.what << ": " << error_text(built.error());
        EXPECT_EQ(texts(*built), c.statements) << c.what;
    }
}

TEST(SqliteCreateTable, Refusals) {
    ColumnDef serial = column("id", "INTEGER", false);
    serial.auto_increment = true;
    ColumnDef other_serial = column("n", "INTEGER", false);
    other_serial.auto_increment = true;
    ColumnDef on_update = column("u", "TEXT");
    on_update.on_update = "CURRENT_TIMESTAMP";
    ColumnDef invisible = column("v", "TEXT");
    invisible.invisible = true;
    ColumnDef charset = column("c", "TEXT");
    charset.charset = "utf8mb4";
    ColumnDef commented = column("k", "TEXT");
    commented.comment = "hello";
    ColumnDef null_not_null = column("z", "TEXT", false);
    null_not_null.default_value = DefaultValue::null();
    ColumnDef blank_expression = column("e", "TEXT");
    blank_expression.default_value = DefaultValue::expression("  ");
    TableOptions engine;
    engine.engine = "InnoDB";
    // Zero is a value that was set, so the refusal must depend on the option being present, not on
    // its being non-zero.
    TableOptions zero_auto_increment;
    zero_auto_increment.auto_increment = 0;
    const auto a = column("a", "INT");
    // Makes "id" a valid auto-increment key in the two-serial case, so that the refusal falls on
    // column 'n'.
    const auto pk_id = index("", IndexKind::Primary, {on("id")});
    // Shared by the cases that fail on 'id': no key at all, a key of two columns, and a key entry
    // spelled "ID", which is not matched to "id" although SQLite itself ignores case in names.
    const std::string autoinc_id =
        "Column 'id': an SQLite auto-increment column must be the only primary key column (INTEGER "
        "PRIMARY KEY)";

    struct Case {
        const char* what;
        Table table;
        std::string message;
    };
    // Some cases also fix the order of the checks. The foreign key with two blank columns, one
    // referenced column and no table is refused for its counts, 2 against 1, before its names are
    // looked at. With no columns on either side the counts agree, so the empty list is what gets
    // reported. An index entry with neither name nor expression has another message than one whose
    // name is blank. A blank name is refused for a plain index, though a unique one may have it,
    // as a plain index has no constraint form.
    const Case cases[] = {
        {"table options",
         {{a}, {}, {}, engine},
         "SQLite tables have no engine, character set, collation, AUTO_INCREMENT or table comment"},
        {"auto-increment value 0 is still an option",
         {{a}, {}, {}, zero_auto_increment},
         "SQLite tables have no engine, character set, collation, AUTO_INCREMENT or table comment"},
        {"auto-increment without a key", {{serial}, {}, {}, {}}, autoinc_id},
        {"auto-increment in a two-column key",
         {{serial, a}, {index("", IndexKind::Primary, {on("id"), on("a")})}, {}, {}},
         autoinc_id},
        {"second auto-increment column",
         {{serial, other_serial}, {pk_id}, {}, {}},
         "Column 'n': an SQLite auto-increment column must be the only primary key column (INTEGER "
         "PRIMARY KEY)"},
        {"key entry differs in case",
         {{serial}, {index("", IndexKind::Primary, {on("ID")})}, {}, {}},
         autoinc_id},
        {"ON UPDATE", {{on_update}, {}, {}, {}}, "Column 'u': SQLite does not support ON UPDATE"},
        {"INVISIBLE", {{invisible}, {}, {}, {}}, "Column 'v': SQLite does not support INVISIBLE"},
        {"character set",
         {{charset}, {}, {}, {}},
         "SQLite columns have no character set; clear this field"},
        {"column comment",
         {{commented}, {}, {}, {}},
         "SQLite does not support column comments (column 'k')"},
        {"blank column name", {{column("  ", "INT")}, {}, {}, {}}, "Column name cannot be empty"},
        {"blank type", {{column("x", " ")}, {}, {}, {}}, "Type of column 'x' cannot be empty"},
        {"NULL default on NOT NULL",
         {{null_not_null}, {}, {}, {}},
         "Column 'z' does not allow NULL; default value cannot be NULL"},
        {"blank default expression",
         {{blank_expression}, {}, {}, {}},
         "Default value expression cannot be empty"},
        {"index without entries",
         {{a}, {index("i", IndexKind::Index, {})}, {}, {}},
         "Index 'i' requires at least one column"},
        {"index comment",
         {{a}, {{"i", IndexKind::Index, {on("a")}, "c"}}, {}, {}},
         "SQLite does not support index comments"},
        {"prefix length",
         {{a}, {index("i", IndexKind::Index, {{"a", std::nullopt, 10, false}})}, {}, {}},
         "SQLite indexes do not support prefix lengths"},
        {"empty index entry",
         {{a}, {index("i", IndexKind::Index, {{}})}, {}, {}},
         "Index column cannot be empty"},
        {"blank index column",
         {{a}, {index("i", IndexKind::Index, {on(" ")})}, {}, {}},
         "Index column name cannot be empty"},
        {"unnamed plain index",
         {{a}, {index(" ", IndexKind::Index, {on("a")})}, {}, {}},
         "Index name cannot be empty"},
        {"full-text",
         {{a}, {index("f", IndexKind::Fulltext, {on("a")})}, {}, {}},
         "SQLite has no FULLTEXT / SPATIAL indexes (full-text search needs a separate FTS5 virtual "
         "table)"},
        {"spatial",
         {{a}, {index("s", IndexKind::Spatial, {on("a")})}, {}, {}},
         "SQLite has no FULLTEXT / SPATIAL indexes (full-text search needs a separate FTS5 virtual "
         "table)"},
        {"key column counts differ before names are read",
         {{a}, {}, {foreign_key("fk", {"", " "}, "", {"id"}, "", "")}, {}},
         "Foreign key 'fk' has a different number of columns than its referenced columns"},
        {"no key columns",
         {{a}, {}, {foreign_key("fk", {}, "p", {}, "CASCADE", "CASCADE")}, {}},
         "Foreign key columns cannot be empty"},
        {"blank referenced table",
         {{a}, {}, {foreign_key("fk", {"a"}, " ", {"id"}, "CASCADE", "CASCADE")}, {}},
         "Referenced table cannot be empty"},
        {"blank referenced column",
         {{a}, {}, {foreign_key("fk", {"a"}, "p", {" "}, "CASCADE", "CASCADE")}, {}},
         "Referenced columns cannot be empty"},
        {"bad delete rule",
         {{a}, {}, {foreign_key("fk", {"a"}, "p", {"id"}, "DROP TABLE x", "CASCADE")}, {}},
         "Foreign key rule 'DROP TABLE x' is invalid"},
        {"bad update rule",
         {{a}, {}, {foreign_key("fk", {"a"}, "p", {"id"}, "CASCADE", "SETNULL")}, {}},
         "Foreign key rule 'SETNULL' is invalid"},
    };
    for (const auto& c : cases) {
        auto built = create_table_statement("main", "t", c.table.columns, c.table.indexes,
                                            c.table.foreign_keys, c.table.options);
        ASSERT_FALSE(built) << c.what;
        // The prefix belongs to the kind of error, so this checks that every refusal is of that
        // one kind as well as its message.
        EXPECT_EQ(built.error().display(), "Invalid data format: " + c.message) << c.what;
    }
}

// The statements run on a real SQLite database and create what they say.
class SqliteRun : public ::testing::Test {
  protected:
    // Opens a private database for the test; it vanishes when db_ closes it.
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        // SQLite leaves foreign keys unenforced by default and keeps the setting per connection.
        // Without this, the insert with parent 99 would succeed and the cascade would delete
        // nothing.
        exec("PRAGMA foreign_keys = ON");
    }
    // Returns an empty string on success and SQLite's message otherwise, or "error" if it gave
    // none, so a failure is never mistaken for success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
        std::string error = message ? message : "";
        // SQLite allocated the message, so it is copied first and then released with SQLite's own
        // function, which accepts null.
        sqlite3_free(message);
        return rc == SQLITE_OK ? "" : (error.empty() ? "error" : error);
    }
    // Returns the first column of the first row as text. No row and a NULL both give an empty
    // string, while SQL that does not compile gives "prepare failed", which no expected value
    // equals.
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return "prepare failed";
        std::string out;
        // The text belongs to the statement, so it is copied into out before the finalize below.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return out;
    }
    // Runs the statements in the order given and stops at the first that fails, as the indexes
    // need the table made before them. It has to return void, because ASSERT_EQ leaves the
    // function with a plain return.
    void run_all(const std::vector<driver::SqlWithParams>& statements) {
        for (const auto& s : statements) ASSERT_EQ(exec(s.sql), "") << s.sql;
    }

    // The handle comes from SQLite and has to go back through sqlite3_close, not delete.
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// Builds a parent and a child table, then tries rows that each break one rule, so that a refused
// insert points to the constraint named in its message.
TEST_F(SqliteRun, TablesBehaveAsDefined) {
    // SQLite would reject AUTOINCREMENT on a column declared INT, so the parent can only be
    // created if the type is rewritten to INTEGER.
    ColumnDef id = column("id", "INT", false);
    id.auto_increment = true;
    ColumnDef name = column("na\"me", "TEXT", false);
    name.collation = "NOCASE";
    name.default_value = DefaultValue::literal("O'Neil");
    ColumnDef qty = column("qty", "INTEGER");
    qty.check = "qty >= 0";
    auto parent = create_table_statement("main", "parent", {id, name, qty},
                                         {index("pk", IndexKind::Primary, {on("id")}),
                                          index("uq name", IndexKind::Unique, {on("na\"me")})},
                                         {}, {});
    ASSERT_TRUE(parent) << parent.error().display();
    run_all(*parent);

    // Only qty is given: the name comes from its default and the id from the auto-increment, which
    // the next line reads back as "O'Neil:1".
    EXPECT_EQ(exec("INSERT INTO parent (qty) VALUES (1)"), "");
    EXPECT_EQ(scalar("SELECT \"na\"\"me\" || ':' || id FROM parent"), "O'Neil:1");
    // The row gets the same default name again, so the unique index refuses it.
    EXPECT_NE(exec("INSERT INTO parent (qty) VALUES (2)"), "") << "unique index with NOCASE";
    // The name differs from the stored one only in case. It collides because the index takes over
    // the column's NOCASE collation.
    EXPECT_NE(exec("INSERT INTO parent (\"na\"\"me\", qty) VALUES ('o''neil', 3)"), "")
        << "collation";
    // The name 'x' is new, which leaves the negative qty as the only reason to refuse the row.
    EXPECT_NE(exec("INSERT INTO parent (\"na\"\"me\", qty) VALUES ('x', -1)"), "") << "check kept";
    // SQLite adds a row to sqlite_sequence for a table only if it was declared with AUTOINCREMENT;
    // a plain INTEGER PRIMARY KEY would leave no trace there.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_sequence WHERE name = 'parent'"), "1");

    ColumnDef parent_id = column("parent_id", "INTEGER");
    // The primary and foreign keys have no names, which is allowed because both are written inside
    // the table. The index mixes a plain column with a descending expression.
    auto child = create_table_statement(
        "main", "child", {column("a", "INT", false), column("b", "INT", false), parent_id},
        {index("", IndexKind::Primary, {on("a"), on("b")}),
         index("by_parent", IndexKind::Index,
               {on("parent_id"), {std::nullopt, "a + b", std::nullopt, true}})},
        {foreign_key("", {"parent_id"}, "parent", {"id"}, "cascade", "no action")}, {});
    ASSERT_TRUE(child) << child.error().display();
    // One statement for the table and one for by_parent; the composite key adds none.
    ASSERT_EQ(child->size(), 2u);
    run_all(*child);

    // Refers to parent row 1, the only insert above that succeeded.
    EXPECT_EQ(exec("INSERT INTO child VALUES (1, 1, 1)"), "");
    // A NULL parent passes the foreign key, so only the repeated pair (1, 1) can be the cause.
    EXPECT_NE(exec("INSERT INTO child VALUES (1, 1, NULL)"), "") << "composite primary key";
    // The pair (2, 2) is free, so only the missing parent 99 can be the cause.
    EXPECT_NE(exec("INSERT INTO child VALUES (2, 2, 99)"), "") << "foreign key enforced";
    // Succeeds although a child row refers to the parent, because the cascade removes that row, as
    // the count below confirms.
    EXPECT_EQ(exec("DELETE FROM parent"), "");
    EXPECT_EQ(scalar("SELECT count(*) FROM child"), "0") << "ON DELETE CASCADE";
    EXPECT_EQ(
        scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'by_parent'"),
        "1");
}

// Uses two databases on one connection to see that the schema name reaches both the table and its
// index.
TEST_F(SqliteRun, IndexesGoToTheAttachedSchema) {
    // Each ':memory:' is a database of its own, so aux starts out empty and separate from main.
    ASSERT_EQ(exec("ATTACH ':memory:' AS aux"), "");
    auto built = create_table_statement("aux", "t", {column("a", "INT")},
                                        {index("i_a", IndexKind::Index, {on("a")})}, {}, {});
    ASSERT_TRUE(built);
    run_all(*built);
    // Both names are looked up in aux's own catalogue, where SQLite lists an index only if it was
    // created in that schema.
    EXPECT_EQ(scalar("SELECT count(*) FROM aux.sqlite_master WHERE name IN ('t', 'i_a')"), "2");
    // SQLite creates unqualified tables in main, so an empty catalogue there shows that no
    // statement lost its schema.
    EXPECT_EQ(scalar("SELECT count(*) FROM main.sqlite_master"), "0");
}

}  // namespace
}  // namespace velmo::db::sql
