/*
 * Tests how edits made to table rows are applied to a live database, and the rules for row counts
 * and retries behind them. Edits go through apply_row_edits as a list that succeeds or fails as a
 * whole, and rows_of then reads the table back as one string to compare. An edit names its row by
 * column values, which must match exactly one row, whether or not the table has a primary key. The
 * last test needs no server and checks the error and delay functions directly.
 */
#include "db/postgres/row_edits.h"

#include <gtest/gtest.h>

#include "db/postgres/cockroach_retry.h"
#include "db/postgres/errors.h"
#include "driver_fixture.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::RowEdit;
using testing::DriverTest;

ColumnValue int_value(const std::string& column, std::int64_t value) {
    return {column, CellValue::from_int(value)};
}
ColumnValue text_value(const std::string& column, const std::string& value) {
    return {column, CellValue::from_text(value)};
}

class RowEditsTest : public DriverTest {
  protected:
    DbResult<std::uint64_t> apply(const std::string& name, const std::vector<RowEdit>& edits) {
        return driver->apply_row_edits(schema, name, edits, {});
    }
    // Gives the rows as "1:a,2:b". Ordering by id and then v keeps the text stable when ids
    // repeat, a NULL value is spelled out because joining it would lose the whole row, and an
    // empty table gives an empty string.
    std::string rows_of(const std::string& name) {
        return scalar(
            "SELECT coalesce(string_agg(id::text || ':' || coalesce(v, 'NULL'), ',' "
            "ORDER BY id, v), '') FROM " +
            table(name));
    }
};

TEST_F(RowEditsTest, AppliesInsertsUpdatesAndDeletesInOneTransaction) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, v text DEFAULT 'dflt')");
    run("INSERT INTO " + table("t") + " VALUES (1, 'a'), (2, NULL), (3, 'c')");
    auto applied = apply("t", {RowEdit::insert({int_value("id", 4), text_value("v", "d")}),
                               RowEdit::update({int_value("id", 1)}, {text_value("v", "A")}),
                               // A NULL in the key is matched with IS NULL.
                               RowEdit::update({int_value("id", 2), {"v", CellValue::null()}},
                                               {text_value("v", "B")}),
                               RowEdit::remove({int_value("id", 3)})});
    ASSERT_TRUE(applied) << applied.error().display();
    // Counts affected rows: four edits that touch one row each.
    EXPECT_EQ(*applied, 4u);
    EXPECT_EQ(rows_of("t"), "1:A,2:B,4:d");

    run("CREATE TABLE " + table("defaults") + " (id serial, v text DEFAULT 'dflt')");
    // An insert without values must still add a row, filled from the column defaults.
    ASSERT_TRUE(apply("defaults", {RowEdit::insert({})}));
    EXPECT_EQ(rows_of("defaults"), "1:dflt");
    // No edits is a success that changes 0 rows.
    EXPECT_EQ(*apply("t", {}), 0u);
}

TEST_F(RowEditsTest, FailedChangeRollsBackEverything) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, v text)");
    run("INSERT INTO " + table("t") + " VALUES (1, 'a'), (2, 'b')");
    struct Case {
        std::string name;
        RowEdit second;
        std::string display;
    };
    // Each entry is the second edit of a batch whose first edit is valid, which is why the
    // messages say "Change 2". The three fail in different ways: no row matches, the server
    // rejects a duplicate, and the server cannot read the value.
    const std::vector<Case> cases = {
        {"row gone", RowEdit::update({int_value("id", 99)}, {text_value("v", "x")}),
         "Change 2 failed: No matching target row found"},
        {"duplicate key", RowEdit::insert({int_value("id", 2), text_value("v", "again")}),
         "Change 2 failed: Unique constraint violation: duplicate key value violates unique "
         "constraint"},
        {"bad value", RowEdit::update({int_value("id", 2)}, {{"id", CellValue::from_text("x")}}),
         "Change 2 failed: PostgreSQL error: invalid input syntax for type integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto applied = apply(
            "t", {RowEdit::update({int_value("id", 1)}, {text_value("v", "changed")}), c.second});
        ASSERT_FALSE(applied);
        // Compares only the start of the message, because the server adds details such as the
        // constraint name after it.
        EXPECT_EQ(applied.error().display().substr(0, c.display.size()), c.display)
            << applied.error().display();
        // Row 1 still holds 'a', so the first edit was undone. This also gives the next case the
        // same starting rows.
        EXPECT_EQ(rows_of("t"), "1:a,2:b");
    }
    auto missing = apply("no_such_table", {RowEdit::remove({int_value("id", 1)})});
    EXPECT_FALSE(missing);
}

TEST_F(RowEditsTest, TablesWithoutKeyTouchExactlyTheRowShown) {
    run("CREATE TABLE " + table("dups") + " (id int, v text)");
    run("INSERT INTO " + table("dups") + " VALUES (1, 'same'), (1, 'same'), (2, 'other')");
    // The two rows are equal in every column, so no condition on values can tell them apart, and
    // the edit is refused instead of removing both.
    auto refused = apply("dups", {RowEdit::remove({int_value("id", 1), text_value("v", "same")})});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Change 1 failed: Table 'dups' has no primary key and contains duplicate rows, "
              "refusing to update: Row lookup condition matched 2 rows, cannot uniquely identify "
              "the target row");
    EXPECT_EQ(rows_of("dups"), "1:same,1:same,2:other");
    // The same table accepts an edit whose values match a single row; the duplicates elsewhere in
    // it do not matter.
    ASSERT_TRUE(apply("dups", {RowEdit::update({int_value("id", 2), text_value("v", "other")},
                                               {text_value("v", "edited")})}));
    EXPECT_EQ(rows_of("dups"), "1:same,1:same,2:edited");

    // Rows in different partitions can share a ctid: an edit must change one of them only.
    run("CREATE TABLE " + table("parted") + " (id int, v text) PARTITION BY LIST (id)");
    run("CREATE TABLE " + table("parted_1") + " PARTITION OF " + table("parted") +
        " FOR VALUES IN (1)");
    run("CREATE TABLE " + table("parted_2") + " PARTITION OF " + table("parted") +
        " FOR VALUES IN (2)");
    run("INSERT INTO " + table("parted") + " VALUES (1, 'one'), (2, 'two')");
    // Checks the setup: each row is the first in its own partition, so both have the same ctid. If
    // they differed, the edit below would prove nothing.
    ASSERT_EQ(scalar("SELECT count(DISTINCT ctid) FROM " + table("parted")), "1");
    auto edited = apply("parted", {RowEdit::update({int_value("id", 2), text_value("v", "two")},
                                                   {text_value("v", "TWO")})});
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(*edited, 1u);
    // An update by ctid alone would have changed row 1 as well.
    EXPECT_EQ(rows_of("parted"), "1:one,2:TWO");
}

// A table without key is edited by its whole rows as the grid read them; every column type finds
// its row, real and numeric included.
TEST_F(RowEditsTest, RowsReadByTheGridFindThemselvesByEveryColumn) {
    run("CREATE TABLE " + table("k") +
        " (r real, d double precision, n numeric, nb numeric(30,10), m money, ts timestamptz, "
        "tm time, iv interval, j jsonb, b bytea, u uuid, a real[], v int)");
    // Several values are hard to match again from their text. A real 0.1 is not equal to the
    // double precision 0.1, the numeric(30,10) column pads 1.5 to ten decimals, and the array
    // holds a value near the upper limit of real.
    run("INSERT INTO " + table("k") +
        " VALUES (0.1, 0.1, 0.1, 1.5, 12.34, '2024-01-01 00:00:00.123456+00', '12:34:56.5', "
        "'1 day -00:01:30', '{\"a\": 1}', '\\x00ff', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', "
        "'{0.1, 3.4028235e38}', 0)");
    velmo::test::rows_find_themselves(*driver, schema, "k");
}

TEST(RowEditRules, CountsAndCockroachRetries) {
    // One affected row is the only count that is no error. Zero and more than one give different
    // messages.
    EXPECT_EQ(row_count_error("t", 1), std::nullopt);
    EXPECT_EQ(row_count_error("t", 0)->display(), "No matching target row found");
    EXPECT_EQ(row_count_error("t", 3)->display(),
              "Table 't' has no primary key and contains duplicate rows, refusing to update: Row "
              "lookup condition matched 3 rows, cannot uniquely identify the target row");

    // 40001 is the SQLSTATE for a serialization failure, where running the same transaction again
    // can succeed. It is wrapped as the failure of change 1 here, so the retry check has to look
    // inside the wrapper.
    driver::PostgresError conflict;
    conflict.report = driver::PostgresError::ServerReport{"40001", "restart transaction", {}, {}};
    const auto serialization = driver::DbError::change(1, driver::DbError::postgres(conflict));
    // The wait doubles with each attempt, counted from 0: 50, 100 and 200 milliseconds. Attempt 3
    // gives no delay, which ends the retries.
    EXPECT_EQ(cockroach_retry_delay(serialization, 0), std::chrono::milliseconds(50));
    EXPECT_EQ(cockroach_retry_delay(serialization, 1), std::chrono::milliseconds(100));
    EXPECT_EQ(cockroach_retry_delay(serialization, 2), std::chrono::milliseconds(200));
    EXPECT_EQ(cockroach_retry_delay(serialization, 3), std::nullopt);
    // 23505 is a unique violation. Repeating the same insert would hit the same key, so there is
    // no retry, and the same holds for a missing row.
    conflict.report->sqlstate = "23505";
    EXPECT_EQ(cockroach_retry_delay(driver::DbError::postgres(conflict), 0), std::nullopt);
    EXPECT_EQ(cockroach_retry_delay(driver::DbError::no_matching_row(), 0), std::nullopt);
}

}  // namespace
}  // namespace velmo::db::postgres
