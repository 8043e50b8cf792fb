// Structure changes run on real SQLite files: the rebuild keeps what the table had (defaults,
// CHECKs, table options, partial indexes, the AUTOINCREMENT counter), the views and triggers that
// read it, and the tables whose foreign keys point at it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/sqlite/sqlite_driver.h"
#include "db/structure/apply.h"
#include "db/structure/change_list.h"
#include "db/structure/draft.h"
#include "storage/temp_folder.h"

namespace velmo::db::structure {
namespace {

using driver::kDialectSqlite;

class SqliteRebuild : public ::testing::Test {
  protected:
    void SetUp() override {
        // Leaves an empty file in place before the driver opens it; SQLite treats a file of zero
        // length as an empty database.
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
    }
    // Gives up the fixture's hold on the driver before the folder with its file goes away.
    void TearDown() override { driver_.reset(); }

    // ASSERT returns from this helper and not from the test, so after a failed statement the test
    // is marked as failed but runs on.
    void run(const std::string& sql) {
        auto done = driver_->execute(std::string("main"), sql, 100);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    // Always gives a text, so a failure shows up in the comparison. An error, a missing row and a
    // null come in angle brackets, which keeps a real null, "<null>", apart from a stored text
    // NULL.
    std::string scalar(const std::string& sql) {
        auto done = driver_->execute(std::string("main"), sql, 10);
        if (!done) return "<" + done.error().display() + ">";
        const auto* cell = done->first_cell();
        return cell == nullptr   ? "<no row>"
               : cell->is_null() ? "<null>"
                                 : driver::cell_display_text(*cell);
    }
    // A failed read is recorded as a test failure and gives an empty description, so callers need
    // no check of their own.
    driver::TableDescription describe(const std::string& table) {
        auto described = driver_->describe_table("main", table);
        EXPECT_TRUE(described) << described.error().display();
        return described ? *described : driver::TableDescription{};
    }
    // The position in the loaded description is the row number that the grid's edits use. An
    // unknown name fails the test and gives row 0.
    std::size_t column_id(const driver::TableDescription& description, const std::string& name) {
        const auto& columns = description.columns.columns;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // A refused edit fails the test here. Tests that expect a refusal call edit_cell themselves
    // and look at its error.
    void edit(StructureDraft& draft, const driver::TableDescription& description,
              StructureSection section, std::size_t row, std::size_t column,
              const std::string& text) {
        auto done = edit_cell(draft, section, description, "main", kDialectSqlite,
                              driver::kDefaultCapabilities, row, column, text);
        ASSERT_TRUE(done) << done.error();
    }
    // Plans and runs the draft; the plan's refusal as the error.
    std::expected<ApplyOutcome, std::string> apply(const std::string& table,
                                                   const StructureDraft& draft,
                                                   const driver::TableDescription& description) {
        // The description must be the one the draft was edited against, since the draft refers to
        // its rows by position. Planning is given the driver as well and can refuse; nothing is
        // executed in that case.
        auto plan = plan_changes(*driver_, "main", table, description,
                                 build_change_list(draft, description));
        if (!plan) return std::unexpected(plan.error().display());
        return execute_plan(*driver_, "main", *plan);
    }
    // Renames one column of the table as the grid would, and runs it to its end.
    void rename_column(const std::string& table, std::size_t row, const std::string& name) {
        auto description = describe(table);
        StructureDraft draft;
        edit(draft, description, StructureSection::Columns, row, kColumnName, name);
        auto outcome = apply(table, draft, description);
        ASSERT_TRUE(outcome) << outcome.error();
        ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    }

    // The order of these members matters: dir_ refers into scratch_, so the folder must be built
    // first, and driver_ comes last so that it is destroyed before the folder.
    storage::testing::TempFolder scratch_;
    const std::filesystem::path& dir_ = scratch_.path();
    std::shared_ptr<sqlite::SqliteDriver> driver_;
};

TEST_F(SqliteRebuild, RenameKeepsViewsTriggersCounterDefaultsAndChecks) {
    // The three TEXT defaults look alike but differ: the keyword NULL, the text 'NULL' and an
    // expression. The CHECK has the column name as a reference and again as a string.
    run("CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, amount REAL NOT NULL DEFAULT "
        "0, "
        "note TEXT DEFAULT NULL, label TEXT DEFAULT 'NULL', made TEXT DEFAULT (datetime('now')), "
        "CONSTRAINT positive CHECK (amount >= 0 AND label <> 'amount'))");
    run("CREATE TABLE audit (n INTEGER)");
    run("CREATE VIEW big AS SELECT id, amount FROM orders WHERE amount > 10");
    // A view on a view: it never names orders, but it breaks if the view below it does.
    run("CREATE VIEW bigger AS SELECT id FROM big");
    // The trigger belongs to audit and only reads orders, so looking at the triggers of the
    // rebuilt table would not find it.
    run("CREATE TRIGGER audit_log AFTER INSERT ON audit BEGIN SELECT count(*) FROM orders; END");
    run("INSERT INTO orders (amount) VALUES (5), (50), (500)");
    run("DELETE FROM orders WHERE id = 3");  // the counter stays at 3, the largest key is 2

    auto description = describe("orders");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, column_id(description, "amount"),
         kColumnName, "total");
    auto outcome = apply("orders", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();

    // The new name stands in the old position, so the column order is kept.
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM pragma_table_info('orders')"),
              "id,total,note,label,made");
    EXPECT_EQ(scalar("SELECT dflt_value FROM pragma_table_info('orders') WHERE name = 'note'"),
              "NULL");
    // The quotes are still there, so the default is still a text; without them it would have
    // become the keyword.
    EXPECT_EQ(scalar("SELECT dflt_value FROM pragma_table_info('orders') WHERE name = 'label'"),
              "'NULL'");
    EXPECT_EQ(scalar("SELECT dflt_value FROM pragma_table_info('orders') WHERE name = 'made'"),
              "datetime('now')");
    // The CHECK names the new column; the string literal in it is left alone.
    EXPECT_FALSE(
        driver_->execute(std::string("main"), "INSERT INTO orders (total) VALUES (-1)", 1));
    // The string kept its old wording although the column of that name is now total.
    EXPECT_NE(
        scalar("SELECT sql FROM sqlite_master WHERE name = 'orders'").find("label <> 'amount'"),
        std::string::npos);
    // Of the amounts 5, 50 and 500 the last was deleted, so only 50 is above 10. The view has to
    // run to give this number, which shows that it still finds its columns.
    EXPECT_EQ(scalar("SELECT count(*) FROM big"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM bigger"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'audit_log'"), "1");
    // Copying the rows alone would set the counter to 2, the largest id left, so the 3 must have
    // been carried over.
    EXPECT_EQ(scalar("SELECT seq FROM sqlite_sequence WHERE name = 'orders'"), "3");
    run("INSERT INTO orders (total) VALUES (7)");
    // The next id is 4. Had the counter been lost, the id 3 of the deleted row would be given out
    // again.
    EXPECT_EQ(scalar("SELECT max(id) FROM orders"), "4");
    EXPECT_EQ(scalar("SELECT label FROM orders WHERE id = 4"), "NULL");
    EXPECT_EQ(scalar("SELECT note IS NULL FROM orders WHERE id = 4"), "1");
    // The default was evaluated when the row was inserted; a default turned into a string would
    // store its own source text.
    EXPECT_NE(scalar("SELECT made FROM orders WHERE id = 4"), "datetime('now')");
}

TEST_F(SqliteRebuild, CheckRefusesNegativeAfterRename) {
    // The CHECK is written on the column itself here, not as a constraint of the table as in the
    // test above.
    run("CREATE TABLE t (id INTEGER PRIMARY KEY, amount REAL CHECK (amount >= 0))");
    auto description = describe("t");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, 1, kColumnName, "total");
    auto outcome = apply("t", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    auto refused = driver_->execute(std::string("main"), "INSERT INTO t (total) VALUES (-1)", 1);
    ASSERT_FALSE(refused);
    // An insert can fail for many reasons, such as an unknown column. The word CHECK in the
    // message shows that the rule itself refused the row.
    EXPECT_NE(refused.error().display().find("CHECK"), std::string::npos)
        << refused.error().display();
}

TEST_F(SqliteRebuild, StrictWithoutRowidAndPartialIndexesSurvive) {
    // Both options stand after the closing bracket of the table's definition, so a rebuild that
    // writes only columns and constraints would drop them.
    run("CREATE TABLE k (code TEXT PRIMARY KEY, qty INTEGER, flag INTEGER) STRICT, WITHOUT ROWID");
    // One index uses the renamed column and has a WHERE; the next one uses an expression and does
    // not touch that column.
    run("CREATE INDEX live ON k (qty) WHERE flag = 1");
    run("CREATE INDEX lowered ON k (lower(code))");
    run("INSERT INTO k VALUES ('a', 1, 1)");
    auto description = describe("k");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, 1, kColumnName, "amount");
    auto outcome = apply("k", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    const std::string sql = scalar("SELECT sql FROM sqlite_master WHERE name = 'k'");
    EXPECT_NE(sql.find("WITHOUT ROWID"), std::string::npos) << sql;
    EXPECT_NE(sql.find("STRICT"), std::string::npos) << sql;
    // Just the renamed column was replaced, now in quotes. The WHERE and the rest of the text are
    // as they were written.
    EXPECT_EQ(scalar("SELECT sql FROM sqlite_master WHERE name = 'live'"),
              "CREATE INDEX live ON k (\"amount\") WHERE flag = 1");
    EXPECT_EQ(scalar("SELECT sql FROM sqlite_master WHERE name = 'lowered'"),
              "CREATE INDEX lowered ON k (lower(code))");
    // STRICT still refuses a text in an INTEGER column.
    EXPECT_FALSE(driver_->execute(std::string("main"), "INSERT INTO k VALUES ('b', 'x', 1)", 1));
}

// The details panel lists a rebuild without reading the schema; every index is listed as the
// apply re-makes it, from its stored text: a WHERE, an expression, or just how it was written.
TEST_F(SqliteRebuild, TheListedStatementsAreTheOnesThatRun) {
    run("CREATE TABLE k (code TEXT PRIMARY KEY, qty INTEGER, flag INTEGER)");
    run("CREATE INDEX live ON k (qty DESC) WHERE flag = 1");
    run("CREATE UNIQUE INDEX one_live ON k (code) WHERE flag = 1");
    run("CREATE INDEX lowered ON k (lower(code))");
    run("CREATE INDEX by_qty ON k(qty)");
    // The name contains double quotes and is written in brackets, so copying or quoting it
    // carelessly would give a different name. The columns add a direction and a collation.
    run("CREATE UNIQUE INDEX [odd \"name\"] ON k (flag DESC, code COLLATE NOCASE)");
    // A trigger on the table itself disappears when the table is dropped, so a rebuild has to
    // create it again.
    run("CREATE TRIGGER k_tr AFTER INSERT ON k BEGIN SELECT 1; END");
    const auto description = describe("k");
    struct Case {
        std::size_t row;
        std::size_t column;
        std::string text;
    };
    // Row 1 is qty, which two of the indexes use, and row 2 is flag. A rename changes index texts,
    // while a NOT NULL leaves them alone.
    for (const Case& c : {Case{1, kColumnName, "amount"}, Case{2, kColumnNullable, "NO"}}) {
        SCOPED_TRACE(c.text);
        StructureDraft draft;
        edit(draft, description, StructureSection::Columns, c.row, c.column, c.text);
        const auto changes = build_change_list(draft, description);
        // This call gets no driver, so it can work only from the description and the changes,
        // whereas plan_changes below is handed the database.
        const auto listed = list_pending_statements(kDialectSqlite, driver::kDefaultCapabilities,
                                                    "main", "k", description, changes);
        ASSERT_TRUE(listed.statements) << listed.statements.error().display();
        auto plan = plan_changes(*driver_, "main", "k", description, changes);
        ASSERT_TRUE(plan) << plan.error().display();
        // The lists are compared whole, so a statement that is missing, worded differently or in
        // another place fails the test.
        EXPECT_EQ(*listed.statements, plan->statements);
    }
}

// SQLite cannot rename an index, so an edit re-makes it from the grid's fields: one with a
// WHERE, an expression or its own collation is refused naming its definition, and a primary key
// is not renamed into a plain unique index. A plain index and one on a NOCASE column still change.
TEST_F(SqliteRebuild, IndexEditsThatWouldLoseWhatTheGridDoesNotShowAreRefused) {
    // A TEXT primary key is not the rowid, so SQLite makes an index for it and names it
    // sqlite_autoindex_t_1. That is the name used in the last case below.
    run("CREATE TABLE t (code TEXT PRIMARY KEY, a TEXT COLLATE NOCASE, b INT)");
    run("CREATE INDEX part ON t (b) WHERE b > 0");
    // The column compares without case and this index with it, so the index differs from its
    // column and could not be rebuilt from the column name.
    run("CREATE INDEX coll ON t (a COLLATE BINARY)");
    run("CREATE INDEX lowered ON t (lower(a))");
    // This index takes over the NOCASE of its column, so the column name is enough to re-make it.
    run("CREATE INDEX by_a ON t (a)");
    run("CREATE INDEX by_b ON t (b)");
    const auto description = describe("t");
    // Finds the index in the loaded description. A name that is not there fails the test and gives
    // a row far past the end, not that of some other index.
    const auto row = [&](const std::string& name) {
        for (std::size_t i = 0; i < description.indexes.size(); ++i)
            if (description.indexes[i].name == name) return i;
        ADD_FAILURE() << "no index " << name;
        return std::size_t{100};
    };
    struct Case {
        std::string index;
        std::size_t cell;
        std::string text;
        std::string refusal;
    };
    // The cases vary the edited cell as well as the index: name, columns and uniqueness. The
    // expected text is the index's stored definition, so the user can see what would be lost; the
    // primary key has a message of its own.
    const Case refused[] = {
        {"part", kIndexName, "part2", "CREATE INDEX part ON t (b) WHERE b > 0"},
        {"coll", kIndexColumns, "a, b", "CREATE INDEX coll ON t (a COLLATE BINARY)"},
        {"lowered", kIndexUnique, "YES", "CREATE INDEX lowered ON t (lower(a))"},
        {"sqlite_autoindex_t_1", kIndexName, "pk_t",
         "SQLite names a primary key's index itself; it can't be renamed"},
    };
    for (const auto& c : refused) {
        StructureDraft draft;
        auto done = edit_cell(draft, StructureSection::Indexes, description, "main", kDialectSqlite,
                              driver::kDefaultCapabilities, row(c.index), c.cell, c.text);
        ASSERT_FALSE(done) << c.index;
        EXPECT_NE(done.error().find(c.refusal), std::string::npos) << done.error();
    }
    StructureDraft draft;
    // The two accepted edits go into one draft: a rename, and a change to unique that succeeds
    // because the table is empty.
    edit(draft, description, StructureSection::Indexes, row("by_a"), kIndexName, "by_a2");
    edit(draft, description, StructureSection::Indexes, row("by_b"), kIndexUnique, "YES");
    auto outcome = apply("t", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    // Three means the renamed index, the one made unique and the primary key's own. A rename that
    // did not happen would leave two.
    EXPECT_EQ(scalar("SELECT count(*) FROM pragma_index_list('t') WHERE name IN ('by_a2', 'by_b') "
                     "OR origin = 'pk'"),
              "3");
    // This index was refused an edit earlier and has none in this draft, so its stored text must
    // be the same.
    EXPECT_EQ(scalar("SELECT sql FROM sqlite_master WHERE name = 'part'"),
              "CREATE INDEX part ON t (b) WHERE b > 0");
}

// A UNIQUE constraint's own collation lives in the table's text, not in a stored CREATE INDEX:
// an edit that would re-make it as a plain unique index is refused all the same.
TEST_F(SqliteRebuild, AUniqueConstraintWithItsOwnCollationIsNotReMade) {
    run("CREATE TABLE u (a TEXT, b INT, UNIQUE (a COLLATE NOCASE))");
    const auto description = describe("u");
    // The constraint's automatic index is the only one, so the row number 0 below is certain to
    // mean it.
    ASSERT_EQ(description.indexes.size(), 1u);
    StructureDraft draft;
    auto done = edit_cell(draft, StructureSection::Indexes, description, "main", kDialectSqlite,
                          driver::kDefaultCapabilities, 0, kIndexName, "ua");
    ASSERT_FALSE(done);
    // The message must name the collation that would be lost, which here can be read only from the
    // table's own definition.
    EXPECT_NE(done.error().find("NOCASE"), std::string::npos) << done.error();
}

TEST_F(SqliteRebuild, APlanWithoutStatementsCompletesWithoutChangingTheDatabase) {
    // A plan with nothing in it is not an error, but it must not claim a change either, since
    // callers may read the table again when told of one.
    const ApplyOutcome outcome = execute_plan(*driver_, "main", TableChangePlan{});
    EXPECT_EQ(outcome.status, ApplyStatus::Completed);
    EXPECT_FALSE(outcome.changed_database());
}

// A rowid key without AUTOINCREMENT stays one: the rebuild reuses freed keys as the table did.
TEST_F(SqliteRebuild, ARowidKeyWithoutAutoincrementIsNotGivenOne) {
    // INTEGER PRIMARY KEY makes the column the rowid, which numbers itself without AUTOINCREMENT.
    // A rebuild must not take one for the other.
    run("CREATE TABLE plain (id INTEGER PRIMARY KEY, note TEXT)");
    run("INSERT INTO plain VALUES (1, 'a'), (2, 'b')");
    auto description = describe("plain");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, 1, kColumnName, "text");
    auto outcome = apply("plain", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    const std::string sql = scalar("SELECT sql FROM sqlite_master WHERE name = 'plain'");
    EXPECT_EQ(sql.find("AUTOINCREMENT"), std::string::npos) << sql;
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table in a file. Its absence
    // shows that no table made during the rebuild had the keyword either.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), "0");
    // Still the rowid: a NULL key takes the next number, a freed top key is used again.
    run("DELETE FROM plain WHERE id = 2");
    // With row 2 deleted the largest key is 1, so the null becomes 2. Under AUTOINCREMENT the next
    // key would have been 3.
    run("INSERT INTO plain (id, text) VALUES (NULL, 'c')");
    EXPECT_EQ(scalar("SELECT id FROM plain WHERE text = 'c'"), "2");
}

// SQLite lets a column go without a declared type; a rebuild keeps it so, whether the change is to
// that column, to another one, or to a table its foreign key points at. A column the user adds
// still needs a type.
TEST_F(SqliteRebuild, ColumnsDeclaredWithoutATypeStaySo) {
    // row is the position of the column to rename, and renamed_to is its new name.
    struct Case {
        const char* name;
        std::size_t row;
        const char* renamed_to;
        const char* column_after;  // the typeless column's name once the change ran
    };
    const Case cases[] = {{"rename the typeless column", 2, "num", "num"},
                          {"rename another column", 1, "title", "n"}};
    for (const auto& c : cases) {
        // Both cases use the same table name and the same rows, so the table from the round before
        // has to go first.
        run("DROP TABLE IF EXISTS loose");
        run("CREATE TABLE loose (id INTEGER PRIMARY KEY, label TEXT, n)");
        // A column without a type stores values as they are given. An INTEGER type would turn
        // '007' into 7, and a REAL one would round the largest 64-bit integer.
        run("INSERT INTO loose VALUES (1, 'a', '007'), (2, 'b', 9223372036854775807)");
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(rename_column("loose", c.row, c.renamed_to));
        const std::string column = c.column_after;
        EXPECT_EQ(
            scalar("SELECT type FROM pragma_table_info('loose') WHERE name = '" + column + "'"),
            "");
        // typeof shows how each value is stored, so a number turned into text or a text turned
        // into a number would be seen even if it printed the same.
        EXPECT_EQ(scalar("SELECT group_concat(typeof(" + column + ") || ':' || " + column +
                         ", ' ') FROM loose"),
                  "text:007 integer:9223372036854775807");
    }

    run("CREATE TABLE owners (id INTEGER PRIMARY KEY)");
    // This table is not edited itself. It has to change because its foreign key names the column
    // that is about to be renamed.
    run("CREATE TABLE pets (id INTEGER PRIMARY KEY, owner INTEGER REFERENCES owners (id), tag)");
    run("INSERT INTO owners VALUES (1)");
    // A blob that starts with a zero byte, so a copy that went through text could cut it or change
    // it.
    run("INSERT INTO pets VALUES (1, 1, x'00ff')");
    ASSERT_NO_FATAL_FAILURE(rename_column("owners", 0, "owner_id"));
    EXPECT_EQ(scalar("SELECT type FROM pragma_table_info('pets') WHERE name = 'tag'"), "");
    EXPECT_EQ(scalar("SELECT hex(tag) FROM pets"), "00FF");

    // loose is still there from the last round of the loop, with its typeless column n.
    auto loose = describe("loose");
    StructureDraft add;
    auto row = add_row(add, StructureSection::Columns, loose, "main");
    ASSERT_TRUE(row);
    // The added row gets a name and no type. The draft accepts that for now, and the plan refuses
    // it.
    edit(add, loose, StructureSection::Columns, *row, kColumnName, "extra");
    auto refused = apply("loose", add, loose);
    ASSERT_FALSE(refused);
    // The same table holds an older column without a type, so the message has to name the new one
    // and not n.
    EXPECT_NE(refused.error().find("Type of column 'extra' cannot be empty"), std::string::npos)
        << refused.error();
}

TEST_F(SqliteRebuild, DroppingAColumnACheckNeedsIsRefusedNamingIt) {
    run("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, CHECK (a < b))");
    auto description = describe("t");
    StructureDraft draft;
    // Row 2 is b, one of the two columns the CHECK compares. Without it the rule could not be
    // written into the new table.
    delete_row(draft, StructureSection::Columns, description, 2);
    auto outcome = apply("t", draft, description);
    ASSERT_FALSE(outcome);
    // The refusal quotes the rule and names the column, so the user can tell which of the two to
    // change.
    EXPECT_NE(outcome.error().find("CHECK (a < b)"), std::string::npos) << outcome.error();
    EXPECT_NE(outcome.error().find("'b'"), std::string::npos) << outcome.error();
    // All three columns are still there because the plan was refused before any statement ran.
    EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('t')"), "3");
}

TEST_F(SqliteRebuild, ViolationsFoundAfterCommitAreReportedAsCommitted) {
    run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    run("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER)");
    run("INSERT INTO parent VALUES (1)");
    // The second row points at parent 99, which does not exist. The table accepts it because it
    // has no foreign key yet.
    run("INSERT INTO child VALUES (1, 1), (2, 99)");
    auto description = describe("child");
    StructureDraft draft;
    auto row = add_row(draft, StructureSection::ForeignKeys, description, "main");
    ASSERT_TRUE(row);
    edit(draft, description, StructureSection::ForeignKeys, *row, kKeyColumns, "parent_id");
    edit(draft, description, StructureSection::ForeignKeys, *row, kKeyTable, "parent");
    edit(draft, description, StructureSection::ForeignKeys, *row, kKeyRefColumns, "id");
    auto outcome = apply("child", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    // The new key is in place but a row breaks it, which is neither a failure nor a plain success,
    // so it has a status of its own. The database counts as changed, and the error is filled in
    // although the work was committed.
    EXPECT_EQ(outcome->status, ApplyStatus::CompletedWithViolations);
    EXPECT_TRUE(outcome->changed_database());
    ASSERT_TRUE(outcome->error);
    EXPECT_NE(outcome->error->display().find("already committed"), std::string::npos);
    // The key is stored and both rows are still there, the one without a parent included: it is
    // reported, not removed.
    EXPECT_EQ(describe("child").foreign_keys.size(), 1u);
    EXPECT_EQ(scalar("SELECT count(*) FROM child"), "2");
}

TEST_F(SqliteRebuild, RenamedKeyColumnRebuildsTheTablesThatReferenceIt) {
    run("CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT)");
    // The reference spells the table and column in capitals. SQLite ignores case in names, so the
    // search for tables that point here has to do so too.
    run("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER REFERENCES CUSTOMERS (ID))");
    // The view reads both tables and names the key column that is being renamed.
    run("CREATE VIEW names AS SELECT c.email, o.id FROM customers c JOIN orders o ON o.customer = "
        "c.id");
    run("INSERT INTO customers VALUES (1, 'a@x'), (2, 'b@x')");
    run("INSERT INTO orders VALUES (10, 1), (11, 2)");
    auto description = describe("customers");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, 0, kColumnName, "customer_id");
    auto outcome = apply("customers", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    const auto orders = describe("orders");
    ASSERT_EQ(orders.foreign_keys.size(), 1u);
    // The key in the other table follows the rename, although the draft was made for customers
    // alone.
    EXPECT_EQ(orders.foreign_keys[0].referenced_columns, std::vector<std::string>{"customer_id"});
    EXPECT_EQ(scalar("SELECT count(*) FROM orders"), "2");
    EXPECT_EQ(scalar("PRAGMA foreign_key_check"), "<no row>");

    // Dropping the referenced column is refused before anything runs.
    const auto renamed = describe("customers");
    StructureDraft drop;
    delete_row(drop, StructureSection::Columns, renamed, 0);
    auto refused = apply("customers", drop, renamed);
    ASSERT_FALSE(refused);
    EXPECT_NE(
        refused.error().find("Foreign key on table 'orders' references columns of 'customers'"),
        std::string::npos)
        << refused.error();
}

TEST_F(SqliteRebuild, AFailingStatementRollsEverythingBack) {
    run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    run("CREATE VIEW tv AS SELECT v FROM t");
    // Two equal values, so the unique index added below cannot be built. The planner lets the
    // draft through, and the failure comes while the statements run.
    run("INSERT INTO t VALUES (1, 'x'), (2, 'x')");
    auto description = describe("t");
    StructureDraft draft;
    edit(draft, description, StructureSection::Columns, 1, kColumnName, "w");
    auto row = add_row(draft, StructureSection::Indexes, description, "main");
    edit(draft, description, StructureSection::Indexes, *row, kIndexName, "one_w");
    // The index uses the name from the rename in the same draft, so the table must already have it
    // when the index is created.
    edit(draft, description, StructureSection::Indexes, *row, kIndexColumns, "w");
    edit(draft, description, StructureSection::Indexes, *row, kIndexUnique, "YES");
    auto outcome = apply("t", draft, description);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->status, ApplyStatus::Failed);
    // The failing index comes after work that succeeded, but all of it is rolled back, so nothing
    // counts as executed.
    EXPECT_EQ(outcome->executed, 0u);
    EXPECT_FALSE(outcome->changed_database());
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM pragma_table_info('t')"), "id,v");
    // The view still selects v, so it gives its two rows only if the column has its old name back.
    EXPECT_EQ(scalar("SELECT count(*) FROM tv"), "2");
}

// A column's collation decides what its UNIQUE lets in and how it compares: a rebuild keeps it,
// on the renamed column and on the others alike.
TEST_F(SqliteRebuild, EveryColumnKeepsItsCollation) {
    // The names contain double quotes, written doubled in SQL: the table is t"q and the column
    // we"ird. NOCASE ignores case and RTRIM ignores trailing spaces; plain has the default, which
    // compares byte by byte.
    run("CREATE TABLE \"t\"\"q\" (id INTEGER PRIMARY KEY, \"we\"\"ird\" TEXT COLLATE NOCASE "
        "UNIQUE, [br] TEXT COLLATE RTRIM, plain TEXT)");
    run("INSERT INTO \"t\"\"q\" VALUES (1, 'A', 'x', 'p')");
    // The first rename rebuilds the table while the other columns keep their names; the second
    // works on the result and renames a column that has a collation itself. A collation lost in
    // either round shows up below.
    for (const char* renamed : {"plain", "we\"ird"}) {
        auto description = describe("t\"q");
        StructureDraft draft;
        // The new name adds a closing bracket and another double quote, so neither quoting style
        // works unless the name is escaped properly.
        edit(draft, description, StructureSection::Columns, column_id(description, renamed),
             kColumnName, std::string(renamed) + "]\"2");
        auto outcome = apply("t\"q", draft, description);
        ASSERT_TRUE(outcome) << outcome.error();
        ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    }
    const std::string sql = scalar("SELECT sql FROM sqlite_master WHERE name = 't\"q'");
    // The stored values are 'A' and 'x'. The row is found by 'a' only under NOCASE and by 'x' with
    // trailing spaces only under RTRIM, so a count of 1 needs both.
    EXPECT_EQ(scalar("SELECT count(*) FROM \"t\"\"q\" WHERE \"we\"\"ird]\"\"2\" = 'a' AND "
                     "[br] = 'x   '"),
              "1")
        << sql;
    // The value 'a' is refused because 'A' is already there: the UNIQUE still compares without
    // case.
    EXPECT_FALSE(driver_->execute(
        std::string("main"), "INSERT INTO \"t\"\"q\" (id, \"we\"\"ird]\"\"2\") VALUES (2, 'a')", 1))
        << sql;
    // The stored value is 'p'. A match with 'P' would mean that this column had picked up the
    // collation of another.
    EXPECT_EQ(scalar("SELECT count(*) FROM \"t\"\"q\" WHERE \"plain]\"\"2\" = 'P'"), "0") << sql;
}

}  // namespace
}  // namespace velmo::db::structure
