/*
 * Drives the favourite form inside its dialog as a user would and checks what reaches the query
 * library. Each test opens a dialog from a draft, types or clicks in the form, confirms or cancels
 * through the dialog, and then reads the library's favourites. The form holds the fields and
 * messages, while the dialog owns the buttons, so the tests use both. Saving shows in the library
 * at once, but a dialog closes only after events have run.
 */
#include "ui/library/favorite_form.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "library_temp_dir.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/toast.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::favorite_form {
namespace {

using query_library::QueryLibrary;

// Each test gets its own library over a fresh folder and a shown window for the dialogs. The
// dialog pointer is not owned here: it names the dialog opened last, and a later open_form
// replaces it.
class FavoriteFormView : public ui::testing::LibraryFolder {
  protected:
    void SetUp() override {
        LibraryFolder::SetUp();
        library = std::make_unique<QueryLibrary>(dir);
        // The library loads in the background, so a test that started earlier could see favourites
        // missing or arriving late.
        ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        window->show();
    }
    void TearDown() override {
        // The window goes first because its dialogs were given a bare pointer to the library.
        window.reset();
        library.reset();
        LibraryFolder::TearDown();
    }
    // A draft lists name, SQL, keyword, folder and connection id, in that order. An id in edit
    // changes that favourite instead of adding one; all sets the starting scope to every
    // connection.
    FavoriteForm* open_form(velmo::library::FavoriteDraft d = {},
                            std::optional<std::string> edit = {}, bool all = false) {
        dialog = open(library.get(), d, std::move(edit), all, window.get());
        return form_of(dialog);
    }
    bool dialog_open() const { return !kit::open_dialogs(window.get()).isEmpty(); }

    std::unique_ptr<QueryLibrary> library;
    std::unique_ptr<QWidget> window;
    kit::Dialog* dialog = nullptr;
};

TEST_F(FavoriteFormView, SaveIsEnabledOnlyWithNameAndSql) {
    auto* form = open_form();
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    QTest::keyClicks(form->name_input(), "Active users");
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    form->sql_editor()->setText("SELECT 1");
    EXPECT_TRUE(dialog->confirm_button()->isEnabled());
    // Blanks and line breaks alone do not count as SQL, so the button is disabled again.
    form->sql_editor()->setText("  \n");
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
}

TEST_F(FavoriteFormView, EnterInTheNameSavesAndCloses) {
    auto* form = open_form({"", "SELECT * FROM users", "", "", std::nullopt});
    QTest::keyClicks(form->name_input(), "Users");
    // The blanks around the keyword and its capitals are given up on saving: " Active_Users " is
    // stored as "active_users".
    QTest::keyClicks(form->keyword_input(), " Active_Users ");
    QTest::keyClick(form->keyword_input(), Qt::Key_Return);
    ASSERT_EQ(library->favorites().size(), 1u);
    EXPECT_EQ(library->favorites()[0].keyword, "active_users");
    EXPECT_FALSE(library->favorites()[0].connection_id)
        << "a form without a connection saves for all";
    EXPECT_FALSE(form->scope_field());
    EXPECT_TRUE(test::process_events_until([&] { return !dialog_open(); }));
}

// With a blank name or query Save is disabled, and Enter in any input or the save keys do nothing
// either: no favourite, no message, the dialog stays open.
TEST_F(FavoriteFormView, EnterOrSaveKeysWithABlankNameOrQueryDoNothing) {
    struct Case {
        const char* name;
        const char* sql;
    };
    for (const Case& c : {Case{"", "SELECT 1"}, Case{"   ", "SELECT 1"}, Case{"Users", " \n"}}) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.sql);
        auto* form = open_form({c.name, c.sql, "", "", std::nullopt});
        QTest::keyClick(form->name_input(), Qt::Key_Return);
        QTest::keyClick(form->keyword_input(), Qt::Key_Enter);
        form->name_input()->setFocus();
        // The action must report itself as handled even though nothing is saved.
        EXPECT_TRUE(actions::dispatch("favorite_form::SaveFavorite", form->name_input()));
        // Confirming directly goes past the disabled button, so the form itself has to refuse a
        // blank name or query.
        dialog->confirm();
        EXPECT_FALSE(form->error());
        EXPECT_TRUE(form->error_label()->isHidden());
        EXPECT_FALSE(form->keyword_error());
        EXPECT_TRUE(dialog_open());
        EXPECT_TRUE(library->favorites().empty());
        dialog->cancel();
        // The next round opens another dialog; this one must be gone first, or dialog_open would
        // answer for the wrong one.
        ASSERT_TRUE(test::process_events_until([&] { return !dialog_open(); }));
    }
}

// The keyword hint shows Enter as the kit's key badge between its two texts.
TEST_F(FavoriteFormView, TheKeywordHintShowsEnterAsAKeyBadge) {
    auto* form = open_form();
    auto* badge = form->findChild<kit::ThemedLabel*>("favorite-keyword-hint-key");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), shortcuts::keystroke_label("enter"));
    // Asks whether the badge would show once the form does, whatever the state of the window
    // around it.
    EXPECT_TRUE(badge->isVisibleTo(form));
    QStringList texts;
    for (auto* label : badge->parentWidget()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("In the query editor, type the keyword alone on a line, then press"))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("to expand")) << texts.join('|').toStdString();
}

TEST_F(FavoriteFormView, KeywordErrorsShowUntilTheUserTypes) {
    auto* form = open_form({"n", "SELECT 1", "", "", std::nullopt});
    // One keyword starts with a digit, the other contains a hyphen; both must be refused without
    // saving anything.
    for (const char* bad : {"1abc", "a-b"}) {
        form->keyword_input()->setText(bad);
        dialog->confirm();
        ASSERT_TRUE(form->keyword_error()) << bad;
        EXPECT_FALSE(form->keyword_message()->isHidden());
        EXPECT_TRUE(library->favorites().empty());
    }
    form->sql_editor()->append(" ");
    EXPECT_TRUE(form->keyword_error()) << "typing SQL keeps the message";
    // Backspace turns "a-b" into "a-", which is no better a keyword, yet the message goes: it is
    // typing that clears it, not a new check.
    QTest::keyClick(form->keyword_input(), Qt::Key_Backspace);
    EXPECT_FALSE(form->keyword_error());
    EXPECT_TRUE(form->keyword_message()->isHidden());
}

TEST_F(FavoriteFormView, KeywordUsedByAnotherFavouriteIsNamed) {
    // With no id given, validate_favorite stores a new favourite. It belongs to connection "c2"
    // while the form's draft has no connection, so the clash is found across that difference.
    ASSERT_TRUE(library->validate_favorite(std::nullopt,
                                           {"Other", "SELECT 9", "taken", "", std::string("c2")}));
    auto* form = open_form({"n", "SELECT 1", "taken", "", std::nullopt});
    dialog->confirm();
    ASSERT_TRUE(form->keyword_error());
    EXPECT_EQ(*form->keyword_error(), "Keyword \"taken\" is already used by \"Other\"");
    EXPECT_TRUE(dialog_open());
}

TEST_F(FavoriteFormView, NewFolderAndCancelledNewFolder) {
    ASSERT_TRUE(
        library->validate_favorite(std::nullopt, {"x", "SELECT 0", "", "Reports", std::nullopt}));
    auto* form = open_form({"a", "SELECT 1", "", "", std::nullopt});
    // The menu is made without a parent, so the test has to own and delete it.
    std::unique_ptr<QMenu> menu(form->folder_menu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "Reports");
    EXPECT_TRUE(menu->actions()[2]->isChecked()) << "Unfiled is the choice";
    menu->actions()[0]->trigger();
    EXPECT_EQ(form->folder(), "Reports");
    QTest::mouseClick(form->findChild<kit::Button*>("favorite-folder-new"), Qt::LeftButton);
    ASSERT_TRUE(form->creating_folder());
    QTest::keyClicks(form->new_folder_input(), "  Daily ");
    QTest::mouseClick(form->findChild<kit::Button*>("favorite-folder-cancel"), Qt::LeftButton);
    // The folder chosen from the menu before the new one was started is what counts after the
    // cancel, so "Reports" is saved and the typed "Daily" is dropped.
    dialog->confirm();
    ASSERT_EQ(library->favorites().size(), 2u);
    EXPECT_EQ(library->favorites()[1].folder, "Reports") << "a cancelled new folder is not used";

    auto* second = open_form({"b", "SELECT 2", "", "", std::nullopt});
    second->start_new_folder();
    // Left in place this time, the typed name is saved as the folder without the blanks around it.
    QTest::keyClicks(second->new_folder_input(), "  Daily ");
    dialog->confirm();
    EXPECT_EQ(library->favorites()[2].folder, "Daily");
}

TEST_F(FavoriteFormView, ScopeCardsDecideTheConnection) {
    // The test stores no connection under this id. The form then shows a general label in place of
    // a name, but must still save the id as it was given.
    auto* form = open_form({"a", "SELECT 1", "", "", std::string("gone-id")});
    ASSERT_TRUE(form->connection());
    EXPECT_EQ(form->connection()->label, "Current Connection");
    ASSERT_TRUE(form->scope_field());
    EXPECT_FALSE(form->scope_all());
    // Switching to all connections and back must bring the original connection id back, not leave
    // it empty.
    QTest::mouseClick(form->findChild<QWidget*>("favorite-scope-global"), Qt::LeftButton);
    EXPECT_TRUE(form->scope_all());
    QTest::mouseClick(form->findChild<QWidget*>("favorite-scope-current"), Qt::LeftButton);
    EXPECT_FALSE(form->scope_all());
    dialog->confirm();
    ASSERT_EQ(library->favorites().size(), 1u);
    EXPECT_EQ(library->favorites()[0].connection_id, "gone-id");
}

TEST_F(FavoriteFormView, ConnectionNameIsABadgeAndKeyHintsShareTheFooterRow) {
    auto* form = open_form({"a", "SELECT 1", "", "", std::string("gone-id")});
    auto* badge = form->findChild<QLabel*>("favorite-scope-current-badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "Current Connection");
    EXPECT_FALSE(form->findChild<QLabel*>("favorite-scope-global-badge"));
    auto* hints = form->key_hints();
    ASSERT_TRUE(hints);
    auto* save = dialog->confirm_button();
    // The buttons and the hints have different parents, so their positions are mapped to the
    // dialog before they are compared.
    const int row = save->mapTo(dialog, save->rect().center()).y();
    const QRect at(hints->mapTo(dialog, QPoint()), hints->size());
    EXPECT_TRUE(at.top() <= row && row <= at.bottom()) << "the hints share the buttons' row";
    EXPECT_LT(at.right(), dialog->cancel_button()->mapTo(dialog, QPoint()).x());
}

TEST_F(FavoriteFormView, EditingKeepsIdAndShowsGlobalScope) {
    auto id = library->validate_favorite(std::nullopt, {"old", "SELECT 1", "kw", "", std::nullopt});
    ASSERT_TRUE(id);
    // The draft carries a connection, but the favourite being edited is for all, and that flag
    // decides the card shown as chosen.
    auto* form = open_form({"old", "SELECT 1", "kw", "", std::string("c1")}, *id, true);
    EXPECT_TRUE(form->scope_all());
    form->name_input()->setText("new name");
    // The keyword "kw" is in use, but by the very favourite being edited, so it must not count as
    // taken.
    dialog->confirm();
    ASSERT_EQ(library->favorites().size(), 1u);
    EXPECT_EQ(library->favorites()[0].id, *id);
    EXPECT_EQ(library->favorites()[0].name, "new name");
}

TEST_F(FavoriteFormView, CountFollowsTheText) {
    auto* form = open_form();
    // Six letters, the line break and "é" make 8: characters are counted, not bytes, as "é" takes
    // two bytes in UTF-8. An empty text counts as no lines, not as one.
    form->sql_editor()->setText("SELECT\né");
    EXPECT_EQ(form->count_label()->text(), "2 lines · 8 characters");
    form->sql_editor()->setText("");
    EXPECT_EQ(form->count_label()->text(), "0 lines · 0 characters");
}

TEST_F(FavoriteFormView, FormatRefusesDelimiterScripts) {
    auto* form = open_form({"a", "DELIMITER //\nSELECT 1//", "", "", std::nullopt});
    form->format_sql();
    EXPECT_EQ(form->sql_editor()->text(), "DELIMITER //\nSELECT 1//");
    auto* overlay = kit::ToastOverlay::find(window.get());
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->toast_with_text("Scripts with DELIMITER are not formatted"));
    form->sql_editor()->setText("select a,b from t");
    // The ordinary statement shows that formatting does work here, so the unchanged script above
    // was really refused. Only a difference is asked for, not a certain layout.
    form->format_sql();
    EXPECT_NE(form->sql_editor()->text(), "select a,b from t");
}

TEST_F(FavoriteFormView, EscapeClosesWithoutSaving) {
    // The draft is complete and could be saved, so an empty library afterwards is due to Escape
    // alone.
    auto* form = open_form({"a", "SELECT 1", "", "", std::nullopt});
    QTest::keyClick(form->name_input(), Qt::Key_Escape);
    EXPECT_TRUE(test::process_events_until([&] { return !dialog_open(); }));
    EXPECT_TRUE(library->favorites().empty());
}

}  // namespace
}  // namespace velmo::ui::favorite_form
