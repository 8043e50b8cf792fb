// The details panel beside a SQLite table tab on the offscreen platform, driven with real keys and
// clicks: typing stages, Escape undoes, Tab moves on, a new row's defaults survive and commit as
// the defaults, and the table's figures are read per database and again after a reopen.

#include "ui/content/details/details_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/follows_keymap.h"
#include "support/icons_exist.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/appearance/application_look.h"
#include "ui/content/details/table_info_page.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::details {
namespace {

using table_tab::TableTab;
using velmo::test::process_events_until;

class DetailsPanelView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        lib::i18n::set_locale("en");
        scratch_.emplace();
        dir_ = scratch_->path();
        driver_ = open_file("db.sqlite");
        run(driver_,
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'anon', "
            "note TEXT DEFAULT 'dflt', qty INTEGER)");
        run(driver_,
            "INSERT INTO t VALUES (1, 'one', NULL, 10), (2, 'two', 'n2', 20), (3, 'three', 'n3', "
            "30)");
        window_ = new QWidget;
        auto* line = new QHBoxLayout(window_);
        panel_ = new DetailsPanel(workspace::ChildContext{nullptr, nullptr, "conn-1", window_});
        line->addWidget(panel_);
        window_->resize(1200, 700);
        window_->show();
    }
    void TearDown() override {
        delete window_;
        scratch_.reset();
    }
    std::shared_ptr<db::driver::Driver> open_file(const std::string& name) {
        std::ofstream(dir_ / name).close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / name).string());
        EXPECT_TRUE(opened);
        return opened ? *opened : nullptr;
    }
    static void run(const std::shared_ptr<db::driver::Driver>& driver, const std::string& sql) {
        ASSERT_TRUE(driver->execute(std::nullopt, sql, 0)) << sql;
    }
    std::string scalar(const std::string& sql) {
        const auto rows = driver_->execute(std::nullopt, sql, 10);
        if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
        return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
    }
    TableTab* open_tab(std::shared_ptr<db::driver::Driver> driver,
                       const std::string& database = "main", const std::string& table = "t") {
        auto* tab = new TableTab(std::move(driver), {database, "", table}, 100, window_);
        window_->layout()->addWidget(tab);
        tab->show();
        EXPECT_TRUE(process_events_until([&] {
            return !tab->loading() &&
                   tab->model().structure_state() != table_tab::StructureState::Loading &&
                   tab->editable();
        }));
        return tab;
    }
    // A query tab on the test's database, the panel following it.
    query_tab::QueryTab* open_query_tab() {
        auto* query = new query_tab::QueryTab(
            [](const std::string&) { return query_tab::GuardProfile{}; }, window_);
        window_->layout()->addWidget(query);
        query->show();
        query->set_connection("conn-1", driver_, "main");
        panel_->set_source(query);
        return query;
    }
    // Runs `sql` and waits for its `rows` rows: the result's grid, or null when they did not come.
    static grid::GridView* run_query(query_tab::QueryTab* query, const QString& sql,
                                     std::size_t rows) {
        query->set_sql(sql);
        query->execute(true);
        if (!process_events_until(
                [&] { return !query->runner().running() && query->grid().row_count() == rows; }))
            return nullptr;
        auto* result = dynamic_cast<query_tab::DataGridResult*>(&query->grid());
        return result ? result->grid()->view() : nullptr;
    }
    void select_cell(TableTab* tab, std::size_t row, std::size_t column) {
        auto* view = tab->grid()->view();
        const QRect cell = view->visualRect(
            view->model()->index(static_cast<int>(row), static_cast<int>(column) + 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(process_events_until(
            [&] { return panel_->selected_row() && panel_->selected_row()->row == row; }));
    }
    QPlainTextEdit* editor(std::size_t column) {
        return panel_->findChild<QPlainTextEdit*>(QStringLiteral("detail-editor-%1").arg(column));
    }
    void focus(QWidget* widget) {
        widget->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(process_events_until([&] { return widget->hasFocus(); }));
    }
    QString message() const { return panel_->findChild<QLabel*>("details-message")->text(); }
    bool page_shows(const char* name) const {
        auto* page = panel_->findChild<QWidget*>(name);
        return page && page->isVisible();
    }
    std::vector<QString> tile_values() const {
        std::vector<QString> out;
        for (auto* label : panel_->findChildren<QLabel*>("detail-stat-value"))
            out.push_back(label->text());
        return out;
    }

    std::optional<storage::testing::TempFolder> scratch_;
    std::filesystem::path dir_;
    std::shared_ptr<db::driver::Driver> driver_;
    QWidget* window_ = nullptr;
    DetailsPanel* panel_ = nullptr;
};

TEST_F(DetailsPanelView, EveryKeystrokeStagesAndEscapeUndoes) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 0, 1);
    EXPECT_EQ(panel_->findChild<QLabel*>("details-title")->text(), "Details (Row 1)");
    QPlainTextEdit* note = editor(2);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->placeholderText(), "NULL");
    focus(note);
    QTest::keyClicks(note, "ab");
    const auto& s = tab->grid()->state();
    ASSERT_TRUE(s.is_modified_cell(0, 2));
    EXPECT_EQ(s.shown_value(0, 2)->payload(), "ab");
    QTest::keyClick(note, Qt::Key_C);
    EXPECT_EQ(s.shown_value(0, 2)->payload(), "abc") << "each key stages at once";
    // Back to empty: the NULL it started from, nothing staged.
    for (int i = 0; i < 3; ++i) QTest::keyClick(note, Qt::Key_Backspace);
    EXPECT_FALSE(s.is_modified_cell(0, 2));
    EXPECT_EQ(tab->pending_count(), 0u);
    QTest::keyClicks(note, "xyz");
    EXPECT_EQ(tab->pending_count(), 1u);
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_FALSE(s.is_modified_cell(0, 2));
    EXPECT_EQ(tab->pending_count(), 0u);
    EXPECT_EQ(note->toPlainText(), "");
    EXPECT_FALSE(panel_->editing());
    EXPECT_FALSE(note->hasFocus());

    // Typing into an INTEGER field stages what the grid's editor would: the number.
    QPlainTextEdit* qty = editor(3);
    focus(qty);
    QTest::keyClick(qty, Qt::Key_End);
    QTest::keyClick(qty, Qt::Key_5);
    ASSERT_TRUE(s.is_modified_cell(0, 3));
    EXPECT_EQ(s.shown_value(0, 3)->as_int(), 105);
    QTest::keyClick(qty, Qt::Key_Return);
    EXPECT_FALSE(qty->hasFocus());
    EXPECT_FALSE(panel_->editing());
    EXPECT_TRUE(actions::dispatch("table_tab::CommitChanges", panel_));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT qty FROM t WHERE id = 1"), "105");
}

// A field typed into keeps every character it held: a no-break space and a line separator stay
// as they were. Shift+Enter breaks the line with a line feed, never a line separator.
TEST_F(DetailsPanelView, TypingKeepsTheCharactersTheValueHeld) {
    run(driver_, "UPDATE t SET note = 'a' || char(160) || 'b' || char(8232) || 'c' WHERE id = 2");
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 1);
    QPlainTextEdit* note = editor(2);
    ASSERT_NE(note, nullptr);
    focus(note);
    QTest::keyClick(note, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(note, Qt::Key_Exclam);
    QTest::keyClick(note, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(note, Qt::Key_D);
    EXPECT_EQ(tab->grid()->state().shown_value(1, 2)->payload(), "a\u00a0b\u2028c!\nd");
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_TRUE(actions::dispatch("table_tab::CommitChanges", panel_));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT hex(note) FROM t WHERE id = 2"), "61C2A062E280A863210A64");
}

// A value holding the breaks a text editor reads as line feeds stages nothing while it is left
// as it was: moved through, ended with Enter, or deleted whole and brought back by undo.
TEST_F(DetailsPanelView, AValueWithOtherLineBreaksLeftAsItWasStagesNothing) {
    run(driver_,
        "UPDATE t SET note = 'a' || char(13) || char(10) || 'b' || char(13) || 'c' || "
        "char(8233) || 'd' WHERE id = 2");
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 1);
    QPlainTextEdit* note = editor(2);
    ASSERT_NE(note, nullptr);
    // Each break shows as a line of its own.
    EXPECT_EQ(note->document()->lineCount(), 4);
    focus(note);
    QTest::keyClick(note, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(note, Qt::Key_Up);
    QTest::keyClick(note, Qt::Key_Left);
    EXPECT_EQ(tab->pending_count(), 0u);
    QTest::keyClick(note, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(note, Qt::Key_Delete);
    EXPECT_EQ(tab->pending_count(), 1u);
    QTest::keyClick(note, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->pending_count(), 0u) << "undone, the value is as it was";
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_FALSE(panel_->editing());
    EXPECT_EQ(tab->pending_count(), 0u);
    EXPECT_FALSE(tab->grid()->state().is_modified_cell(1, 2));
    EXPECT_EQ(scalar("SELECT hex(note) FROM t WHERE id = 2"), "610D0A620D63E280A964");
}

TEST_F(DetailsPanelView, TabMovesBetweenTheShownEditableFields) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 0);
    focus(editor(1));
    QTest::keyClick(editor(1), Qt::Key_Tab);
    EXPECT_TRUE(editor(2)->hasFocus());
    EXPECT_EQ(editor(1)->toPlainText(), "two") << "no tab inserted";
    QTest::keyClick(editor(2), Qt::Key_Backtab);
    EXPECT_TRUE(editor(1)->hasFocus());
    // With a search that hides "note", Tab goes from name to qty.
    panel_->search_input()->setText(" NA ");
    QTest::keyClick(editor(1), Qt::Key_Tab);
    EXPECT_TRUE(editor(1)->hasFocus()) << "name is the only match: the edit ends, the focus stays";
    EXPECT_FALSE(panel_->editing());
    EXPECT_EQ(editor(1)->toPlainText(), "two");
    panel_->search_input()->setText("");
    focus(editor(2));
    QTest::keyClick(editor(2), Qt::Key_Tab);
    EXPECT_TRUE(editor(3)->hasFocus());
    // The field count counts every field, whatever the search hides.
    EXPECT_EQ(panel_->findChild<QLabel*>("details-field-count")->text(), "4 fields");
}

TEST_F(DetailsPanelView, ANewRowKeepsItsDefaultsThroughTypingAndEscape) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(actions::dispatch("table_tab::AddRow", tab->grid()->view()));
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->new_row; }));
    EXPECT_EQ(panel_->findChild<QLabel*>("details-title")->text(), "Details (New Row)");
    const std::size_t row = tab->grid()->state().row_count() - 1;
    const auto& inserted = tab->grid()->state().pending.inserted;
    QPlainTextEdit* name = editor(1);
    QPlainTextEdit* note = editor(2);
    EXPECT_EQ(name->placeholderText(), "DEFAULT");
    // Type and clear: the field takes its default again, not NULL.
    focus(name);
    QTest::keyClicks(name, "zz");
    ASSERT_TRUE(inserted[0][1].has_value());
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(inserted[0][1].has_value()) << "cleared text gives the DEFAULT marker back";
    // Type and Escape: the same.
    focus(note);
    QTest::keyClicks(note, "typed");
    ASSERT_TRUE(inserted[0][2].has_value());
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_FALSE(inserted[0][2].has_value());
    EXPECT_EQ(note->placeholderText(), "DEFAULT");
    // The JSON leaves defaulted fields out.
    panel_->set_mode(DetailsMode::Json);
    EXPECT_TRUE(panel_->findChild<QWidget*>("detail-json-text")->isVisible());
    QTest::mouseClick(panel_->findChild<QPushButton*>("detail-copy-json"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "{}");
    panel_->set_mode(DetailsMode::Fields);
    // qty typed, the rest left to the defaults; the key comes from the database.
    focus(editor(3));
    QTest::keyClicks(editor(3), "7");
    QTest::keyClick(editor(3), Qt::Key_Return);
    EXPECT_EQ(row, tab->grid()->state().row_count() - 1);
    EXPECT_TRUE(actions::dispatch("table_tab::CommitChanges", panel_));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT name || '|' || note FROM t WHERE qty = 7"), "anon|dflt");
}

// Copy JSON copies what the JSON export writes, or nothing: a SQLite text that is not UTF-8
// leaves the clipboard as it was (it copied U+FFFD), and the JSON page still shows the row.
TEST_F(DetailsPanelView, CopyJsonKeepsTheClipboardForATextThatIsNotUtf8) {
    run(driver_, "UPDATE t SET note = CAST(x'61ff62' AS TEXT) WHERE id = 2");
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    auto* copy = panel_->findChild<QPushButton*>("detail-copy-json");
    select_cell(tab, 0, 1);
    QTest::mouseClick(copy, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "{\n  \"id\": 1,\n  \"name\": \"one\",\n  \"note\": null,\n  \"qty\": 10\n}");
    select_cell(tab, 1, 1);
    QApplication::clipboard()->setText("kept");
    QTest::mouseClick(copy, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    panel_->set_mode(DetailsMode::Json);
    EXPECT_TRUE(panel_->findChild<QWidget*>("detail-json-text")->isVisible());
}

TEST_F(DetailsPanelView, RevertAndRowActionsGoThroughTheTab) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 2, 1);
    focus(editor(1));
    QTest::keyClicks(editor(1), "!");
    QTest::keyClick(editor(1), Qt::Key_Return);
    ASSERT_TRUE(tab->grid()->state().is_modified_cell(2, 1));
    auto* revert = panel_->findChild<QPushButton*>("detail-revert1");
    ASSERT_TRUE(revert && revert->isVisible());
    QTest::mouseClick(revert, Qt::LeftButton);
    EXPECT_FALSE(tab->grid()->state().is_modified_cell(2, 1));
    EXPECT_EQ(editor(1)->toPlainText(), "three");

    auto* remove = panel_->findChild<QPushButton*>("detail-delete");
    ASSERT_TRUE(remove->isVisible());
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(tab->grid()->state().is_deleted_row(2));
    auto* tag = panel_->findChild<QLabel*>("details-deleted");
    EXPECT_TRUE(tag->isVisible());
    // The header's first line is 1.75 rem high; the tag follows the title, and the free width
    // lies between it and the mode switch.
    ASSERT_TRUE(process_events_until([&] { return tag->width() > 0; }));
    auto* title = panel_->findChild<QWidget*>("details-title");
    EXPECT_EQ(title->parentWidget()->height(), kit::rem_px(1.75));
    EXPECT_EQ(tag->geometry().left() - title->geometry().right() - 1, kit::rem_px(0.5));
    EXPECT_GT(panel_->findChild<QWidget*>("details-mode")->parentWidget()->geometry().left() -
                  tag->geometry().right(),
              kit::rem_px(2));
    auto* restore = panel_->findChild<QPushButton*>("detail-restore");
    ASSERT_TRUE(restore->isVisible());
    EXPECT_FALSE(editor(1)->isVisible()) << "a deleted row is read-only";
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_FALSE(tab->grid()->state().is_deleted_row(2));
    EXPECT_TRUE(panel_->findChild<QPushButton*>("detail-delete")->isVisible());

    ASSERT_EQ(tab->grid()->options().table.table, "t");
    QTest::mouseClick(panel_->findChild<QPushButton*>("detail-copy-insert"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([] {
        return QApplication::clipboard()->text().startsWith("INSERT INTO");
    })) << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("'three'"))
        << QApplication::clipboard()->text().toStdString();
}

TEST_F(DetailsPanelView, TheDeclaredTypeOpensInAHoverCardToCopy) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 0, 1);
    auto* card = panel_->findChild<kit::CopyButton*>("detail-type-1");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(), QStringLiteral("text"));
    EXPECT_EQ(panel_->findChild<QLabel*>("detail-type1")->text(), QStringLiteral("text"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card->trigger(), &enter);
    ASSERT_TRUE(process_events_until([card] { return card->card_open(); }));
    QTest::mouseClick(card->card_copy_button(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("text"));
    card->close_card();
}

TEST_F(DetailsPanelView, WithNoRowTheTableFiguresShowAndAreReadAgainAfterAReopen) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(process_events_until([&] { return !tile_values().empty(); }));
    EXPECT_EQ(tile_values().back(), "3");
    EXPECT_TRUE(page_shows("details-table-info"));
    // Closing the tab drops its figures; rows written elsewhere show in the reopened tab.
    panel_->set_source(nullptr);
    delete tab;
    EXPECT_EQ(panel_->table_info().size(), 0u);
    run(driver_, "INSERT INTO t (id, qty) VALUES (4, 1), (5, 2)");
    tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(process_events_until([&] {
        return !tile_values().empty() && tile_values().back() == "5";
    })) << (tile_values().empty() ? std::string("none") : tile_values().back().toStdString());
}

// The body is a Tab stop only where its page scrolls: read by the keys there, passed by where it
// all shows, so Tab never stops where nothing happens.
TEST_F(DetailsPanelView, TheBodyIsATabStopOnlyWhileItsPageScrolls) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 0);
    auto* body = panel_->findChild<QScrollArea*>("details-panel-body");
    ASSERT_NE(body, nullptr);
    for (const auto& [height, stop] : {std::pair{1600, false}, std::pair{220, true}}) {
        window_->resize(1200, height);
        ASSERT_TRUE(process_events_until([&] {
            return (body->verticalScrollBar()->maximum() > 0) == stop;
        })) << height;
        EXPECT_EQ((body->focusPolicy() & Qt::TabFocus) == Qt::TabFocus, stop) << height;
    }
}

TEST_F(DetailsPanelView, TwoDatabasesWithATableOfTheSameNameKeepTheirOwnFigures) {
    std::ofstream(dir_ / "other.sqlite").close();
    run(driver_, "ATTACH DATABASE '" + (dir_ / "other.sqlite").string() + "' AS second");
    run(driver_,
        "CREATE TABLE second.t (id INTEGER PRIMARY KEY, name TEXT, note TEXT, qty INTEGER)");
    for (int i = 0; i < 12; ++i)
        run(driver_, "INSERT INTO second.t (qty) VALUES (" + std::to_string(i) + ")");
    TableTab* first = open_tab(driver_, "main");
    TableTab* second = open_tab(driver_, "second");
    panel_->set_source(first);
    ASSERT_TRUE(process_events_until([&] { return !tile_values().empty(); }));
    EXPECT_EQ(tile_values().back(), "3");
    panel_->set_source(second);
    ASSERT_TRUE(process_events_until([&] {
        return !tile_values().empty() && tile_values().back() == "12";
    })) << tile_values().back().toStdString();
    panel_->set_source(first);
    ASSERT_TRUE(process_events_until(
        [&] { return !tile_values().empty() && tile_values().back() == "3"; }));
    EXPECT_EQ(panel_->table_info().size(), 2u);
    // Figures drawn again before the old ones were shown: none of the old ones shows later as a
    // window of its own, which would take the focus from the user's window.
    ASSERT_TRUE(velmo::test::run_queued_events());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == window_ || !top->isVisible())
            << top->metaObject()->className() << " " << top->objectName().toStdString();
}

// The panel paints its whole area itself, so nothing drawn there before it appeared stays.
TEST_F(DetailsPanelView, PaintsItsOwnBackgroundOverItsWholeArea) {
    const QColor wanted = kit::Theme::global().color("sidebar.background");
    const QImage image = window_->grab(panel_->geometry()).toImage();
    // Beside the title, and the body's corners left of where a scroll bar may stand.
    const QPoint points[] = {{1, 1},
                             {image.width() - 2, 1},
                             {1, image.height() - 2},
                             {image.width() / 2, image.height() - 2}};
    for (const QPoint& at : points)
        EXPECT_EQ(image.pixelColor(at).rgb(), wanted.rgb()) << at.x() << "," << at.y();
}

TEST_F(DetailsPanelView, SearchJsonAndEmptyStates) {
    EXPECT_EQ(message(), "No details available");
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 0);
    panel_->search_input()->setText("zzz");
    EXPECT_TRUE(panel_->findChild<QLabel*>("details-no-match")->isVisible());
    panel_->search_input()->setText("");
    EXPECT_FALSE(panel_->findChild<QLabel*>("details-no-match")->isVisible());
    panel_->set_mode(DetailsMode::Json);
    EXPECT_FALSE(panel_->search_input()->isVisible());
    QTest::mouseClick(panel_->findChild<QPushButton*>("detail-json-page-copy"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "{\n  \"id\": 2,\n  \"name\": \"two\",\n  \"note\": \"n2\",\n  \"qty\": 20\n}");
    panel_->set_mode(DetailsMode::Fields);
    EXPECT_TRUE(panel_->search_input()->isVisible());
    // Copy value copies what the source holds now.
    QTest::mouseClick(panel_->findChild<QPushButton*>("detail-copy1"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "two");
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

// The workspace gives the panel a column of 220 to 480 px; whatever it shows must fit the
// narrowest.
TEST_F(DetailsPanelView, FitsTheNarrowestDetailsColumn) {
    EXPECT_LE(panel_->minimumSizeHint().width(), 220);
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(process_events_until([&] { return !tile_values().empty(); }));
    EXPECT_LE(panel_->minimumSizeHint().width(), 220) << "table figures";
    select_cell(tab, 0, 1);
    EXPECT_LE(panel_->minimumSizeHint().width(), 220) << "fields";
    panel_->set_mode(DetailsMode::Json);
    EXPECT_LE(panel_->minimumSizeHint().width(), 220) << "json";
}

// A narrow panel ends its title with "…", and an editor shows every line its value takes at the
// panel's width from the first show on and after each resize, not only after the next keystroke.
// Property values and tile texts stay on one line ending in an ellipsis, at 0.875 rem; field names
// and Delete Row are 0.875 rem too, and Delete Row's icon fades with its label when disabled.
TEST_F(DetailsPanelView, PropertiesAndTilesEndInAnEllipsisAtTheirSizes) {
    panel_->setFixedWidth(260);
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(process_events_until([&] { return page_shows("details-table-info"); }));
    auto* page = static_cast<TableInfoPage*>(panel_->findChild<QWidget*>("details-table-info"));
    const std::string long_value(120, 'x');
    TableInfoView view;
    view.name = "t";
    view.statistics = true;
    view.tiles = {{"Rows", long_value}, {std::string(60, 'L'), "1"}};
    view.rows = {{"Engine", long_value}};
    page->show_info(view);
    QApplication::processEvents();
    const auto ends_cut = [](kit::ElidedLabel* label) {
        return label && label->shown_text().endsWith(QChar(0x2026)) && !label->wordWrap();
    };
    auto* property = page->findChild<kit::ElidedLabel*>("detail-property-value");
    ASSERT_TRUE(ends_cut(property)) << (property ? property->shown_text().toStdString() : "");
    property->ensurePolished();
    EXPECT_EQ(property->font().pixelSize(), kit::rem_px(0.875));
    const auto tiles = page->findChildren<kit::ElidedLabel*>("detail-stat-value");
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_TRUE(ends_cut(tiles[0])) << tiles[0]->shown_text().toStdString();
    tiles[0]->ensurePolished();
    EXPECT_EQ(tiles[0]->font().pixelSize(), kit::rem_px(0.875));
    bool label_cut = false;
    for (auto* label : page->findChildren<kit::ElidedLabel*>())
        if (label->full_text().startsWith("LLL")) label_cut = ends_cut(label);
    EXPECT_TRUE(label_cut);

    select_cell(tab, 0, 1);
    auto* name = panel_->findChild<QLabel*>();
    for (auto* label : panel_->findChildren<QLabel*>())
        if (label->property("role").toString() == "field-name") name = label;
    ASSERT_EQ(name->property("role").toString(), "field-name");
    name->ensurePolished();
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    auto* remove = panel_->findChild<QPushButton*>("detail-delete");
    ASSERT_NE(remove, nullptr);
    remove->ensurePolished();
    EXPECT_EQ(remove->font().pixelSize(), kit::rem_px(0.875));
    const QColor danger = kit::Theme::global().color("danger.background");
    const int size = remove->iconSize().height();
    EXPECT_EQ(remove->icon().pixmap(size, QIcon::Disabled).toImage(),
              kit::icon_pixmap("icons/trash.svg", kit::with_opacity(danger, 0.5), size).toImage());
}

// In a narrow panel a long type gives way to the name: the type ends in "…", the name stays whole
// and never takes more than 70 % of its card's header.
// The Structure view's headings stand out from the muted notes; a failed pending SQL reads at
// 0.875 rem.
TEST_F(DetailsPanelView, StructureHeadingsAndThePendingError) {
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    ASSERT_TRUE(process_events_until([&] { return page_shows("details-table-info"); }));
    auto* page = static_cast<TableInfoPage*>(panel_->findChild<QWidget*>("details-table-info"));
    TableInfoView view;
    view.name = "t";
    view.structure = true;
    view.properties = std::vector<Pair>{{"Name", "t"}};
    view.pending = std::unexpected(std::string("A column needs a name"));
    page->show_info(view);
    QApplication::processEvents();
    for (const char* id : {"detail-pending-heading", "detail-properties-heading"}) {
        auto* heading = page->findChild<QLabel*>(id);
        ASSERT_NE(heading, nullptr) << id;
        heading->ensurePolished();
        EXPECT_EQ(heading->font().weight(), QFont::Medium) << id;
        EXPECT_EQ(heading->font().pixelSize(), kit::rem_px(0.75)) << id;
    }
    EXPECT_EQ(page->findChild<QLabel*>("detail-properties-heading")->contentsMargins().top(),
              kit::rem_px(0.25));
    auto* error = page->findChild<QLabel*>("detail-pending-sql");
    ASSERT_NE(error, nullptr);
    error->ensurePolished();
    EXPECT_EQ(error->text(), "A column needs a name");
    EXPECT_EQ(error->font().pixelSize(), kit::rem_px(0.875));
}

TEST_F(DetailsPanelView, ANarrowCardCutsTheTypeBeforeTheName) {
    auto wide = open_file("wide.sqlite");
    run(wide,
        "CREATE TABLE t (id INTEGER PRIMARY KEY, reference_code "
        "CHARACTER_VARYING_WITH_A_VERY_LONG_DECLARED_TYPE_NAME)");
    run(wide, "INSERT INTO t VALUES (1, 'abc')");
    panel_->setFixedWidth(300);
    TableTab* tab = open_tab(wide);
    panel_->set_source(tab);
    select_cell(tab, 0, 0);
    auto* name = panel_->findChild<QWidget*>("detail-field-1")->findChild<kit::ElidedLabel*>();
    auto* type = panel_->findChild<QLabel*>("detail-type1");
    ASSERT_TRUE(name && type);
    ASSERT_TRUE(process_events_until([&] { return type->isVisible(); }));
    EXPECT_EQ(name->shown_text(), "reference_code");
    EXPECT_LT(type->width(), type->sizeHint().width()) << "the type gives way";
    auto* cut = qobject_cast<kit::ElidedLabel*>(type);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->shown_text().endsWith(QChar(0x2026))) << cut->shown_text().toStdString();
    EXPECT_LE(name->width(), name->parentWidget()->width() * 7 / 10);

    panel_->setFixedWidth(160);
    ASSERT_TRUE(process_events_until([&] { return name->shown_text() != "reference_code"; }))
        << "a name wider than 70 % is cut";
    EXPECT_LE(name->width(), name->parentWidget()->width() * 7 / 10);
}

TEST_F(DetailsPanelView, ANarrowPanelShortensItsTitleAndEditorsFitTheirLines) {
    run(driver_,
        "UPDATE t SET note = '2024-01-31 23:59:59.123456789 +05:30 (Asia/Kolkata), taken "
        "from the device clock' WHERE id = 2");
    panel_->setFixedWidth(260);
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 1, 1);
    auto* title = panel_->findChild<kit::ElidedLabel*>("details-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->full_text(), "Details (Row 2)");
    // Where the whole title does not fit, the row it names reads, the whole in the tooltip.
    ASSERT_TRUE(process_events_until([&] { return title->shown_text() == "Row 2"; }))
        << title->shown_text().toStdString();
    EXPECT_EQ(title->toolTip(), "Details (Row 2)");

    QPlainTextEdit* note = editor(2);
    ASSERT_NE(note, nullptr);
    const auto lines = [&] {
        return static_cast<int>(note->document()->documentLayout()->documentSize().height());
    };
    const auto shows_every_line = [&] {
        return note->height() >= lines() * note->fontMetrics().lineSpacing();
    };
    ASSERT_TRUE(process_events_until([&] { return note->isVisible() && lines() >= 2; }));
    EXPECT_TRUE(shows_every_line()) << lines() << " lines in " << note->height() << " px";
    const int narrow_height = note->height();

    panel_->setFixedWidth(480);
    ASSERT_TRUE(process_events_until([&] { return title->shown_text() == title->full_text(); }));
    EXPECT_TRUE(title->toolTip().isEmpty());
    ASSERT_TRUE(process_events_until([&] { return note->height() < narrow_height; }))
        << "a wider panel takes fewer lines";
    EXPECT_TRUE(shows_every_line());
    EXPECT_EQ(note->toPlainText().toStdString(),
              "2024-01-31 23:59:59.123456789 +05:30 (Asia/Kolkata), taken from the device clock");
    EXPECT_EQ(tab->pending_count(), 0u) << "laying out stages nothing";
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

// A button whose icon is missing draws nothing at all: every icon the panel names must exist.
TEST(DetailsPanelIcons, EveryIconThePanelDrawsExists) {
    velmo::test::expect_icons_exist({"icons/info.svg", "icons/close.svg", "icons/search.svg",
                                     "icons/copy.svg", "icons/maximize-2.svg", "icons/undo-2.svg",
                                     "icons/key-round.svg", "icons/trash.svg",
                                     "icons/file-braces.svg", "icons/mouse-pointer-click.svg"});
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

// A shown value's lines are 1.25 times the monospace font size apart.
TEST_F(DetailsPanelView, AShownValuesLinesAreAQuarterHigherThanItsFont) {
    auto* query = open_query_tab();
    constexpr int kLines = 12;
    std::string text = "'line 0'";
    for (int i = 1; i < kLines; ++i) text += " || char(10) || 'line " + std::to_string(i) + "'";
    auto* view =
        run_query(query, QString::fromStdString("SELECT 1 AS id, " + text + " AS body"), 1);
    ASSERT_NE(view, nullptr);
    view->set_cursor_cell({0, 1});
    emit view->selection_changed();
    ASSERT_TRUE(process_events_until([&] { return panel_->selected_row().has_value(); }));
    auto* value = panel_->findChild<QLabel*>("detail-value1");
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->text().startsWith("line 0\nline 1")) << value->text().toStdString();
    const double line = 1.25 * kit::Theme::global().mono_font_size();
    EXPECT_NEAR(value->heightForWidth(600), kLines * line, 1.0);
}

// A query result's row is shown read-only: no editors, no row actions but Copy JSON.
TEST_F(DetailsPanelView, FollowsAQueryTabsSelectionReadOnly) {
    auto* query = open_query_tab();
    EXPECT_TRUE(page_shows("details-query-empty"));
    auto* hint = panel_->findChild<QLabel*>("details-toggle-hint");
    ASSERT_NE(hint, nullptr);
    hint->ensurePolished();
    EXPECT_EQ(hint->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(panel_->findChild<QWidget*>("details-query-empty")->layout()->spacing(),
              kit::rem_px(0.5));
    auto* view = run_query(query, "SELECT id, name FROM t ORDER BY id", 3);
    ASSERT_NE(view, nullptr);
    // The result pane is laid out small here; the grid's cursor moves as a click would move it.
    view->set_cursor_cell({1, 1});
    emit view->selection_changed();
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->row == 1; }));
    EXPECT_EQ(panel_->findChild<QLabel*>("details-title")->text(), "Details (Row 2)");
    auto* name = panel_->findChild<QLabel*>("detail-value1");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "two");
    if (QPlainTextEdit* editor = this->editor(1)) {
        EXPECT_FALSE(editor->isVisible());
    }
    EXPECT_TRUE(panel_->findChild<QPushButton*>("detail-copy-json")->isVisible());
    EXPECT_FALSE(panel_->findChild<QPushButton*>("detail-copy-insert")->isVisible());
    EXPECT_FALSE(panel_->findChild<QPushButton*>("detail-delete")->isVisible());
    QTest::mouseClick(panel_->findChild<QPushButton*>("detail-copy-json"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "{\n  \"id\": 2,\n  \"name\": \"two\"\n}");
    // Another row of the result follows at once.
    view->set_cursor_cell({0, 1});
    emit view->selection_changed();
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->row == 0; }));
    EXPECT_EQ(name->text(), "one");
}

// How many receivers `signal` of `sender` has, as Qt lists them.
int receivers_of(QObject* sender, const char* signal) {
    static QStringList lines;
    lines.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines += text.split('\n');
        });
    sender->dumpObjectInfo();
    qInstallMessageHandler(previous);
    int count = 0;
    bool in_signal = false;
    for (const QString& line : lines) {
        const QString item = line.trimmed();
        if (item.startsWith("signal:"))
            in_signal = item.contains(QLatin1String(signal) + '(');
        else if (!item.startsWith("SIGNALS") && !item.startsWith("<--") &&
                 !item.startsWith("OBJECT"))
            count += in_signal ? 1 : 0;
        if (item.startsWith("SIGNALS IN")) in_signal = false;
    }
    return count;
}

// A query tab builds its grid with its first result: the panel hears it once from then on,
// however often it came back to the tab before, and a tab whose grid was built while the panel
// followed another is heard once it is followed again.
TEST_F(DetailsPanelView, HearsAQueryTabsLateGridOnce) {
    auto* first = open_query_tab();
    auto* second = open_query_tab();
    auto* first_result = dynamic_cast<query_tab::DataGridResult*>(&first->grid());
    ASSERT_NE(first_result, nullptr);
    ASSERT_EQ(first_result->built_grid(), nullptr);
    for (QWidget* source : {static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                            static_cast<QWidget*>(first)})
        panel_->set_source(source);
    auto* view = run_query(first, "SELECT id, name FROM t ORDER BY id", 3);
    ASSERT_NE(view, nullptr);
    auto* grid = first_result->built_grid();
    const int heard = receivers_of(view, "selection_changed");
    const int heard_rows = receivers_of(grid, "rows_moved");
    view->set_cursor_cell({1, 1});
    emit view->selection_changed();
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->row == 1; }));

    // Its grid built meanwhile, the other tab is heard once the panel follows it; the first is
    // then heard no more.
    auto* other_view = run_query(second, "SELECT id FROM t ORDER BY id", 3);
    ASSERT_NE(other_view, nullptr);
    const int other_unheard = receivers_of(other_view, "selection_changed");
    panel_->set_source(second);
    EXPECT_EQ(receivers_of(view, "selection_changed"), heard - 1);
    EXPECT_EQ(receivers_of(grid, "rows_moved"), heard_rows - 1);
    EXPECT_EQ(receivers_of(other_view, "selection_changed"), other_unheard + 1);
    other_view->set_cursor_cell({2, 0});
    emit other_view->selection_changed();
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->row == 2; }));
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

TEST_F(DetailsPanelView, TheSearchPlaceholderFollowsTheInterfaceLanguage) {
    EXPECT_EQ(panel_->search_input()->placeholderText(), "Search fields\u2026");
    lib::i18n::set_locale("zh-CN");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(panel_, &change);
    EXPECT_EQ(panel_->search_input()->placeholderText(), "\u641c\u7d22\u5b57\u6bb5\u2026");
    EXPECT_EQ(message(), "\u6682\u65e0\u8be6\u60c5");
    lib::i18n::set_locale("en");
}

TEST_F(DetailsPanelView, AQueryTabsEmptyStateFollowsTheInterfaceLanguage) {
    open_query_tab();
    ASSERT_TRUE(page_shows("details-query-empty"));
    auto* title = panel_->findChild<QLabel*>("details-query-empty-title");
    auto* hint = panel_->findChild<QLabel*>("details-toggle-hint");
    ASSERT_TRUE(title && hint);
    EXPECT_EQ(title->text(), "Select a row to view its fields");
    lib::i18n::set_locale("zh-CN");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(panel_, &change);
    const QString chinese_title = title->text();
    const QString chinese_hint = hint->text();
    lib::i18n::set_locale("en");
    EXPECT_EQ(chinese_title.toStdString(),
              lib::i18n::try_translate_in("zh-CN", "shell.details.select_result_row_title"));
    EXPECT_TRUE(chinese_hint.startsWith(QString::fromUtf8("或按"))) << chinese_hint.toStdString();
}

// The hint to hide the panel and the close button name its key as bound, also after a rebind
// while they are shown.
TEST_F(DetailsPanelView, ToggleHintsNameTheCurrentBinding) {
    auto* hint = panel_->findChild<QLabel*>("details-toggle-hint");
    auto* close = panel_->findChild<QWidget*>("details-close");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(hint->text().startsWith("Or press ")) << hint->text().toStdString();
    velmo::test::expect_texts_follow_keymap({
        {"data.toggle_detail", "alt-f2", [hint] { return hint->text(); }},
        {"data.toggle_detail", "alt-f2", [close] { return close->toolTip(); }},
    });
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

// A row of 80 fields: most editors are far below the panel's screen and take their text as they
// scroll near, focus or not, and what is typed there stages as anywhere else.
class WideRowPanel : public DetailsPanelView {
  protected:
    static constexpr int kFields = 80;
    void SetUp() override {
        DetailsPanelView::SetUp();
        std::string columns = "id INTEGER PRIMARY KEY, same TEXT";
        std::string values = "g, 'same'";
        for (int k = 2; k < kFields; ++k) {
            columns += ", c" + std::to_string(k) + " TEXT";
            values += ", 'r' || g || 'c" + std::to_string(k) + "'";
        }
        run(driver_, "CREATE TABLE w (" + columns + ")");
        run(driver_,
            "WITH s(g) AS (VALUES (1), (2), (3)) INSERT INTO w SELECT " + values + " FROM s");
        tab_ = open_tab(driver_, "main", "w");
        panel_->set_source(tab_);
    }
    static QString value(std::size_t row, int column) {
        if (column == 1) return QStringLiteral("same");
        return QStringLiteral("r%1c%2").arg(row + 1).arg(column);
    }
    // The row shown by the panel without the grid taking the focus.
    void show_row(std::size_t row) {
        tab_->grid()->state().selected_rows = {row};
        emit tab_->detail_changed();
        ASSERT_TRUE(process_events_until(
            [&] { return panel_->selected_row() && panel_->selected_row()->row == row; }));
    }
    // Types `typed` after the field's value: the value and `typed` are staged in the row.
    void append_and_expect_staged(std::size_t row, int column, const char* typed) {
        QPlainTextEdit* input = editor(column);
        focus(input);
        EXPECT_EQ(input->toPlainText(), value(row, column));
        QTest::keyClick(input, Qt::Key_End);
        QTest::keyClicks(input, typed);
        const auto& s = tab_->grid()->state();
        ASSERT_TRUE(s.is_modified_cell(row, column));
        EXPECT_EQ(s.shown_value(row, column)->payload(),
                  (value(row, column) + typed).toStdString());
    }
    QScrollBar* scroll() const {
        return panel_->findChild<QScrollArea*>("details-panel-body")->verticalScrollBar();
    }

    TableTab* tab_ = nullptr;
};

TEST_F(WideRowPanel, EditorsFilledAsTheyScrollNearShowTheRowAndStageTyping) {
    select_cell(tab_, 0, 0);
    select_cell(tab_, 1, 0);
    QPlainTextEdit* last = editor(kFields - 1);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->toPlainText(), value(1, kFields - 1)) << "the last field is far off screen";
    for (int k = 2; k < 6; ++k) EXPECT_EQ(editor(k)->toPlainText(), value(1, k));

    scroll()->setValue(scroll()->maximum());
    ASSERT_TRUE(process_events_until([&] {
        return scroll()->value() == scroll()->maximum() &&
               last->toPlainText() == value(1, kFields - 1);
    }));
    for (int k = 2; k < kFields; ++k) EXPECT_EQ(editor(k)->toPlainText(), value(1, k)) << k;
    EXPECT_EQ(tab_->pending_count(), 0u) << "filling stages nothing";

    append_and_expect_staged(1, kFields - 1, "x");
    QTest::keyClick(last, Qt::Key_Escape);
    EXPECT_EQ(last->toPlainText(), value(1, kFields - 1));
    EXPECT_EQ(tab_->pending_count(), 0u);
}

TEST_F(WideRowPanel, AnEditorFocusedBeforeItWasFilledEditsItsRowsValue) {
    show_row(0);
    show_row(2);
    scroll()->setValue(0);
    QPlainTextEdit* far = editor(kFields - 5);
    ASSERT_NE(far->toPlainText(), value(2, kFields - 5)) << "the field is far off screen";
    append_and_expect_staged(2, kFields - 5, "y");
    EXPECT_FALSE(tab_->grid()->state().is_modified_cell(0, kFields - 5));
}

TEST_F(WideRowPanel, TheSameTextInAnotherRowCarriesNoUndoOfTheLastRowsTyping) {
    show_row(0);
    QPlainTextEdit* same = editor(1);
    append_and_expect_staged(0, 1, "xy");
    const auto& s = tab_->grid()->state();
    for (int i = 0; i < 2; ++i) QTest::keyClick(same, Qt::Key_Backspace);
    EXPECT_FALSE(s.is_modified_cell(0, 1));
    focus(panel_->search_input());
    EXPECT_FALSE(panel_->editing());

    show_row(1);
    focus(same);
    QTest::keyClick(same, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(same->toPlainText(), "same");
    EXPECT_EQ(tab_->pending_count(), 0u) << "an undo has nothing of row 1 to bring back";
}

TEST_F(WideRowPanel, AnotherRowLeavesTheFocusedEditorsTypingAndFollowsElsewhere) {
    show_row(0);
    append_and_expect_staged(0, 2, "z");
    QPlainTextEdit* typed = editor(2);
    show_row(1);
    EXPECT_EQ(typed->toPlainText(), value(0, 2) + "z") << "typing is never overwritten";
    EXPECT_EQ(editor(3)->toPlainText(), value(1, 3));
    focus(panel_->search_input());
    scroll()->setValue(scroll()->maximum());
    ASSERT_TRUE(process_events_until(
        [&] { return editor(kFields - 1)->toPlainText() == value(1, kFields - 1); }));
    for (int k = 3; k < kFields; ++k) EXPECT_EQ(editor(k)->toPlainText(), value(1, k)) << k;
}

// At a large text size in the workspace's usual 280 px column, Copy INSERT and Copy JSON keep
// their whole labels, one above the other when they cannot share a line; at the usual size they
// share it.
TEST_F(DetailsPanelView, TheCopyButtonsKeepTheirLabelsAtALargeTextSize) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    panel_->setFixedWidth(280);
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 0, 1);
    auto* insert = panel_->findChild<QPushButton*>("detail-copy-insert");
    auto* json = panel_->findChild<QPushButton*>("detail-copy-json");
    ASSERT_TRUE(insert && json);
    for (const double size : {18.0, 13.0}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        QApplication::processEvents();
        for (QPushButton* button : {insert, json})
            EXPECT_GE(button->width(), button->sizeHint().width())
                << size << " px: " << button->objectName().toStdString();
        EXPECT_EQ(insert->y() == json->y(), size == 13.0) << size << " px";
        EXPECT_TRUE(panel_->rect().contains(json->mapTo(panel_, json->rect().bottomRight())))
            << size << " px";
    }
}

// The header, the empty state and the footer follow a change of the interface text size, also
// in a panel built hidden.
TEST_F(DetailsPanelView, ThePanelLooksAsOneBuiltAfterAChangeOfTheInterfaceTextSize) {
    appearance::install_application_look();
    test::expect_views_follow_interface_size(
        {{"details panel", [](QWidget* host) {
              return new DetailsPanel(workspace::ChildContext{nullptr, nullptr, "conn-1", host});
          }}});
}

}  // namespace
}  // namespace velmo::ui::content::details

namespace velmo::ui::content::details {
namespace {

// At every text size and in every width the workspace allows, the parts of the header's first
// line stay inside it, apart from each other, and whole: the title and the tag give way first.
TEST_F(DetailsPanelView, TheHeaderPartsNeverOverlapNorGetCut) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    TableTab* tab = open_tab(driver_);
    panel_->set_source(tab);
    select_cell(tab, 2, 1);
    auto* row = panel_->findChild<QWidget*>("details-header-row");
    auto* mode = panel_->findChild<QWidget*>("details-mode");
    auto* close = panel_->findChild<QWidget*>("details-close");
    ASSERT_TRUE(row && mode && close);
    for (const bool deleted : {false, true}) {
        if (deleted) {
            QTest::mouseClick(panel_->findChild<QPushButton*>("detail-delete"), Qt::LeftButton);
            ASSERT_TRUE(tab->grid()->state().is_deleted_row(2));
        }
        for (const double size : {13.0, 18.0, 20.0}) {
            sizes.set(size);
            ASSERT_TRUE(test::run_queued_events());
            // The narrowest panel grows with the text size, as the workspace lets it; at 13 px
            // it stays as it was.
            if (size == 13.0) {
                EXPECT_LE(panel_->minimum_width(), 220);
            }
            for (const int width : {220, 280, 360, 480}) {
                panel_->setFixedWidth(std::max(width, panel_->minimum_width()));
                QApplication::processEvents();
                const std::string where = std::to_string(static_cast<int>(size)) + " px, " +
                                          std::to_string(width) + " wide" +
                                          (deleted ? ", deleted" : "");
                std::vector<QWidget*> parts;
                for (int i = 0; i < row->layout()->count(); ++i) {
                    QWidget* part = row->layout()->itemAt(i)->widget();
                    if (part && part->isVisibleTo(row)) parts.push_back(part);
                }
                // The Deleted tag shows whole or not at all, its meaning kept when hidden.
                auto* tag = panel_->findChild<QWidget*>("details-deleted");
                auto* title = panel_->findChild<QWidget*>("details-title");
                const bool tagged = tag->isVisibleTo(row);
                EXPECT_EQ(parts.size(), tagged ? 5u : 4u) << where;
                if (tagged) {
                    EXPECT_TRUE(deleted) << where;
                    EXPECT_EQ(static_cast<kit::ElidedLabel*>(tag)->shown_text(), "Deleted")
                        << where << ": the tag whole";
                }
                const QString meaning = deleted && !tagged ? QStringLiteral("Deleted") : QString();
                EXPECT_EQ(row->toolTip(), meaning) << where;
                EXPECT_EQ(title->accessibleDescription(), meaning) << where;
                if (deleted && width == 480) {
                    EXPECT_TRUE(tagged) << where;
                }
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    EXPECT_TRUE(row->rect().contains(parts[i]->geometry()))
                        << where << ": " << i << " leaves the line";
                    for (std::size_t j = i + 1; j < parts.size(); ++j) {
                        EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                            << where << ": " << i << " over " << j;
                    }
                }
                EXPECT_TRUE(panel_->rect().contains(
                    QRect(close->mapTo(panel_, QPoint(0, 0)), close->size())))
                    << where << ": the close button";
                EXPECT_GE(close->width(), close->sizeHint().width()) << where;
                EXPECT_GE(mode->width(), mode->sizeHint().width()) << where << ": the mode switch";
                EXPECT_TRUE(mode->parentWidget()->rect().contains(mode->geometry())) << where;
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::details
