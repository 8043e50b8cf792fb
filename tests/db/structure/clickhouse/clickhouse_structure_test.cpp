// Structure changes run on the ClickHouse test server and read back with describe_table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "db/structure/structure_fixture.h"
#include "servers/test_servers.h"
#include "support/server_drivers.h"

namespace velmo::db::structure {
namespace {

using testing::described;

// The pointer aims into the column vector of d, so it is good only while that description lives
// and its columns stay unchanged; the tests keep the description in a local for that reason. Names
// are compared exactly, case included, and a column that is not there gives nullptr.
const driver::ColumnDescription* find(const driver::TableDescription& d, const std::string& name) {
    for (const auto& column : d.columns.columns)
        if (column.name == name) return &column;
    return nullptr;
}

// Some servers take a COMMENT clause in ADD COLUMN and MODIFY COLUMN and drop it without a word:
// a comment typed in the editor must still be on the column afterwards.
TEST(ClickHouseStructure, CommentsOfAddedAndChangedColumnsReachTheServer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    // The process id keeps two runs against one server from dropping each other's table. A failed
    // ASSERT returns from the test before the closing DROP, so a table can be left behind, and a
    // later run with the same id clears it with the DROP that comes first.
    const std::string t = "structure_comments_" + std::to_string(::getpid());
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
    // The two commented columns play different parts: note gets a new comment, while kept has its
    // comment left alone and only its type changed.
    ASSERT_TRUE((*driver)->execute(ch.database,
                                   "CREATE TABLE `" + t +
                                       "` (id UInt64, note String COMMENT 'old', kept String "
                                       "COMMENT 'stays') ENGINE = MergeTree ORDER BY id",
                                   1));
    auto edit = described(**driver, ch.database, t);
    ASSERT_TRUE(edit) << edit.error();
    edit->edit(StructureSection::Columns, edit->column("note"), kColumnComment, "it's \\ new");
    // No comment is staged for this column, so 'stays' must survive a statement that is about the
    // type.
    edit->edit(StructureSection::Columns, edit->column("kept"), kColumnType,
               "LowCardinality(String)");
    // The row number is kept because the edits that fill the new row address it by number, not by
    // name.
    const std::size_t added = edit->add(StructureSection::Columns);
    edit->edit(StructureSection::Columns, added, kColumnName, "added");
    edit->edit(StructureSection::Columns, added, kColumnType, "String");
    edit->edit(StructureSection::Columns, added, kColumnComment, "a'b\\c");
    // Success is reported on two levels. The outer result says whether there is an outcome at all,
    // and the status inside says how the server took the changes: a refused statement still gives
    // an outcome, with the status Failed, as the next test shows.
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    const std::optional<driver::DbError> error = outcome->error;
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << (error ? error->display() : "");

    // Reading the table again from the server, not from the draft, is what proves that the
    // comments arrived.
    auto after = (*driver)->describe_table(ch.database, t);
    ASSERT_TRUE(after) << after.error().display();
    ASSERT_NE(find(*after, "added"), nullptr);
    EXPECT_EQ(find(*after, "added")->comment, "a'b\\c");
    EXPECT_EQ(find(*after, "note")->comment, "it's \\ new");
    EXPECT_EQ(find(*after, "kept")->comment, "stays");
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
}

// Memory and Log tables take no ALTER but a comment change; a type change and its new comment are
// one statement, applied or refused together.
TEST(ClickHouseStructure, ACommentAloneIsTheOnlyChangeSentAndGoesWithATypeChange) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string pid = std::to_string(::getpid());
    const std::string memory = "structure_memory_comment_" + pid;
    const std::string merge = "structure_retype_comment_" + pid;
    for (const std::string& t : {memory, merge})
        (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
    ASSERT_TRUE((*driver)->execute(
        ch.database, "CREATE TABLE `" + memory + "` (note String COMMENT 'old') ENGINE = Memory",
        1));
    ASSERT_TRUE((*driver)->execute(ch.database,
                                   "CREATE TABLE `" + merge +
                                       "` (id UInt64, n UInt8 COMMENT 'old') ENGINE = MergeTree "
                                       "ORDER BY id",
                                   1));
    // After C++ escaping this holds both quote characters, backquotes, a real line break, a real
    // tab and, at the end, a backslash followed by the letter n. That last pair catches a missing
    // escape: the server would turn it into a line break and the comparison would fail.
    const std::string odd = "it's \\ \"q\" `b`\nnext\tline \\n";
    struct Edit {
        std::string table;
        std::string column;
        std::string type;  // empty: left as it is
    };
    // The first case stages a comment alone on the Memory table; the second stages UInt8 to UInt32
    // together with the comment on the MergeTree table.
    for (const Edit& e : {Edit{memory, "note", ""}, Edit{merge, "n", "UInt32"}}) {
        auto edit = described(**driver, ch.database, e.table);
        ASSERT_TRUE(edit) << edit.error();
        // Staging a type for the Memory table would make it a change that table refuses, so the
        // edit is skipped when no type is given.
        if (!e.type.empty())
            edit->edit(StructureSection::Columns, edit->column(e.column), kColumnType, e.type);
        edit->edit(StructureSection::Columns, edit->column(e.column), kColumnComment, odd);
        auto outcome = edit->apply();
        ASSERT_TRUE(outcome) << outcome.error();
        const std::optional<driver::DbError> error = outcome->error;
        ASSERT_EQ(outcome->status, ApplyStatus::Completed)
            << e.table << ": " << (error ? error->display() : "");
        auto after = (*driver)->describe_table(ch.database, e.table);
        ASSERT_TRUE(after) << after.error().display();
        ASSERT_NE(find(*after, e.column), nullptr) << e.table;
        EXPECT_EQ(find(*after, e.column)->comment, odd) << e.table;
        // With no type in the case, the column must still have the String it was created with.
        EXPECT_EQ(find(*after, e.column)->column_type, e.type.empty() ? "String" : e.type);
    }
    // The type change is refused there, and the comment beside it with it.
    auto refused = described(**driver, ch.database, memory);
    ASSERT_TRUE(refused) << refused.error();
    refused->edit(StructureSection::Columns, refused->column("note"), kColumnType, "UInt8");
    refused->edit(StructureSection::Columns, refused->column("note"), kColumnComment, "never");
    auto outcome = refused->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    // The refusal comes from the server while the changes are applied, so it shows in the status
    // and not as an error of apply() itself.
    EXPECT_EQ(outcome->status, ApplyStatus::Failed);
    auto after = (*driver)->describe_table(ch.database, memory);
    ASSERT_TRUE(after) << after.error().display();
    ASSERT_NE(find(*after, "note"), nullptr);
    // The expected text is the one the loop above stored, so this part relies on the loop having
    // run first. Finding "never" here would mean that the comment had been sent apart from the
    // refused type.
    EXPECT_EQ(find(*after, "note")->comment, odd);
    for (const std::string& t : {memory, merge})
        (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
}

}  // namespace
}  // namespace velmo::db::structure
