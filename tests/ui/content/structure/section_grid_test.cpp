// The structure grid's rows without a window: the draft laid over the loaded section.
#include "ui/content/structure/section_grid.h"

#include <gtest/gtest.h>

#include "ui/content/grid/column_widths.h"

namespace velmo::ui::content::structure {
namespace {

using db::driver::IndexDef;
using db::driver::IndexKind;
using db::structure::StructureSection;

// Fields other than name and kind keep their defaults, so two indexes built here with the same
// kind differ only in their name cell.
IndexDef index(std::string name, IndexKind kind = IndexKind::Index) {
    IndexDef out;
    out.name = std::move(name);
    out.kind = kind;
    return out;
}

TEST(SectionGrid, AChangedRowMarksOnlyItsChangedCellsAndDeletedAndNewRowsAreWhole) {
    const std::vector<format::Row> loaded{format::index_row_cells(index("ix_a")),
                                          format::index_row_cells(index("ix_b"))};
    db::structure::StructureDraft draft;
    // Changed and deleted entries are keyed by the position of the loaded row: 0 is ix_a and 1 is
    // ix_b. New indexes have no loaded position and come after the loaded rows.
    draft.changed_indexes[0] = index("ix_renamed");
    draft.deleted_indexes = {1};
    draft.new_indexes = {index("ix_new", IndexKind::Unique)};
    // A change of a row that is not loaded marks nothing.
    draft.changed_indexes[7] = index("nowhere");
    const auto rows = marked_rows(loaded, StructureSection::Indexes, {}, draft, "public");
    // Two loaded rows and one new row make three; the entry for position 7 adds none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells[0], "ix_renamed");
    EXPECT_EQ(rows[0].marks,
              (std::vector<Mark>{ChangedCell, Unmarked, Unmarked, Unmarked, Unmarked}));
    // A deleted row still shows its loaded cells, and each of them carries the mark.
    EXPECT_EQ(rows[1].cells, loaded[1]);
    EXPECT_EQ(rows[1].marks, std::vector<Mark>(loaded[1].size(), DeletedRow));
    EXPECT_EQ(rows[2].cells[0], "ix_new");
    // The Unique kind is what puts YES in this cell.
    EXPECT_EQ(rows[2].cells[2], "YES");
    EXPECT_EQ(rows[2].marks, std::vector<Mark>(rows[2].cells.size(), NewRow));
}

TEST(SectionGrid, ToggleAndDropdownCellsFollowTheSectionAndAReadOnlyTableOffersNoDropdown) {
    const auto columns = section_cells(StructureSection::Columns, false);
    EXPECT_EQ(columns.kinds.at(db::structure::kColumnNullable), 1);
    EXPECT_TRUE(columns.dropdowns.contains(db::structure::kColumnType));
    // The second argument is the read-only flag; with it set, even the type column loses its
    // dropdown.
    EXPECT_TRUE(section_cells(StructureSection::Columns, true).dropdowns.empty());
    EXPECT_EQ(section_cells(StructureSection::Indexes, false).kinds.at(db::structure::kIndexUnique),
              1);
    EXPECT_TRUE(section_cells(StructureSection::Triggers, false).kinds.empty());
}

TEST(SectionGrid, AColumnIsAsWideAsItsWidestTextWithinTheAutomaticBounds) {
    // The 200 characters overrun the upper bound, so the first column is cut to it. In the second
    // column the nullopt is a NULL cell, whose shown text is longer than "b" and so sets the
    // width.
    const std::vector<MarkedRow> rows{{{std::string(200, 'x'), std::nullopt}, {}},
                                      {{std::string("a"), std::string("b")}, {}}};
    const auto widths = measured_widths({"Name", "Type"}, rows);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0], grid::kMaxAutoWidth);
    // A NULL cell counts as its shown text.
    EXPECT_GE(widths[1], grid::text_width("NULL") + 40.0f);
}

}  // namespace
}  // namespace velmo::ui::content::structure
