/*
 * Runs row edits and table copies against a live MariaDB server and reads the stored result back
 * with SQL. Each test takes fresh names from table(), which also marks them for dropping in
 * TearDown, builds its tables there, then calls the driver and compares the count, the error text
 * or the rows left behind. Edits go in as one list to apply_row_edits, which succeeds or fails as
 * a whole. Copies take two steps: copy_table_statements only builds the SQL, and the test or
 * run_table_copy executes it.
 */
#include <gtest/gtest.h>

#include "db/driver/table_copy_run.h"
#include "db/mysql/server/mariadb_fixture.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::RowEdit;

using EditsTest = MariaDbTest;

TEST_F(EditsTest, DecimalValuesStayExactBeyondTwoToThe53) {
    const std::string t = table("dec");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, d DECIMAL(30,0), e DECIMAL(30,10))",
                    t));
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992.
    // 18446744073709551615 is 2^64 - 1, which read as a signed 64-bit integer would be -1. The
    // text for e has 20 digits before the point and 10 after, filling DECIMAL(30,10) completely,
    // so a single lost digit shows.
    const std::vector<RowEdit> edits{
        RowEdit::insert({{"id", CellValue::from_int(1)},
                         {"d", CellValue::from_int(9007199254740993)},
                         {"e", CellValue::from_text("12345678901234567890.0123456789")}}),
        RowEdit::insert({{"id", CellValue::from_int(2)},
                         {"d", CellValue::from_uint(18446744073709551615ULL)},
                         {"e", CellValue::from_text(" 1.50 ")}}),
    };
    auto applied = driver_->apply_row_edits(server_.database, t, edits, {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 2U);
    EXPECT_EQ(single(fmt::format("SELECT d FROM `{}` WHERE id = 1", t)), "9007199254740993");
    EXPECT_EQ(single(fmt::format("SELECT e FROM `{}` WHERE id = 1", t)),
              "12345678901234567890.0123456789");
    EXPECT_EQ(single(fmt::format("SELECT d FROM `{}` WHERE id = 2", t)), "18446744073709551615");
    // The spaces around the input are gone, and the column's scale of 10 pads 1.50 to ten
    // decimals.
    EXPECT_EQ(single(fmt::format("SELECT e FROM `{}` WHERE id = 2", t)), "1.5000000000");
}

TEST_F(EditsTest, FailingChangeRollsBackTheEarlierOnes) {
    const std::string t = table("uniq");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, u INT UNIQUE, n INT NOT NULL)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 10, 0), (2, 20, 0)", t));
    struct Case {
        std::vector<RowEdit> edits;
        std::string message_start;
    };
    // The first two cases put a valid edit (n = 5 on row 1) before the failing one, so there is
    // something to roll back. Setting u to 10 on row 2 clashes with row 1, and id 99 matches no
    // row. The others fail on their only edit, so their messages name change 1: positions count
    // from 1.
    const Case cases[] = {
        {{RowEdit::update({{"id", CellValue::from_int(1)}}, {{"n", CellValue::from_int(5)}}),
          RowEdit::update({{"id", CellValue::from_int(2)}}, {{"u", CellValue::from_int(10)}})},
         "Change 2 failed: Unique constraint violation: Duplicate entry '10'"},
        {{RowEdit::update({{"id", CellValue::from_int(1)}}, {{"n", CellValue::from_int(5)}}),
          RowEdit::remove({{"id", CellValue::from_int(99)}})},
         "Change 2 failed: No matching target row found"},
        {{RowEdit::insert({{"id", CellValue::from_int(3)}, {"nope", CellValue::from_int(1)}})},
         fmt::format("Change 1 failed: Query failed: Column 'nope' does not exist in table '{}'",
                     t)},
        {{RowEdit::update({{"id", CellValue::from_int(1)}}, {{"n", CellValue::null()}})},
         "Change 1 failed: Validation failed: Column 'n' cannot be NULL"},
        {{RowEdit::update({{"id", CellValue::from_int(1)}}, {{"n", CellValue::from_text("")}})},
         "Change 1 failed: Validation failed: Column 'n' expects type int, value '' is invalid: "
         "Integer column cannot be set to an empty string"},
    };
    for (const auto& c : cases) {
        auto applied = driver_->apply_row_edits(server_.database, t, c.edits, {});
        ASSERT_FALSE(applied) << c.message_start;
        // Only the start is compared, as the server's own text goes on after it, for instance with
        // the name of the key that clashed.
        EXPECT_TRUE(applied.error().display().starts_with(c.message_start))
            << applied.error().display();
        // The sum would be 5 if the first edit had survived. The cases share one table, so each
        // one also relies on the rollback before it to start again from zeros.
        EXPECT_EQ(single(fmt::format("SELECT SUM(n) FROM `{}`", t)), "0") << c.message_start;
    }
}

TEST_F(EditsTest, TablesWithoutKeyRefuseAmbiguousRowsAndEditOneRow) {
    const std::string t = table("nokey");
    run(fmt::format("CREATE TABLE `{}` (a INT, b VARCHAR(10))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 'x'), (1, 'x'), (2, 'y')", t));
    auto twice = driver_->apply_row_edits(
        server_.database, t,
        {RowEdit::update({{"a", CellValue::from_int(1)}, {"b", CellValue::from_text("x")}},
                         {{"b", CellValue::from_text("z")}})},
        {});
    // Without a key the lookup uses the values of both columns, and (1, 'x') is stored twice, so
    // the edit is refused instead of changing both rows or picking one.
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().display(),
              fmt::format("Change 1 failed: Table '{}' has no primary key and contains duplicate "
                          "rows, refusing to update: Row lookup condition matched 2 rows, cannot "
                          "uniquely identify the target row",
                          t));
    // The order matters: the delete looks for b = 'w', a value that exists only once the first
    // edit has turned (2, 'y') into (2, 'w'). Both edits count, giving 2, and of the three rows
    // the two duplicates remain.
    auto once = driver_->apply_row_edits(
        server_.database, t,
        {RowEdit::update({{"a", CellValue::from_int(2)}, {"b", CellValue::from_text("y")}},
                         {{"b", CellValue::from_text("w")}}),
         RowEdit::remove({{"a", CellValue::from_int(2)}, {"b", CellValue::from_text("w")}})},
        {});
    ASSERT_TRUE(once) << once.error().display();
    EXPECT_EQ(*once, 2U);
    EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}`", t)), "2");
}

// Rows keyed on TIMESTAMP texts of a server in another zone find themselves. (A zone with daylight
// saving time, where the repeated hour's texts are refused, needs the server's zone tables.)
TEST_F(EditsTest, RowsKeyedOnTimestampsOfAnotherZoneFindThemselves) {
    VELMO_REQUIRE_SERVER(plain, velmo::test::MariaDbZoneServer::open());
    // Has to come before table(), since on_zone_server asserts that no name was handed out yet. An
    // ASSERT inside a helper leaves only the helper, so this wrapper is what stops the test
    // itself.
    ASSERT_NO_FATAL_FAILURE(on_zone_server(plain));
    velmo::test::MariaDbServerZone zone(plain, "+01:00");
    // driver_ was connected before the zone changed. Sessions take the server's zone when they
    // open, so the test needs this second driver and runs its SQL through it instead of run() and
    // single(), which use driver_.
    const auto zoned = connect();
    ASSERT_TRUE(zoned);
    const auto& driver = *zoned;
    const std::string t = table("tskey");
    auto made = driver.execute(
        server_.database,
        fmt::format("CREATE TABLE `{0}` (ts TIMESTAMP NULL, v INT); INSERT INTO `{0}` VALUES "
                    "('2024-10-27 02:30:00', 1), ('2024-10-27 03:30:00', 2)",
                    t),
        10);
    ASSERT_TRUE(made) << made.error().display();
    auto edited = driver.apply_row_edits(
        server_.database, t,
        {RowEdit::update({{"ts", CellValue::from_text("2024-10-27 03:30:00")}},
                         {{"v", CellValue::from_int(20)}}),
         RowEdit::remove({{"ts", CellValue::from_text("2024-10-27 02:30:00")}})},
        {});
    ASSERT_TRUE(edited) << edited.error().display();
    auto left =
        driver.execute(server_.database,
                       fmt::format("SELECT CONCAT(UNIX_TIMESTAMP(ts), ':', v) FROM `{}`", t), 10);
    ASSERT_TRUE(left && left->first_cell());
    // At +01:00 the text 03:30:00 is 02:30:00 UTC on 2024-10-27, which is 1729996200. Comparing
    // the UNIX time shows that the right instant was edited, not just a row with the same text.
    EXPECT_EQ(driver::cell_display_text(*left->first_cell()), "1729996200:20");
}

TEST_F(EditsTest, CopyTableStatementsNameTheTrimmedNewTable) {
    const std::string t = table("src");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1), (2)", t));
    // Registered through table() although the test never creates it by hand, so that TearDown
    // drops what the statements create.
    const std::string copy = table("copy");
    auto statements = driver_->copy_table_statements(server_.database, t, "  " + copy + " ", true);
    ASSERT_TRUE(statements) << statements.error().display();
    // With rows requested there are two statements, the CREATE first and the row copy second, and
    // they must run in that order.
    ASSERT_EQ(statements->size(), 2U);
    for (const auto& s : *statements) run(s.sql);
    EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}`", copy)), "2");
    auto empty = driver_->copy_table_statements(server_.database, t, "   ", false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "Invalid data format: New table name cannot be empty");
}

TEST_F(EditsTest, CopyWithGeneratedColumnsCopiesTheStoredOnes) {
    const std::string t = table("gen_src");
    // The doubled backtick inside the quoted name stands for one backtick, so the column is called
    // odd `name and the copy has to escape it again. In strict mode the server refuses explicit
    // values for generated columns, so the row copy cannot simply write every column back.
    run(
        fmt::format("CREATE TABLE `{}` (id INT AUTO_INCREMENT PRIMARY KEY, price INT, "
                    "doubled INT AS (price * 2) VIRTUAL, tripled INT AS (price * 3) PERSISTENT, "
                    "`odd ``name` INT)",
                    t));
    run(fmt::format("INSERT INTO `{}` (price, `odd ``name`) VALUES (5, 1), (7, 2)", t));
    const std::string copy = table("gen_copy");
    auto statements = driver_->copy_table_statements(server_.database, t, copy, true);
    ASSERT_TRUE(statements) << statements.error().display();
    auto copied = driver::run_table_copy(*driver_, server_.database, copy, *statements);
    ASSERT_TRUE(copied) << copied.error().display();
    // Price 5 gives 10 and 15, price 7 gives 14 and 21, worked out again in the copy. CONCAT_WS
    // leaves out NULLs, so a column that was not filled would make its row shorter and fail the
    // comparison.
    EXPECT_EQ(single(fmt::format("SELECT GROUP_CONCAT(CONCAT_WS(':', id, price, doubled, tripled, "
                                 "`odd ``name`) ORDER BY id) FROM `{}`",
                                 copy)),
              "1:5:10:15:1,2:7:14:21:2");
}

TEST_F(EditsTest, FailedRowCopyLeavesNoTable) {
    const std::string t = table("fail_src");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(10))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 'a')", t));
    const std::string copy = table("fail_copy");
    auto statements = driver_->copy_table_statements(server_.database, t, copy, true);
    ASSERT_TRUE(statements) << statements.error().display();
    // The row copy is replaced by index below, so the test stops here unless it is there.
    ASSERT_EQ(statements->size(), 2U);
    // The row copy meets a column the copy does not have.
    (*statements)[1].sql =
        fmt::format("INSERT INTO `{}` (id, missing) SELECT id, v FROM `{}`", copy, t);
    // The CREATE still succeeds and only the INSERT fails, so the new table exists for a moment
    // and run_table_copy has to drop it again.
    auto copied = driver::run_table_copy(*driver_, server_.database, copy, *statements);
    ASSERT_FALSE(copied);
    EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                 "table_schema = DATABASE() AND table_name = '{}'",
                                 copy)),
              "0");
    // A CREATE that fails (the name is taken) drops nothing: the table there is not the copy's.
    auto taken = driver_->copy_table_statements(server_.database, t, t, true);
    // Building the statements does not check whether the name is free; the clash appears only when
    // the CREATE runs. Source and target are the same table here, so a wrong cleanup would destroy
    // the source, and the count of 1 shows that its row is still there.
    ASSERT_TRUE(taken);
    EXPECT_FALSE(driver::run_table_copy(*driver_, server_.database, t, *taken));
    EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}`", t)), "1");
}

// A table without key is edited by its whole rows as the grid read them; every column type finds
// its row, FLOAT and BIT included.
TEST_F(EditsTest, RowsReadByTheGridFindThemselvesByEveryColumn) {
    const std::string t = table("bykey");
    run(fmt::format(
        "CREATE TABLE `{}` (b BIT(1), b10 BIT(10), b64 BIT(64), f FLOAT, j JSON, d DATETIME, "
        "tm TIME(3), ts TIMESTAMP(6) NULL, y YEAR, e ENUM('a','b'), st SET('a','b'), bi BINARY(4), "
        "bl BLOB, de DECIMAL(30,10), do DOUBLE, bu BIGINT UNSIGNED, p POINT, u UUID, v INT)",
        t));
    // Values whose text or width easily differs between reading and comparing: 0.1 in a FLOAT is
    // not equal to the double 0.1, X'01' is padded to four bytes in BINARY(4), X'00FF' is not
    // valid UTF-8, and 1.5 reads back with ten decimals. The doubled braces are fmt escapes, so
    // the server receives {"a": 1}.
    run(fmt::format(
        "INSERT INTO `{}` VALUES (b'1', b'1010101010', b'1111111111111111111111111111111111111111"
        "111111111111111111111111', 0.1, '{{\"a\": 1}}', '2024-01-01 00:00:00', '-01:02:03.500', "
        "'2024-01-01 00:00:00.000001', 2024, 'b', 'a,b', X'01', X'00FF', 1.5, 0.1, "
        "18446744073709551615, POINT(1,2), 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 0)",
        t));
    velmo::test::rows_find_themselves(*driver_, server_.database, t);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
