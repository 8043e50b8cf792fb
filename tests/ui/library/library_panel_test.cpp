/*
 * Drives the library panel, in its favorites and history forms, with simulated clicks and typing,
 * and checks what it shows and emits. The fixture builds a query library on a fresh folder, fills
 * it through the library's own calls and puts panels on one parent window. Loading finishes
 * through the event loop, so make_library waits for it before a test adds data. Panels in a test
 * share that library, so clearing the history from one empties the other too. Dialogs are looked
 * up through the window, and SQL handed over by a row is caught with signal spies.
 */
#include "ui/library/library_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include "lib/i18n.h"
#include "library_temp_dir.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/library/favorite_form.h"
#include "ui/library/library_row.h"
#include "ui/query_library/query_library.h"

namespace velmo::ui::library_panel {
namespace {

using query_library::QueryLibrary;

class LibraryPanelView : public ui::testing::LibraryFolder {
  protected:
    void SetUp() override {
        LibraryFolder::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(400, 600);
    }
    void TearDown() override {
        // Teardown order matters: the window takes its child panels with it while the library they
        // point to still exists, and the library goes before its folder is removed.
        window.reset();
        library.reset();
        LibraryFolder::TearDown();
    }
    void make_library() {
        library = std::make_unique<QueryLibrary>(dir);
        ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
    }
    // Needs the library to exist already, since the panel gets a raw pointer to it. The window is
    // the panel's parent and deletes it, so tests never do.
    LibraryPanel* panel(LibraryKind kind) {
        auto* p = new LibraryPanel(kind, library.get(), window.get());
        p->resize(400, 600);
        window->show();
        return p;
    }
    // Without a folder the draft carries an empty string, which the panel lists as unfiled.
    // Without a connection the favorite shows whatever connection is current. validate_favorite
    // also stores the draft, so the favorite is in the library once this returns.
    void add_favorite(std::string name, std::string sql, std::optional<std::string> folder = {},
                      std::optional<std::string> connection = {}) {
        velmo::library::FavoriteDraft d{std::move(name), std::move(sql), "", folder.value_or(""),
                                        std::move(connection)};
        ASSERT_TRUE(library->validate_favorite(std::nullopt, d));
    }
    // Every run belongs to connection c1 and database shop. No duration is set, which is why
    // subtitles read "0 ms".
    void add_run(std::string sql, bool ok = true) {
        velmo::library::HistoryEntry e;
        e.connection_id = "c1";
        e.database = "shop";
        e.sql = std::move(sql);
        e.ok = ok;
        e.executed_at = velmo::library::now_seconds();
        library->record_history(e);
    }
    // Flattens the list into one string per item, in display order: a folder header becomes "# A",
    // a header without a folder "# Unfiled", and a row its title, found through the item's index
    // into rows().
    static std::vector<std::string> titles(const LibraryPanel& p) {
        std::vector<std::string> out;
        for (const auto& item : p.model().items()) {
            out.push_back(item.header ? "# " + item.folder.value_or("Unfiled")
                                      : p.model().rows()[item.row].title);
        }
        return out;
    }
    void click_row(LibraryPanel& p, std::size_t index) {
        // Row widgets are built during event processing, so without this row_widget could still
        // return null for a row that is about to appear.
        QApplication::processEvents();
        auto* row = p.row_widget(index);
        ASSERT_NE(row, nullptr) << index;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    }

    // Declared before the window so that plain member destruction, which runs in reverse order,
    // also ends the window and its panels first.
    std::unique_ptr<QueryLibrary> library;
    std::unique_ptr<QWidget> window;
};

TEST_F(LibraryPanelView, LoadingThenEmptyHints) {
    write("favorites.json", "[]");
    library = std::make_unique<QueryLibrary>(dir);
    auto* favorites = panel(LibraryKind::Favorites);
    // The load may already be done by now, so the loading text is checked only while it is still
    // running.
    if (!library->loaded()) {
        EXPECT_EQ(favorites->empty_text()->text(), "Loading…");
    }
    ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
    EXPECT_FALSE(favorites->showing_list());
    EXPECT_EQ(favorites->empty_text()->text(),
              "No favorites yet. Click + to create one, or click ☆ in the query editor to save "
              "current SQL");
    auto* history = panel(LibraryKind::History);
    EXPECT_EQ(history->empty_text()->text(), "Executed statements will appear here");
}

// The empty state's text is sized in rem.
TEST_F(LibraryPanelView, TheEmptyTextFollowsTheTextSize) {
    auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double size = theme.font_size();
    const double mono_size = theme.mono_font_size();
    // Sets a text size of 19 before the panel is made. The mono family and size are passed back as
    // they were, because set_fonts takes all three together.
    theme.set_fonts(mono, 19, mono_size);
    library = std::make_unique<QueryLibrary>(dir);
    ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
    auto* history = panel(LibraryKind::History);
    QApplication::processEvents();
    // Polishing applies any pending style to the label, so font() then reports the size that is
    // really used.
    history->empty_text()->ensurePolished();
    EXPECT_EQ(history->empty_text()->font().pixelSize(), kit::rem_px(0.875));
    // The theme is shared by the whole process, so the saved size is put back for the tests that
    // follow.
    theme.set_fonts(mono, size, mono_size);
}

TEST_F(LibraryPanelView, ANewLanguageShowsInHintsAndTooltipsButNotThePlaceholder) {
    make_library();
    auto* history = panel(LibraryKind::History);
    auto* favorites = panel(LibraryKind::Favorites);
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    // Back to English for later tests, but without a second announcement. The widgets therefore
    // keep the texts they took when the change was announced, and those are what the checks read.
    lib::i18n::set_locale("en");
    EXPECT_EQ(history->empty_text()->text(), QString::fromUtf8("执行过的语句将显示在这里"));
    EXPECT_EQ(favorites->findChild<QWidget*>("new-favorite")->toolTip(),
              QString::fromUtf8("新建收藏"));
    EXPECT_EQ(favorites->findChild<QLineEdit*>("library-search")->placeholderText(),
              "Search favorites");
}

TEST_F(LibraryPanelView, TypingFiltersAndBlankSearchShowsAll) {
    make_library();
    add_run("SELECT * FROM orders");
    add_run("SELECT * FROM users");
    auto* history = panel(LibraryKind::History);
    EXPECT_EQ(history->model().rowCount(), 2);
    // The search is trimmed and ignores case: "  ORDERS " is matched as "orders", which leaves one
    // of the two runs.
    QTest::keyClicks(history->search_input(), "  ORDERS ");
    EXPECT_EQ(titles(*history), std::vector<std::string>{"SELECT * FROM orders"});
    // keyClicks adds to the text already there, so the field is emptied before each new search.
    history->search_input()->clear();
    QTest::keyClicks(history->search_input(), "   ");
    EXPECT_EQ(history->model().rowCount(), 2);
    history->search_input()->clear();
    QTest::keyClicks(history->search_input(), "zzz");
    EXPECT_FALSE(history->showing_list());
    EXPECT_EQ(history->empty_text()->text(), "No matching items");
}

// The signal carries the stored statement with its line break and indentation, not a text
// shortened for display.
TEST_F(LibraryPanelView, ClickingARowHandsItsFullSqlOver) {
    make_library();
    add_run("SELECT 1\n  FROM dual");
    auto* history = panel(LibraryKind::History);
    QSignalSpy inserted(history, &workspace::LibraryPane::insert_sql);
    click_row(*history, 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(0).toString(), "SELECT 1\n  FROM dual");
}

// Each row is a widget whose parts carry their ids with the row's index among the listed rows;
// a title too long for the panel ends in "…".
TEST_F(LibraryPanelView, RowsAreWidgetsWithNumberedIds) {
    make_library();
    add_favorite("Fav", "SELECT 2", "A");
    add_run("SELECT 1");
    add_run("SELECT broken", false);
    // Built by hand because add_run has no way to set an origin, which is what makes a row an AI
    // run.
    velmo::library::HistoryEntry by_ai;
    by_ai.connection_id = "c1";
    // 307 characters in all, far more than a panel 400 pixels wide can show on one line.
    by_ai.sql = "SELECT " + std::string(300, 'x');
    by_ai.executed_at = velmo::library::now_seconds();
    by_ai.origin = velmo::library::AiOrigin{"Claude", std::nullopt};
    library->record_history(by_ai);
    auto* favorites = panel(LibraryKind::Favorites);
    QApplication::processEvents();
    ASSERT_NE(favorites->row_widget(0), nullptr);
    EXPECT_TRUE(favorites->findChild<QLabel*>("library-saved-icon-0"));
    EXPECT_EQ(favorites->findChild<QLabel*>("library-title-0")->text(), "Fav");

    auto* history = panel(LibraryKind::History);
    // The window is already visible from the first panel, and Qt does not show a child added to a
    // visible parent by itself. Without this call the history panel would stay hidden and its rows
    // unbuilt.
    history->show();
    QApplication::processEvents();
    // Newest first: the AI run, the failed run, the plain one.
    auto* ai = history->findChild<QWidget*>("library-history-ai-0");
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->toolTip(), "Executed by Claude");
    const QString cut = history->findChild<kit::ElidedLabel*>("library-title-0")->shown_text();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…"))) << cut.toStdString();
    EXPECT_LT(cut.size(), 120);
    EXPECT_TRUE(history->findChild<QLabel*>("library-history-failed-icon-1"));
    EXPECT_FALSE(history->findChild<QLabel*>("library-history-failed-icon-2"));
    EXPECT_FALSE(history->findChild<QLabel*>("library-saved-icon-2"));
    QSignalSpy inserted(history, &workspace::LibraryPane::insert_sql);
    // A failed run can still be inserted, so that its statement can be corrected in the editor.
    click_row(*history, 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(0).toString(), "SELECT broken");
}

// Only the rows in view are built; scrolling builds the rows that come into it.
TEST_F(LibraryPanelView, HistoryBuildsOnlyTheRowsInView) {
    make_library();
    for (int i = 0; i < 200; ++i) add_run("SELECT " + std::to_string(i));
    auto* history = panel(LibraryKind::History);
    QApplication::processEvents();
    EXPECT_NE(history->row_widget(0), nullptr);
    EXPECT_EQ(history->row_widget(199), nullptr);
    // Rows that leave the view lose their widgets again: row 0 has one before the scroll and none
    // after. A pointer from row_widget must not be kept across scrolling.
    history->list()->scrollToBottom();
    QApplication::processEvents();
    EXPECT_NE(history->row_widget(199), nullptr);
    EXPECT_EQ(history->row_widget(0), nullptr);
}

TEST_F(LibraryPanelView, RowMenusDifferByKind) {
    make_library();
    add_run("SELECT 1");
    add_favorite("Fav", "SELECT 2");
    auto* history = panel(LibraryKind::History);
    // The menu is made without a parent, so the caller owns it and the unique_ptr deletes it.
    std::unique_ptr<QMenu> history_menu(history->row_menu(0, nullptr));
    ASSERT_TRUE(history_menu);
    ASSERT_EQ(history_menu->actions().size(), 2);
    EXPECT_EQ(history_menu->actions()[0]->text(), "Insert into Editor");
    EXPECT_EQ(history_menu->actions()[1]->text(), "Copy SQL");
    auto* favorites = panel(LibraryKind::Favorites);
    std::unique_ptr<QMenu> favorite_menu(favorites->row_menu(0, nullptr));
    // The separator counts as an action, which puts "Edit…" at index 3 and "Delete…" at index 4.
    ASSERT_EQ(favorite_menu->actions().size(), 5);
    EXPECT_TRUE(favorite_menu->actions()[2]->isSeparator());
    EXPECT_EQ(favorite_menu->actions()[3]->text(), "Edit…");
    EXPECT_EQ(favorite_menu->actions()[4]->text(), "Delete…");
    EXPECT_TRUE(qobject_cast<QWidgetAction*>(favorite_menu->actions()[4])) << "in danger colour";
    EXPECT_FALSE(qobject_cast<QWidgetAction*>(favorite_menu->actions()[3]));
    QSignalSpy inserted(favorites, &workspace::LibraryPane::insert_sql);
    favorite_menu->actions()[0]->trigger();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(0).toString(), "SELECT 2");
}

TEST_F(LibraryPanelView, DeleteAsksFirst) {
    make_library();
    add_favorite("Fav", "SELECT 2");
    auto* favorites = panel(LibraryKind::Favorites);
    std::unique_ptr<QMenu> menu(favorites->row_menu(0, nullptr));
    // Triggering the action returns with the dialog still open, so the test can see that the
    // favorite is kept until the confirm button is clicked.
    menu->actions()[4]->trigger();
    auto dialogs = kit::open_dialogs(window.get());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->title(), "Delete favorite \"Fav\"?");
    EXPECT_EQ(library->favorites().size(), 1u);
    QTest::mouseClick(dialogs[0]->confirm_button(), Qt::LeftButton);
    EXPECT_TRUE(library->favorites().empty());
    EXPECT_FALSE(favorites->showing_list());
}

TEST_F(LibraryPanelView, ClearHistoryEmptiesEveryPanel) {
    make_library();
    add_run("SELECT 1");
    auto* one = panel(LibraryKind::History);
    auto* two = panel(LibraryKind::History);
    // For history the header button clears at once, with no dialog. For favorites the same button
    // opens the form for a new one.
    QTest::mouseClick(one->header_button(), Qt::LeftButton);
    EXPECT_EQ(one->model().rowCount(), 0);
    EXPECT_EQ(two->model().rowCount(), 0);
}

TEST_F(LibraryPanelView, FavoritesGroupByFolderAndScope) {
    make_library();
    add_favorite("in b", "SELECT 1", "b");
    add_favorite("no folder", "SELECT 2");
    add_favorite("in A", "SELECT 3", "A");
    add_favorite("other connection", "SELECT 4", std::nullopt, "c2");
    auto* favorites = panel(LibraryKind::Favorites);
    // With c1 current, the favorite bound to c2 is left out, while those without a connection
    // stay.
    favorites->set_current_connection("c1");
    EXPECT_EQ(titles(*favorites),
              (std::vector<std::string>{"# Unfiled", "no folder", "# A", "in A", "# b", "in b"}));
    // Only "in b" matches, and headers whose rows are all filtered out go with them, so "#
    // Unfiled" and "# A" disappear.
    QTest::keyClicks(favorites->search_input(), "b");
    EXPECT_EQ(titles(*favorites), (std::vector<std::string>{"# b", "in b"}));
}

TEST(LibraryAiMarker, BotIconOnlyForARunWithoutAChange) {
    struct Case {
        std::uint8_t approval;
        std::string icon;
        QString text;
        QString tooltip;
    };
    // Approval 2 is a run without a change and gets the icon; 0 reads as approved and 1 as
    // automatic, both with text alone and just the client name as tooltip.
    for (const auto& c :
         {Case{2, "icons/bot.svg", "AI", "Executed by Claude"},
          Case{0, "", "AI · Approved", "Claude"}, Case{1, "", "AI · Auto", "Claude"}}) {
        LibraryRow row;
        row.ai_client = "Claude";
        row.change_approval = c.approval;
        const auto marker = ai_marker(row);
        // The cast makes a failure print the approval as a number; a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(marker.icon, c.icon) << int(c.approval);
        EXPECT_EQ(marker.text, c.text) << int(c.approval);
        EXPECT_EQ(marker.tooltip, c.tooltip) << int(c.approval);
    }
}

// The "Unfiled" header appears only when some other folder is listed beside it.
TEST_F(LibraryPanelView, NoFolderMeansNoHeaders) {
    make_library();
    add_favorite("one", "SELECT 1");
    add_favorite("two", "SELECT 2");
    auto* favorites = panel(LibraryKind::Favorites);
    EXPECT_EQ(titles(*favorites), (std::vector<std::string>{"one", "two"}));
}

TEST_F(LibraryPanelView, HistoryLabelsFollowTheConnectionNames) {
    make_library();
    add_run("SELECT 1");
    auto* history = panel(LibraryKind::History);
    EXPECT_EQ(history->model().rows()[0].subtitle, "Deleted Connection · shop · 0 ms");
    EXPECT_TRUE(history->set_connection_names({{"c1", "Local"}}));
    // The return value tells whether the names changed, so passing the same map again gives false.
    EXPECT_FALSE(history->set_connection_names({{"c1", "Local"}}));
    EXPECT_EQ(history->model().rows()[0].subtitle, "Local · shop · 0 ms");
}

TEST_F(LibraryPanelView, NewFavoriteOpensTheFormForThePanelsConnection) {
    make_library();
    auto* favorites = panel(LibraryKind::Favorites);
    // The id alone is enough for the form to start on this connection; no connection names were
    // given to the panel.
    favorites->set_current_connection("c1");
    QTest::mouseClick(favorites->header_button(), Qt::LeftButton);
    auto dialogs = kit::open_dialogs(window.get());
    ASSERT_EQ(dialogs.size(), 1);
    auto* form = favorite_form::form_of(dialogs[0]);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->connection());
    EXPECT_EQ(form->connection()->id, "c1");
    EXPECT_FALSE(form->scope_all());
    dialogs[0]->cancel();
}

}  // namespace
}  // namespace velmo::ui::library_panel
