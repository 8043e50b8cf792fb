/*
 * Drives the cell editing of the structure view against a fake draft, then checks the suggestion
 * list in a real grid. StructureCellEditing reads cells and refusals from the draft, and keeps the
 * open cell, its suggestions and the highlight in GridState. Typing refilters the suggestions;
 * Enter, lost focus, a pick or another cell's dropdown ends the edit and hands changed text back
 * to the draft. The last test fills GridState by hand, so it covers only how the grid shows the
 * list and reports a click.
 */
#include "ui/content/grid/structure_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <map>

#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/suggestion_list.h"

namespace velmo::ui::content::grid::structure_cells {
namespace {

using Texts = std::vector<std::string>;

// A structure view's draft as a table of texts per sub-tab, recording what is applied.
class Draft : public StructureDraftAccess {
  public:
    bool loaded() const override { return is_loaded; }
    bool executing() const override { return is_executing; }
    bool read_only() const override { return is_read_only; }
    db::driver::SqlDialect dialect() const override { return engine; }
    std::expected<std::string, std::string> cell_text(SubTab tab, std::size_t row,
                                                      std::size_t column) const override {
        // The Key column refuses with a reason instead of a text; the editing code is expected to
        // pass that reason on as a warning.
        if (tab == SubTab::Columns && column == 5)
            return std::unexpected(
                "Keys are determined by indexes. Change them in the indexes section.");
        // Every sub-tab other than Columns reads the index rows, Triggers included.
        const auto& rows = tab == SubTab::Columns ? columns : indexes;
        if (row >= rows.size() || column >= rows[row].size())
            return std::unexpected("Row does not exist");
        return rows[row][column];
    }
    bool row_marked_deleted(SubTab, std::size_t row) const override {
        // The sub-tab is ignored, so a row number put in the set counts as deleted in all of them.
        return deleted.contains(row);
    }
    void apply_cell_value(SubTab tab, std::size_t row, std::size_t column,
                          const std::string& text) override {
        // Only records the change: the tables below keep their old text, so reopening a cell
        // starts from the original value again. A test that needs another starting text must write
        // it into the table itself.
        applied.push_back({int(tab), row, column, text});
    }
    void warn(const std::string& text) override { warnings.push_back(text); }
    // Keeps the text the editor was last opened with, so a test can see what the user would start
    // from.
    void open_editor(const std::string& text) override { editor = text; }
    void focus_grid() override { ++focus_returns; }
    void redraw() override {}
    void scroll_to_row(std::size_t) override {}

    struct Applied {
        int tab;
        std::size_t row;
        std::size_t column;
        std::string text;
        // Lets a test compare tab, row, column and text in one expectation.
        friend bool operator==(const Applied&, const Applied&) = default;
    };
    bool is_loaded = true;
    bool is_executing = false;
    bool is_read_only = false;
    db::driver::SqlDialect engine = db::driver::kDialectPostgres;
    // Name, Type, Nullable, Default, Extra, Key, Collation, Comment
    std::vector<Texts> columns = {{"id", "integer", "NO", "", "", "PRI", "", ""},
                                  {"at", "timestamptz", "YES", "", "", "", "", ""},
                                  {"u", "uuid", "maybe", "", "", "", "", ""},
                                  {"g", "geometry", "YES", "", "", "", "", ""},
                                  {"b", "boolean", "YES", "", "", "", "", ""}};
    std::vector<Texts> indexes = {{"pk", "id", "YES", "btree", ""}};
    std::set<std::size_t> deleted;
    std::vector<Applied> applied;
    Texts warnings;
    std::string editor;
    int focus_returns = 0;
};

class StructureEditTest : public ::testing::Test {
  protected:
    GridState grid_;
    Draft draft_;
    // Holds on to the two members above, so it must stay declared after them: members are built in
    // declaration order and destroyed in reverse.
    StructureCellEditing cells_{grid_, draft_};
};

TEST_F(StructureEditTest, CheckBoxesToggleYesAndNo) {
    struct Case {
        SubTab tab;
        std::size_t row;
        const char* applied;
    };
    // Row 2 holds "maybe", which shows that a value other than YES toggles to YES. The index row
    // is toggled through the same column number.
    const Case cases[] = {{SubTab::Columns, 1, "NO"},
                          {SubTab::Columns, 0, "YES"},
                          {SubTab::Columns, 2, "YES"},
                          {SubTab::Indexes, 0, "NO"}};
    for (const auto& c : cases) {
        // Emptied on each pass so that entry 0 is this case's own change.
        draft_.applied.clear();
        cells_.sub_tab = c.tab;
        cells_.begin_cell_edit(c.row, kToggleColumn);
        ASSERT_EQ(draft_.applied.size(), 1u);
        EXPECT_EQ(draft_.applied[0].text, c.applied);
        EXPECT_FALSE(cells_.edited()) << "a toggle leaves no edit open";
    }
}

TEST_F(StructureEditTest, DefaultsFollowTheRowsType) {
    struct Case {
        std::size_t row;
        Texts defaults;
    };
    const Case cases[] = {{1, {"NULL", "CURRENT_TIMESTAMP", "now()"}},
                          {2, {"NULL", "(gen_random_uuid())"}},
                          {3, {"NULL"}},
                          {4, {"NULL", "0", "true", "false"}}};
    for (const auto& c : cases) {
        // The edit of the previous pass is still open here, so the suggestions and the edited cell
        // must both move to the new row.
        cells_.begin_cell_edit(c.row, kDefaultColumn);
        EXPECT_EQ(grid_.suggestions, c.defaults) << c.row;
        EXPECT_EQ(grid_.editing, std::optional(std::pair{c.row, kDefaultColumn}));
    }
}

TEST_F(StructureEditTest, TypingNarrowsTheList) {
    draft_.engine = db::driver::kDialectMySql;
    cells_.begin_cell_edit(0, kTypeColumn);
    EXPECT_EQ(draft_.editor, "integer");
    // Opening does not filter by the cell's own text; otherwise "integer" would hide the other
    // types before the user typed anything.
    EXPECT_EQ(grid_.suggestions.size(),
              suggestions(SuggestionKind::TypeNames, db::driver::kDialectMySql).size());
    EXPECT_FALSE(grid_.suggestion_highlight) << "integer is no MySQL option";
    cells_.on_text_changed("INT");
    EXPECT_EQ(grid_.suggestions, (Texts{"int", "int unsigned", "bigint", "bigint unsigned",
                                        "tinyint(1)", "smallint", "mediumint"}));
    // Once text is typed, the first match is highlighted.
    EXPECT_EQ(grid_.suggestion_highlight, 0u);
    cells_.on_text_changed("bit");
    EXPECT_EQ(grid_.suggestions, Texts{"bit(1)"});
    // The typed text now equals the only remaining match, so the list empties.
    cells_.on_text_changed("bit(1)");
    EXPECT_TRUE(grid_.suggestions.empty());
    // Opening shows every option with the equal one highlighted, whatever its case.
    cells_.end_cell_edit();
    // Changed directly in the draft, so the next opening reads upper-case text while the option is
    // lower-case.
    draft_.columns[0][1] = "BIGINT";
    cells_.begin_cell_edit(0, kTypeColumn);
    ASSERT_TRUE(grid_.suggestion_highlight);
    EXPECT_EQ(grid_.suggestions[*grid_.suggestion_highlight], "bigint");
}

TEST_F(StructureEditTest, TheDropdownShowsAndHidesTheFullList) {
    cells_.on_dropdown_click(1, kTypeColumn);
    ASSERT_TRUE(cells_.edited());
    // The size at first opening, kept to prove that the third click brings back the whole list.
    const auto full = grid_.suggestions.size();
    EXPECT_GT(full, 0u);
    // A second click on the same cell's trigger hides the list, and a third shows it again.
    cells_.on_dropdown_click(1, kTypeColumn);
    EXPECT_TRUE(grid_.suggestions.empty());
    cells_.on_dropdown_click(1, kTypeColumn);
    EXPECT_EQ(grid_.suggestions.size(), full);
    // Another cell's trigger commits this edit and opens that cell.
    cells_.on_text_changed("text");
    cells_.on_dropdown_click(2, kDefaultColumn);
    ASSERT_EQ(draft_.applied.size(), 1u);
    // Tab 0 is Columns: the text went to the cell being left, not to the one just clicked.
    EXPECT_EQ(draft_.applied[0], (Draft::Applied{0, 1, kTypeColumn, "text"}));
    EXPECT_EQ(cells_.edited(), std::optional(std::pair{std::size_t{2}, kDefaultColumn}));
}

TEST_F(StructureEditTest, EnterFocusAndPicksEndTheEdit) {
    // Column 0 is the name, a free text without options.
    cells_.begin_cell_edit(1, 0);
    EXPECT_TRUE(grid_.suggestions.empty()) << "the name has no suggestions";
    cells_.on_enter();
    EXPECT_TRUE(draft_.applied.empty()) << "unchanged text is no change";
    EXPECT_EQ(draft_.focus_returns, 1);
    cells_.begin_cell_edit(1, 0);
    cells_.on_text_changed("created_at");
    // Losing focus commits just as Enter does: "at" became "created_at", so one change is applied.
    cells_.on_focus_lost();
    ASSERT_EQ(draft_.applied.size(), 1u);
    EXPECT_EQ(draft_.applied[0].text, "created_at");
    EXPECT_FALSE(grid_.editing);
    cells_.begin_cell_edit(1, kExtraColumn);
    EXPECT_EQ(grid_.suggestions, Texts{"auto_increment"});
    // The Extra list has a single entry here, so index 5 lies outside it and must leave the edit
    // open.
    cells_.pick_suggestion(5, true);
    EXPECT_TRUE(cells_.edited()) << "an index past the list does nothing";
    cells_.pick_suggestion(0, true);
    EXPECT_FALSE(cells_.edited());
    // Looks at the newest entry, since the rename above is still recorded in front of it.
    EXPECT_EQ(draft_.applied.back(), (Draft::Applied{0, 1, kExtraColumn, "auto_increment"}));
    EXPECT_TRUE(grid_.suggestions.empty());
}

TEST_F(StructureEditTest, RefusalsSayWhyOrStayQuiet) {
    cells_.begin_cell_edit(0, 5);
    EXPECT_EQ(draft_.warnings.back(),
              "Keys are determined by indexes. Change them in the indexes section.");
    // Row 1 stays marked from here on, so the later attempts use row 0, where the mark cannot be
    // the cause of a refusal.
    draft_.deleted.insert(1);
    cells_.begin_cell_edit(1, kTypeColumn);
    EXPECT_EQ(draft_.warnings.back(), "Row is marked for deletion; press Delete to restore");
    draft_.is_read_only = true;
    cells_.begin_cell_edit(0, kTypeColumn);
    EXPECT_EQ(draft_.warnings.back(), "Read-only connection; cannot modify table structure");
    // The count so far. The next three attempts (a Triggers cell, a draft not loaded, a draft
    // executing) must be refused without adding to it.
    const auto warned = draft_.warnings.size();
    draft_.is_read_only = false;
    cells_.sub_tab = SubTab::Triggers;
    cells_.begin_cell_edit(0, 0);
    // Each condition is undone before the next is set, so each attempt is refused for one reason
    // alone.
    cells_.sub_tab = SubTab::Columns;
    draft_.is_loaded = false;
    cells_.begin_cell_edit(0, 0);
    draft_.is_loaded = true;
    draft_.is_executing = true;
    cells_.begin_cell_edit(0, 0);
    EXPECT_EQ(draft_.warnings.size(), warned);
    EXPECT_FALSE(cells_.edited());
    EXPECT_TRUE(draft_.applied.empty());
    // Only the newest structure load may land.
    const auto first = cells_.start_load();
    // Starting a second load makes the first one's number stale, so a late answer to it can be
    // told apart and dropped.
    const auto second = cells_.start_load();
    EXPECT_FALSE(cells_.is_current_load(first));
    EXPECT_TRUE(cells_.is_current_load(second));
}

TEST(StructureSuggestionList, ShowsUnderTheEditedCellAndAClickPicks) {
    DataGrid grid;
    std::vector<db::driver::ResultColumn> names = {{"Name", std::nullopt}, {"Type", std::nullopt}};
    db::driver::ResultSet rows(names);
    rows.append_row(
        std::vector<CellValue>{CellValue::from_text("id"), CellValue::from_text("int")});
    grid.set_result(std::move(rows));
    grid.resize(600, 400);
    grid.show();
    // The window must really be on screen first: the visibility checks and the click position
    // below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    std::optional<std::size_t> picked;
    grid.state().on_suggestion_pick = [&](std::size_t index) { picked = index; };
    // Points at row 0, column 1, the "int" cell, as an open edit would.
    grid.state().editing = std::pair{std::size_t{0}, std::size_t{1}};
    grid.state().suggestions = {"int", "integer", "bigint"};
    grid.state().suggestion_highlight = 1;
    // Changing the state alone shows nothing; the list is brought up to date when the cells are
    // repainted.
    grid.repaint_cells();
    QListWidget* list = grid.suggestion_list();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    // The list must not take keyboard focus when clicked, because an editor that loses focus ends
    // its edit.
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    // Clicks the third entry while the second is highlighted, so the pick must come from the
    // click: index 2, "bigint".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    QApplication::processEvents();
    EXPECT_EQ(picked, 2u);
    // Empty suggestions hide the list at the next repaint.
    grid.state().suggestions.clear();
    grid.repaint_cells();
    EXPECT_FALSE(list->isVisible());
}

}  // namespace
}  // namespace velmo::ui::content::grid::structure_cells
