/*
 * Checks which view modes an engine offers, then what happens to an open JSON document when the
 * row, the view or the edit guard changes. A string takes the place of the text editor: the model
 * fills it through on_begin_editor and reads it back through read_editor, so a test types by
 * assigning to it. switch_view_mode joins the JSON and tree models, settling the open document
 * before the mode moves on. Staged edits, notices and the editable and held flags live in one host
 * that both models share.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>

#include "document_fixture.h"
#include "ui/content/grid/documents/view_switch.h"

namespace velmo::ui::content::grid::documents {
namespace {

using db::driver::kDialectNone;
using db::driver::kDialectPostgres;
using testing::absent;
using testing::B;
using testing::documents;
using testing::GridHost;
using testing::I;
using testing::T;

TEST(ViewSwitch, ViewsFollowTheEngine) {
    struct Case {
        ViewMode mode;
        std::optional<db::driver::SqlDialect> dialect;
        bool allowed;
    };
    // A missing dialect is a case of its own and differs from kDialectNone: Structure is allowed
    // for std::nullopt and refused for kDialectNone.
    const Case cases[] = {
        {ViewMode::Json, kDialectPostgres, false},     {ViewMode::Tree, kDialectPostgres, false},
        {ViewMode::Structure, kDialectPostgres, true}, {ViewMode::Structure, kDialectNone, false},
        {ViewMode::Json, kDialectNone, true},          {ViewMode::Validation, kDialectNone, true},
        {ViewMode::Indexes, std::nullopt, false},      {ViewMode::Structure, std::nullopt, true},
        {ViewMode::Data, std::nullopt, true},          {ViewMode::Data, kDialectNone, true},
    };
    // The 99 only marks a missing dialect in the failure message; view_allowed gets the optional
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(view_allowed(c.mode, c.dialect), c.allowed)
            << int(c.mode) << " on " << int(c.dialect.value_or(99));
}

class JsonModelTest : public ::testing::Test {
  protected:
    // Row 1 has no n, which gives the tests both a full document and one with an absent field.
    void SetUp() override {
        host_.data_grid.set_result(
            documents({"_id", "name", "n"}, {{I(1), T("ann"), I(3)}, {I(2), T("bob"), absent()}}));
        json_.read_editor = [this] { return editor_text_; };
        json_.on_begin_editor = [this](const std::string& text) { editor_text_ = text; };
    }
    // Returns whether the view changed; mode_ is passed in and updated by the switch. The dialect
    // is fixed to kDialectNone, so a switch to Structure is refused here whatever the document
    // holds.
    bool switch_to(ViewMode wanted) {
        ViewSwitchSteps steps;
        steps.json_editor_text = [this] { return editor_text_; };
        steps.reveal_document = [this](std::size_t row) { revealed_ = row; };
        steps.load_structure = [this] { ++structure_loads_; };
        return switch_view_mode(mode_, wanted, kDialectNone, json_, tree_, steps);
    }
    // Reads through the staged edits, so it gives the new value of a changed cell and the loaded
    // value of the others.
    CellValue cell(std::size_t row, std::size_t column) {
        return effective_cell(host_.grid(), row, column);
    }

    // Must stay declared before json_ and tree_, which are constructed from it.
    GridHost host_;
    JsonModel json_{host_};
    TreeModel tree_{host_};
    ViewMode mode_ = ViewMode::Json;
    std::string editor_text_;
    // Empty until a switch reveals a document, so that row 0 and no reveal at all can be told
    // apart.
    std::optional<std::size_t> revealed_;
    int structure_loads_ = 0;
};

TEST_F(JsonModelTest, AValidDocumentIsStagedWhenTheViewChanges) {
    json_.open_row(0, true);
    ASSERT_TRUE(json_.document_edit());
    EXPECT_NE(editor_text_.find("name: 'ann'"), std::string::npos) << editor_text_;
    // The view already shown: nothing happens, the document stays open.
    EXPECT_FALSE(switch_to(ViewMode::Json));
    EXPECT_TRUE(json_.document_edit());
    // The engine refuses this view, and the document is still open for the edit that follows.
    EXPECT_FALSE(switch_to(ViewMode::Structure));
    editor_text_ = "{ _id: 1, name: 'ann', n: 4, added: [1] }";
    EXPECT_TRUE(switch_to(ViewMode::Data));
    EXPECT_EQ(mode_, ViewMode::Data);
    EXPECT_FALSE(json_.document_edit());
    // n goes from 3 to 4 in its own column, while the unknown field added opens a fourth one. Row
    // 1 gets the absent marker there, not a null.
    EXPECT_EQ(cell(0, 2).as_int(), 4);
    EXPECT_TRUE(host_.grid().is_modified_cell(0, 2));
    ASSERT_EQ(host_.grid().column_count(), 4u);
    EXPECT_EQ(host_.grid().columns()[3], "added");
    EXPECT_EQ(cell(0, 3).payload(), "[ 1 ]");
    EXPECT_TRUE(is_absent(cell(1, 3)));
    EXPECT_TRUE(host_.notices.empty());
}

// Naming another number type at the same value is an edit; a bare number keeps the field's type.
TEST_F(JsonModelTest, ANumbersNamedTypeIsStagedAtTheSameValue) {
    using db::driver::NumberWidth;
    // n holds 5 in 32 bits and m holds 7 in 64 bits, replacing the rows from SetUp.
    host_.data_grid.set_result(
        documents({"_id", "n", "m"}, {{I(1), CellValue::from_int(5, NumberWidth::Bits32),
                                       CellValue::from_int(7, NumberWidth::Bits64)}}));
    json_.open_row(0, true);
    EXPECT_NE(editor_text_.find("m: Long('7')"), std::string::npos) << editor_text_;
    // Long('5') moves n from 32 to 64 bits, which counts as a change although 5 is still 5. The
    // bare 7 is read with the 64 bits m already has, so m is left unmodified.
    ASSERT_EQ(json_.apply_document_edit("{ _id: 1, n: Long('5'), m: 7 }"), DocumentApply::Applied);
    EXPECT_TRUE(host_.grid().is_modified_cell(0, 1));
    EXPECT_EQ(cell(0, 1).number_width(), NumberWidth::Bits64);
    EXPECT_FALSE(host_.grid().is_modified_cell(0, 2));
}

TEST_F(JsonModelTest, ABrokenDocumentIsDroppedWithANotice) {
    // A tree input is opened first so that the later switch has a tree edit to close.
    tree_.begin_new_child(0, std::nullopt, true);
    json_.open_row(1, true);
    // The text stops before the value of name. The document stays open on such a failure and
    // carries an error that tells the position.
    EXPECT_EQ(json_.apply_document_edit("{ _id: 2, name: "), DocumentApply::Invalid);
    ASSERT_TRUE(json_.document_edit());
    EXPECT_NE(json_.document_edit()->error->find("at character"), std::string::npos);
    // Another document does not open while this one has errors.
    editor_text_ = "{ _id: 2, name: ";
    json_.open_row(0, true);
    EXPECT_EQ(json_.document_edit()->row, 1u);
    ASSERT_FALSE(host_.notices.empty());
    EXPECT_EQ(host_.notices.back().second, "Fix the errors in the document first");
    // Row 1 is now both the selected row and the open one, so the switch must reveal row 1.
    host_.select_row(1);
    // Broken text blocks another document but not another view: the switch succeeds, stages
    // nothing and says what was lost.
    EXPECT_TRUE(switch_to(ViewMode::Tree));
    EXPECT_FALSE(json_.document_edit());
    EXPECT_FALSE(tree_.new_child()) << "the tree's edits close too";
    EXPECT_EQ(
        host_.notices.back(),
        (std::pair<kit::ToastKind, std::string>{
            kit::ToastKind::Info, "The document has errors, so unsaved changes were discarded"}));
    EXPECT_TRUE(host_.grid().pending.empty());
    EXPECT_EQ(revealed_, 1u);
    // Changing _id is an error, not a change.
    json_.open_row(0, true);
    // name and n repeat the loaded values, which leaves _id, 9 against 1, as the sole reason for
    // the refusal.
    EXPECT_EQ(json_.apply_document_edit("{ _id: 9, name: 'ann', n: 3 }"), DocumentApply::Invalid);
    EXPECT_EQ(json_.document_edit()->error, "_id cannot be modified");
}

TEST_F(JsonModelTest, DeletedRowsAndTheGuardOpenNothing) {
    host_.data_grid.state().pending.deleted.insert(0);
    json_.open_row(0, true);
    EXPECT_FALSE(json_.document_edit());
    EXPECT_EQ(host_.notices.back().second,
              "This row is marked for deletion; right-click to restore it");
    // Row 1 carries no deletion mark, so this refusal comes from the guard alone.
    host_.editable = false;
    json_.open_row(1, true);
    EXPECT_FALSE(json_.document_edit());
    // A plain click only selects.
    json_.open_row(1, false);
    // Selecting works although editing is still refused.
    EXPECT_EQ(host_.selected_row, 1u);
}

// An open document the guard refuses is never called broken. Held back until the rows are shown
// or a commit ends, it stays open: another card and another view wait with the guard's word alone.
// Refused for good (a read-only connection), it would keep the user in this view: the switch goes
// through and drops it, saying why.
TEST_F(JsonModelTest, AnOpenDocumentTheGuardRefusesIsNotCalledBroken) {
    struct Case {
        const char* name;
        bool held;
    };
    // The rounds share one fixture, so the flags, mode and notices are set again each time. The
    // second begins with row 0 still open, because a held document is not dropped.
    for (const Case& c : {Case{"held", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.name);
        mode_ = ViewMode::Json;
        host_.editable = true;
        host_.notices.clear();
        json_.open_row(0, true);
        ASSERT_TRUE(json_.document_edit());
        host_.editable = false;
        host_.held = c.held;
        // A valid edit that renames ann and leaves out n. With nothing wrong in the text, an empty
        // pending set below shows that the guard alone kept it from being staged.
        editor_text_ = "{ _id: 1, name: 'anna' }";
        EXPECT_EQ(json_.apply_document_edit(editor_text_),
                  c.held ? DocumentApply::Held : DocumentApply::Refused);
        // Opening row 1 has to settle row 0 first, which the guard prevents; in the held round row
        // 0 is checked to be the open document still.
        json_.open_row(1, true);
        EXPECT_EQ(switch_to(ViewMode::Tree), !c.held);
        EXPECT_TRUE(host_.grid().pending.empty());
        std::vector<std::string> said;
        for (const auto& notice : host_.notices) said.push_back(notice.second);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(
            std::ranges::count(said, "The document has errors, so unsaved changes were discarded"),
            0);
        EXPECT_EQ(std::ranges::count(said, "Fix the errors in the document first"), 0);
        if (!c.held) {
            EXPECT_EQ(mode_, ViewMode::Tree);
            EXPECT_FALSE(json_.document_edit());
            EXPECT_EQ(said.back(),
                      "The document cannot be applied, so unsaved changes were discarded");
            // Takes off the discard notice, so that the loop below can require all the remaining
            // ones to be the guard's own text.
            said.pop_back();
        } else {
            ASSERT_TRUE(json_.document_edit());
            EXPECT_EQ(json_.document_edit()->row, 0u);
            // Being held is no error of the document, so none may be recorded on it.
            EXPECT_FALSE(json_.document_edit()->error);
        }
        for (const auto& text : said) EXPECT_EQ(text, "read-only");
    }

    // Once the hold has passed, the held document applies on the way out.
    mode_ = ViewMode::Json;
    host_.editable = true;
    json_.open_row(0, true);
    ASSERT_TRUE(json_.document_edit());
    editor_text_ = "{ _id: 1, name: 'anna' }";
    // With held set, the first switch fails and keeps the text. Then editable alone is turned back
    // on: held is still true, and the same switch now applies the document, so held matters just
    // while editing is refused.
    host_.editable = false;
    host_.held = true;
    EXPECT_FALSE(switch_to(ViewMode::Tree));
    host_.editable = true;
    EXPECT_TRUE(switch_to(ViewMode::Tree));
    EXPECT_FALSE(json_.document_edit());
    EXPECT_FALSE(host_.grid().pending.empty()) << "applied on the way out";
}

TEST_F(JsonModelTest, KeysWalkTheRows) {
    // The inserted row comes after the two loaded ones and is row 2, the last the keys can reach.
    host_.data_grid.state().pending.inserted.push_back({I(3), std::nullopt, std::nullopt});
    struct Case {
        std::optional<std::size_t> from;
        JsonKey key;
        std::size_t to;
    };
    // With no selection, Down starts at the first row and Up at the last. The ends do not wrap: Up
    // on 0 stays on 0 and Down on 2 stays on 2, and the key still counts as handled.
    const Case cases[] = {
        {std::nullopt, JsonKey::Down, 0},
        {std::nullopt, JsonKey::Up, 2},
        {0, JsonKey::Up, 0},
        {2, JsonKey::Down, 2},
        {1, JsonKey::Down, 2},
    };
    for (const auto& c : cases) {
        host_.data_grid.state().selected_rows.clear();
        if (c.from) host_.select_row(*c.from);
        EXPECT_TRUE(json_.handle_key(c.key));
        EXPECT_EQ(json_.current_row(), c.to) << c.from.value_or(99);
    }
    // Escape without an open document does nothing; with one it drops it.
    EXPECT_FALSE(json_.handle_key(JsonKey::Escape));
    json_.open_row(1, true);
    EXPECT_FALSE(json_.handle_key(JsonKey::Down)) << "keys belong to the editor";
    EXPECT_TRUE(json_.handle_key(JsonKey::Escape));
    EXPECT_FALSE(json_.document_edit());
    // Escape drops the document without applying it.
    EXPECT_TRUE(host_.grid().pending.updates.empty());
}

}  // namespace
}  // namespace velmo::ui::content::grid::documents
