/*
 * Checks the decisions behind the details panel without building a widget: which controls and
 * which page to show, which row to follow, where Tab goes and what an edit sends. Most are plain
 * functions tested with tables of inputs and wanted results. EditSession and UnfoldedFields keep
 * state between calls, so their tests run calls in sequence: an edit is begun, flushed with each
 * text and finished, and unfolded columns last until the followed source or row changes. Fields
 * are addressed by column number throughout, which need not be their position in the row.
 */
#include "ui/content/details/panel_state.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::content::details {
namespace {

using table_tab::RowDetail;

class PanelState : public ::testing::Test {
  protected:
    // Titles, counts and messages are compared as English text.
    void SetUp() override { lib::i18n::set_locale("en"); }
};

// The column is passed separately from the order of the fields, so tests can leave gaps in the
// numbering as a real row may.
RowDetailField text_field(std::string name, std::size_t column, const std::string& value) {
    RowDetailField f;
    f.name = std::move(name);
    f.column = column;
    f.value = CellValue::from_text(value);
    return f;
}

TEST_F(PanelState, ChromeFollowsTheRowAndTheSource) {
    RowDetail row;
    row.title = "Row 3";
    row.fields = {text_field("a", 0, "x"), text_field("b", 1, "y")};
    row.table_editable = true;
    // The copy differs from the first row in two flags: it is marked as deleted and its table
    // cannot be written. That separates what the mark changes (the tag, and Restore in place of
    // Delete) from what the missing write access changes (the actions being disabled).
    RowDetail deleted = row;
    deleted.marked_deleted = true;
    deleted.table_editable = false;
    struct Case {
        const char* name;
        std::optional<RowDetail> row;
        bool table;
        DetailsMode mode;
        PanelChrome want;
    };
    // The deleted row shows that being offered and being enabled are separate: restore is true
    // while row_actions_enabled is false. The query row shows the opposite mix, with enabled
    // actions but neither Delete, Restore nor the INSERT copy, since there is no table behind it.
    const Case cases[] = {
        {"no row",
         std::nullopt,
         true,
         DetailsMode::Fields,
         {"Details", false, false, false, "", false, false, false, false, false}},
        {"table row, fields",
         row,
         true,
         DetailsMode::Fields,
         {"Details (Row 3)", false, true, true, "2 fields", true, false, true, true, true}},
        {"table row, JSON hides the search",
         row,
         true,
         DetailsMode::Json,
         {"Details (Row 3)", false, true, false, "2 fields", true, false, true, true, true}},
        {"deleted row offers Restore, its actions off without a key",
         deleted,
         true,
         DetailsMode::Fields,
         {"Details (Row 3)", true, true, true, "2 fields", true, true, false, false, true}},
        {"query row has no row actions but Copy JSON",
         row,
         false,
         DetailsMode::Fields,
         {"Details (Row 3)", false, true, true, "2 fields", true, false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The members are compared one at a time, so a failure names the control that is wrong.
        const PanelChrome got = panel_chrome(c.row, c.table, c.mode);
        EXPECT_EQ(got.title, c.want.title);
        EXPECT_EQ(got.deleted_tag, c.want.deleted_tag);
        EXPECT_EQ(got.mode_strip, c.want.mode_strip);
        EXPECT_EQ(got.search_row, c.want.search_row);
        EXPECT_EQ(got.field_count, c.want.field_count);
        EXPECT_EQ(got.footer, c.want.footer);
        EXPECT_EQ(got.restore, c.want.restore);
        EXPECT_EQ(got.remove, c.want.remove);
        EXPECT_EQ(got.row_actions_enabled, c.want.row_actions_enabled);
        EXPECT_EQ(got.copy_insert, c.want.copy_insert);
    }
}

TEST_F(PanelState, BodyPageByRowModeAndSource) {
    struct Case {
        bool row;
        DetailsMode mode;
        bool table;
        bool query;
        BodyPage want;
    };
    // A shown row decides first, and then the mode picks Fields or Json whatever the source is.
    // Without a row the mode has no say: the third case asks for Json and still gets the empty
    // query page.
    const Case cases[] = {
        {true, DetailsMode::Fields, true, false, BodyPage::Fields},
        {true, DetailsMode::Json, false, true, BodyPage::Json},
        {false, DetailsMode::Json, false, true, BodyPage::QueryEmpty},
        {false, DetailsMode::Fields, true, false, BodyPage::Table},
        {false, DetailsMode::Fields, false, false, BodyPage::NoSource},
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_page(c.row, c.mode, c.table, c.query), c.want)
            << c.row << static_cast<int>(c.mode) << c.table << c.query;
}

TEST_F(PanelState, QueryRowIsTheFirstSelectedElseTheCursorsWithinTheLoadedRows) {
    struct Case {
        std::set<std::size_t> selected;
        std::optional<std::size_t> cursor;
        std::size_t loaded;
        std::optional<std::size_t> want;
    };
    // A set is ordered, so selecting 4 and 2 gives row 2. With 10 rows loaded the valid ones are 0
    // to 9, and a cursor at 10 gives nothing. A selection outside the range does not fall back to
    // the cursor: 12 selected with the cursor at 3 shows no row.
    const Case cases[] = {
        {{4, 2}, 7, 10, 2},
        {{}, 7, 10, 7},
        {{}, std::nullopt, 10, std::nullopt},
        {{}, 10, 10, std::nullopt},
        {{12}, 3, 10, std::nullopt},
        {{0}, std::nullopt, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_detail_row(c.selected, c.cursor, c.loaded), c.want)
            << c.cursor.value_or(99) << " " << c.loaded;
}

TEST_F(PanelState, TablePageSaysWhatIsMissingOrShowsTheFigures) {
    TableInfoEntry loading{1, TableInfoLoading{}};
    TableInfoEntry failed{1, TableInfoFailed{"no access"}};
    db::driver::TableInfo info;
    info.row_estimate = 12;
    TableInfoEntry loaded{1, TableInfoLoaded{info, "MergeTree", "id"}};
    // A loaded structure with an engine and one pending statement; the cases pair it with each
    // state of the table's figures.
    StructureInfo pending_structure;
    pending_structure.loaded = true;
    pending_structure.engine = "InnoDB";
    pending_structure.pending = std::vector<std::string>{"ALTER TABLE t ADD c INT"};
    struct Case {
        const char* name;
        std::optional<StructureInfo> structure;
        bool keyed;
        // Points at one of the entries above, which outlive the cases; null stands for no entry at
        // all.
        const TableInfoEntry* entry;
        std::string message;  // "" when the page shows
        bool statistics = false;
        // A lower bound, used in the cases without a structure; further rows, such as the
        // estimate, may follow the first two.
        std::size_t rows = 0;
    };
    // Without a structure, the state of the read decides between a message and the figures. With a
    // loaded structure the page is shown even while the read runs, fails or was never asked for,
    // merely without statistics. A structure that is not loaded gives its own message although the
    // figures are there.
    const Case cases[] = {
        {"no table named", std::nullopt, false, nullptr, "Select a row to view details"},
        {"not read yet", std::nullopt, true, nullptr, "Loading table info…"},
        {"reading", std::nullopt, true, &loading, "Loading table info…"},
        {"read failed", std::nullopt, true, &failed, "Failed to read: no access"},
        {"read, engine and key first", std::nullopt, true, &loaded, "", true, 2},
        {"structure not loaded", StructureInfo{}, true, &loaded, "Loading table structure…"},
        {"structure while reading", pending_structure, true, &loading, "", false, 0},
        {"structure after a failed read", pending_structure, true, &failed, "", false, 0},
        {"structure without a table", pending_structure, false, nullptr, "", false, 0},
        {"structure with figures, no engine rows", pending_structure, true, &loaded, "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableCase input{"orders", c.structure, c.keyed, c.entry, false};
        const auto shown = table_page_view(input);
        // The result is either a message or a page. Cases that expect a message end here, since
        // there is no view to look into.
        if (!c.message.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(shown));
            EXPECT_EQ(std::get<std::string>(shown), c.message);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<TableInfoView>(shown));
        const auto& view = std::get<TableInfoView>(shown);
        EXPECT_EQ(view.name, "orders");
        EXPECT_EQ(view.structure, c.structure.has_value());
        EXPECT_EQ(view.statistics, c.statistics);
        EXPECT_EQ(view.tiles.size(), c.statistics ? 4u : 0u);
        if (!c.structure) {
            // Engine and sorting key lead the list; the size has to be asserted first, as the next
            // lines index into it.
            ASSERT_GE(view.rows.size(), c.rows);
            EXPECT_EQ(view.rows[0], (Pair{"Engine", "MergeTree"}));
            EXPECT_EQ(view.rows[1], (Pair{"Sorting Key", "id"}));
            EXPECT_FALSE(view.properties);
        } else {
            ASSERT_TRUE(view.properties);
            if (view.properties) {
                EXPECT_EQ(view.properties->front().second, "InnoDB");
            }
            // Two layers are tested before the statements are read: whether the page has a pending
            // part, and whether that part holds statements, not a failure or nothing. One
            // statement went in, so one comes out.
            ASSERT_TRUE(view.pending && view.pending->has_value());
            if (view.pending && view.pending->has_value()) {
                EXPECT_EQ(view.pending->value().size(), 1u);
            }
        }
    }
}

TEST_F(PanelState, TabWalksTheShownInlineFieldsAndStopsAtTheEnds) {
    RowDetail row;
    row.editable = true;
    RowDetailField key = text_field("id", 0, "1");
    RowDetailField json = text_field("doc", 3, "x");
    // One character past the inline limit, so this field has no inline editor and column 3 is
    // missing from the first order below.
    json.value = CellValue::from_text(std::string(kInlineTextChars + 1, 'a'));
    row.fields = {key, text_field("name", 1, "n"), text_field("note", 2, "t"), json,
                  text_field("nick", 4, "k")};
    EXPECT_EQ(tab_order(row, "", std::nullopt), (std::vector<std::size_t>{0, 1, 2, 4}));
    // The search narrows the stops too: name, note and nick contain an n, while id does not.
    EXPECT_EQ(tab_order(row, "n", std::nullopt), (std::vector<std::size_t>{1, 2, 4}));
    // The long field in edit keeps its inline editor, so Tab reaches it.
    const FieldEdit on_long{std::nullopt, 0, 3};
    EXPECT_EQ(tab_order(row, "", on_long), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // A row that cannot be edited has no inline editors, so Tab has nowhere to go.
    row.editable = false;
    EXPECT_TRUE(tab_order(row, "", std::nullopt).empty());

    const std::vector<std::size_t> order{1, 2, 4};
    struct Case {
        std::size_t current;
        int step;
        bool handled;
        std::optional<std::size_t> next;
    };
    // Being handled and having a next stop are two answers. From column 4 a step forward is
    // handled but leads nowhere, so the walk ends instead of starting again at 1. Column 3 is not
    // in the order at all, so the move is not handled, even though 2 and 4 lie on either side of
    // it.
    const Case cases[] = {
        {1, 1, true, 2},
        {2, 1, true, 4},
        {4, 1, true, std::nullopt},
        {4, -1, true, 2},
        {1, -1, true, std::nullopt},
        {3, 1, false, std::nullopt},
        {0, -1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto move = focus_move(order, c.current, c.step);
        EXPECT_EQ(move.handled, c.handled) << c.current << " " << c.step;
        EXPECT_EQ(move.next, c.next) << c.current << " " << c.step;
    }
}

TEST_F(PanelState, EditSessionStagesChangedTextAndTakesItBack) {
    using Send = EditSession::Send;
    struct Case {
        const char* name;
        std::optional<CellValue> initial;
        std::vector<std::pair<std::string, Send>> steps;
        bool staged_at_end;
    };
    // Each step depends on the ones before it. From "a", typing "ab" differs and sends the text;
    // going back to "a" sends the initial value to undo that; a second "a" finds nothing staged
    // and sends nothing. An empty DEFAULT field behaves the same way, with the empty text as its
    // starting point.
    const Case cases[] = {
        {"unchanged text stages nothing", CellValue::from_text("a"), {{"a", Send::Nothing}}, false},
        {"each changed text is staged",
         CellValue::from_text("a"),
         {{"ab", Send::Text}, {"abc", Send::Text}},
         true},
        {"typed back to the start sends the initial value once",
         CellValue::from_text("a"),
         {{"ab", Send::Text}, {"a", Send::Initial}, {"a", Send::Nothing}},
         false},
        {"a DEFAULT field stays unstaged while empty",
         std::nullopt,
         {{"", Send::Nothing}, {"5", Send::Text}, {"", Send::Initial}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession session;
        // Without a begun edit there is nothing to compare with, so a flush is harmless.
        EXPECT_EQ(session.flush("x"), Send::Nothing);
        // Row 7 and column 2 differ on purpose, so that swapping them would be noticed here and in
        // the checks after finish().
        session.begin(FieldEdit{c.initial, 7, 2});
        EXPECT_TRUE(session.on(2));
        EXPECT_FALSE(session.on(1));
        for (const auto& [text, want] : c.steps) EXPECT_EQ(session.flush(text), want) << text;
        // Finishing hands over the edit together with its staged state and empties the session,
        // which is why a second call gives nothing.
        const auto ended = session.finish();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->staged, c.staged_at_end);
        EXPECT_EQ(ended->edit.row, 7u);
        EXPECT_EQ(ended->edit.column, 2u);
        EXPECT_FALSE(session.current());
        EXPECT_FALSE(session.finish());
    }
    // A new edit starts unstaged, whatever the last one left.
    EditSession session;
    session.begin(FieldEdit{CellValue::from_text("a"), 0, 0});
    EXPECT_EQ(session.flush("b"), Send::Text);
    session.begin(FieldEdit{CellValue::from_text("b"), 0, 1});
    // The text equals the new edit's starting value. Had the staged state of the first edit
    // carried over, this would ask for the initial value to be sent.
    EXPECT_EQ(session.flush("b"), Send::Nothing);
    EXPECT_FALSE(session.finish()->staged);
}

TEST_F(PanelState, FieldsAreFoundByColumnAndOnlyACopyRunsOnARowThatCannotBeWritten) {
    RowDetail row;
    // Column 2 sits at position 1, so a lookup by position would return the wrong field for 1 and
    // run past the end for 2.
    row.fields = {text_field("a", 0, "x"), text_field("c", 2, "z")};
    ASSERT_NE(field_of(row, 2), nullptr);
    EXPECT_EQ(field_of(row, 2)->name, "c");
    EXPECT_EQ(field_of(row, 1), nullptr);
    EXPECT_EQ(field_of(RowDetail{}, 0), nullptr);

    using grid::RowMenuCommand;
    struct Case {
        RowMenuCommand command;
        bool editable;
        bool runs;
    };
    const Case cases[] = {
        {RowMenuCommand::Copy, false, true},     {RowMenuCommand::Copy, true, true},
        {RowMenuCommand::Delete, false, false},  {RowMenuCommand::Delete, true, true},
        {RowMenuCommand::Restore, false, false}, {RowMenuCommand::Restore, true, true},
    };
    for (const auto& c : cases) {
        // The flag tested is table_editable, separate from the editable flag that governs the Tab
        // order. Copying changes nothing in the table, so it does not depend on it.
        row.table_editable = c.editable;
        EXPECT_EQ(row_command_runs(c.command, row), c.runs)
            << static_cast<int>(c.command) << c.editable;
    }
}

TEST_F(PanelState, TableFiguresAreReadForTheStructureViewOrWithNoRowShown) {
    // The one combination that skips the read is a shown row outside the structure view, where the
    // figures would not be seen.
    EXPECT_TRUE(wants_table_info(true, true));
    EXPECT_TRUE(wants_table_info(true, false));
    EXPECT_TRUE(wants_table_info(false, false));
    EXPECT_FALSE(wants_table_info(false, true));
}

TEST_F(PanelState, UnfoldedFieldsBelongToOneRowOfOneSource) {
    UnfoldedFields unfolded;
    // The first number is the source, the second the row. Column 5 is toggled twice and so ends up
    // folded again, leaving column 2 alone.
    unfolded.follow(1, 4);
    unfolded.toggle(2);
    unfolded.toggle(5);
    unfolded.toggle(5);
    EXPECT_EQ(unfolded.columns(), (std::set<std::size_t>{2}));
    // The same row again (a redraw) keeps them.
    unfolded.follow(1, 4);
    EXPECT_EQ(unfolded.columns(), (std::set<std::size_t>{2}));
    // Another row, or the same row number of another source, starts folded.
    unfolded.follow(1, 5);
    EXPECT_TRUE(unfolded.columns().empty());
    unfolded.toggle(0);
    // The row number stays at 5 and just the source changes, so comparing rows alone would keep
    // column 0 unfolded in an unrelated table.
    unfolded.follow(2, 5);
    EXPECT_TRUE(unfolded.columns().empty());
}

}  // namespace
}  // namespace velmo::ui::content::details
