// Structure changes run on the PostgreSQL test server and read back with describe_table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/postgres/driver_fixture.h"
#include "db/sql/quoting.h"
#include "db/structure/structure_fixture.h"
#include "support/postgres_long_names.h"

namespace velmo::db::structure {
namespace {

using testing::described;

// Tables are made in the fixture's schema, loaded into a draft, edited through the grid's cells
// and changed by apply, then checked with describe_table or straight from the system catalogs.
// PostgreSQL can roll DDL back, so a failed change must leave the table as it was and count no
// statement as executed. Much of the rest is about things an index or a foreign key holds that the
// grid has no cell for. Edits that can keep them must run, and edits that would drop and create
// the object again must be refused, either while typing or when the draft is planned.
class PostgresStructure : public postgres::testing::DriverTest {};

// Returns a pointer into the given description, or nullptr for an unknown name. The description
// must outlive the pointer.
const driver::ColumnDescription* find(const driver::TableDescription& d, const std::string& name) {
    for (const auto& column : d.columns.columns)
        if (column.name == name) return &column;
    return nullptr;
}

TEST_F(PostgresStructure, EditsRunInOneTransactionAndReadBack) {
    // The CHECK constraint can share the name ix with the index created next, because constraint
    // names belong to their table and index names to the schema. The default 'NULL' is a
    // four-letter text, not a missing default.
    run("CREATE TABLE " + table("t") +
        " (id serial PRIMARY KEY, name varchar(20) DEFAULT 'x', "
        "qty int NOT NULL DEFAULT 0, note text DEFAULT 'NULL', made timestamptz DEFAULT now(), "
        "CONSTRAINT ix CHECK (qty >= 0))");
    run("CREATE INDEX ix ON " + table("t") + " (qty)");
    run("CREATE TABLE " + table("p") + " (id int PRIMARY KEY)");
    run("INSERT INTO " + table("p") + " VALUES (1)");
    // The row fits the edits to come: its name is not null, and its qty of 1 matches the id stored
    // in the other table.
    run("INSERT INTO " + table("t") + " (name, qty) VALUES ('a', 1)");
    auto edit = described(*driver, schema, "t");
    ASSERT_TRUE(edit) << edit.error();
    // What the editor opens with reads back to the loaded default.
    auto note = cell_edit_text(edit->draft, StructureSection::Columns, edit->description, schema,
                               driver::kDialectPostgres, edit->column("note"), kColumnDefault);
    // The quotes are what tells the text NULL from the keyword, so an unchanged cell does not turn
    // the default into a null one.
    EXPECT_EQ(note, "'NULL'");
    auto made = cell_edit_text(edit->draft, StructureSection::Columns, edit->description, schema,
                               driver::kDialectPostgres, edit->column("made"), kColumnDefault);
    // An expression opens without quotes; quoted, it would read back as a plain string.
    EXPECT_EQ(made, "now()");

    edit->edit(StructureSection::Columns, edit->column("name"), kColumnName, "title");
    // Three edits go to the same row, and it is found under its loaded name even after the first
    // one renamed it.
    edit->edit(StructureSection::Columns, edit->column("name"), kColumnDefault, "'it''s'");
    edit->edit(StructureSection::Columns, edit->column("name"), kColumnNullable, "NO");
    edit->edit(StructureSection::Columns, edit->column("qty"), kColumnType, "bigint");
    // Dropping this index must not touch the CHECK of the same name.
    delete_row(edit->draft, StructureSection::Indexes, edit->description, edit->index("ix"));
    const std::size_t index = edit->add(StructureSection::Indexes);
    edit->edit(StructureSection::Indexes, index, kIndexName, "by_title");
    // The new index names the column as it will be called, so the rename has to run before the
    // index is created.
    edit->edit(StructureSection::Indexes, index, kIndexColumns, "title DESC");
    const std::size_t key = edit->add(StructureSection::ForeignKeys);
    // The key is given no name, so the plan has to work without one. Its column also changes from
    // int to bigint in this draft.
    edit->edit(StructureSection::ForeignKeys, key, kKeyColumns, "qty");
    edit->edit(StructureSection::ForeignKeys, key, kKeyTable, "p");
    edit->edit(StructureSection::ForeignKeys, key, kKeyRefColumns, "id");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();

    auto after = driver->describe_table(schema, "t");
    ASSERT_TRUE(after) << after.error().display();
    const auto* title = find(*after, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->nullable);
    // The literal typed with a doubled quote reads back as its value, with one quote.
    EXPECT_EQ(title->default_value, "it's");
    EXPECT_EQ(find(*after, "qty")->column_type, "bigint");
    EXPECT_EQ(find(*after, "note")->default_value, "NULL");
    // The description holds the bare text NULL, so this flag is what marks it as a string and not
    // an expression.
    EXPECT_TRUE(find(*after, "note")->default_literal);
    ASSERT_EQ(after->foreign_keys.size(), 1u);
    EXPECT_EQ(after->foreign_keys[0].referenced_table, "p");
    bool has_ix = false, has_title = false;
    for (const auto& i : after->indexes) {
        // The primary key's index is in the list as well, so the names are searched for and not
        // counted.
        has_ix = has_ix || i.name == "ix";
        has_title = has_title || i.name == "by_title";
    }
    EXPECT_FALSE(has_ix);
    EXPECT_TRUE(has_title);
    // The CHECK that shares the dropped index's name is still there.
    EXPECT_EQ(
        scalar("SELECT count(*) FROM pg_constraint WHERE conname = 'ix' AND contype = 'c' AND "
               "conrelid = '" +
               table("t") + "'::regclass"),
        "1");
}

// PostgreSQL refuses DROP INDEX for an index that a constraint owns; the constraint has to be
// dropped and takes the index with it. A unique index made by CREATE UNIQUE INDEX has no
// constraint and needs DROP INDEX. Deleting one of each in a single draft covers both ways.
TEST_F(PostgresStructure, DroppingAUniqueConstraintIndexDropsItsConstraint) {
    run("CREATE TABLE " + table("u") +
        " (id int PRIMARY KEY, code text CONSTRAINT u_code UNIQUE, "
        "other text)");
    run("CREATE UNIQUE INDEX u_other ON " + table("u") + " (other)");
    auto edit = described(*driver, schema, "u");
    ASSERT_TRUE(edit) << edit.error();
    delete_row(edit->draft, StructureSection::Indexes, edit->description, edit->index("u_code"));
    delete_row(edit->draft, StructureSection::Indexes, edit->description, edit->index("u_other"));
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    auto after = driver->describe_table(schema, "u");
    ASSERT_TRUE(after);
    // What remains is the primary key's index, which neither deletion named.
    ASSERT_EQ(after->indexes.size(), 1u);
    EXPECT_TRUE(after->indexes[0].primary);
}

TEST_F(PostgresStructure, AFailingStatementRollsBackAndKeepsTheTable) {
    run("CREATE TABLE " + table("f") + " (id int PRIMARY KEY, v text)");
    // The stored text cannot be read as an integer, so the type change below fails on the data
    // while running, not when planned.
    run("INSERT INTO " + table("f") + " VALUES (1, 'not a number')");
    auto edit = described(*driver, schema, "f");
    ASSERT_TRUE(edit) << edit.error();
    // The rename and the comment would succeed by themselves. They are in the draft to show that
    // they do not outlive the failing type change.
    edit->edit(StructureSection::Columns, 1, kColumnName, "w");
    edit->edit(StructureSection::Columns, 0, kColumnComment, "key");
    edit->edit(StructureSection::Columns, 1, kColumnType, "int");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->status, ApplyStatus::Failed);
    // The rollback undoes whatever ran before the failure, so the count is 0 and the database
    // counts as unchanged.
    EXPECT_EQ(outcome->executed, 0u);
    EXPECT_FALSE(outcome->changed_database());
    ASSERT_TRUE(outcome->error);
    // The message is about a value that would not convert. Without a USING clause PostgreSQL
    // refuses text to integer for the types alone, in other words, so this also shows that the
    // plan asks for a cast.
    EXPECT_NE(outcome->error->display().find("invalid input syntax"), std::string::npos)
        << outcome->error->display();
    auto after = driver->describe_table(schema, "f");
    ASSERT_TRUE(after);
    // The old column name and the empty comment show that the two valid edits were undone too.
    EXPECT_NE(find(*after, "v"), nullptr);
    EXPECT_EQ(find(*after, "id")->comment, "");
}

// Renaming a loaded index or changing its comment keeps what the grid does not show (its
// predicate, INCLUDE columns, operator class, NULLS order); a change that would re-make such an
// index is refused.
TEST_F(PostgresStructure, IndexEditsKeepWhatTheGridDoesNotShow) {
    // code_key is the index behind a UNIQUE constraint, so renaming it has to rename the
    // constraint as well.
    run("CREATE TABLE " + table("ix") +
        " (id int PRIMARY KEY, code text, tags text[], qty int, CONSTRAINT code_key UNIQUE "
        "(code))");
    // The indexes from here on differ in what they hold beyond a plain column list: a predicate, a
    // NULLS order, an INCLUDE column, an operator class, or an expression with a collation.
    // plain_qty has none of these and serves as the comparison.
    run("CREATE UNIQUE INDEX live_code ON " + table("ix") + " (code) WHERE qty > 0");
    run("CREATE INDEX by_nulls ON " + table("ix") + " (qty NULLS FIRST)");
    // This comment is there to be removed: one of the cases sets it to an empty text.
    run("COMMENT ON INDEX " + quoted(schema) + ".by_nulls IS 'gone'");
    run("CREATE INDEX with_qty ON " + table("ix") + " (code) INCLUDE (qty)");
    run("CREATE INDEX by_pattern ON " + table("ix") + " (code text_pattern_ops)");
    run("CREATE INDEX plain_qty ON " + table("ix") + " (qty)");
    run("CREATE INDEX by_lower ON " + table("ix") + " ((lower(code)) COLLATE \"C\")");
    run("CREATE UNIQUE INDEX by_id ON " + table("ix") + " (id)");
    // The replica identity is a mark on the index that its CREATE INDEX text does not show, and
    // dropping the index would lose it. PostgreSQL takes only a unique index on NOT NULL columns
    // for this, which id is as the primary key.
    run("ALTER TABLE " + table("ix") + " REPLICA IDENTITY USING INDEX by_id");
    run("CREATE INDEX clustered ON " + table("ix") + " (qty, id)");
    // The CLUSTER mark is likewise absent from the index's definition and would be gone after a
    // drop and create.
    run("ALTER TABLE " + table("ix") + " CLUSTER ON clustered");
    // The server writes this text from its catalogs, so comparing it before and after an edit
    // shows a lost predicate, operator class or INCLUDE column. The name goes into the SQL
    // unescaped, so it must not contain a single quote.
    const auto definition = [&](const std::string& name) {
        return scalar(
            "SELECT pg_get_indexdef(c.oid) FROM pg_class c JOIN pg_namespace n ON "
            "n.oid = c.relnamespace WHERE n.nspname = '" +
            schema + "' AND c.relname = '" + name + "'");
    };
    // One edit of one cell on a loaded index. The index is looked up by its old name before the
    // edit and by its new one after it.
    struct Case {
        std::string index;
        std::size_t cell;
        std::string text;
        std::string renamed;  // the name it has afterwards
    };
    // The texts are chosen to need care: a comment with a quote and a line break, an empty comment
    // that removes one, and a name with a space, a dot, capitals and double quotes.
    const Case kept[] = {
        {"live_code", kIndexComment, "it's\nlive", "live_code"},
        {"with_qty", kIndexName, "By Qty.\"x\"", "By Qty.\"x\""},
        {"by_nulls", kIndexComment, "", "by_nulls"},
        {"by_pattern", kIndexName, "pattern", "pattern"},
        {"code_key", kIndexName, "code_unique", "code_unique"},
    };
    for (const auto& c : kept) {
        // The definition is taken before the edit, and the table is described again in each round
        // because the rounds before have already changed it.
        const std::string before = definition(c.index);
        auto edit = described(*driver, schema, "ix");
        ASSERT_TRUE(edit) << edit.error();
        edit->edit(StructureSection::Indexes, edit->index(c.index), c.cell, c.text);
        auto outcome = edit->apply();
        ASSERT_TRUE(outcome) << c.index << ": " << outcome.error();
        ASSERT_EQ(outcome->status, ApplyStatus::Completed) << c.index;
        std::string expected = before;
        if (c.renamed != c.index) {
            // Compared with the server's own text, the new name must appear as the server quotes
            // it: By Qty."x" becomes "By Qty.""x""". The other new names are plain lower case and
            // stand as they are.
            const std::string quoted_new =
                c.renamed == "By Qty.\"x\"" ? "\"By Qty.\"\"x\"\"\"" : c.renamed;
            // Only the first occurrence is replaced. The definition starts with CREATE INDEX or
            // CREATE UNIQUE INDEX and then the name, so that is the name and not a column further
            // on.
            expected.replace(expected.find(c.index), c.index.size(), quoted_new);
        }
        // For an edited comment the expected text is simply the old definition; for a rename it
        // differs in the name alone.
        EXPECT_EQ(definition(c.renamed), expected) << c.index;
        if (c.cell == kIndexComment) {
            // An index without a comment gives NULL here, which coalesce turns into the empty text
            // that the removed comment is compared with.
            EXPECT_EQ(scalar("SELECT coalesce(obj_description('" + quoted(schema) + "." +
                             quoted(c.renamed) + "'::regclass, 'pg_class'), '')"),
                      c.text);
        }
    }
    // The constraint followed its index's new name.
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_constraint WHERE conname = 'code_unique' AND "
                     "conrelid = '" +
                     table("ix") + "'::regclass"),
              "1");

    // New columns for an index the editor cannot re-make are refused as they are typed.
    for (const std::string name :
         {"live_code", "pattern", "By Qty.\"x\"", "by_nulls", "by_lower", "by_id", "clustered"}) {
        // None of these edits is applied, so the indexes stay as the cases above left them, and
        // three of the names are the renamed or commented ones.
        auto edit = described(*driver, schema, "ix");
        ASSERT_TRUE(edit) << edit.error();
        // The new columns exist in the table and are fine for a plain index, so the refusal comes
        // from what the index holds.
        auto done = edit_cell(edit->draft, StructureSection::Indexes, edit->description, schema,
                              driver::kDialectPostgres, driver->capabilities(), edit->index(name),
                              kIndexColumns, "qty, code");
        ASSERT_FALSE(done) << name;
        // The message has to say which index it is about.
        EXPECT_NE(done.error().find(name), std::string::npos) << done.error();
    }
    // A plain index is still re-made with its new columns.
    auto edit = described(*driver, schema, "ix");
    ASSERT_TRUE(edit) << edit.error();
    // plain_qty covers the same column as by_nulls but holds nothing extra, so its drop and create
    // loses nothing.
    edit->edit(StructureSection::Indexes, edit->index("plain_qty"), kIndexColumns, "qty DESC, id");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed);
    // The server's own definition confirms both the direction and the second column.
    EXPECT_NE(definition("plain_qty").find("(qty DESC, id)"), std::string::npos)
        << definition("plain_qty");
}

// Only a collation other than the key's own marks an index as holding more: COLLATE in a name or
// a string, or a column's own collation, does not.
TEST_F(PostgresStructure, OnlyAnIndexCollationOfItsOwnHoldsMore) {
    // Two of the column names contain the word COLLATE, one of them with the quoted collation
    // behind it. A plain search for that word in an index definition would take these names for a
    // collation.
    run("CREATE TABLE " + table("co") +
        " (\"a COLLATE b\" text, c text COLLATE \"C\", n text, \"x COLLATE \"\"C\"\"\" int)");
    run("CREATE INDEX \"by COLLATE name\" ON " + table("co") + " (n)");
    run("CREATE INDEX by_quoted ON " + table("co") + " (\"a COLLATE b\")");
    // The index has the same collation as its column, so re-making it from the column name alone
    // gives the same index.
    run("CREATE INDEX by_own ON " + table("co") + " (c)");
    // Here the misleading text sits in a string literal inside an index expression.
    run("CREATE INDEX by_test ON " + table("co") + " ((n = ' COLLATE \"C\"'))");
    run("CREATE INDEX by_int ON " + table("co") + " (\"x COLLATE \"\"C\"\"\")");
    // Column n has the default collation, so "C" belongs to the index alone and would be lost if
    // the index were re-made from its column name.
    run("CREATE INDEX by_other ON " + table("co") + " (n COLLATE \"C\")");
    run("CREATE INDEX by_lower ON " + table("co") + " ((lower(n)) COLLATE \"C\")");
    auto described_table = driver->describe_table(schema, "co");
    ASSERT_TRUE(described_table) << described_table.error().display();
    // The flag says whether the index holds more than the grid shows. The first five mention
    // COLLATE misleadingly or share their column's collation; the last two really have their own.
    const std::pair<std::string, bool> holds_more[] = {
        {"by COLLATE name", false}, {"by_quoted", false}, {"by_own", false}, {"by_test", false},
        {"by_int", false},          {"by_other", true},   {"by_lower", true}};
    for (const auto& [name, more] : holds_more) {
        const auto found =
            std::find_if(described_table->indexes.begin(), described_table->indexes.end(),
                         [&](const auto& i) { return i.name == name; });
        ASSERT_NE(found, described_table->indexes.end()) << name;
        // A non-empty fuller_definition is how the description marks such an index, so the test
        // looks at whether it is filled and not at its wording.
        EXPECT_EQ(!found->fuller_definition.empty(), more)
            << name << ": " << found->fuller_definition;
    }
}

// Auto-increment turned off stops the numbering for a serial column and an identity column alike.
TEST_F(PostgresStructure, AutoIncrementOffStopsTheNumbering) {
    // The two columns number themselves differently: serial is a default that reads a sequence,
    // while identity is a property of the column. Turning them off therefore takes different
    // statements.
    run("CREATE TABLE " + table("ai") +
        " (s serial, i int GENERATED BY DEFAULT AS IDENTITY, v int)");
    auto edit = described(*driver, schema, "ai");
    ASSERT_TRUE(edit) << edit.error();
    // An empty Extra cell is how the grid asks for auto-increment to be turned off.
    edit->edit(StructureSection::Columns, edit->column("s"), kColumnExtra, "");
    edit->edit(StructureSection::Columns, edit->column("i"), kColumnExtra, "");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    auto after = driver->describe_table(schema, "ai");
    ASSERT_TRUE(after);
    EXPECT_EQ(find(*after, "s")->extra, "");
    EXPECT_EQ(find(*after, "i")->extra, "");
    // Both columns are given values because nothing supplies a number for them any more. The
    // insert shows that they are still ordinary columns that take what they are given.
    run("INSERT INTO " + table("ai") + " (s, i, v) VALUES (7, 8, 1)");
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("ai") + " WHERE s = 7 AND i = 8"), "1");
}

// A foreign key re-made from the grid's fields would lose DEFERRABLE, MATCH FULL or NOT VALID:
// editing such a key is refused, and one without them still changes.
TEST_F(PostgresStructure, ForeignKeyEditsKeepWhatTheGridDoesNotShow) {
    // The UNIQUE over both columns is needed because a foreign key must point at a unique set of
    // columns, and two-column keys follow.
    run("CREATE TABLE " + table("p") + " (id int PRIMARY KEY, b int, UNIQUE (id, b))");
    // later and full_match each have one property the grid lacks, and plain has none. Where no
    // columns follow the referenced table, the key points at its primary key.
    run("CREATE TABLE " + table("c") +
        " (id int PRIMARY KEY, p int, q int, r int, s int, "
        "CONSTRAINT later FOREIGN KEY (p) REFERENCES " +
        table("p") +
        " DEFERRABLE INITIALLY DEFERRED, CONSTRAINT full_match FOREIGN KEY (q, r) REFERENCES " +
        table("p") + " (id, b) MATCH FULL, CONSTRAINT plain FOREIGN KEY (s) REFERENCES " +
        table("p") + ")");
    // NOT VALID skips the check of existing rows, so a key re-made without it would check them and
    // could fail.
    run("ALTER TABLE " + table("c") + " ADD CONSTRAINT unchecked FOREIGN KEY (r) REFERENCES " +
        table("p") + " NOT VALID");
    // The column list after SET NULL limits the action to s; a re-made key without it would clear
    // p as well.
    run("ALTER TABLE " + table("c") + " ADD CONSTRAINT some_null FOREIGN KEY (p, s) REFERENCES " +
        table("p") + " (id, b) ON DELETE SET NULL (s)");
    auto edit = described(*driver, schema, "c");
    ASSERT_TRUE(edit) << edit.error();
    // Gives the key's row in the loaded description. The fallback of 100 lies past the five keys,
    // so a wrong name cannot quietly pick a real row, and it is a size_t because both returns must
    // have one type for the lambda.
    const auto key_row = [&](const std::string& name) {
        for (std::size_t i = 0; i < edit->description.foreign_keys.size(); ++i)
            if (edit->description.foreign_keys[i].name == name) return i;
        ADD_FAILURE() << "no key " << name;
        return std::size_t{100};
    };
    for (const std::string name : {"later", "full_match", "unchecked", "some_null"}) {
        // CASCADE is a valid value for this cell, as the plain key shows below, so the refusal is
        // due to the key itself.
        auto done = edit_cell(edit->draft, StructureSection::ForeignKeys, edit->description, schema,
                              driver::kDialectPostgres, driver->capabilities(), key_row(name),
                              kKeyOnDelete, "CASCADE");
        ASSERT_FALSE(done) << name;
        EXPECT_NE(done.error().find(name), std::string::npos) << done.error();
    }
    // The same draft goes on after four refusals, and the plan that follows must hold this one
    // change.
    edit->edit(StructureSection::ForeignKeys, key_row("plain"), kKeyOnDelete, "CASCADE");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed);
    // The catalog stores the delete action as a single letter, and c stands for CASCADE.
    EXPECT_EQ(
        scalar("SELECT confdeltype FROM pg_constraint WHERE conname = 'plain' AND conrelid = '" +
               table("c") + "'::regclass"),
        "c");
}

// A PostgreSQL primary key may have any name: renaming it keeps it the table's primary key.
TEST_F(PostgresStructure, RenamingThePrimaryKeyKeepsItPrimary) {
    run("CREATE TABLE " + table("pk") + " (id int, note text, CONSTRAINT pk_old PRIMARY KEY (id))");
    auto edit = described(*driver, schema, "pk");
    ASSERT_TRUE(edit) << edit.error();
    // The new name has a capital and a space, so it survives only if the statement quotes it.
    edit->edit(StructureSection::Indexes, edit->index("pk_old"), kIndexName, "Pk New");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed);
    auto after = driver->describe_table(schema, "pk");
    ASSERT_TRUE(after);
    // One index means the key was renamed in place, with no second index left beside it.
    ASSERT_EQ(after->indexes.size(), 1u);
    EXPECT_EQ(after->indexes[0].name, "Pk New");
    EXPECT_TRUE(after->indexes[0].primary);
    // The column side of the description must agree: id is still listed as the primary key.
    EXPECT_EQ(after->columns.primary_key, std::vector<std::string>{"id"});
}

// PostgreSQL cuts a longer name to 63 bytes of the database's encoding with no more than a
// notice: a draft giving a column, an index or a foreign key such a name is refused when it is
// planned, before anything runs, in a UTF-8 and in a LATIN1 database alike.
TEST_F(PostgresStructure, NamesTheServerWouldCutAreRefusedWhenPlanned) {
    // Declared before its driver, so it is destroyed after it. The order matters because
    // PostgreSQL does not drop a database that still has connections.
    const test::Latin1Database latin1(server, "structure");
    auto latin1_settings = settings;
    latin1_settings.database = latin1.name();
    auto latin1_driver = postgres::connect(latin1_settings);
    ASSERT_TRUE(latin1_driver) << latin1_driver.error().display();
    // One way for a draft to bring in a name. field is the label the refusal is expected to start
    // with, and make puts the name into a draft loaded from a fresh table.
    struct Edit {
        const char* field;
        std::function<void(testing::DraftRun&, const std::string&)> make;
    };
    // Added and renamed objects are listed separately because a draft holds them differently, so
    // the length check has to see both. The other cells of an added row are filled in so that the
    // name is the one thing left to refuse.
    const Edit edits[] = {
        {"Column name",
         [](testing::DraftRun& d, const std::string& name) {
             const std::size_t row = d.add(StructureSection::Columns);
             d.edit(StructureSection::Columns, row, kColumnName, name);
             d.edit(StructureSection::Columns, row, kColumnType, "integer");
         }},
        {"Column name",
         [](testing::DraftRun& d, const std::string& name) {
             d.edit(StructureSection::Columns, d.column("qty"), kColumnName, name);
         }},
        {"Index name",
         [](testing::DraftRun& d, const std::string& name) {
             const std::size_t row = d.add(StructureSection::Indexes);
             d.edit(StructureSection::Indexes, row, kIndexName, name);
             d.edit(StructureSection::Indexes, row, kIndexColumns, "qty");
         }},
        {"Index name",
         [](testing::DraftRun& d, const std::string& name) {
             d.edit(StructureSection::Indexes, d.index("by_qty"), kIndexName, name);
         }},
        {"Foreign key name",
         [](testing::DraftRun& d, const std::string& name) {
             const std::size_t row = d.add(StructureSection::ForeignKeys);
             d.edit(StructureSection::ForeignKeys, row, kKeyName, name);
             d.edit(StructureSection::ForeignKeys, row, kKeyColumns, "qty");
             d.edit(StructureSection::ForeignKeys, row, kKeyTable, "p");
             d.edit(StructureSection::ForeignKeys, row, kKeyRefColumns, "id");
         }},
    };
    for (const bool in_latin1 : {false, true}) {
        // The casts give both arms of the conditional the same type, so d refers to the driver
        // itself. Everything in the loop runs through d, and so in the database of this round.
        const driver::Driver& d = in_latin1 ? static_cast<const driver::Driver&>(**latin1_driver)
                                            : static_cast<const driver::Driver&>(*driver);
        // Unlike a fatal check, a failed statement here is recorded and the loop carries on.
        const auto exec = [&](const std::string& sql) {
            auto done = d.execute(schema, sql, 0);
            EXPECT_TRUE(done) << sql << "\n" << (done ? "" : done.error().display());
        };
        // Every name the table and its index and key carry, joined.
        const auto names = [&] {
            // table("t") is already quoted as an identifier; it is quoted again as a string
            // because regclass reads the name from a text.
            const std::string t = sql::quote_string_literal(table("t")) + "::regclass";
            // The names are sorted before they are joined, so two snapshots are equal whenever the
            // same names are there, whatever order the catalogs return them in. Indexes are taken
            // from the whole schema, which includes the one of the referenced table.
            auto rows = d.execute(
                schema,
                "SELECT string_agg(n, ',' ORDER BY n) FROM (SELECT attname::text AS n FROM "
                "pg_attribute WHERE attrelid = " +
                    t +
                    " AND attnum > 0 UNION ALL SELECT relname::text FROM pg_class c JOIN "
                    "pg_namespace s ON s.oid = c.relnamespace WHERE s.nspname = " +
                    sql::quote_string_literal(schema) +
                    " AND c.relkind = 'i' UNION ALL SELECT conname::text FROM pg_constraint "
                    "WHERE contype = 'f' AND conrelid = " +
                    t + ") x",
                1);
            const auto* cell = rows ? rows->first_cell() : nullptr;
            // A failed query or an empty result gives a fixed text instead of reading through a
            // null pointer.
            return cell ? driver::cell_display_text(*cell) : std::string("<none>");
        };
        // The extra database is new and lacks the schema that the table names refer to, so it is
        // created there first.
        if (in_latin1) exec("CREATE SCHEMA " + quoted(schema));
        exec("CREATE TABLE " + table("p") + " (id int PRIMARY KEY)");
        for (const auto& name : test::long_names(test::run_prefix())) {
            // Whether a name fits depends on the encoding: forty letters é take 80 bytes in UTF-8,
            // over the limit of 63, but 40 bytes in LATIN1. The same name can therefore be kept in
            // one database and refused in the other.
            const bool kept = in_latin1 ? name.kept_in_latin1 : name.kept_in_utf8;
            for (const Edit& edit : edits) {
                SCOPED_TRACE(std::string(in_latin1 ? "LATIN1 " : "UTF8 ") + edit.field + " " +
                             name.name);
                // Each edit starts from a new table, so a name accepted in the round before cannot
                // affect this one. Dropping the table also removes its index and its foreign key.
                exec("DROP TABLE IF EXISTS " + table("t"));
                exec("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, qty int)");
                exec("CREATE INDEX by_qty ON " + table("t") + " (qty)");
                // Taken before the edit, to compare with after a refusal.
                const std::string before = names();
                auto run = testing::described(d, schema, "t");
                ASSERT_TRUE(run) << run.error();
                edit.make(*run, name.name);
                auto outcome = run->apply();
                if (kept) {
                    ASSERT_TRUE(outcome) << outcome.error();
                    EXPECT_EQ(outcome->status, ApplyStatus::Completed);
                    // The full name must be among the stored ones. Had the server cut it, the
                    // search would find nothing even though the change completed.
                    EXPECT_NE(names().find(name.name), std::string::npos) << names();
                    continue;
                }
                // There is no outcome at all, which means the plan was refused; a statement
                // failing on the server would have given an outcome with the status Failed.
                ASSERT_FALSE(outcome);
                EXPECT_NE(outcome.error().find(test::refusal_start(edit.field, name.name)),
                          std::string::npos)
                    << outcome.error();
                EXPECT_NE(outcome.error().find("PostgreSQL keeps at most 63 bytes"),
                          std::string::npos)
                    << outcome.error();
                // With the same names before and after, nothing of the draft reached the table.
                EXPECT_EQ(names(), before);
            }
        }
    }
}

}  // namespace
}  // namespace velmo::db::structure
