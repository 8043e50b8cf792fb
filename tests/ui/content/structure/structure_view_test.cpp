// The structure view offscreen on a real SQLite file: loads, edits with real keys and clicks,
// undo, the preview's confirm and the reload; a failing run keeps the draft.

#include "ui/content/structure/structure_view.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/follows_keymap.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/structure_marks.h"
#include "ui/content/structure/cell_suggestions.h"
#include "ui/content/structure/format.h"
#include "ui/content/structure/key_summary.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sql_view/sql_view.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::structure {
namespace {

using db::structure::kColumnName;
using db::structure::kColumnNullable;

class StructureViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        kit::init_icons();
        shortcuts::install_startup_keymap();
    }
    void SetUp() override {
        scratch_.emplace();
        dir_ = scratch_->path();
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        run("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', qty "
            "INTEGER)");
        run("INSERT INTO items VALUES (1, 'a', 1), (2, 'b', 2)");
        open_view();
    }
    void open_view() {
        view_ = std::make_unique<StructureView>();
        view_->resize(900, 500);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        view_->set_event_sink([this](StructureViewEvent event, const std::string& text) {
            events_.push_back(event);
            event_texts_.push_back(text);
            return true;
        });
        view_->set_target(driver_, std::string("c1"), std::string("main"), std::string("items"));
    }
    void TearDown() override {
        view_.reset();
        driver_.reset();
        scratch_.reset();
    }
    void run(const std::string& sql) {
        auto done = driver_->execute(std::string("main"), sql, 10);
        ASSERT_TRUE(done) << done.error().display();
    }
    void load() {
        QSignalSpy loaded(view_.get(), &StructureView::loaded);
        view_->ensure_loaded();
        ASSERT_TRUE(loaded.wait(5000));
        ASSERT_EQ(view_->state(), StructureLoadState::Loaded) << view_->failure().toStdString();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view_->grid();
        QTest::keyClick(target, k, modifiers);
        QApplication::processEvents();
    }
    QLineEdit* open_editor() { return view_->grid()->findChild<QLineEdit*>(); }
    QWidget* top_dialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == "kit-dialog") return w;
        return nullptr;
    }
    std::string scalar(const std::string& sql) {
        auto done = driver_->execute(std::string("main"), sql, 1);
        return done && done->first_cell() ? db::driver::cell_display_text(*done->first_cell())
                                          : "<none>";
    }

    std::optional<storage::testing::TempFolder> scratch_;
    std::filesystem::path dir_;
    std::shared_ptr<db::sqlite::SqliteDriver> driver_;
    std::unique_ptr<StructureView> view_;
    std::vector<StructureViewEvent> events_;
    std::vector<std::string> event_texts_;
};

QPushButton* button(QWidget* view, const char* name) {
    return view->findChild<QPushButton*>(name);
}

QStringList header_texts(QTableWidget* grid) {
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c) out << grid->horizontalHeaderItem(c)->text();
    return out;
}

QListWidget* suggestion_list(QTableWidget* grid) {
    return grid->viewport()->findChild<QListWidget*>("cell-suggestions");
}

// The entries the list under the open editor shows; none while it is hidden.
QStringList shown_suggestions(QTableWidget* grid) {
    QStringList out;
    QListWidget* list = suggestion_list(grid);
    for (int r = 0; list && list->isVisible() && r < list->count(); ++r)
        out << list->item(r)->text();
    return out;
}

QString highlighted_suggestion(QTableWidget* grid) {
    QListWidget* list = suggestion_list(grid);
    return list && list->currentItem() && list->currentItem()->isSelected()
               ? list->currentItem()->text()
               : QString();
}

TEST_F(StructureViewTest, LoadsOnceAndShowsTheColumns) {
    load();
    QSignalSpy loaded(view_.get(), &StructureView::loaded);
    view_->ensure_loaded();  // loaded already: nothing read again
    EXPECT_FALSE(loaded.wait(200));
    ASSERT_EQ(view_->grid()->rowCount(), 3);
    EXPECT_EQ(view_->grid()->item(1, 0)->text(), "name");
    EXPECT_EQ(view_->grid()->item(1, 3)->text(), "x");
    EXPECT_EQ(view_->grid()->item(0, 5)->text(), "PK");
    // A nullable column without a default shows the NULL marker.
    EXPECT_EQ(view_->grid()->item(2, 3)->text(), "NULL");
    view_->search("qty");
    EXPECT_EQ(view_->grid()->currentRow(), 2);
}

// Tab and Shift+Tab leave the grid for the controls about it; the arrows move between its cells.
TEST_F(StructureViewTest, TabLeavesTheGridAndTheArrowsMoveInIt) {
    load();
    auto* grid = view_->grid();
    grid->setCurrentCell(0, 0);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NE(QApplication::focusWidget(), grid) << key;
        EXPECT_EQ(grid->currentColumn(), 0) << key;
    }
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentColumn(), 1);
}

// The add button names the Add Row key as bound, also after a rebind while it is shown.
TEST_F(StructureViewTest, AddTooltipNamesTheCurrentBinding) {
    load();
    auto* add = view_->findChild<QWidget*>("btn-structure-add");
    ASSERT_NE(add, nullptr);
    velmo::test::expect_texts_follow_keymap(
        {{"data.add_row", "alt-f2", [add] { return add->toolTip(); }}});
}

// The grid numbers its rows under a "#" corner, as wide as the numbers need; a click on a
// number makes that row current without opening an editor.
TEST_F(StructureViewTest, RowsAreNumberedAndANumberSelectsItsRow) {
    load();
    QTableWidget* grid = view_->grid();
    QHeaderView* numbers = grid->verticalHeader();
    ASSERT_TRUE(numbers->isVisible());
    EXPECT_EQ(numbers->width(), 28);  // one digit: 20 + 7.5
    EXPECT_GT(grid->viewport()->x(), numbers->x());
    auto* corner = grid->findChild<QLabel*>("row-number-header");
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->text(), "#");
    EXPECT_TRUE(corner->isVisible());
    EXPECT_EQ(corner->width(), numbers->width());
    // The numbers as drawn: the header's rendering differs row by row.
    const QImage drawn = numbers->grab().toImage();
    const int row_height = numbers->sectionSize(0);
    EXPECT_NE(drawn.copy(0, 0, drawn.width(), row_height),
              drawn.copy(0, row_height, drawn.width(), row_height));

    QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {},
                      QPoint(numbers->width() / 2, numbers->sectionViewportPosition(2) + 4));
    QApplication::processEvents();
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(open_editor(), nullptr);

    // Ten rows need two digits.
    for (int i = 0; i < 7; ++i) {
        view_->add_row();
        key(Qt::Key_Escape);
    }
    ASSERT_EQ(grid->rowCount(), 10);
    EXPECT_EQ(numbers->width(), 35);
}

// Shift widens the chosen rows from the last plain or Ctrl click, Ctrl adds or drops one; the
// numbers of the chosen rows are tinted, one chosen row is the current one, and moving the current
// cell otherwise ends the choice.
TEST_F(StructureViewTest, ShiftAndCtrlOnTheNumbersChooseSeveralRows) {
    load();
    QTableWidget* grid = view_->grid();
    QHeaderView* numbers = grid->verticalHeader();
    ASSERT_EQ(grid->rowCount(), 3);
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(numbers->viewport(), Qt::LeftButton, modifiers,
                          QPoint(numbers->width() / 2, numbers->sectionViewportPosition(row) + 4));
        QApplication::processEvents();
    };
    const QRgb plain = kit::Theme::global().color("background").rgb();
    const auto tinted = [&] {
        const QImage drawn = numbers->viewport()->grab().toImage();
        const double scale = double(drawn.width()) / numbers->viewport()->width();
        std::vector<int> rows;
        for (int row = 0; row < grid->rowCount(); ++row) {
            const int y = numbers->sectionViewportPosition(row) + 2;
            if (drawn.pixelColor(int(2 * scale), int(y * scale)).rgb() != plain)
                rows.push_back(row);
        }
        return rows;
    };

    click(0, {});
    EXPECT_EQ(tinted(), std::vector{0});
    EXPECT_EQ(grid->currentRow(), 0);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(tinted(), (std::vector{0, 1, 2}));
    EXPECT_EQ(grid->currentRow(), -1);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(tinted(), (std::vector{0, 2}));
    // The Ctrl click moved the anchor: Shift now spans from row 1.
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(tinted(), (std::vector{1, 2}));
    click(1, Qt::ControlModifier);
    EXPECT_EQ(tinted(), std::vector{2});
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(open_editor(), nullptr);

    grid->setCurrentCell(0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(tinted().empty());
}

TEST_F(StructureViewTest, KeysEditUndoDeleteAndRestore) {
    load();
    view_->grid()->setFocus();
    view_->grid()->setCurrentCell(2, 0);
    key(Qt::Key_Return);
    QLineEdit* editor = open_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "qty");
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 15000));
    editor->selectAll();
    QTest::keyClicks(editor, "amount");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->change_count() == std::size_t{1}; }, 15000));
    EXPECT_EQ(view_->draft().changed_columns.at(2).name, "amount");
    EXPECT_EQ(view_->grid()->item(2, 0)->text(), "amount");
    EXPECT_EQ(events_.back(), StructureViewEvent::DraftChanged);
    EXPECT_TRUE(view_->pending_bar()->isVisible());
    auto* appear = view_->pending_bar()->appear();
    ASSERT_NE(appear, nullptr) << "the bar rises into place";
    EXPECT_EQ(appear->id(), "structure-pending-appear");

    // The Nullable cell flips on a click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return open_editor() == nullptr || !open_editor()->isVisible(); }, 15000));
    QTest::mouseClick(
        view_->grid()->viewport(), Qt::LeftButton, {},
        view_->grid()->visualItemRect(view_->grid()->item(2, kColumnNullable)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->change_count() == std::size_t{1}; }, 15000));
    EXPECT_FALSE(view_->draft().changed_columns.at(2).nullable);

    view_->grid()->setFocus();
    view_->grid()->setCurrentCell(1, 0);
    key(Qt::Key_Delete);
    EXPECT_EQ(view_->change_count(), 2u);
    EXPECT_TRUE(view_->grid()->item(1, 0)->font().strikeOut());
    key(Qt::Key_Delete);  // restores
    EXPECT_EQ(view_->change_count(), 1u);

    key(Qt::Key_Z, Qt::ControlModifier);  // the restore undone: the row is deleted again
    EXPECT_EQ(view_->change_count(), 2u);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view_->change_count(), 1u);  // back to the rename alone
    EXPECT_TRUE(view_->draft().changed_columns.at(2).nullable);
    events_.clear();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view_->change_count(), 0u);
    EXPECT_FALSE(view_->pending_bar()->isVisible());
    // The tab hears of the undo as of any draft change.
    EXPECT_EQ(events_, std::vector<StructureViewEvent>{StructureViewEvent::DraftChanged});
    EXPECT_FALSE(view_->pending_statements());
}

// A YES/NO cell flips once however the user acts on it: a click, a double click (whose first click
// already flipped it) or Enter. Each way starts from the loaded structure again.
TEST_F(StructureViewTest, AYesNoCellFlipsOnceByClickDoubleClickOrEnter) {
    load();
    auto* grid = view_->grid();
    const auto at = [grid] {
        const QPoint centre = grid->visualItemRect(grid->item(2, kColumnNullable)).center();
        return grid->viewport()->mapTo(grid->window(), centre);
    };
    struct Case {
        const char* way;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"click",
         [&] { QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {}, at()); }},
        {"double click",
         [&] { QTest::mouseDClick(grid->window()->windowHandle(), Qt::LeftButton, {}, at()); }},
        // The events as the window system hands a double click to the grid.
        {"press, release, press, double click, release",
         [&] {
             auto* viewport = grid->viewport();
             const QPoint centre = grid->visualItemRect(grid->item(2, kColumnNullable)).center();
             QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
             QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
             QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
             QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
         }},
        {"Enter",
         [&] {
             grid->setFocus();
             grid->setCurrentCell(2, static_cast<int>(kColumnNullable));
             key(Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        ASSERT_EQ(view_->change_count(), 0u);
        QSignalSpy clicks(grid, &QTableWidget::cellClicked);
        QSignalSpy double_clicks(grid, &QTableWidget::cellDoubleClicked);
        c.act();
        QApplication::processEvents();
        ASSERT_EQ(view_->change_count(), 1u)
            << clicks.count() << " clicks, " << double_clicks.count() << " double clicks";
        EXPECT_FALSE(view_->draft().changed_columns.at(2).nullable);
        EXPECT_EQ(grid->item(2, kColumnNullable)->text(), "NO");
        EXPECT_EQ(open_editor(), nullptr);
        grid->setFocus();
        key(Qt::Key_Z, Qt::ControlModifier);
    }
}

TEST_F(StructureViewTest, PreviewConfirmRunsAndReloads) {
    load();
    view_->apply_draft_edit(StructureSection::Columns, 2, kColumnName, "amount");
    view_->apply_draft_edit(StructureSection::Columns, 1, db::structure::kColumnDefault, "'y'");
    auto* run_button = view_->findChild<QPushButton*>("structure-primary");
    run_button->setFocus();
    // Cancelled, the preview gives the focus back to the grid, not to the button that opened it.
    QTest::mouseClick(run_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() != nullptr; }, 15000));
    static_cast<kit::Dialog*>(top_dialog())->cancel();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view_->window()->focusWidget() == view_->grid(); }, 5000));
    run_button->setFocus();
    QTest::mouseClick(run_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() != nullptr; }, 15000));
    auto* confirm = top_dialog()->findChild<QPushButton*>("kit-dialog-confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(static_cast<kit::Dialog*>(top_dialog())->confirm_button()->button_style(),
              kit::ButtonStyle::Danger);
    QSignalSpy finished(view_.get(), &StructureView::apply_finished);
    QSignalSpy loaded(view_.get(), &StructureView::loaded);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
    EXPECT_EQ(view_->change_count(), 0u);
    EXPECT_EQ(view_->grid()->item(2, 0)->text(), "amount");
    EXPECT_EQ(view_->grid()->item(1, 3)->text(), "y");
    EXPECT_EQ(scalar("SELECT sum(amount) FROM items"), "3");
    EXPECT_NE(std::find(events_.begin(), events_.end(), StructureViewEvent::Applied),
              events_.end());
    // The reload hid the grid for a moment; the reloaded one has the focus again.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view_->window()->focusWidget() == view_->grid(); }, 5000));
}

// The reload after a run gives the grid back its current cell and its scroll offsets.
TEST_F(StructureViewTest, ARunsReloadKeepsTheGridWhereItWas) {
    std::string columns;
    for (int i = 0; i < 60; ++i) columns += (i ? ", c" : "c") + std::to_string(i) + " INTEGER";
    run("CREATE TABLE wide (" + columns + ")");
    view_->set_target(driver_, std::string("c1"), std::string("main"), std::string("wide"));
    load();
    auto* grid = view_->grid();
    grid->setCurrentCell(50, 3);
    grid->scrollToItem(grid->item(50, 3), QAbstractItemView::PositionAtCenter);
    const int vertical = grid->verticalScrollBar()->value();
    ASSERT_GT(vertical, 0);
    view_->apply_draft_edit(StructureSection::Columns, 1, kColumnName, "renamed");
    view_->apply_changes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() != nullptr; }, 15000));
    QSignalSpy loaded(view_.get(), &StructureView::loaded);
    QTest::mouseClick(top_dialog()->findChild<QPushButton*>("kit-dialog-confirm"), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(grid->item(1, 0)->text(), "renamed");
    EXPECT_EQ(grid->currentRow(), 50);
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_EQ(grid->verticalScrollBar()->value(), vertical);
}

// The selected entry is found again by its name: a dropped column above it moves it up one row,
// and a selected column that was dropped itself hands the selection to the next one.
TEST_F(StructureViewTest, ARunsReloadFollowsTheSelectedEntryByName) {
    run("CREATE TABLE five (c0 INTEGER, c1 INTEGER, c2 INTEGER, c3 INTEGER, c4 INTEGER)");
    view_->set_target(driver_, std::string("c1"), std::string("main"), std::string("five"));
    load();
    auto* grid = view_->grid();
    struct Case {
        int dropped, selected;
        const char* expected;  // the name in the selected row after the reload
    };
    for (const Case& c : {Case{1, 3, "c3"}, Case{2, 2, "c4"}}) {
        SCOPED_TRACE(c.expected);
        grid->setCurrentCell(c.dropped, 0);
        view_->delete_or_restore_row();
        ASSERT_EQ(view_->change_count(), 1u);
        grid->setCurrentCell(c.selected, 2);
        view_->apply_changes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() != nullptr; }, 15000));
        QSignalSpy loaded(view_.get(), &StructureView::loaded);
        QTest::mouseClick(top_dialog()->findChild<QPushButton*>("kit-dialog-confirm"),
                          Qt::LeftButton);
        ASSERT_TRUE(loaded.wait(5000));
        ASSERT_GE(grid->currentRow(), 0);
        EXPECT_EQ(grid->item(grid->currentRow(), 0)->text(), c.expected);
        EXPECT_EQ(grid->currentColumn(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() == nullptr; }, 5000));
    }
}

TEST_F(StructureViewTest, AFailedRunKeepsTheDraftAndTheTable) {
    load();
    run("INSERT INTO items VALUES (3, 'a', 3)");
    auto row = std::size_t{0};
    view_->set_section(StructureSection::Indexes);
    view_->add_row();
    view_->commit_cell_edit("one_name");
    row = view_->description()->indexes.size();
    view_->apply_draft_edit(StructureSection::Indexes, row, db::structure::kIndexColumns, "name");
    view_->apply_draft_edit(StructureSection::Indexes, row, db::structure::kIndexUnique, "YES");
    ASSERT_EQ(view_->change_count(), 1u);
    view_->apply_changes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top_dialog() != nullptr; }, 15000));
    QSignalSpy finished(view_.get(), &StructureView::apply_finished);
    QTest::mouseClick(top_dialog()->findChild<QPushButton*>("kit-dialog-confirm"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(view_->state(), StructureLoadState::Loaded);
    EXPECT_EQ(view_->change_count(), 1u);
    EXPECT_EQ(events_.back(), StructureViewEvent::ApplyFailed);
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'one_name'"), "0");
}

// The draft let go (a refresh that discards it) while its plan is made: the plan runs nothing,
// and the change is reported as not applied, so the tab waiting on it takes edits again.
TEST_F(StructureViewTest, ADraftLetGoWhilePlanningEndsTheApply) {
    load();
    view_->set_section(StructureSection::Indexes);
    view_->add_row();
    view_->commit_cell_edit("let_go");
    const auto row = view_->description()->indexes.size();
    view_->apply_draft_edit(StructureSection::Indexes, row, db::structure::kIndexColumns, "name");
    ASSERT_EQ(view_->change_count(), 1u);
    events_.clear();
    view_->apply_changes();
    view_->reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::find(events_.begin(), events_.end(), StructureViewEvent::ApplyFailed) !=
                   events_.end();
        },
        15000));
    EXPECT_EQ(top_dialog(), nullptr) << "no preview of a draft that is gone";
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'let_go'"), "0");
}

// A change the engine refuses warns; another table that stops the change (found by the reads of
// planning) is an error. Neither opens the preview.
TEST_F(StructureViewTest, APlanThatCannotBeMadeWarnsOrFails) {
    run("CREATE TABLE parts (id INTEGER PRIMARY KEY, item_qty INTEGER REFERENCES items(qty))");
    load();
    const struct {
        const char* what;
        std::function<void()> stage;
        kit::ToastKind kind;
    } cases[] = {
        {"auto-increment beside the key",
         [&] {
             view_->apply_draft_edit(StructureSection::Columns, 2, db::structure::kColumnExtra,
                                     "auto_increment");
         },
         kit::ToastKind::Warning},
        {"a column another table references",
         [&] {
             view_->grid()->setCurrentCell(2, 0);
             view_->delete_or_restore_row();
         },
         kit::ToastKind::Error},
    };
    for (const auto& c : cases) {
        view_->discard_changes();
        c.stage();
        ASSERT_EQ(view_->change_count(), 1u) << c.what;
        QSignalSpy planned(view_.get(), &StructureView::planned_ready);
        view_->apply_changes();
        ASSERT_TRUE(planned.wait(5000)) << c.what;
        auto* overlay = kit::ToastOverlay::find(view_->window());
        ASSERT_NE(overlay, nullptr) << c.what;
        ASSERT_FALSE(overlay->toasts().empty()) << c.what;
        EXPECT_EQ(overlay->toasts().back()->notification().kind, c.kind) << c.what;
        EXPECT_EQ(top_dialog(), nullptr) << c.what;
        EXPECT_EQ(view_->change_count(), 1u) << c.what;
    }
}

TEST_F(StructureViewTest, ReadOnlyConnectionRefusesEdits) {
    load();
    view_->set_read_only_source([] { return true; });
    view_->apply_draft_edit(StructureSection::Columns, 2, kColumnName, "amount");
    view_->add_row();
    EXPECT_EQ(view_->change_count(), 0u);
}

// The details panel's listing: nothing without a change, the rebuild alone on SQLite, flagged
// when renamed columns make the apply examine the other tables.
TEST_F(StructureViewTest, PendingStatementsListTheDraftWithoutTheDatabase) {
    EXPECT_FALSE(view_->pending_statements());
    load();
    EXPECT_FALSE(view_->pending_statements());
    view_->apply_draft_edit(StructureSection::Columns, 1, db::structure::kColumnDefault, "'y'");
    auto listed = view_->pending_statements();
    ASSERT_TRUE(listed);
    ASSERT_TRUE(listed->outcome) << listed->outcome.error();
    EXPECT_FALSE(listed->references_pending);
    EXPECT_FALSE(listed->executing);
    std::string all;
    for (const auto& statement : *listed->outcome) all += statement + "\n";
    EXPECT_NE(all.find("DEFAULT 'y'"), std::string::npos) << all;
    view_->apply_draft_edit(StructureSection::Columns, 2, kColumnName, "amount");
    listed = view_->pending_statements();
    ASSERT_TRUE(listed && listed->outcome);
    EXPECT_TRUE(listed->references_pending);
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), "2");  // nothing ran
}

}  // namespace
}  // namespace velmo::ui::content::structure

namespace velmo::ui::content::structure {
namespace {

TEST_F(StructureViewTest, TheToolbarFollowsTheSectionAndItsButtonsAct) {
    load();
    EXPECT_EQ(header_texts(view_->grid()), (QStringList{"Name", "Type", "Nullable", "Default",
                                                        "Extra", "Key", "Collation", "Comment"}));
    EXPECT_EQ(button(view_.get(), "btn-structure-add")->text(), "Column");
    EXPECT_TRUE(button(view_.get(), "btn-structure-add")->isVisible());
    EXPECT_FALSE(button(view_.get(), "btn-copy-ddl")->isVisible());
    EXPECT_FALSE(button(view_.get(), "btn-new-trigger")->isVisible());

    // Delete with nothing selected asks for a row; a deleted row's button restores it.
    view_->grid()->setCurrentCell(-1, -1);
    view_->delete_or_restore_row();
    EXPECT_EQ(view_->change_count(), 0u);
    view_->grid()->setCurrentCell(2, 0);
    QTest::mouseClick(button(view_.get(), "btn-structure-delete"), Qt::LeftButton);
    EXPECT_EQ(view_->change_count(), 1u);
    EXPECT_EQ(button(view_.get(), "btn-structure-delete")->text(), "Restore");
    QTest::mouseClick(button(view_.get(), "btn-structure-delete"), Qt::LeftButton);
    EXPECT_EQ(view_->change_count(), 0u);
    EXPECT_EQ(button(view_.get(), "btn-structure-delete")->text(), "Delete");

    // A table without indexes says so; adding one shows the grid with its row.
    view_->set_section(StructureSection::Indexes);
    EXPECT_EQ(button(view_.get(), "btn-structure-add")->text(), "Index");
    view_->set_section(StructureSection::ForeignKeys);
    EXPECT_FALSE(view_->grid()->isVisible());
    EXPECT_EQ(view_->findChild<QLabel*>("structure-status")->text(), "No foreign keys");
    view_->add_row();
    EXPECT_TRUE(view_->grid()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));
    view_->delete_or_restore_row();  // the new row goes, and the empty text comes back
    EXPECT_FALSE(view_->grid()->isVisible());
    EXPECT_EQ(header_texts(view_->grid()).mid(4), (QStringList{"ON UPDATE", "ON DELETE"}));

    // Triggers: no add or delete, the template button sends this table's trigger template.
    view_->set_section(StructureSection::Triggers);
    EXPECT_FALSE(button(view_.get(), "btn-structure-add")->isVisible());
    EXPECT_EQ(view_->findChild<QLabel*>("structure-status")->text(), "No triggers");
    QTest::mouseClick(button(view_.get(), "btn-new-trigger"), Qt::LeftButton);
    ASSERT_EQ(events_.back(), StructureViewEvent::NewTrigger);
    EXPECT_NE(event_texts_.back().find("CREATE TRIGGER"), std::string::npos);
    EXPECT_NE(event_texts_.back().find("items"), std::string::npos);

    // DDL: only the copy button, which copies the whole text.
    view_->set_section(StructureSection::Ddl);
    EXPECT_FALSE(view_->findChild<QLineEdit*>("structure-search")->isVisible());
    EXPECT_FALSE(button(view_.get(), "btn-structure-delete")->isVisible());
    ASSERT_TRUE(button(view_.get(), "btn-copy-ddl")->isEnabled());
    QApplication::clipboard()->clear();
    QTest::mouseClick(button(view_.get(), "btn-copy-ddl"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), view_->ddl_editor()->text());
    EXPECT_TRUE(QApplication::clipboard()->text().contains("CREATE TABLE"));
}

// The toolbar is one row 2.5 rem high whatever its tallest control, keeps 0.75 rem clear at both
// ends and 0.5 rem between neighbours, so the search box does not touch the content's edge.
TEST_F(StructureViewTest, TheToolbarIsPaddedAtBothEndsAndSpacedBetweenItsControls) {
    load();
    for (const auto section : {StructureSection::Columns, StructureSection::Ddl}) {
        view_->set_section(section);
        const auto* toolbar = view_->findChild<QWidget*>("structure-toolbar");
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(toolbar->height(), kit::rem_px(2.5));
    }
    view_->set_section(StructureSection::Columns);
    const QRect add = button(view_.get(), "btn-structure-add")->geometry();
    const QRect remove = button(view_.get(), "btn-structure-delete")->geometry();
    const QRect search = view_->findChild<QLineEdit*>("structure-search")->geometry();
    EXPECT_EQ(add.left(), kit::rem_px(0.75));
    EXPECT_EQ(remove.left() - add.right() - 1, kit::rem_px(0.5));
    EXPECT_EQ(view_->width() - 1 - search.right(), kit::rem_px(0.75));
}

// The search box asks for the width of its whole placeholder and gets it where the toolbar has
// room; a narrower toolbar shrinks it down to 14 rem, where the placeholder ends with "…" inside
// the box rather than the box being cut at the view's edge.
TEST_F(StructureViewTest, TheSearchBoxShowsItsWholePlaceholderWhereTheToolbarHasRoom) {
    // In the program's text size, as the application sets it.
    struct FontGuard {
        QFont was = QApplication::font();
        ~FontGuard() { QApplication::setFont(was); }
    } font_guard;
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(kit::Theme::global().font_size())));
    QApplication::setFont(font);
    open_view();
    load();
    view_->set_section(StructureSection::Columns);
    auto* search = view_->findChild<QLineEdit*>("structure-search");
    ASSERT_NE(search, nullptr);
    const int whole = search->sizeHint().width();
    const int least = kit::rem_px(14);
    EXPECT_GT(whole, search->fontMetrics().horizontalAdvance(search->placeholderText()));
    ASSERT_GT(whole, least) << "the placeholder fits 14 rem: nothing to shrink";
    // The toolbar's free room at 900 px, and a view narrower by that and half the difference.
    int free = 0;
    const std::function<void(const QLayout*)> find_free = [&](const QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            if (QSpacerItem* spacer = layout->itemAt(i)->spacerItem())
                free = spacer->geometry().width();
            if (const QLayout* inner = layout->itemAt(i)->layout()) find_free(inner);
        }
    };
    find_free(search->parentWidget()->layout());
    const int narrow = view_->width() - free - (whole - least) / 2;
    struct Case {
        int width;
        bool whole;
    };
    for (const Case& c : {Case{900, true}, Case{narrow, false}}) {
        view_->resize(c.width, 500);
        ASSERT_TRUE(test::process_events_until([&] {
            return view_->width() == c.width && search->width() <= whole;
        })) << c.width
            << ": the view is " << view_->width() << ", the box " << search->width();
        if (c.whole) {
            EXPECT_EQ(search->width(), whole) << c.width;
        } else {
            EXPECT_GE(search->width(), least) << c.width;
            EXPECT_LT(search->width(), whole) << c.width;
        }
        // The box ends inside the toolbar's padding, not past the view's edge.
        EXPECT_EQ(view_->width() - 1 - search->geometry().right(), kit::rem_px(0.75)) << c.width;
    }
}

// Where the buttons and the search box do not fit side by side, the box stands below them at the
// toolbar's whole width: nothing is cut at the view's edge, at the default text size or a large
// one, and a wide view keeps its one line.
TEST_F(StructureViewTest, ANarrowToolbarStandsTheSearchBoxBelowItsButtons) {
    struct FontGuard {
        QFont was = QApplication::font();
        ~FontGuard() { QApplication::setFont(was); }
    } font_guard;
    const test::ThemeFontSize sizes;
    struct Case {
        double size;
        int width;
        bool below;
    };
    for (const Case& c :
         {Case{13, 900, false}, Case{20, 900, false}, Case{20, 420, true}, Case{13, 300, true}}) {
        const std::string at = std::to_string(int(c.size)) + " px, " + std::to_string(c.width);
        sizes.set(c.size);
        QFont font = QApplication::font();
        font.setPixelSize(static_cast<int>(c.size));
        QApplication::setFont(font);
        open_view();
        load();
        view_->set_section(StructureSection::Columns);
        view_->resize(c.width, 500);
        ASSERT_TRUE(test::process_events_until([&] { return view_->width() == c.width; }))
            << "the view stays " << view_->width() << " at " << at;
        // The toolbar stands its parts anew at layout requests of its own, queued one after
        // another.
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        auto* toolbar = view_->findChild<QWidget*>("structure-toolbar");
        auto* search = view_->findChild<QLineEdit*>("structure-search");
        ASSERT_TRUE(toolbar && search);
        for (QWidget* part : toolbar->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(view_.get()) || part->parentWidget() != toolbar) continue;
            const QRect box(part->mapTo(view_.get(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(view_->rect().contains(box)) << part->objectName().toStdString() << at;
            EXPECT_GE(part->width(), part->minimumSizeHint().width())
                << part->objectName().toStdString() << at;
        }
        EXPECT_GE(search->width(), kit::rem_px(14)) << at;
        const QWidget* add = button(view_.get(), "btn-structure-add");
        EXPECT_EQ(search->geometry().top() > add->geometry().bottom(), c.below) << at;
        if (!c.below) {
            EXPECT_EQ(toolbar->height(), kit::rem_px(2.5)) << at;
        } else {
            EXPECT_EQ(search->geometry().right(), view_->width() - 1 - kit::rem_px(0.75)) << at;
            EXPECT_GE(view_->grid()->mapTo(view_.get(), QPoint(0, 0)).y(),
                      toolbar->mapTo(view_.get(), QPoint(0, search->geometry().bottom())).y())
                << at;
        }
        view_.reset();
    }
}

// A text size chosen while the view is shown lays its toolbar out as a view opened at that size:
// the line's height, insets and the search box's least width follow, side by side or stacked.
TEST_F(StructureViewTest, TheToolbarFollowsATextSizeChosenWhileShown) {
    // The application's look, as in the program, put back as it was after the test.
    struct LookGuard {
        QFont font = QApplication::font();
        QPalette palette = QApplication::palette();
        QString sheet = qApp->styleSheet();
        ~LookGuard() {
            qApp->setStyleSheet(sheet);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        }
    } look_guard;
    const test::ThemeFontSize sizes;
    const auto use_size = [&](double size) {
        sizes.set(size);
        appearance::refresh_application_look();
    };
    // The toolbar's height and each of its parts' place, once laid out at `width`.
    const auto laid_out = [&](int width) {
        view_->set_section(StructureSection::Columns);
        view_->resize(width, 500);
        EXPECT_TRUE(test::process_events_until([&] { return view_->width() == width; }));
        const auto read = [&] {
            auto* toolbar = view_->findChild<QWidget*>("structure-toolbar");
            QStringList places{QStringLiteral("toolbar %1 high").arg(toolbar->height())};
            for (QWidget* part : toolbar->findChildren<QWidget*>()) {
                if (part->parentWidget() != toolbar || !part->isVisibleTo(toolbar)) continue;
                const QRect box = part->geometry();
                places << QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(part->objectName())
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height());
            }
            return places.join(QStringLiteral("; ")).toStdString();
        };
        // The look's refresh and the toolbar's layout come in posted events: read once they rest.
        std::string places = read();
        for (int same = 0, round = 0; same < 4 && round < 200; ++round) {
            EXPECT_TRUE(test::run_queued_events());
            const std::string now = read();
            same = now == places ? same + 1 : 0;
            places = now;
        }
        return places;
    };
    for (const int width : {900, 420}) {
        const std::string at = std::to_string(width) + " wide";
        use_size(20);
        open_view();
        load();
        const std::string opened = laid_out(width);
        view_.reset();
        use_size(13);
        open_view();
        load();
        laid_out(width);
        use_size(20);
        EXPECT_EQ(laid_out(width), opened) << at;
        view_.reset();
    }
}

// The DDL is shown by the program's read-only SQL view: highlighted, in its monospace font.
TEST_F(StructureViewTest, TheDdlSectionIsTheReadOnlySqlView) {
    load();
    view_->set_section(StructureSection::Ddl);
    auto* ddl = view_->findChild<sql_view::SqlView*>("structure-ddl");
    ASSERT_NE(ddl, nullptr);
    EXPECT_TRUE(ddl->isVisible());
    EXPECT_FALSE(ddl->compact());
    const std::string text = kit::to_utf8(ddl->text());
    ASSERT_TRUE(text.starts_with("CREATE TABLE")) << text;
    const auto name = text.find("items");
    ASSERT_NE(name, std::string::npos);
    EXPECT_NE(ddl->style_at(0), ddl->style_at(name));  // the keyword has its own colour
    EXPECT_TRUE(ddl->editor()->isReadOnly());
}

// Only Engine and Comment are translated; the clause names read the same in every language.
TEST(StructureClickHouseOptionLabels, TranslateEngineAndCommentOnly) {
    using Option = format::ClickHouseTableOption;
    const std::pair<Option, const char*> fixed[] = {{Option::OrderBy, "ORDER BY"},
                                                    {Option::PartitionBy, "PARTITION BY"},
                                                    {Option::PrimaryKey, "PRIMARY KEY"},
                                                    {Option::SampleBy, "SAMPLE BY"},
                                                    {Option::Ttl, "TTL"},
                                                    {Option::Settings, "SETTINGS"}};
    for (const char* locale : {"en", "zh-CN"}) {
        SCOPED_TRACE(locale);
        lib::i18n::set_locale(locale);
        for (const auto& [option, label] : fixed)
            EXPECT_EQ(format::clickhouse_option_label(option), label);
        EXPECT_NE(format::clickhouse_option_label(Option::Engine), "query.structure.option_engine");
        EXPECT_NE(format::clickhouse_option_label(Option::Comment),
                  "query.structure.option_comment");
    }
    lib::i18n::set_locale("en");
    EXPECT_EQ(format::clickhouse_option_label(Option::Engine), "Engine");
    EXPECT_EQ(format::clickhouse_option_label(Option::Comment), "Comment");
}

TEST_F(StructureViewTest, HeadersFollowTheLanguageExceptTheFixedOnes) {
    lib::i18n::set_locale("zh-CN");
    load();
    const auto headers = header_texts(view_->grid());
    lib::i18n::set_locale("en");
    EXPECT_EQ(headers[0], QString::fromUtf8("名称"));
    EXPECT_EQ(headers[4], "Extra");
}

TEST_F(StructureViewTest, TypeDefaultAndExtraCellsOfferTheirListsNarrowedAsTheUserTypes) {
    load();
    view_->begin_cell_edit(2, 1);  // qty's Type
    QLineEdit* editor = open_editor();
    ASSERT_NE(editor, nullptr);
    const QStringList all{"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown_suggestions(view_->grid()) == all; }))
        << shown_suggestions(view_->grid()).join(",").toStdString();
    // The current value is highlighted.
    EXPECT_EQ(highlighted_suggestion(view_->grid()), "INTEGER");
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "e");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return shown_suggestions(view_->grid()) == all.filter("E");
    })) << shown_suggestions(view_->grid()).join(",").toStdString();
    QTest::keyClicks(editor, "zz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown_suggestions(view_->grid()).isEmpty(); }));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));

    // SQLite's Extra offers auto_increment alone; the Name cell nothing.
    view_->begin_cell_edit(2, 4);
    ASSERT_TRUE(view_->cell_edit());
    EXPECT_EQ(view_->cell_suggestions(), (std::vector<std::string>{"auto_increment"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));
    view_->begin_cell_edit(2, 0);
    EXPECT_TRUE(view_->cell_suggestions().empty());
}

// The keys of the list go to it before the grid's bindings; the text stays as typed until an
// entry is taken.
TEST_F(StructureViewTest, SuggestionKeysWrapFillTakeAndClose) {
    load();
    QTableWidget* grid = view_->grid();
    const auto open_type_cell = [&]() -> QLineEdit* {
        // A closed editor is deleted after the event that closed it.
        if (!QTest::qWaitFor([&] { return open_editor() == nullptr; })) return nullptr;
        view_->begin_cell_edit(2, 1);  // qty's Type: INTEGER highlighted among five
        QPointer<QLineEdit> editor = open_editor();
        if (!editor) return nullptr;
        editor->setFocus();
        if (!QTest::qWaitFor([&] {
                return editor && editor->hasFocus() && shown_suggestions(grid).size() == 5;
            }))
            return nullptr;
        return editor;
    };
    QLineEdit* editor = open_type_cell();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(highlighted_suggestion(grid), "INTEGER");
    key(Qt::Key_Up);  // from the first entry up to the last
    EXPECT_EQ(highlighted_suggestion(grid), "NUMERIC");
    key(Qt::Key_Down);  // from the last down to the first
    EXPECT_EQ(highlighted_suggestion(grid), "INTEGER");
    key(Qt::Key_Down);
    EXPECT_EQ(highlighted_suggestion(grid), "REAL");
    EXPECT_EQ(editor->text(), "INTEGER");  // moving the highlight types nothing

    // Tab fills the entry in and keeps the editor open, nothing staged.
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->text(), "REAL");
    EXPECT_TRUE(shown_suggestions(grid).isEmpty());
    EXPECT_TRUE(view_->cell_edit());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(view_->change_count(), 0u);

    // Narrowed, nothing is highlighted: Up goes to the last entry. The first Escape only empties
    // the list, the second closes the editor without its text.
    editor->selectAll();
    QTest::keyClicks(editor, "t");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return shown_suggestions(grid) == (QStringList{"TEXT", "INTEGER"});
    })) << shown_suggestions(grid).join(",").toStdString();
    EXPECT_EQ(highlighted_suggestion(grid), "");
    key(Qt::Key_Up);
    EXPECT_EQ(highlighted_suggestion(grid), "INTEGER");
    key(Qt::Key_Escape);
    EXPECT_TRUE(shown_suggestions(grid).isEmpty());
    EXPECT_TRUE(view_->cell_edit());
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));
    EXPECT_EQ(view_->change_count(), 0u);

    // The secondary Enter never takes the highlighted entry.
    editor = open_type_cell();
    ASSERT_NE(editor, nullptr);
    key(Qt::Key_Down);
    EXPECT_EQ(highlighted_suggestion(grid), "REAL");
    key(Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(view_->draft().changed_columns.contains(2));
    if (view_->cell_edit()) {
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));

    // Enter takes the highlighted entry and commits it; the grid has the focus again.
    editor = open_type_cell();
    ASSERT_NE(editor, nullptr);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(highlighted_suggestion(grid), "TEXT");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->change_count() == 1u; }));
    EXPECT_EQ(view_->draft().changed_columns.at(2).data_type, "TEXT");
    EXPECT_EQ(grid->item(2, 1)->text(), "TEXT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }));

    // A click on an entry takes and commits it as well.
    editor = open_type_cell();
    ASSERT_NE(editor, nullptr);
    QListWidget* list = suggestion_list(grid);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_->draft().changed_columns.at(2).data_type == "BLOB"; }));
    EXPECT_EQ(view_->change_count(), 1u);
}

// Once typing has narrowed the list or Escape has emptied it, a click on the editor brings the
// whole list back; a click while the whole list shows closes it.
TEST_F(StructureViewTest, AClickOnTheOpenEditorShowsTheWholeListOrClosesIt) {
    load();
    QTableWidget* grid = view_->grid();
    const QStringList all{"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC"};
    view_->begin_cell_edit(2, 1);
    QLineEdit* editor = open_editor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown_suggestions(grid) == all; }));
    const auto click = [&] {
        QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
        QApplication::processEvents();
    };
    click();
    EXPECT_TRUE(shown_suggestions(grid).isEmpty());
    click();
    EXPECT_EQ(shown_suggestions(grid), all);
    EXPECT_EQ(highlighted_suggestion(grid), "INTEGER");

    editor->selectAll();
    QTest::keyClicks(editor, "t");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown_suggestions(grid).size() == 2; }));
    click();
    EXPECT_EQ(shown_suggestions(grid), all);
    EXPECT_EQ(highlighted_suggestion(grid), "");  // "t" is no entry
    key(Qt::Key_Escape);
    EXPECT_TRUE(shown_suggestions(grid).isEmpty());
    click();
    EXPECT_EQ(shown_suggestions(grid), all);
    // A double click on the editor, as the window system hands it over, leaves the list as it was.
    const QPoint centre = editor->rect().center();
    QTest::mousePress(editor, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, centre);
    QTest::mousePress(editor, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(editor, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, centre);
    QApplication::processEvents();
    EXPECT_EQ(shown_suggestions(grid), all);
    EXPECT_TRUE(view_->cell_edit());
}

// One click opens the editor of a text cell (SQLite refuses column comments); the Key cell
// opens nothing.
TEST_F(StructureViewTest, OneClickOpensTheEditorOfATextCell) {
    load();
    QTableWidget* grid = view_->grid();
    for (const int column : {0, 1, 3, 4, 6}) {
        SCOPED_TRACE(column);
        ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() == nullptr; }));
        const QPoint centre = grid->visualItemRect(grid->item(1, column)).center() - QPoint(20, 0);
        QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {},
                          grid->viewport()->mapTo(grid->window(), centre));
        ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() != nullptr; }));
        EXPECT_EQ(view_->cell_edit(),
                  std::optional(std::pair<std::size_t, std::size_t>(1, column)));
        QTest::keyClick(open_editor(), Qt::Key_Escape);
        if (view_->cell_edit()) QTest::keyClick(open_editor(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() == nullptr; }));
    const QPoint key_cell = grid->visualItemRect(grid->item(1, 5)).center();
    QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {},
                      grid->viewport()->mapTo(grid->window(), key_cell));
    QApplication::processEvents();
    EXPECT_FALSE(view_->cell_edit());
    EXPECT_EQ(view_->change_count(), 0u);
}

TEST(StructureSuggestionHighlight, StepsWrapAtBothEnds) {
    struct Case {
        std::optional<std::size_t> from;
        std::size_t count;
        int step;
        std::optional<std::size_t> to;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 3, -1, 2},
        {std::nullopt, 3, 1, 0},
        {0, 3, -1, 2},
        {2, 3, 1, 0},
        {1, 3, 1, 2},
        {1, 3, -1, 0},
        {0, 1, 1, 0},
        {0, 1, -1, 0},
        {7, 3, 1, 0},
        {7, 3, -1, 2},
        {std::nullopt, 0, 1, std::nullopt},
        {0, 0, -1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_highlight(c.from, c.count, c.step), c.to)
            << (c.from ? std::to_string(*c.from) : "none") << " of " << c.count << " by " << c.step;
}

TEST_F(StructureViewTest, OpeningAnotherCellCommitsTheFirstEditToItsOwnCell) {
    load();
    view_->begin_cell_edit(2, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    auto* first = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    first->selectAll();
    QTest::keyClicks(first, "amount");
    // Another row's name opened (as its double click does) while the first editor is open.
    view_->begin_cell_edit(1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->change_count() == 1; }));
    EXPECT_EQ(view_->draft().changed_columns.at(2).name, "amount");
    EXPECT_FALSE(view_->draft().changed_columns.contains(1));
    EXPECT_EQ(view_->grid()->item(1, 0)->text(), "name");
    EXPECT_EQ(view_->grid()->item(2, 0)->text(), "amount");
}

// Tab from a Name editor goes on to that row's Type with the Type's own text, and what is typed
// there lands in the Type, whether the name was changed or left as it was; passing on to Nullable
// does not flip it.
TEST_F(StructureViewTest, TabMovesTheEditToTheNextCellOfTheSameRow) {
    struct Case {
        const char* name;  // typed into the Name editor, or nothing
        std::string expected_name;
    };
    load();
    for (const Case& c : {Case{nullptr, "name"}, Case{"title", "title"}}) {
        SCOPED_TRACE(c.name ? c.name : "name unchanged");
        ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() == nullptr; }));
        view_->begin_cell_edit(1, kColumnName);
        QPointer<QLineEdit> name = open_editor();
        ASSERT_NE(name, nullptr);
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name && name->hasFocus(); }));
        if (c.name) {
            name->selectAll();
            QTest::keyClicks(name, c.name);
        }
        QTest::keyClick(name, Qt::Key_Tab);
        // The editor the grid shows in the Type cell, once the name's change is in the draft.
        const auto type_editor = [&]() -> QLineEdit* {
            auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            const bool applied = !c.name || view_->change_count() == 1;
            return line && line != name && applied && view_->grid()->currentColumn() == 1 ? line
                                                                                          : nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return type_editor() != nullptr; }));
        QApplication::processEvents();
        QPointer<QLineEdit> type = type_editor();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->text(), "TEXT");
        type->selectAll();
        QTest::keyClicks(type, "VARCHAR(20)");
        QTest::keyClick(type, Qt::Key_Tab);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !view_->cell_edit() && open_editor() == nullptr; }));
        const auto& changed = view_->draft().changed_columns;
        ASSERT_TRUE(changed.contains(1));
        EXPECT_EQ(changed.at(1).name, c.expected_name);
        EXPECT_EQ(changed.at(1).data_type, "VARCHAR(20)");
        EXPECT_FALSE(changed.at(1).nullable);
        EXPECT_EQ(view_->grid()->currentColumn(), static_cast<int>(kColumnNullable));
        view_->discard_changes();
    }
}

TEST(StructureWidths, NullableDefaultAndExtraAreCappedAndTheExcessTakenInOrder) {
    std::vector<float> widths{200, 200, 100, 300, 300, 80, 100, 100};
    fit_column_widths(widths, {}, false, 0);
    EXPECT_EQ(widths, (std::vector<float>{200, 200, 64, 160, 150, 80, 100, 100}));
    auto fitted = widths;
    fit_column_widths(fitted, {}, true, 600);
    EXPECT_EQ(fitted, (std::vector<float>{136, 200, 64, 60, 60, 80, 100, 100}));
    fitted = widths;
    fit_column_widths(fitted, {}, true, 400);
    EXPECT_EQ(fitted, (std::vector<float>{120, 120, 64, 60, 60, 80, 100, 100}));
    // A width the user set is kept whole.
    std::vector<float> kept{200, 200, 100, 300, 300, 80};
    fit_column_widths(kept, {false, false, false, false, true}, true, 600);
    EXPECT_EQ(kept[4], 300);
    std::vector<float> few{500, 500, 500};
    fit_column_widths(few, {}, true, 10);
    EXPECT_EQ(few, (std::vector<float>{500, 500, 500}));
}

// At every text size the columns show their whole headers and types under the program's look; at
// the default size the caps stand as they are.
TEST_F(StructureViewTest, CappedColumnsKeepTheirHeadersWholeAtEveryTextSize) {
    const QFont font = QApplication::font();
    const QString sheet = qApp->styleSheet();
    const test::ThemeFontSize sizes;
    for (const double size : {13.0, 18.0, 20.0}) {
        sizes.set(size);
        QApplication::setFont(appearance::application_font(kit::Theme::global()));
        qApp->setStyleSheet(appearance::application_style_sheet(kit::Theme::global()));
        for (const int width : {900, 420}) {
            open_view();
            view_->resize(width, 500);
            load();
            auto* grid = view_->grid();
            const QFontMetrics metrics(grid->horizontalHeader()->font());
            const std::string at =
                std::to_string(static_cast<int>(size)) + " px, " + std::to_string(width) + " wide";
            // The sheet pads a section by 6 px at each side; at 13 px the caps are as designed.
            for (int column = 0; column < 6 && size > 13.0; ++column) {
                const QString text = grid->horizontalHeaderItem(column)->text();
                EXPECT_GE(grid->columnWidth(column) - 12, metrics.horizontalAdvance(text))
                    << text.toStdString() << " at " << at;
            }
            for (int row = 0; row < grid->rowCount(); ++row) {
                const QString type = grid->item(row, 1)->text();
                EXPECT_GE(grid->columnWidth(1) - 12,
                          QFontMetrics(grid->item(row, 1)->font()).horizontalAdvance(type))
                    << type.toStdString() << " at " << at;
            }
            if (size == 13.0) {
                EXPECT_EQ(grid->columnWidth(2), 64) << at;
            }
        }
    }
    qApp->setStyleSheet(sheet);
    QApplication::setFont(font);
}

// A text size changed while the view is open lays the grid out as a view opened at that size
// would, and the width the user dragged stays as dragged.
TEST_F(StructureViewTest, ATextSizeChangedWhileOpenLaysTheGridOutAgain) {
    const test::ThemeFontSize sizes;
    // The last column stretches into what is left, which the header lays out later.
    const auto widths = [this] {
        std::vector<int> out;
        for (int c = 0; c + 1 < view_->grid()->columnCount(); ++c)
            out.push_back(view_->grid()->columnWidth(c));
        return out;
    };
    sizes.set(20.0);
    open_view();
    load();
    view_->grid()->horizontalHeader()->resizeSection(4, 240);  // the user's drag
    view_->set_section(StructureSection::Indexes);
    view_->set_section(StructureSection::Columns);
    const std::vector<int> fresh = widths();
    const int fresh_row = view_->grid()->verticalHeader()->defaultSectionSize();

    sizes.set(13.0);
    open_view();
    load();
    view_->grid()->horizontalHeader()->resizeSection(4, 240);
    sizes.set(20.0);
    EXPECT_EQ(widths(), fresh);
    EXPECT_EQ(view_->grid()->verticalHeader()->defaultSectionSize(), fresh_row);
}

TEST_F(StructureViewTest, ColumnsFitTheGridAndAWidthTheUserDraggedStays) {
    const test::ThemeFontSize sizes;
    sizes.set(13.0);
    load();
    auto* grid = view_->grid();
    EXPECT_LE(grid->columnWidth(2), 64);
    grid->horizontalHeader()->resizeSection(3, 240);  // the user's drag
    view_->set_section(StructureSection::Indexes);
    view_->set_section(StructureSection::Columns);
    EXPECT_EQ(grid->columnWidth(3), 240);
}

// The grid cells the draft changed from the loaded table: a text or the NULL marker per tinted
// cell.
std::vector<std::pair<int, int>> tinted_cells(QTableWidget* grid) {
    std::vector<std::pair<int, int>> out;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->item(r, c)->background().style() != Qt::NoBrush) out.emplace_back(r, c);
    return out;
}

TEST_F(StructureViewTest, AChangedRowMarksOnlyTheCellsThatDifferFromTheLoadedOne) {
    run("CREATE UNIQUE INDEX items_name ON items (name)");
    load();
    QTableWidget* grid = view_->grid();
    using Cells = std::vector<std::pair<int, int>>;
    view_->apply_draft_edit(StructureSection::Columns, 1, kColumnName, "title");
    EXPECT_EQ(tinted_cells(grid), (Cells{{1, 0}}));
    // The badges describe the column as loaded, whatever the draft calls it.
    EXPECT_EQ(grid->item(1, 5)->text(), "UNI");
    // Typing the loaded type back leaves the row's type unmarked.
    view_->apply_draft_edit(StructureSection::Columns, 2, db::structure::kColumnType, "TEXT");
    EXPECT_EQ(tinted_cells(grid), (Cells{{1, 0}, {2, 1}}));
    view_->apply_draft_edit(StructureSection::Columns, 2, db::structure::kColumnType, "INTEGER");
    EXPECT_EQ(tinted_cells(grid), (Cells{{1, 0}}));
    // A renamed row that is then deleted shows its loaded texts struck out.
    grid->setCurrentCell(1, 0);
    view_->delete_or_restore_row();
    EXPECT_EQ(grid->item(1, 0)->text(), "name");
    EXPECT_TRUE(grid->item(1, 0)->font().strikeOut());
    EXPECT_TRUE(grid->item(1, 7)->font().strikeOut());
    // A new row is tinted whole (SQLite reports its rowid key as the index PRIMARY).
    view_->set_section(StructureSection::Indexes);
    ASSERT_EQ(grid->rowCount(), 2);
    view_->add_row();
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() != nullptr; }));
    QTest::keyClick(open_editor(), Qt::Key_Escape);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(tinted_cells(grid).size(), static_cast<std::size_t>(grid->columnCount()));
    EXPECT_EQ(tinted_cells(grid).front(), std::pair(2, 0));
}

TEST_F(StructureViewTest, ColumnsDrawCheckBoxesBadgesAndDropdownsThatOpenTheirLists) {
    bool read_only = false;
    view_->set_read_only_source([&] { return read_only; });
    load();
    using Kinds = std::map<std::size_t, std::uint8_t>;
    using Columns = std::set<std::size_t>;
    EXPECT_EQ(view_->column_kinds(), (Kinds{{1, 0}, {2, 1}, {5, 2}}));
    EXPECT_EQ(view_->dropdown_columns(), (Columns{1, 3, 4}));

    QTableWidget* grid = view_->grid();
    EXPECT_EQ(grid->rowHeight(0), kit::rem_px(1.85));
    // A dropdown trigger is drawn only under the pointer.
    const auto trigger_drawn = [&](bool hovered) {
        const QModelIndex index = grid->model()->index(0, 1);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), grid->visualRect(index).size());
        option.state = QStyle::State_Enabled;
        if (hovered) option.state |= QStyle::State_MouseOver;
        option.widget = grid;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        grid->itemDelegate()->paint(&painter, option, index);
        painter.end();
        const QRect box = grid::dropdown_trigger_rect(option.rect);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (image.pixel(x, y) != image.pixel(box.topLeft())) return true;
        return false;
    };
    EXPECT_FALSE(trigger_drawn(false));
    EXPECT_TRUE(trigger_drawn(true));
    // A press on the Default cell's dropdown opens that cell with its whole list.
    const QRect cell = grid->visualItemRect(grid->item(2, 3));
    const QPoint trigger = grid::dropdown_trigger_rect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() != nullptr; }));
    EXPECT_EQ(view_->cell_edit(), std::optional(std::pair<std::size_t, std::size_t>(2, 3)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown_suggestions(grid).isEmpty(); }));
    // The editor leaves the trigger free: the next press there hides the list, the one after
    // shows it again.
    EXPECT_FALSE(open_editor()->geometry().contains(trigger));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, trigger);
    EXPECT_TRUE(shown_suggestions(grid).isEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, trigger);
    EXPECT_FALSE(shown_suggestions(grid).isEmpty());
    EXPECT_EQ(view_->cell_edit(), std::optional(std::pair<std::size_t, std::size_t>(2, 3)));
    QTest::keyClick(open_editor(), Qt::Key_Escape);
    QTest::keyClick(open_editor(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); }));

    view_->set_section(StructureSection::Indexes);
    EXPECT_EQ(view_->column_kinds(), (Kinds{{2, 1}, {3, 0}}));
    EXPECT_TRUE(view_->dropdown_columns().empty());
    // A read-only connection offers no dropdowns.
    read_only = true;
    view_->set_section(StructureSection::Columns);
    EXPECT_TRUE(view_->dropdown_columns().empty());
}

// A dropdown trigger takes the muted colour and the pointing hand while the pointer is over it,
// not merely over its cell.
TEST_F(StructureViewTest, ADropdownTriggerUnderThePointerTakesTheMutedColour) {
    load();
    QTableWidget* grid = view_->grid();
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    const QRect trigger = grid::dropdown_trigger_rect(cell);
    const QPoint probe(trigger.left() + 1, trigger.center().y());  // clear of the chevron
    const auto shown_at = [&](QPoint at) {
        QApplication::processEvents();
        const QImage image = grid->viewport()->grab().toImage();
        const double scale = double(image.width()) / grid->viewport()->width();
        return image.pixelColor(int(at.x() * scale), int(at.y() * scale)).rgb();
    };
    const QRgb muted = kit::Theme::global().color("muted.background").rgb();
    QTest::mouseMove(grid->viewport(), trigger.center());
    EXPECT_EQ(view_->trigger_under_pointer(),
              std::optional(std::pair<std::size_t, std::size_t>(0, 1)));
    EXPECT_EQ(shown_at(probe), muted);
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(grid->viewport(), QPoint(cell.left() + 8, cell.center().y()));
    EXPECT_FALSE(view_->trigger_under_pointer());
    EXPECT_NE(shown_at(probe), muted);
    EXPECT_NE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

// Reading, empty and failed: the text, then an icon for an empty section, then the error with its
// title and a copy button.
TEST_F(StructureViewTest, TheStatusPageReadsEmptiesAndFails) {
    StructureView fresh;
    fresh.resize(600, 300);
    fresh.show();
    const auto shown = [&](const char* name) {
        auto* w = fresh.findChild<QWidget*>(name);
        return w && w->isVisible();
    };
    auto* status = fresh.findChild<QLabel*>("structure-status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), kit::tr("query.structure.reading_structure"));
    EXPECT_FALSE(shown("structure-status-icon"));
    EXPECT_FALSE(shown("error-copy"));

    fresh.set_target(driver_, std::string("c1"), std::string("main"), std::string("items"));
    QSignalSpy loaded(&fresh, &StructureView::loaded);
    fresh.ensure_loaded();
    ASSERT_TRUE(loaded.wait(5000));
    fresh.set_section(StructureSection::ForeignKeys);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), kit::tr("query.structure.no_foreign_keys"));
    EXPECT_TRUE(shown("structure-status-icon"));
    EXPECT_FALSE(shown("error-copy"));

    fresh.set_target(driver_, std::string("c1"), std::string("main"), std::string("missing"));
    fresh.ensure_loaded();
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(fresh.state(), StructureLoadState::Failed);
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(fresh.findChild<QLabel*>("structure-status-error")->text(), fresh.failure());
    EXPECT_EQ(fresh.findChild<QLabel*>("error-title")->text(), kit::tr("table.status.run_error"));
    EXPECT_FALSE(shown("structure-status-icon"));
    ASSERT_TRUE(shown("error-copy"));
    QTest::mouseClick(fresh.findChild<QPushButton*>("error-copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), fresh.failure());
}

TEST_F(StructureViewTest, ThePendingBarCountsTheOpenEditorsTextAndHasNoPreviewButton) {
    load();
    view_->apply_draft_edit(StructureSection::Columns, 1, kColumnName, "title");
    auto* preview = view_->findChild<QPushButton*>("structure-preview-sql");
    EXPECT_TRUE(!preview || preview->isHidden());
    EXPECT_FALSE(view_->pending_bar()->discard_button()->isHidden());
    EXPECT_EQ(view_->findChild<QPushButton*>("structure-discard"),
              view_->pending_bar()->discard_button());
    // The shared bar's buttons name the keys of their commands.
    EXPECT_TRUE(
        view_->pending_bar()->discard_button()->toolTip().startsWith("Discard all changes ("));
    EXPECT_TRUE(view_->pending_bar()->primary_button()->toolTip().startsWith("Preview and Run ("));
    QLabel* count = view_->pending_bar()->summary_label();
    struct Case {
        std::size_t row, column;
        const char* text;
        std::size_t shown;
    };
    const Case cases[] = {
        {2, db::structure::kColumnDefault, "5", 2},  // a second row
        {1, db::structure::kColumnDefault, "y", 1},  // the row changed already
        {2, kColumnName, " ", 1},                    // refused: an empty name
    };
    for (const auto& c : cases) {
        // A closed editor is deleted after the event that closed it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() == nullptr; })) << c.text;
        view_->begin_cell_edit(c.row, c.column);
        QLineEdit* editor = open_editor();
        ASSERT_NE(editor, nullptr) << c.text;
        editor->setText(c.text);
        EXPECT_EQ(view_->pending_change_count(), c.shown) << c.text;
        EXPECT_EQ(count->text(), kit::tr(c.shown == 1 ? "table.pending.not_run_one"
                                                      : "table.pending.not_run_other",
                                         {{"n", c.shown}}))
            << c.text;
        // The first Escape may only close the suggestion list.
        QPointer<QLineEdit> open = editor;
        for (int i = 0; i < 2 && open && view_->cell_edit(); ++i)
            QTest::keyClick(open, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->cell_edit(); })) << c.text;
        EXPECT_EQ(view_->pending_change_count(), 1u) << c.text;
    }
}

// An edit left open when the user switches the section lands in the cell it was opened on.
TEST_F(StructureViewTest, SwitchingTheSectionCommitsTheOpenEditToItsOwnSection) {
    run("CREATE INDEX items_qty ON items (qty)");
    load();
    view_->begin_cell_edit(2, kColumnName);
    QLineEdit* editor = open_editor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    editor->selectAll();
    QTest::keyClicks(editor, "amount");
    view_->set_section(StructureSection::Indexes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->change_count() == std::size_t{1}; }));
    EXPECT_EQ(view_->section(), StructureSection::Indexes);
    ASSERT_TRUE(view_->draft().changed_columns.contains(2));
    EXPECT_EQ(view_->draft().changed_columns.at(2).name, "amount");
    EXPECT_TRUE(view_->draft().changed_indexes.empty());
}

// Run takes the text of an editor still open into the draft before it plans.
TEST_F(StructureViewTest, RunAppliesTheOpenEditorsTextFirst) {
    load();
    view_->set_show_preview(false);
    view_->apply_draft_edit(StructureSection::Columns, 1, kColumnName, "title");
    view_->begin_cell_edit(2, db::structure::kColumnDefault);
    QLineEdit* editor = open_editor();
    ASSERT_NE(editor, nullptr);
    editor->setText("7");
    QSignalSpy planned(view_.get(), &StructureView::planned_ready);
    QTest::mouseClick(button(view_.get(), "structure-primary"), Qt::LeftButton);
    ASSERT_TRUE(planned.wait(5000));
    EXPECT_EQ(view_->change_count(), 2u);
    ASSERT_TRUE(view_->planned());
    bool has_default = false;
    for (const auto& statement : view_->planned()->statements)
        has_default =
            has_default || statement.find("\"qty\" INTEGER DEFAULT '7'") != std::string::npos;
    EXPECT_TRUE(has_default) << view_->planned()->statements.front();
}

// A draft change keeps the selection; a section switch starts without one.
TEST_F(StructureViewTest, DraftChangesKeepTheSelectionAndSectionSwitchesClearIt) {
    load();
    QTableWidget* grid = view_->grid();
    grid->setCurrentCell(2, 3);
    view_->apply_draft_edit(StructureSection::Columns, 1, kColumnName, "title");
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 3);
    grid->setCurrentCell(0, 0);
    view_->set_section(StructureSection::Indexes);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->currentRow(), -1);
    EXPECT_TRUE(grid->selectedItems().isEmpty());
}

// Inside a table tab the tab's keys reach the structure: add and delete a row, run, discard.
TEST_F(StructureViewTest, TheTableTabsKeysActOnTheStructure) {
    QWidget tab;
    shortcuts::set_key_context(&tab, "TableTab");
    view_->setParent(&tab);
    tab.resize(900, 500);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    load();
    view_->set_show_preview(false);
    view_->grid()->setFocus();
    view_->grid()->setCurrentCell(0, 0);
    QTest::keyClick(view_->grid(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->draft().new_columns.size() == 1u; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() != nullptr; }));
    QTest::keyClick(open_editor(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_editor() == nullptr; }));
    view_->grid()->setFocus();
    QTest::keyClick(view_->grid(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(view_->draft().new_columns.empty());
    view_->apply_draft_edit(StructureSection::Columns, 2, kColumnName, "amount");
    QSignalSpy planned(view_.get(), &StructureView::planned_ready);
    view_->grid()->setFocus();
    QTest::keyClick(view_->grid(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(planned.wait(5000));
    ASSERT_TRUE(view_->planned());
    QTest::keyClick(view_->grid(), Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view_->change_count(), 0u);
    view_->setParent(nullptr);
}

TEST(StructureKeySummary, ListsThePrimaryIndexAndTheKeyClauses) {
    using db::driver::IndexColumnInfo;
    const auto table = [](std::vector<std::string> key, std::optional<std::string> order_by,
                          std::optional<std::string> primary_key,
                          std::optional<std::string> partition_by) {
        db::driver::TableDescription d;
        db::driver::IndexInfo skip{"idx_a", "minmax", {{std::string("a"), {}, {}, {}}},
                                   "",      false,    false};
        db::driver::IndexInfo primary{"PRIMARY", "", {}, "", true, true};
        for (auto& entry : key)
            primary.columns.push_back(entry.starts_with("(") ? IndexColumnInfo{{}, entry, {}, {}}
                                                             : IndexColumnInfo{entry, {}, {}, {}});
        d.indexes = {skip, primary};
        d.options.order_by = std::move(order_by);
        d.options.primary_key = std::move(primary_key);
        d.options.partition_by = std::move(partition_by);
        return d;
    };
    struct Case {
        db::driver::TableDescription table;
        QStringList pills;
        QString tooltip;
    };
    const Case cases[] = {
        {table({}, {}, {}, {}), {}, ""},
        {table({"id", "(toDate(ts))"}, "(id, toDate(ts))", {}, "toYYYYMM(ts)"),
         {"id", "(toDate(ts))"},
         "ORDER BY (id, toDate(ts))\nPARTITION BY toYYYYMM(ts)"},
        {table({"a", "b", "c", "d", "e"}, "(a, b, c, d, e)", "(a, b)", {}),
         {"a", "b", "c", "+2"},
         "ORDER BY (a, b, c, d, e)\nPRIMARY KEY (a, b)"},
    };
    for (const auto& c : cases) {
        KeySummaryView view;
        view.show_summary(key_summary(c.table));
        EXPECT_EQ(view.pill_texts(), c.pills) << c.tooltip.toStdString();
        EXPECT_EQ(view.toolTip(), c.tooltip);
        EXPECT_EQ(view.findChildren<QLabel*>().size() - view.pill_texts().size(),
                  c.pills.isEmpty() ? 2 : 1)  // "Primary Key", and "None" without entries
            << c.tooltip.toStdString();
    }
}

}  // namespace
}  // namespace velmo::ui::content::structure
