// The staged-changes record: staging, deleting and restoring rows, folding a commit into the
// shown rows, and the row edits a commit sends.

#include "ui/content/editing/pending_changes.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::editing {
namespace {

using db::driver::ColumnValue;
using db::driver::ResultColumn;

CellValue text(std::string_view value) {
    return CellValue::from_text(value);
}

// Row i holds the integer id i and the name "r" plus i, so row 3 is (3, "r3"). Row index and key
// value are equal, which lets the tests below read a row number straight off an id.
ResultSet rows_of(std::size_t count) {
    ResultSet rows({ResultColumn{"id", {}}, ResultColumn{"name", {}}});
    for (std::size_t i = 0; i < count; ++i)
        rows.append_row(std::vector<CellValue>{CellValue::from_int(static_cast<std::int64_t>(i)),
                                               text("r" + std::to_string(i))});
    return rows;
}

// The position in this list is the column number a staged cell uses: 0 is "id", 1 is "name".
const std::vector<std::string> kColumns{"id", "name"};
const std::vector<std::string> kKey{"id"};

TEST(PendingChanges, StagingTheOriginalAgainDropsTheEntry) {
    PendingEdits pending;
    // The arguments are row, column, new value and original value. The result tells whether the
    // record changed, not whether a change is now staged: staging "x" a second time gives false,
    // while going back to "a" gives true because it removes the entry.
    EXPECT_TRUE(stage_cell(pending, 0, 1, text("x"), text("a")));
    EXPECT_EQ(change_count(pending), 1u);
    EXPECT_FALSE(stage_cell(pending, 0, 1, text("x"), text("a")));  // same value again
    EXPECT_TRUE(stage_cell(pending, 0, 1, text("a"), text("a")));
    EXPECT_EQ(change_count(pending), 0u);
    // Staging the original on an untouched cell adds no entry, so there is nothing to report.
    EXPECT_FALSE(stage_cell(pending, 1, 1, text("a"), text("a")));
    EXPECT_TRUE(pending.empty());
    // Floats compare as numbers.
    EXPECT_FALSE(
        stage_cell(pending, 0, 0, CellValue::from_float(1.5), CellValue::from_float(1.50)));
}

// A number whose type was named (a document edit's Long('5') over an Int32 5) is a change even at
// the same value; a typed number takes its field's type, so the same value is none.
TEST(PendingChanges, ANamedNumberTypeIsAChangeAtTheSameValue) {
    using db::driver::NumberWidth;
    const CellValue int32 = CellValue::from_int(5, NumberWidth::Bits32);
    const CellValue int64 = CellValue::from_int(5, NumberWidth::Bits64);
    const CellValue typed = CellValue::from_int(5);
    // The numbers are equal in each case, so the types decide alone. A change is staged where both
    // sides name a type and the two differ; with one side unnamed, as in "typed over Long" or
    // "Long over typed", the equal value counts as no change. The last field is both the expected
    // return value and, as 1 or 0, the expected count.
    const struct {
        const char* name;
        CellValue value;
        CellValue original;
        bool staged;
    } cases[] = {
        {"Long over Int32", int64, int32, true},
        {"Int32 over Long", int32, int64, true},
        {"the same type", int64, int64, false},
        {"typed over Long", typed, int64, false},
        {"Long over typed", int64, typed, false},
        {"Double over typed Float", CellValue::from_float(5, NumberWidth::Bits64),
         CellValue::from_float(5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingEdits pending;
        EXPECT_EQ(stage_cell(pending, 0, 0, c.value, c.original), c.staged);
        EXPECT_EQ(change_count(pending), c.staged ? 1u : 0u);
    }
    // Staging the original back drops the named type's change.
    PendingEdits pending;
    ASSERT_TRUE(stage_cell(pending, 0, 0, int64, int32));
    // The cell now holds the Bits64 value, so staging it again changes nothing, although it still
    // differs from the original.
    EXPECT_FALSE(stage_cell(pending, 0, 0, int64, int32));
    EXPECT_TRUE(stage_cell(pending, 0, 0, int32, int32));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingChanges, DeletingRowsDropsTheirCellsAndRestoreDoesNotBringThemBack) {
    PendingEdits pending;
    stage_cell(pending, 1, 1, text("x"), text("r1"));
    // The last argument is the number of result rows. An index below it means a result row, and
    // one from it upwards means an inserted row.
    delete_row(pending, 1, 3);
    EXPECT_TRUE(pending.updates.empty());
    EXPECT_EQ(pending.deleted, (std::set<std::size_t>{1}));
    EXPECT_FALSE(stage_cell(pending, 1, 1, text("y"), text("r1")));  // deleted rows take no values
    // Deleting row 1 had already dropped its staged "x", so taking the deletion back leaves the
    // record empty and the row at its original values.
    restore_row(pending, 1);
    EXPECT_TRUE(pending.empty());

    // Here the second argument is the number of columns, which gives each new row the two cells
    // indexed below.
    add_row(pending, 2);
    add_row(pending, 2);
    add_row(pending, 2);
    pending.inserted[2][1] = text("last");
    // With 3 result rows, 3 and 4 stand for inserted rows 0 and 1. They have to be resolved
    // together: removing 3 first would shift the others down, and 4 would then hit the row holding
    // "last".
    delete_rows(pending, {3, 4}, 3);  // the first two inserted rows, selected together
    ASSERT_EQ(pending.inserted.size(), 1u);
    EXPECT_EQ(pending.inserted[0][1], text("last"));
    // Index 9 would be inserted row 6, and one is left. The remaining inserted row counts as one
    // change.
    delete_row(pending, 9, 3);  // beyond both: nothing
    EXPECT_EQ(change_count(pending), 1u);
}

TEST(PendingChanges, ApplyToRowsFoldsCellsAndRemovesDeletedRows) {
    const ResultSet rows = rows_of(6);
    PendingEdits pending;
    stage_cell(pending, 0, 1, text("zero"), text("r0"));
    // Staging does not check the row against the result, so this entry is in the record; folding
    // has to skip it, as there is no row 9 among six.
    stage_cell(pending, 9, 1, text("beyond"), text("?"));
    delete_row(pending, 2, 6);
    delete_row(pending, 5, 6);
    // Deleting rows 2 and 5 moves the later ones up, so output row 2 carries id 3. The input is
    // const, and the folded rows come back as a new set.
    const ResultSet out = apply_to_rows(pending, rows);
    ASSERT_EQ(out.row_count(), 4u);
    const std::vector<std::int64_t> ids{0, 1, 3, 4};
    for (std::size_t r = 0; r < ids.size(); ++r) EXPECT_EQ(out.cell(r, 0).as_int(), ids[r]);
    EXPECT_EQ(out.cell(0, 1), text("zero"));
}

TEST(PendingChanges, BuildRowEditsOrdersDeletesUpdatesInserts) {
    const ResultSet rows = rows_of(4);
    PendingEdits pending;
    stage_cell(pending, 3, 1, text("three"), text("r3"));
    stage_cell(pending, 1, 1, text("one"), text("r1"));
    // The row must still be found by the id the server has, so the update below is located by 1
    // and carries 10 as a new value.
    stage_cell(pending, 1, 0, CellValue::from_int(10), CellValue::from_int(1));  // key change
    // Deleting row 2 afterwards drops this cell, so "gone" must not turn up in an update.
    stage_cell(pending, 2, 1, text("gone"), text("r2"));
    delete_row(pending, 2, 4);
    delete_row(pending, 0, 4);
    add_row(pending, 2);
    pending.inserted[0][1] = text("new");  // id left to the server
    // An added row with no values still has to yield an insert, one that names no columns.
    add_row(pending, 2);                   // all defaults

    const auto edits = build_row_edits(pending, kColumns, rows, kKey);
    ASSERT_TRUE(edits);
    auto key = [](std::int64_t id) {
        return std::vector<ColumnValue>{{"id", CellValue::from_int(id)}};
    };
    // Rows are staged and deleted out of order on purpose: 3 before 1, and 2 before 0. The edits
    // come out by ascending row within deletes and updates, with columns in ascending order inside
    // an update, and inserts follow in the order they were added.
    const std::vector<RowEdit> expected{
        RowEdit::remove(key(0)),
        RowEdit::remove(key(2)),
        RowEdit::update(key(1), {{"id", CellValue::from_int(10)}, {"name", text("one")}}),
        RowEdit::update(key(3), {{"name", text("three")}}),
        RowEdit::insert({{"name", text("new")}}),
        RowEdit::insert({}),
    };
    EXPECT_EQ(*edits, expected);
}

TEST(PendingChanges, BuildRowEditsRefusesWhatItCannotPin) {
    const ResultSet rows = rows_of(2);
    struct Case {
        const char* name;
        std::vector<std::string> key;
        std::function<void(PendingEdits&)> stage;
        bool builds;
    };
    // The result has two rows and two columns, so row 5, column 7 and deleted row 4 lie outside
    // it, and one such entry refuses the whole build. They are written straight into the record;
    // delete_row would take 4 as an inserted row and do nothing. A key column named twice still
    // finds its row, so that case builds.
    const std::vector<Case> cases{
        {"no key", {}, [](PendingEdits& p) { delete_row(p, 0, 2); }, false},
        {"key not in the result", {"uid"}, [](PendingEdits& p) { delete_row(p, 0, 2); }, false},
        {"staged row beyond the rows", kKey,
         [](PendingEdits& p) {
             p.updates[{5, 1}] = CellValue::from_int(1);
         },
         false},
        {"staged column beyond the columns", kKey,
         [](PendingEdits& p) {
             p.updates[{0, 7}] = CellValue::from_int(1);
         },
         false},
        {"deleted row beyond the rows", kKey, [](PendingEdits& p) { p.deleted.insert(4); }, false},
        {"key named twice", {"id", "id"}, [](PendingEdits& p) { delete_row(p, 1, 2); }, true},
    };
    for (const auto& c : cases) {
        PendingEdits pending;
        c.stage(pending);
        EXPECT_EQ(build_row_edits(pending, kColumns, rows, c.key).has_value(), c.builds) << c.name;
    }
}

// A key column shown but never edited (a collection's "_id" in a query result) still locates
// its row, and a new row still leaves it to the server.
TEST(PendingChanges, AKeyShownUneditedLocatesItsRow) {
    const ResultSet rows = rows_of(2);
    // The first list names the columns whose values may be sent, the second the columns a row can
    // be located by. Column 0 is "id" in the second list alone.
    const std::vector<std::string> edited = {"", "name"};
    const std::vector<std::string> keys = {"id", "name"};
    PendingEdits pending;
    stage_cell(pending, 1, 1, text("one"), text("r1"));
    add_row(pending, 2);
    // A value is put in the "id" cell to show that it is left out of the insert: the column is not
    // among the edited ones.
    pending.inserted[0][0] = CellValue::from_int(7);
    pending.inserted[0][1] = text("new");
    // Without the separate key names, "id" is looked for among the edited columns and not found,
    // so nothing is built.
    EXPECT_FALSE(build_row_edits(pending, edited, rows, kKey));
    const auto edits = build_row_edits(pending, edited, rows, kKey, keys);
    ASSERT_TRUE(edits);
    // The id 1 is read from row 1 of the shown rows, since no staged cell supplies it.
    const std::vector<RowEdit> expected{
        RowEdit::update({{"id", CellValue::from_int(1)}}, {{"name", text("one")}}),
        RowEdit::insert({{"name", text("new")}}),
    };
    EXPECT_EQ(*edits, expected);
}

}  // namespace
}  // namespace velmo::ui::content::editing
