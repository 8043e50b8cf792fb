/*
 * Checks the models behind the grid's row and cell menus: which entries appear, in what order and
 * with what wording. The menu tests start from grid(), change a few state fields, build a model
 * and flatten it with labels(), so one comparison covers order and nesting together. The other
 * checks call range_copy_target, can_delete_field and filter_item_label directly.
 */
#include "ui/content/grid/menus.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"

namespace velmo::ui::content::grid::menus {
namespace {

using testing::I;
using testing::N;
using testing::state_of;
using testing::T;

// Tests pick a kind of value by its position here: (0, 1) is a text, (0, 2) bytes, (0, 3) a filled
// foreign key and (1, 3) a NULL one. Moving a cell changes what they check.
GridState grid() {
    GridState s = state_of({{"id", "int"}, {"name", "text"}, {"blob", "bytea"}, {"owner", "int"}},
                           {{I(1), T("a"), CellValue::from_bytes(std::string_view("x")), I(5)},
                            {I(2), N(), N(), N()},
                            {I(3), T("c"), N(), I(6)},
                            {I(4), T("d"), N(), I(7)}});
    // The handlers do nothing but have to be set: row_menu_model gives no menu once on_row_action
    // is null.
    s.on_row_action = [](RowMenuCommand, CopyFormat, std::size_t) {};
    s.on_cell_action = [](CellActionCode, std::size_t, std::size_t) {};
    s.on_copy = [](RangeCopy) {};
    s.foreign_keys["owner"] = {"fk", "public", "users", "id"};
    return s;
}

// A separator becomes "-", and a Copy As entry its bracketed label followed by its items, indented
// by two spaces. The item groups run together, so a boundary between groups does not show in the
// list.
std::vector<std::string> labels(const std::vector<RowEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e.kind == RowEntry::Kind::Separator)
            out.push_back("-");
        else if (e.kind == RowEntry::Kind::CopyAs) {
            out.push_back("[" + e.label + "]");
            for (const auto& group : e.groups)
                for (const auto& item : group) out.push_back("  " + item.label);
        } else
            out.push_back(e.label);
    }
    return out;
}

// Filter items are indented like the copy items above. Their codes are dropped, so the lists
// compare wording and order only.
std::vector<std::string> labels(const std::vector<CellEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e.kind == CellEntry::Kind::Separator)
            out.push_back("-");
        else if (e.kind == CellEntry::Kind::Filter) {
            out.push_back("[" + e.label + "]");
            for (const auto& [code, label] : e.filters) out.push_back("  " + label);
        } else
            out.push_back(e.label);
    }
    return out;
}

TEST(GridMenus, ReadOnlyRowMenuOffersOnlyCopies) {
    GridState s = grid();
    const auto menu = row_menu_model(s, 0, false);
    ASSERT_TRUE(menu);
    EXPECT_EQ(
        labels(menu->entries),
        (std::vector<std::string>{"[Copy As]", "  Copy as TSV", "  Copy as CSV", "  Copy as JSON",
                                  "  Copy Page as CSV", "  Copy Page as JSON"}));
    s.on_row_action = nullptr;
    EXPECT_FALSE(row_menu_model(s, 0, false));
}

TEST(GridMenus, EditableRowMenuCountsSelectedRows) {
    GridState s = grid();
    s.rows_editable = true;
    // Row 1 lies inside this selection, so the duplicate, delete and copy labels count 3 rows,
    // while the Page entries keep their plain wording.
    s.selected_rows = {0, 1, 2};
    auto menu = row_menu_model(s, 1, false);
    EXPECT_EQ(labels(menu->entries),
              (std::vector<std::string>{
                  "Add Row", "Duplicate 3 Selected Rows", "Delete 3 Selected Rows", "-",
                  "[Copy As]", "  Copy 3 Selected Rows as TSV", "  Copy 3 Selected Rows as CSV",
                  "  Copy 3 Selected Rows as JSON", "  Copy 3 Selected Rows as INSERT",
                  "  Copy Page as CSV", "  Copy Page as JSON"}));
    menu = row_menu_model(s, 3, false);  // outside the selection: this row alone
    EXPECT_EQ(menu->entries[2].label, "Delete This Row");
    // With adding off, the entries for adding and duplicating no longer come first, and a row
    // staged for deletion offers its restore at index 0.
    s.can_add_rows = false;
    s.pending.deleted = {3};
    menu = row_menu_model(s, 3, false);
    EXPECT_EQ(labels(menu->entries)[0], "Restore This Row");
}

TEST(GridMenus, CellMenuByValueKind) {
    GridState s = grid();
    s.filter_menu = true;
    auto menu = cell_menu_model(s, 0, 1);  // text
    EXPECT_EQ(labels(menu->entries),
              (std::vector<std::string>{"Copy", "Copy as SQL Literal", "Copy Column Name", "-",
                                        "[Filter by This Value]", "  = a", "  \u2260 a",
                                        "  Contains a"}));
    // The three entries left are the copy ones, without a separator after them.
    menu = cell_menu_model(s, 0, 2);  // bytes: no filter
    EXPECT_EQ(labels(menu->entries).size(), 3u);
    menu = cell_menu_model(s, 1, 3);  // NULL in a foreign-key column: no jump
    EXPECT_EQ(labels(menu->entries),
              (std::vector<std::string>{"Copy", "Copy as SQL Literal", "Copy Column Name", "-",
                                        "[Filter by This Value]", "  IS NULL", "  IS NOT NULL"}));
    // Row 0 holds owner 5, so there is a row to jump to and the jump closes the menu.
    menu = cell_menu_model(s, 0, 3);
    EXPECT_EQ(labels(menu->entries).back(), "Go to Referenced Row");
    // Without SQL formats the literal entry goes, and Copy Column Name moves up from index 2 to 1.
    s.sql_formats = false;
    menu = cell_menu_model(s, 0, 0);
    EXPECT_EQ(labels(menu->entries)[1], "Copy Column Name");
}

TEST(GridMenus, SeveralCellsSelected) {
    GridState s = grid();
    s.rows_editable = true;
    s.filter_menu = true;
    // The range reads first row, first column, last row, last column, with both ends included:
    // rows 0 to 2 of column 1, hence 3 cells.
    s.range = CellRange{0, 1, 2, 1};
    const auto menu = cell_menu_model(s, 1, 1);
    EXPECT_EQ(
        labels(menu->entries),
        (std::vector<std::string>{"Copy", "Copy Column Name", "-", "Set 3 Selected Cells to NULL",
                                  "Set 3 Selected Cells to Empty String"}));
    ASSERT_TRUE(menu->range_copy);
    EXPECT_TRUE(menu->range_copy->in_list);
    // Two columns still make a range copy, but no longer an IN list, which takes a single column.
    s.range = CellRange{0, 0, 2, 1};
    EXPECT_FALSE(range_copy_target(s)->in_list);
    // One cell is not a range, so there is no copy target at all.
    s.range = CellRange{0, 1, 0, 1};
    EXPECT_FALSE(range_copy_target(s));
    s.document_fields = true;
    s.sql_formats = false;
    s.range = CellRange{0, 1, 2, 1};
    EXPECT_FALSE(range_copy_target(s)->in_list);
}

TEST(GridMenus, DeleteFieldOnlyWhereAFieldIs) {
    GridState s =
        state_of({{"_id", ""}, {"name", ""}}, {{T("1"), CellValue::from_bson("")}, {T("2"), N()}});
    // The _id field is refused. A NULL name can be deleted, so a NULL counts as a field that is
    // there, and row 5 lies past the two rows.
    EXPECT_FALSE(can_delete_field(s, 0, 0));
    EXPECT_FALSE(can_delete_field(s, 0, 1));
    EXPECT_TRUE(can_delete_field(s, 1, 1));
    EXPECT_FALSE(can_delete_field(s, 5, 1));
}

TEST(GridMenus, FilterLabelsAreCut) {
    const auto long_text = T(std::string(40, 'x') + "\nmore");
    // The text is cut after 30 characters, so its line break and "more" never reach the label.
    EXPECT_EQ(filter_item_label(0, &long_text), "= " + std::string(30, 'x') + "...");
    const auto number = I(42);
    EXPECT_EQ(filter_item_label(1, &number), "\u2260 42");
    // IS NULL compares with no value, so the pointer may be null.
    EXPECT_EQ(filter_item_label(10, nullptr), "IS NULL");
}

}  // namespace
}  // namespace velmo::ui::content::grid::menus
