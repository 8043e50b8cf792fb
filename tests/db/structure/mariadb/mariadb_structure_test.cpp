// Structure changes run on the MariaDB test server and read back with describe_table.

#include <gtest/gtest.h>

#include "db/mysql/server/mariadb_fixture.h"
#include "db/structure/structure_fixture.h"

namespace velmo::db::structure {
namespace {

using testing::described;

// Server tables are built with plain SQL, loaded into a draft by described, edited cell by cell
// and then changed by apply; the tests check the outcome and read the server again. Draft rows are
// found under the names the table was loaded with, so a renamed column keeps its old name for
// later edits in the same draft. MariaDB commits DDL statement by statement, with no transaction
// to undo it, which is why the number of planned statements is checked as well as the result.
class MariadbStructure : public mysql::testing::MariaDbTest {};

// The pointer leads into the description passed in, so it is valid only while that description
// lives. An unknown name gives nullptr.
const driver::ColumnDescription* find(const driver::TableDescription& d, const std::string& name) {
    for (const auto& column : d.columns.columns)
        if (column.name == name) return &column;
    return nullptr;
}

TEST_F(MariadbStructure, EditsRunAsOneAlterAndReadBack) {
    const std::string t = table("st");
    const std::string p = table("sp");
    run("CREATE TABLE `" + p + "` (id INT PRIMARY KEY) ENGINE=InnoDB");
    run("CREATE TABLE `" + t +
        "` (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(20) DEFAULT 'x', "
        "qty INT NOT NULL DEFAULT 0, stamp TIMESTAMP NOT NULL DEFAULT current_timestamp(), "
        "parent INT, KEY by_qty (qty)) ENGINE=InnoDB");
    run("INSERT INTO `" + p + "` VALUES (1)");
    // Four backslashes in C++ are two in the SQL, which the server stores as one: the value is
    // a\b. It shows later that the row's data came through the ALTER.
    run("INSERT INTO `" + t + "` (name, qty, parent) VALUES ('a\\\\b', 1, 1)");
    auto edit = described(*driver_, server_.database, t);
    ASSERT_TRUE(edit) << edit.error();
    edit->edit(StructureSection::Columns, edit->column("name"), kColumnName, "title");
    // The row is still looked up as "name" although the draft already calls it title. The text is
    // an SQL literal: the doubled quote stands for one, and the lone backslash is meant as a plain
    // character.
    edit->edit(StructureSection::Columns, edit->column("name"), kColumnDefault, "'it''s \\ here'");
    edit->edit(StructureSection::Columns, edit->column("qty"), kColumnType, "bigint");
    edit->edit(StructureSection::Columns, edit->column("qty"), kColumnNullable, "YES");
    delete_row(edit->draft, StructureSection::Indexes, edit->description, edit->index("by_qty"));
    const std::size_t index = edit->add(StructureSection::Indexes);
    edit->edit(StructureSection::Indexes, index, kIndexName, "by_title");
    // Index columns are written with the names the table will have, so this says title and not
    // name. The cell also carries a prefix length and a direction.
    edit->edit(StructureSection::Indexes, index, kIndexColumns, "title(5) DESC");
    const std::size_t key = edit->add(StructureSection::ForeignKeys);
    edit->edit(StructureSection::ForeignKeys, key, kKeyName, "to_parent");
    edit->edit(StructureSection::ForeignKeys, key, kKeyColumns, "parent");
    edit->edit(StructureSection::ForeignKeys, key, kKeyTable, p);
    // The one stored row has parent 1, which exists in the other table, so the server can accept
    // the new key.
    edit->edit(StructureSection::ForeignKeys, key, kKeyRefColumns, "id");
    auto plan = edit->plan();
    ASSERT_TRUE(plan) << plan.error();
    // Two column changes, a dropped and an added index and a new key share one ALTER, so the
    // server cannot stop between them and leave half of the edits applied.
    EXPECT_EQ(plan->statements.size(), 1u);
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();

    auto after = driver_->describe_table(server_.database, t);
    ASSERT_TRUE(after) << after.error().display();
    const auto* title = find(*after, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->default_value, "it's \\ here");
    // MariaDB reports a display width for integer types, so the typed bigint reads back as
    // bigint(20).
    EXPECT_EQ(find(*after, "qty")->column_type, "bigint(20)");
    EXPECT_TRUE(find(*after, "qty")->nullable);
    // This column was not edited: its default must still be the function call, not a string
    // holding that text.
    EXPECT_EQ(find(*after, "stamp")->default_value, "current_timestamp()");
    EXPECT_EQ(single("SELECT title FROM `" + t + "`"), "a\\b");
    ASSERT_EQ(after->foreign_keys.size(), 1u);
    EXPECT_EQ(after->foreign_keys[0].name, "to_parent");
    bool has_qty = false, has_title = false;
    for (const auto& i : after->indexes) {
        // The flags collect over the whole list because it holds other indexes too, such as the
        // primary key's.
        has_qty = has_qty || i.name == "by_qty";
        has_title = has_title || i.name == "by_title";
    }
    EXPECT_FALSE(has_qty);
    EXPECT_TRUE(has_title);
}

// The column name occurs twice in the CHECK: once as a reference, which must follow the rename,
// and once in backquotes inside a string, which must not.
TEST_F(MariadbStructure, RenameLeavesTheCheckStringLiteralsAlone) {
    const std::string t = table("sc");
    run("CREATE TABLE `" + t +
        "` (id INT PRIMARY KEY, note VARCHAR(40) CHECK (note <> 'the `note` field'))");
    auto edit = described(*driver_, server_.database, t);
    ASSERT_TRUE(edit) << edit.error();
    edit->edit(StructureSection::Columns, edit->column("note"), kColumnName, "memo");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << outcome->error->display();
    // The rule still refuses the text it named, and the literal inside it is unchanged.
    auto refused = driver_->execute(server_.database,
                                    "INSERT INTO `" + t + "` VALUES (1, 'the `note` field')", 1);
    EXPECT_FALSE(refused);
    // Had the rename reached into the literal, the two inserts would swap results: this text would
    // be refused and the one above accepted.
    EXPECT_TRUE(driver_->execute(server_.database,
                                 "INSERT INTO `" + t + "` VALUES (2, 'the `memo` field')", 1));
}

TEST_F(MariadbStructure, AFailingSecondStatementReportsTheFirstAsApplied) {
    const std::string p = table("fp");
    const std::string t = table("ft");
    run("CREATE TABLE `" + p + "` (id INT PRIMARY KEY) ENGINE=InnoDB");
    run("CREATE TABLE `" + t + "` (id INT PRIMARY KEY, parent INT, CONSTRAINT fk_" + t +
        " FOREIGN KEY (parent) REFERENCES `" + p + "` (id)) ENGINE=InnoDB");
    auto edit = described(*driver_, server_.database, t);
    ASSERT_TRUE(edit) << edit.error();
    // The key keeps its name and now points at a table that does not exist.
    edit->edit(StructureSection::ForeignKeys, 0, kKeyTable, "no_such_table_here");
    auto plan = edit->plan();
    ASSERT_TRUE(plan) << plan.error();
    // A changed key that keeps its name takes two statements: the first drops the old key and the
    // second adds the new one.
    ASSERT_EQ(plan->statements.size(), 2u);
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->status, ApplyStatus::Failed);
    // The drop ran and was committed before the add failed, so one statement counts as executed
    // and the table is left without a foreign key.
    EXPECT_EQ(outcome->executed, 1u);
    EXPECT_TRUE(outcome->changed_database());
    auto after = driver_->describe_table(server_.database, t);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->foreign_keys.empty());
}

// An index re-made by the ALTER (renamed, commented, new columns) would come back used by the
// optimizer: editing an IGNORED index is refused, and a plain one still changes.
TEST_F(MariadbStructure, AnIgnoredIndexIsNotReMade) {
    const std::string t = table("si");
    run("CREATE TABLE `" + t + "` (id INT PRIMARY KEY, a INT, b INT, KEY quiet (a) IGNORED, " +
        "KEY loud (b))");
    auto edit = described(*driver_, server_.database, t);
    ASSERT_TRUE(edit) << edit.error();
    // The text "b" would do as a name, a column list or a comment, so a refusal comes from the
    // index and not from the value.
    for (const std::size_t cell : {kIndexName, kIndexColumns, kIndexComment}) {
        auto done =
            edit_cell(edit->draft, StructureSection::Indexes, edit->description, server_.database,
                      driver_->dialect(), driver_->capabilities(), edit->index("quiet"), cell, "b");
        ASSERT_FALSE(done) << cell;
        EXPECT_NE(done.error().find("IGNORED"), std::string::npos) << done.error();
    }
    // The draft that took the refused edits is used again, so a refused edit must leave nothing in
    // it that would stop this plan.
    edit->edit(StructureSection::Indexes, edit->index("loud"), kIndexComment, "it's");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->status, ApplyStatus::Completed);
    EXPECT_EQ(single("SELECT INDEX_COMMENT FROM information_schema.STATISTICS WHERE "
                     "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                     t + "' AND INDEX_NAME = 'loud'"),
              "it's");
}

}  // namespace
}  // namespace velmo::db::structure
