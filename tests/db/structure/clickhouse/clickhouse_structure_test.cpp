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
    const std::string t = "structure_comments_" + std::to_string(::getpid());
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
    ASSERT_TRUE((*driver)->execute(ch.database,
                                   "CREATE TABLE `" + t +
                                       "` (id UInt64, note String COMMENT 'old', kept String "
                                       "COMMENT 'stays') ENGINE = MergeTree ORDER BY id",
                                   1));
    auto edit = described(**driver, ch.database, t);
    ASSERT_TRUE(edit) << edit.error();
    edit->edit(StructureSection::Columns, edit->column("note"), kColumnComment, "it's \\ new");
    edit->edit(StructureSection::Columns, edit->column("kept"), kColumnType,
               "LowCardinality(String)");
    const std::size_t added = edit->add(StructureSection::Columns);
    edit->edit(StructureSection::Columns, added, kColumnName, "added");
    edit->edit(StructureSection::Columns, added, kColumnType, "String");
    edit->edit(StructureSection::Columns, added, kColumnComment, "a'b\\c");
    auto outcome = edit->apply();
    ASSERT_TRUE(outcome) << outcome.error();
    const std::optional<driver::DbError> error = outcome->error;
    ASSERT_EQ(outcome->status, ApplyStatus::Completed) << (error ? error->display() : "");

    auto after = (*driver)->describe_table(ch.database, t);
    ASSERT_TRUE(after) << after.error().display();
    ASSERT_NE(find(*after, "added"), nullptr);
    EXPECT_EQ(find(*after, "added")->comment, "a'b\\c");
    EXPECT_EQ(find(*after, "note")->comment, "it's \\ new");
    EXPECT_EQ(find(*after, "kept")->comment, "stays");
    (void)(*driver)->execute(ch.database, "DROP TABLE IF EXISTS `" + t + "`", 1);
}

}  // namespace
}  // namespace velmo::db::structure
