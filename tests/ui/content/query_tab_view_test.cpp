// The query tab and the content view on the offscreen platform: typing, running, the result
// section, the guards' dialogs, the close checks and the tabs' session records.

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>
#include <duckdb.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "db/duckdb/duckdb_driver.h"
#include "db/sql/sql_literal.h"
#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/application_font.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/actions/action.h"
#include "ui/appearance/application_look.h"
#include "ui/content/chart/chart_pane.h"
#include "ui/content/content_view.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/selection_summary.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/plan_view/plan_table.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/editor_look.h"
#include "ui/content/query_tab/message_row.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/content/query_tab/toolbar.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/enter_fade.h"
#include "ui/kit/icons.h"
#include "ui/kit/row_fold.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/statement_dialog/statement_preview.h"
#include "ui/tab_strip/tab_strip.h"

namespace velmo::ui::content {
namespace {

using query_tab::GuardProfile;
using query_tab::QueryTab;
using query_tab::ResultPage;
using storage::WriteProtection;

class QueryTabView : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened);
        driver_ = *opened;
        window_.resize(1000, 700);
        window_.show();
    }
    void TearDown() override { delete tab_; }

    QueryTab* make_tab(std::optional<GuardProfile> profile) {
        profile_ = std::move(profile);
        tab_ = new QueryTab([this](const std::string&) { return profile_; }, &window_);
        tab_->resize(1000, 700);
        tab_->show();
        tab_->set_connection("c1", driver_, "main");
        return tab_;
    }

    // The next tab's driver is a new DuckDB file's.
    void use_duckdb() {
        const auto file = dir_ / "db.duckdb";
        duckdb_database made = nullptr;
        ASSERT_EQ(duckdb_open(file.string().c_str(), &made), DuckDBSuccess);
        duckdb_close(&made);
        auto duck = db::duckdb::DuckDbDriver::create(file, false);
        ASSERT_TRUE(duck) << duck.error().display();
        driver_ = *duck;
    }
    bool run(const QString& sql, bool all = true) {
        tab_->set_sql(sql);
        tab_->execute(all);
        return idle();
    }
    bool idle() {
        return test::process_events_until([this] { return !tab_->runner().running(); }, 10000);
    }
    kit::Dialog* dialog() {
        kit::Dialog* found = nullptr;
        test::process_events_until(
            [&] {
                found = window_.findChild<kit::Dialog*>();
                return found != nullptr;
            },
            2000);
        return found;
    }

    storage::testing::TempFolder scratch_;
    const std::filesystem::path& dir_ = scratch_.path();
    std::shared_ptr<db::driver::Driver> driver_;
    std::optional<GuardProfile> profile_;
    QWidget window_;
    QueryTab* tab_ = nullptr;
};

TEST_F(QueryTabView, TypedQueryRunsWithTheKeyActionAndShowsRowsCountAndTime) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    EXPECT_EQ(section->page(), ResultPage::Prompt);
    EXPECT_TRUE(section->prompt_label()->text().startsWith("Enter SQL and press"));
    tab_->editor()->setFocus();
    // Each typed change tells the tab's owners, who record the session.
    int changes = 0;
    QObject::connect(tab_, &QueryTab::changed, [&] { ++changes; });
    QTest::keyClicks(tab_->editor(), "SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, NULL");
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(actions::dispatch("sql_editor::ExecuteSql", tab_->editor()));
    ASSERT_TRUE(idle());
    EXPECT_EQ(section->page(), ResultPage::Grid);
    EXPECT_EQ(tab_->grid().row_count(), 2u);
    EXPECT_EQ(section->status_label()->text(), "2 rows returned");
    EXPECT_TRUE(section->time_label()->isVisibleTo(section));
    EXPECT_TRUE(section->time_label()->text().contains(" ms"));
    EXPECT_FALSE(section->result_tabs()->isVisibleTo(section));
}

// Tab and Shift+Tab indent in the editor; Ctrl+Tab and Ctrl+Shift+Tab take the keyboard on to
// the next and the previous stop, from which Tab comes back.
TEST_F(QueryTabView, CtrlTabLeavesTheEditorThatKeepsTabForIndenting) {
    make_tab(std::nullopt);
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    auto* editor = tab_->editor();
    tab_->set_sql("select 1");
    editor->setFocus(Qt::TabFocusReason);
    editor->setCursorPosition(0, 8);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_NE(editor->text(), "select 1") << "Tab indents";
    const QString typed = editor->text();
    const struct {
        Qt::KeyboardModifiers leave;
        Qt::Key back;  // the plain key that comes back to the editor
    } cases[] = {{Qt::ControlModifier, Qt::Key_Backtab},
                 {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Tab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.leave));
        editor->setFocus(Qt::TabFocusReason);
        QTest::keyClick(editor, Qt::Key_Tab, c.leave);
        QWidget* reached = QApplication::focusWidget();
        ASSERT_NE(reached, nullptr);
        EXPECT_NE(reached, editor);
        EXPECT_EQ(editor->text(), typed) << "nothing typed";
        QTest::keyClick(reached, c.back,
                        c.back == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(QApplication::focusWidget(), editor);
    }
}

// A result's footer (count, Export, truncation, read-only, time) asks the tab for no width: in a
// narrow window it is cut at the right rather than widening the window.
TEST_F(QueryTabView, AResultsFooterNeverWidensTheTab) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    const int before = test::settled_minimum_width(tab_);
    ASSERT_TRUE(
        run("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5000) "
            "SELECT v, 'a long text' AS label FROM n"));
    ASSERT_EQ(tab_->result_section()->page(), ResultPage::Grid);
    EXPECT_LE(test::settled_minimum_width(tab_), before);
}

// In a narrow tab the footer folds (a smaller gap, the time without its caption, Export as its
// icon, then the texts at its right end on a second line) until each of its texts shows whole; a
// wide tab keeps them all as they are, on one line.
TEST_F(QueryTabView, AResultsFooterShowsEachTextWholeInANarrowTab) {
    const struct {
        const char* locale;
        int width;
        bool may_fold;
        QString summary;  // of cells then selected, if any
    } cases[] = {
        // The tab of a 1280-pixel window, of a 900-pixel one beside the object tree, and of
        // that one with the Details pane open too.
        {"en", 1040, false, "Count 5000 · Sum 12502500 · Avg 2500.5 · Min 1 · Max 5000"},
        {"en", 660, true, ""},
        {"en", 800, true, "Sum 15"},
        {"en", 378, true, ""},
        {"zh-CN", 1040, false, "计数 5000 · 求和 12502500 · 平均 2500.5 · 最小 1 · 最大 5000"},
        {"zh-CN", 660, true, "求和 15"},
        {"zh-CN", 378, true, "求和 15"},
        {"en", 378, true, "Count 9 · Sum 12 · Avg 1.3333 · Min 1 · Max 3"},
        {"zh-CN", 378, true, "计数 9 · 求和 12 · 平均 1.3333 · 最小 1 · 最大 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.width));
        lib::i18n::set_locale(c.locale);
        delete tab_;
        make_tab(GuardProfile{"dev", WriteProtection::Off});
        tab_->resize(c.width, 700);
        ASSERT_TRUE(
            run("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5000) "
                "SELECT v FROM n"));
        auto* section = tab_->result_section();
        ASSERT_TRUE(section->side_chip()->isVisibleTo(section)) << "the rows were not cut";
        QCoreApplication::processEvents();
        const QWidget* footer = section->footer();
        const QList<QWidget*> parts = {section->data_button(),   section->status_label(),
                                       section->export_button(), section->side_chip(),
                                       section->read_only_tag(), section->selection_chip(),
                                       section->time_label()};
        const auto expect_whole = [&] {
            for (const QWidget* part : parts) {
                if (!part->isVisibleTo(section)) continue;
                const QPoint end = part->mapTo(footer, QPoint(part->width(), part->height()));
                EXPECT_LE(end.x(), footer->width()) << part->objectName().toStdString();
                // The view switcher's frame stands a little past the line it is centred on.
                if (part != section->data_button()) {
                    EXPECT_LE(end.y(), footer->height()) << part->objectName().toStdString();
                }
            }
        };
        expect_whole();
        // A text folded away stays in the tooltip; a wide tab folds nothing.
        const auto caption =
            QString::fromStdString(lib::i18n::translate("query.query_tab.exec_time"));
        const auto export_text =
            QString::fromStdString(lib::i18n::translate("query.query_tab.export"));
        auto* time = section->time_label();
        auto* export_button = section->export_button();
        EXPECT_TRUE(time->text().contains(caption) || time->toolTip() == caption);
        EXPECT_TRUE(export_button->text() == export_text ||
                    export_button->toolTip() == export_text);
        EXPECT_EQ(export_button->accessibleName(), export_text);
        if (!c.may_fold) {
            EXPECT_TRUE(time->text().contains(caption));
            EXPECT_EQ(export_button->text(), export_text);
            EXPECT_EQ(footer->height(), kit::rem_px(2)) << "one line";
        }
        if (c.summary.isEmpty()) continue;
        // Selecting cells brings the summary into the same row: it folds again to fit.
        section->set_selection_summary(c.summary);
        QCoreApplication::processEvents();
        const auto* chip = section->selection_chip();
        ASSERT_TRUE(chip->isVisibleTo(section));
        expect_whole();
        // A summary cut to fit keeps its whole text in the tooltip.
        EXPECT_TRUE(chip->toolTip().isEmpty() ? chip->text().contains(c.summary)
                                              : chip->toolTip().contains(c.summary));
        if (!c.may_fold) {
            EXPECT_TRUE(chip->toolTip().isEmpty());
        }
    }
    lib::i18n::set_locale("en");
}

TEST_F(QueryTabView, AScriptShowsEachResultAndItsMessagesAndRowsMoveBackAndForth) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(
        run("CREATE TABLE t (n int);\nINSERT INTO t VALUES (1), (2), (3);\nSELECT * FROM "
            "t;\nSELECT n FROM t WHERE n > 1;"));
    ASSERT_EQ(tab_->results().size(), 4u);
    auto* section = tab_->result_section();
    // The last statement's result is shown; the tabs row lists all four.
    EXPECT_EQ(tab_->active_result(), 3u);
    EXPECT_TRUE(section->result_tabs()->isVisibleTo(section));
    EXPECT_EQ(section->result_tabs()->count(), 4);
    EXPECT_EQ(section->result_tabs()->tabText(1), "Result 2");
    EXPECT_EQ(tab_->grid().row_count(), 2u);
    section->result_tabs()->setCurrentIndex(1);
    EXPECT_EQ(section->page(), ResultPage::Affected);
    EXPECT_EQ(section->affected_label()->text(), "Query OK, 3 rows affected");
    section->result_tabs()->setCurrentIndex(2);
    EXPECT_EQ(tab_->grid().row_count(), 3u);
    section->result_tabs()->setCurrentIndex(3);
    section->result_tabs()->setCurrentIndex(2);
    EXPECT_EQ(tab_->grid().row_count(), 3u);  // nothing was lost on the way

    QTest::mouseClick(section->messages_button(), Qt::LeftButton);
    EXPECT_EQ(section->page(), ResultPage::Messages);
    ASSERT_EQ(section->messages()->count(), 4);
    auto message = [&](int row) {
        auto* shown = qobject_cast<query_tab::MessageRow*>(
            section->messages()->itemWidget(section->messages()->item(row)));
        return shown ? shown->message_label()->text() : QString();
    };
    EXPECT_EQ(message(1), "3 rows affected");
    EXPECT_EQ(message(2), "Returned 3 rows");
    EXPECT_FALSE(section->result_tabs()->isVisibleTo(section));
}

// The result tabs follow each run: one per statement, the failed one marked, a mark gone once
// its tab holds a result that did not fail, and the tabs of a shorter run dropped.
TEST_F(QueryTabView, TheResultTabsFollowEachRunAndMarkOnlyItsFailure) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* tabs = tab_->result_section()->result_tabs();
    const QColor danger = kit::Theme::global().color("danger.background");
    const QColor plain = kit::Theme::global().color("foreground");
    const auto expect_marks = [&](const std::vector<bool>& failed) {
        ASSERT_EQ(tabs->count(), static_cast<int>(failed.size()));
        for (int i = 0; i < tabs->count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tabs->tabText(i), QStringLiteral("Result %1").arg(i + 1));
            EXPECT_EQ(!tabs->tabIcon(i).isNull(), failed[static_cast<std::size_t>(i)]);
            EXPECT_EQ(tabs->tabTextColor(i), failed[static_cast<std::size_t>(i)] ? danger : plain);
        }
    };
    QString script;
    for (int i = 0; i < 300; ++i) script += QStringLiteral("SELECT %1;\n").arg(i);
    ASSERT_TRUE(run(script + "SELECT * FROM nowhere;"));
    std::vector<bool> failed(301, false);
    failed.back() = true;
    expect_marks(failed);
    ASSERT_TRUE(run("SELECT 1;\nSELECT * FROM nowhere;"));
    expect_marks({false, true});
    ASSERT_TRUE(run("SELECT 1;\nSELECT 2;\nSELECT 3;"));
    expect_marks({false, false, false});
}

// A result tab keeps its measured size only while nothing it depends on changes: the interface
// text size, the look, the language or its title measure it again.
TEST_F(QueryTabView, TheResultTabsAreMeasuredAgainForANewTextSizeLookOrTitle) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    sizes.set(13);
    ASSERT_TRUE(test::run_queued_events());
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* tabs = tab_->result_section()->result_tabs();
    ASSERT_TRUE(run("SELECT 1;\nSELECT * FROM nowhere;"));
    ASSERT_EQ(tabs->count(), 2);
    const auto width = [&] {
        EXPECT_TRUE(test::run_queued_events());
        return tabs->tabRect(0).width();
    };
    const int plain = width();
    ASSERT_GT(plain, 0);
    sizes.set(20);
    EXPECT_GT(width(), plain);
    sizes.set(13);
    EXPECT_EQ(width(), plain);
    // Another look: the failure's mark is drawn in its colour.
    auto& theme = kit::Theme::global();
    const bool dark = theme.is_dark();
    const auto restore = qScopeGuard([&] { theme.set_dark(dark); });
    theme.set_dark(!dark);
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(tabs->tabTextColor(1), theme.color("danger.background"));
    EXPECT_EQ(tabs->tabData(1), QVariant(theme.color("danger.background").rgba()));
    tabs->setStyleSheet("QTabBar::tab { padding: 5px 60px; }");
    EXPECT_GT(width(), plain);
    tabs->setStyleSheet(QString());
    theme.set_dark(dark);
    EXPECT_EQ(width(), plain);
    lib::i18n::set_locale("zh-CN");
    const auto english = qScopeGuard([] {
        lib::i18n::set_locale("en");
        kit::announce_language_change();
    });
    kit::announce_language_change();
    const int translated = width();
    EXPECT_TRUE(tabs->tabText(0).startsWith(QStringLiteral("结果")))
        << tabs->tabText(0).toStdString();
    EXPECT_NE(translated, plain);
    tabs->setTabText(0, tabs->tabText(0) + " and a much longer title");
    EXPECT_GT(width(), translated);
}

TEST_F(QueryTabView, AFailureShowsTheServersTextWithACopyButton) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("SELECT * FROM nowhere"));
    auto* section = tab_->result_section();
    EXPECT_EQ(section->page(), ResultPage::Failed);
    EXPECT_TRUE(section->error_text()->text().contains("nowhere"));
    EXPECT_EQ(section->status_label()->text(), "Execution failed");
    auto* copy = section->findChild<kit::Button*>("error-copy");
    ASSERT_NE(copy, nullptr);
}

TEST_F(QueryTabView, MessageRowsShowTheStatementOnOneLineAndColourOnlyAFailure) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("SELECT 1\n    AS a;\nSELECT *\nFROM nowhere"));
    ASSERT_EQ(tab_->results().size(), 2u);
    auto* section = tab_->result_section();
    tab_->set_result_pane(query_tab::ResultPane::Messages);
    ASSERT_EQ(section->page(), ResultPage::Messages);
    auto* ok = section->messages()->findChild<query_tab::MessageRow*>("result-message-0");
    auto* failed = section->messages()->findChild<query_tab::MessageRow*>("result-message-1");
    ASSERT_TRUE(ok && failed);
    EXPECT_EQ(ok->statement_label()->toolTip(), "SELECT 1 AS a");
    EXPECT_EQ(failed->statement_label()->toolTip(), "SELECT * FROM nowhere");
    ASSERT_NE(ok->elapsed_label(), nullptr);
    EXPECT_TRUE(ok->elapsed_label()->text().endsWith(" ms"));
    EXPECT_EQ(failed->elapsed_label(), nullptr);
    EXPECT_TRUE(failed->message_label()->text().startsWith("Error: "));
    const QString danger = kit::css_color(kit::Theme::global().color("danger.background"));
    EXPECT_TRUE(failed->message_label()->styleSheet().contains(danger));
    EXPECT_FALSE(ok->message_label()->styleSheet().contains(danger));
    // Clicking a row with rows shows its data; the failed one keeps the Messages pane.
    auto* list = section->messages();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(section->page(), ResultPage::Messages);
    EXPECT_EQ(tab_->active_result(), 1u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(section->page(), ResultPage::Grid);
    EXPECT_EQ(tab_->active_result(), 0u);
}

// The caret line under the quoted statement points at the character the server names.
TEST_F(QueryTabView, AFailuresTextInTheMessagesIsFixedPitch) {
    const test::ProportionalLook look;
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("SELECT 1;\nSELECT * FROM nowhere"));
    tab_->set_result_pane(query_tab::ResultPane::Messages);
    auto* section = tab_->result_section();
    auto* ok = section->messages()->findChild<query_tab::MessageRow*>("result-message-0");
    auto* failed = section->messages()->findChild<query_tab::MessageRow*>("result-message-1");
    ASSERT_TRUE(ok && failed);
    QApplication::processEvents();
    const QFont font = failed->message_label()->font();
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("LINE 1: select * from ")),
              metrics.horizontalAdvance(QString(22, QLatin1Char(' '))))
        << QFontInfo(font).family().toStdString();
    // A message that is no failure keeps the application's face.
    EXPECT_FALSE(QFontInfo(ok->message_label()->font()).fixedPitch());
}

TEST_F(QueryTabView, AReadOnlyConnectionBlocksWritesAndRunsNothing) {
    make_tab(GuardProfile{"prod", WriteProtection::ReadOnly});
    ASSERT_TRUE(run("SELECT 1; UPDATE x SET a = 1; DELETE FROM x"));
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_EQ(tab_->result_section()->page(), ResultPage::Failed);
    EXPECT_EQ(
        tab_->result_section()->error_text()->text(),
        "Read-only connection: 2 write statements blocked, none executed.\n\nUPDATE x SET a = 1");
    EXPECT_FALSE(tab_->runner().has_session());
}

TEST_F(QueryTabView, AResultOfAReadOnlyConnectionIsNeverEditableInPlace) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(
        run("CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO k VALUES (1, 'a')"));
    // The connection's level is read before any rule about the result's columns.
    profile_ = GuardProfile{"prod", WriteProtection::ReadOnly};
    ASSERT_TRUE(run("SELECT id, v FROM k"));
    ASSERT_EQ(tab_->grid().row_count(), 1u);
    ASSERT_TRUE(test::process_events_until(
        [this] { return !tab_->grid().read_only_reason().empty(); }, 10000));
    EXPECT_EQ(tab_->grid().read_only_reason(), "Read-only connection");
    auto& result = dynamic_cast<query_tab::DataGridResult&>(tab_->grid());
    EXPECT_FALSE(result.editing()->editor()->target().has_value());
}

// A result of one SQLite table is edited in place, its computed column stays read-only, and the
// commit reaches the file.
TEST_F(QueryTabView, ASqliteResultOfOneTableIsEditedInPlaceAndCommitted) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(
        run("CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO k VALUES (1, 'a'), (2, "
            "'b')"));
    ASSERT_TRUE(run("SELECT id, v, length(v) FROM k ORDER BY id"));
    ASSERT_EQ(tab_->grid().row_count(), 2u);
    auto& result = dynamic_cast<query_tab::DataGridResult&>(tab_->grid());
    editing::GridEditor* editor = result.editing()->editor();
    ASSERT_TRUE(test::process_events_until([&] { return editor->target().has_value(); }, 10000))
        << tab_->grid().read_only_reason();
    EXPECT_EQ(tab_->grid().read_only_reason(), "");
    const auto& target = editor->target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->table, "k");
    EXPECT_FALSE(target->column_editable(2));

    editor->stage_cells(1, {{1, db::driver::CellValue::from_text("B")}});
    ASSERT_TRUE(editor->commit());
    ASSERT_TRUE(test::process_events_until([&] { return !editor->committing(); }, 10000));
    auto after = driver_->execute("main", "SELECT v FROM k ORDER BY id", 10);
    ASSERT_TRUE(after);
    const auto* rows = after->first_rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->row_count(), 2u);
    EXPECT_EQ(rows->cell(0, 0), db::driver::CellValue::from_text("a"));
    EXPECT_EQ(rows->cell(1, 0), db::driver::CellValue::from_text("B"));
}

// A SQLite result is edited in place only where each of its rows is one row of the table its
// columns name: SQLite names a compound's first arm, and a view's or a CTE's base table, as the
// origin of a column, so those results stay read-only; as do a temporary or an attached table,
// which the driver's own connection cannot reach.
TEST_F(QueryTabView, ASqliteResultIsEditableOnlyWhereEachRowIsARowOfItsTable) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    const auto aux = (dir_ / "aux.sqlite").string();
    std::ofstream(aux).close();
    ASSERT_TRUE(run(QString::fromStdString(
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT); CREATE TABLE u (a INTEGER PRIMARY KEY, "
        "b TEXT); INSERT INTO t VALUES (1, 't1'), (2, 't2'); INSERT INTO u VALUES (1, 'u1'), (9, "
        "'u9'); CREATE VIEW v AS SELECT a AS x, b AS y FROM t; CREATE TABLE s (a INTEGER PRIMARY "
        "KEY, b TEXT); ATTACH '" +
        aux +
        "' AS aux; CREATE TABLE aux.t (a INTEGER PRIMARY KEY, b TEXT); CREATE TEMP TABLE s (a "
        "INTEGER PRIMARY KEY, b TEXT); CREATE TABLE wr (k TEXT PRIMARY KEY, v) WITHOUT ROWID; "
        "CREATE TABLE nk (x, y)")));
    for (const auto& made : tab_->results()) {
        const auto* failed = std::get_if<query_tab::FailedOutcome>(&made.outcome);
        ASSERT_EQ(failed, nullptr) << made.sql << ": " << failed->message;
    }
    struct Case {
        const char* statement;
        const char* table;  // empty: read-only
    };
    const Case cases[] = {
        {"SELECT a, b FROM t", "t"},
        {"SELECT x.a AS id, x.b AS label FROM t AS x", "t"},
        {"SELECT a, b FROM main.s", "s"},
        {"SELECT a, b FROM t UNION ALL SELECT a, b FROM u", ""},
        {"SELECT a, b FROM t /* x */ union SELECT a, b FROM u", ""},
        {"SELECT * FROM (SELECT a, b FROM u EXCEPT SELECT a, b FROM t)", ""},
        {"SELECT * FROM (SELECT a, b FROM u INTERSECT SELECT a, b FROM t)", ""},
        {"SELECT v.y, t.a FROM v, t", ""},
        {"SELECT y, x FROM v", ""},
        {"WITH c AS (SELECT a, b FROM t) SELECT p.a, q.b FROM c AS p, c AS q", ""},
        {"SELECT d.q, t.a FROM (SELECT b AS q FROM t) AS d, t", ""},
        {"SELECT p.a, q.b FROM t AS p JOIN t AS q ON q.a = p.a + 1", ""},
        {"SELECT b, b, a FROM t", ""},
        {"SELECT a, b FROM s", ""},
        {"SELECT a, b FROM aux.t", ""},
        {"SELECT A, B FROM T", "t"},
        {"SELECT k, v FROM wr", "wr"},
        {"SELECT x, y FROM nk", ""},
        {"SELECT rowid, x, y FROM nk", ""},
    };
    auto& result = dynamic_cast<query_tab::DataGridResult&>(tab_->grid());
    for (const auto& c : cases) {
        ASSERT_TRUE(run(c.statement)) << c.statement;
        ASSERT_TRUE(tab_->results().back().is_rows()) << c.statement;
        editing::GridEditor* editor = result.editing()->editor();
        ASSERT_TRUE(test::process_events_until(
            [&] { return editor->target() || !tab_->grid().read_only_reason().empty(); }, 10000))
            << c.statement;
        const auto& target = editor->target();
        EXPECT_EQ(target.has_value() ? target->table : std::string(), c.table) << c.statement;
    }
}

// An edit of a SQLite query result reaches exactly its row, and the row's other values stay as
// they were stored: keys of an untyped column that differ only in storage class (an integer, a
// text, a blob, NULL), and values unlike their column's declared type.
TEST_F(QueryTabView, ASqliteResultEditReachesItsRowAndKeepsTheOtherValues) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(
        run("CREATE TABLE r (k PRIMARY KEY, n INTEGER, v TEXT); INSERT INTO r VALUES (1, 'abc', "
            "'i'), ('1', 2.5, 't'), (x'01', x'00ff', 'b'), (NULL, '12x', 'n')"));
    const auto stored = [&] {
        auto rows = driver_->execute(
            "main", "SELECT quote(k), typeof(n), quote(n), v FROM r ORDER BY quote(k)", 10);
        std::vector<std::vector<std::string>> lines;
        if (!rows || rows->first_rows() == nullptr) return lines;
        const auto* set = rows->first_rows();
        for (std::size_t row = 0; row < set->row_count(); ++row) {
            auto& line = lines.emplace_back();
            for (std::size_t column = 0; column < 4; ++column)
                line.push_back(db::driver::cell_display_text(set->cell(row, column)));
        }
        return lines;
    };
    const auto before = stored();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_TRUE(run("SELECT v, k, n FROM r ORDER BY quote(k)"));
    auto& result = dynamic_cast<query_tab::DataGridResult&>(tab_->grid());
    editing::GridEditor* editor = result.editing()->editor();
    ASSERT_TRUE(test::process_events_until([&] { return editor->target().has_value(); }, 10000))
        << tab_->grid().read_only_reason();
    // Rows in quote(k) order: '1', 1, NULL, X'01'.
    for (std::size_t row = 0; row < 4; ++row) {
        editor->stage_cells(
            row, {{0, db::driver::CellValue::from_text("edited " + std::to_string(row))}});
        ASSERT_TRUE(editor->commit());
        ASSERT_TRUE(test::process_events_until([&] { return !editor->committing(); }, 10000));
        ASSERT_FALSE(editor->has_staged()) << row;
        auto expected = before;
        for (std::size_t done = 0; done <= row; ++done)
            expected[done][3] = "edited " + std::to_string(done);
        EXPECT_EQ(stored(), expected) << row;
    }
}

// The read-only tag's reason follows a language chosen while the result is shown, for a reason
// of the connection and one of the result's columns alike.
TEST_F(QueryTabView, TheReadOnlyReasonFollowsTheLanguage) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("CREATE TABLE a (id INTEGER PRIMARY KEY); INSERT INTO a VALUES (1)"));
    struct Case {
        WriteProtection level;
        const char* statement;
        const char* key;
    };
    const Case cases[] = {
        {WriteProtection::ReadOnly, "SELECT id FROM a", "query.editing.read_only_connection"},
        {WriteProtection::Off, "SELECT count(*) FROM a",
         "query.result_edit.no_direct_table_columns"},
    };
    for (const auto& c : cases) {
        profile_ = GuardProfile{"p", c.level};
        ASSERT_TRUE(run(c.statement));
        QLabel* tag = tab_->result_section()->read_only_tag();
        ASSERT_TRUE(test::process_events_until([&] { return !tag->toolTip().isEmpty(); }, 10000))
            << c.statement;
        EXPECT_EQ(tag->toolTip(), kit::tr(c.key));
        lib::i18n::set_locale("zh-CN");
        kit::announce_language_change();
        const QString chinese = kit::tr(c.key);
        const QString shown = tag->toolTip();
        lib::i18n::set_locale("en");
        kit::announce_language_change();
        EXPECT_NE(chinese, kit::tr(c.key));
        EXPECT_EQ(shown, chinese) << c.statement;
        EXPECT_EQ(tag->toolTip(), kit::tr(c.key));
    }
}

TEST_F(QueryTabView, ASchemaChangeOfARunRefreshesTheNamesCompletionOffers) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto& engine = *tab_->completion();
    const auto names = [&] { return *engine.relations(engine.target(), "main"); };
    ASSERT_TRUE(run("CREATE TABLE first_table (x INTEGER)"));
    EXPECT_EQ(names(), std::vector<std::string>{"first_table"});
    ASSERT_TRUE(run("CREATE TABLE second_table (x INTEGER)"));
    EXPECT_EQ(names(), (std::vector<std::string>{"first_table", "second_table"}));
}

TEST_F(QueryTabView, ARunShowsABusyLineAndTheViewsSitInOneSegmentedFrame) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    auto* prompt = qobject_cast<status_bar::EmptyState*>(section->prompt_label()->parentWidget());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->icon()->path(), "icons/square-terminal.svg");
    tab_->set_result_pane(query_tab::ResultPane::Messages);
    EXPECT_EQ(section->prompt_label()->text(), "No execution history yet");
    EXPECT_EQ(prompt->icon()->path(), "icons/inbox.svg");
    tab_->set_result_pane(query_tab::ResultPane::Data);

    auto* busy = section->findChild<status_bar::BusyLine*>("result-busy");
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isVisibleTo(section));
    tab_->set_sql("SELECT 1 AS a");
    tab_->execute(true);
    ASSERT_TRUE(tab_->runner().running());
    // The grid waits for its first result saying it is loading, not with the empty inbox.
    auto* grid = tab_->findChild<grid::DataGrid*>("result-grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->state().awaiting_result);
    EXPECT_EQ(grid->view()->empty_text(), "");
    EXPECT_TRUE(busy->isVisibleTo(section));
    EXPECT_EQ(busy->text(), "Executing…");
    EXPECT_NE(busy->findChild<kit::Spinner*>(), nullptr);
    EXPECT_FALSE(section->status_label()->isVisibleTo(section));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(grid->state().awaiting_result);
    EXPECT_FALSE(busy->isVisibleTo(section));
    EXPECT_EQ(section->status_label()->text(), "1 rows returned");

    QWidget* group = section->data_button()->parentWidget();
    EXPECT_EQ(group->objectName(), "result-view");
    EXPECT_EQ(group->parentWidget()->objectName(), "segmented-frame");
    for (kit::Button* button : {section->plan_button(), section->messages_button()})
        EXPECT_EQ(button->parentWidget(), group);
}

TEST_F(QueryTabView, AConfirmConnectionAsksBeforeAWriteAndRunsTheWholeScriptAfterRun) {
    make_tab(GuardProfile{"stage", WriteProtection::Confirm});
    ASSERT_TRUE(run("CREATE TABLE t (n int)"));  // a schema change asks too
    auto* asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Execute 1 write statements on connection \"stage\"?");
    // A write that is not dangerous still changes data: Run is in the danger style.
    EXPECT_EQ(asked->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    EXPECT_TRUE(tab_->results().empty());
    QPointer<kit::Dialog> guard(asked);
    QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until(
        [&] { return !tab_->results().empty() && !tab_->runner().running(); }));
    EXPECT_EQ(tab_->result_section()->page(), ResultPage::Affected);
    test::process_events_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    });
    // Cancel leaves the previous results in place and runs nothing.
    tab_->set_sql("INSERT INTO t VALUES (1)");
    tab_->execute(true);
    auto* second = dialog();
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second->cancel_button(), Qt::LeftButton);
    test::process_events_until([] { return false; }, 200);
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_EQ(tab_->results()[0].sql, "CREATE TABLE t (n int)");
}

TEST_F(QueryTabView, ClosingWithAnOpenTransactionAsksAndATabWithoutOneClosesAtOnce) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    bool closed = false;
    EXPECT_TRUE(tab_->confirm_close([&] { closed = true; }));
    ASSERT_TRUE(run("CREATE TABLE t (n int); BEGIN; INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(tab_->toolbar()->transaction_badge()->isVisibleTo(tab_));
    EXPECT_TRUE(tab_->has_pending_work());
    EXPECT_FALSE(tab_->confirm_close([&] { closed = true; }));
    auto* asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Close Query with Open Transaction?");
    EXPECT_EQ(asked->confirm_button()->text(), "Roll Back and Close");
    QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until([&] { return closed; }));
    // After COMMIT the tab closes without a question.
    tab_->execute_statements({"COMMIT"});
    ASSERT_TRUE(idle());
    EXPECT_FALSE(tab_->toolbar()->transaction_badge()->isVisibleTo(tab_));
    EXPECT_TRUE(tab_->confirm_close([] {}));
}

// The editor colours a statement as the connection's engine reads it: a SQLite bracket name
// holding a quote opens no string over what follows.
TEST_F(QueryTabView, TheEditorReadsQuotesAsTheConnectionsEngine) {
    make_tab(std::nullopt);
    tab_->set_sql("SELECT 1 AS [a'b];\nSELECT 2;");
    auto* highlighter = tab_->editor()->findChild<sql_editor::EditorHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    ASSERT_TRUE(test::process_events_until(
        [&] { return highlighter->session().language().name == "sql"; }));
    const auto& session = highlighter->session();
    EXPECT_EQ(session.dialect(), db::driver::kDialectSqlite);
    // Parsed whole once what shows is painted.
    std::vector<std::string> captures;
    ASSERT_TRUE(test::process_events_until([&] {
        captures = session.captures_at(session.text().rfind("SELECT"));
        return !captures.empty();
    }));
    EXPECT_EQ(captures.back(), "keyword");
}

TEST_F(QueryTabView, RunButtonsFollowTheConnectionAndTheRun) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* toolbar = tab_->toolbar();
    EXPECT_TRUE(toolbar->run_button()->isEnabled());
    tab_->set_connection("c1", nullptr, std::nullopt);
    EXPECT_FALSE(toolbar->run_button()->isEnabled());
    EXPECT_EQ(toolbar->run_button()->toolTip(), "Choose a database in the sidebar first");
    // A SQLite file is its connection's one database: a pane without a name (as a new tab on
    // the connection starts) runs there. Servers that have databases wait for one (a server
    // test holds that).
    tab_->set_connection("c1", driver_, "");
    EXPECT_TRUE(tab_->runner().has_database());
    for (auto* button : {toolbar->run_button(), toolbar->run_all_button()})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(toolbar->explain_button()->isEnabled());
    tab_->editor()->setText("SELECT 1");
    actions::dispatch("sql_editor::ExecuteSql", tab_->editor());
    ASSERT_TRUE(test::process_events_until([&] { return !tab_->runner().running(); }));
    ASSERT_EQ(tab_->runner().results().size(), 1u);
    EXPECT_TRUE(tab_->runner().results()[0].is_rows());
    tab_->set_connection("c1", driver_, "main");
    EXPECT_TRUE(toolbar->run_button()->isEnabled());
    EXPECT_EQ(toolbar->row_limit_button()->text(), "Limit 1000");
    auto* menu = toolbar->row_limit_menu(toolbar);
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    menu->actions()[3]->trigger();
    EXPECT_EQ(tab_->runner().row_limit(), 5000u);
    EXPECT_EQ(toolbar->row_limit_button()->text(), "Limit 5000");
    // A limit the menu does not offer shows in the label and checks no entry.
    tab_->runner().set_row_limit(2500);
    toolbar->apply();
    EXPECT_EQ(toolbar->row_limit_button()->text(), "Limit 2500");
    auto* odd = toolbar->row_limit_menu(toolbar);
    for (auto* entry : odd->actions())
        EXPECT_FALSE(entry->isChecked()) << entry->text().toStdString();
    // The timeout menu hangs on the Run split's arrow: a heading, 30 s, 60 s, 5 min and none.
    auto* timeouts = toolbar->timeout_menu(toolbar);
    ASSERT_EQ(timeouts->actions().size(), 5);
    EXPECT_TRUE(timeouts->actions()[1]->isChecked());
    timeouts->actions().back()->trigger();
    EXPECT_EQ(tab_->runner().statement_timeout(), std::nullopt);
    auto* again = toolbar->timeout_menu(toolbar);
    EXPECT_TRUE(again->actions().back()->isChecked());
    EXPECT_EQ(again->actions().back()->text(), "No Limit");
    delete menu;
    delete odd;
    delete timeouts;
    delete again;
}

TEST_F(QueryTabView, RunStaysInPlaceWhileRunningDisabledAndLoadingWithItsInsetShadow) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    kit::Button* button = tab_->toolbar()->run_button();
    // The inset shadow lightens the top edge above the button's fill.
    const QImage drawn = button->grab().toImage();
    const int x = drawn.width() / 2;
    EXPECT_GT(drawn.pixelColor(x, 0).lightness(), drawn.pixelColor(x, 3).lightness());

    tab_->set_sql("SELECT 1 AS a");
    tab_->execute(true);
    ASSERT_TRUE(tab_->runner().running());
    EXPECT_TRUE(button->isVisibleTo(tab_));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->loading());
    EXPECT_TRUE(button->toolTip().isEmpty());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->loading());
    EXPECT_EQ(button->toolTip().left(34), "Run selected or current statement ");
}

TEST_F(QueryTabView, RowsAndChartFadeInAfterEachRunAndSwitchAndRowsFollowTheTextSize) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    auto* rows = section->findChild<kit::motion::EnterFade*>("query-result-enter");
    auto* chart = section->findChild<kit::motion::EnterFade*>("query-chart-enter");
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(chart, nullptr);
    const auto settle = [](kit::motion::EnterFade* fade) {
        return test::process_events_until([fade] { return !fade->animating(); });
    };
    ASSERT_TRUE(run("SELECT 1 AS a; SELECT 2 AS b"));
    const auto key = [this](std::size_t result) {
        return QStringLiteral("%1-%2").arg(tab_->runner().run_seq()).arg(result);
    };
    EXPECT_EQ(rows->key(), key(1));
    ASSERT_TRUE(settle(rows));
    EXPECT_EQ(rows->value(), 1.0);
    QWidget* grid = tab_->grid().widget();
    EXPECT_EQ(grid->graphicsEffect(), nullptr) << "a settled pane draws without the effect";
    // Another result fades in from transparent; a plain redraw leaves it as it is.
    tab_->select_result(0);
    EXPECT_EQ(rows->key(), key(0));
    EXPECT_EQ(rows->value(), 0.0);
    EXPECT_NE(grid->graphicsEffect(), nullptr);
    ASSERT_TRUE(settle(rows));
    section->apply();
    EXPECT_FALSE(rows->animating());
    EXPECT_EQ(rows->value(), 1.0);
    // The next run of the same text fades in again, and so does its chart.
    ASSERT_TRUE(run("-- chart: bar x=k y=v\nSELECT 'a' AS k, 1 AS v UNION ALL SELECT 'b', 2"));
    ASSERT_EQ(section->page(), ResultPage::Chart);
    EXPECT_EQ(chart->key(), key(0));
    QTest::mouseClick(section->data_button(), Qt::LeftButton);
    EXPECT_EQ(rows->key(), key(0));

    // Rows are 1.85 times the theme's base text size, and follow it.
    auto* view = static_cast<query_tab::DataGridResult&>(tab_->grid()).grid()->view();
    EXPECT_EQ(view->row_height(), kit::rem_px(1.85));
    EXPECT_EQ(view->rowHeight(0), kit::rem_px(1.85));
    auto& theme = kit::Theme::global();
    const double before = theme.font_size();
    theme.set_fonts(theme.mono_font_family(), 20, theme.mono_font_size());
    EXPECT_EQ(view->row_height(), 37);
    theme.set_fonts(theme.mono_font_family(), before, theme.mono_font_size());
}

// The result's frame is sized by the theme's text size and follows it: the footer two lines
// high with its texts a size smaller, the statement preview and the plan banner a size smaller
// with margins of their own; a rule in the border colour parts the footer, the tabs row and the
// banner from the rows.
TEST_F(QueryTabView, TheResultFrameFollowsTheTextSizeAndIsRuledOffFromTheRows) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    ASSERT_TRUE(run("SELECT 1 AS a;\nSELECT 2 AS b"));
    ASSERT_TRUE(section->tab_row()->isVisibleTo(section));
    QLabel* banner = section->plan_banner();
    banner->setText("Cannot parse execution plan, showing raw output: no rows");
    auto& theme = kit::Theme::global();
    const double before = theme.font_size();
    for (const double size : {before, 20.0}) {
        SCOPED_TRACE(size);
        theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
        QCoreApplication::processEvents();
        const int small = kit::rem_px(0.875);
        EXPECT_EQ(section->footer()->minimumHeight(), kit::rem_px(2));
        EXPECT_EQ(section->footer()->maximumHeight(), kit::rem_px(2));
        for (QLabel* text :
             {section->status_label(), section->read_only_tag(), section->time_label()})
            EXPECT_EQ(text->font().pixelSize(), small) << text->objectName().toStdString();
        QLabel* preview = section->sql_preview();
        EXPECT_EQ(preview->font().pixelSize(), small);
        EXPECT_EQ(preview->font().family(), theme.mono_font_family());
        EXPECT_EQ(preview->contentsMargins(), QMargins(kit::rem_px(0.75), kit::rem_px(0.25),
                                                       kit::rem_px(0.75), kit::rem_px(0.25)));
        EXPECT_EQ(banner->font().pixelSize(), small);
        EXPECT_EQ(banner->contentsMargins(), QMargins(kit::rem_px(0.75), kit::rem_px(0.375),
                                                      kit::rem_px(0.75), kit::rem_px(0.375)));
    }
    theme.set_fonts(theme.mono_font_family(), before, theme.mono_font_size());

    const QRgb rule = theme.color("border").rgb();
    const QImage row = section->tab_row()->grab().toImage();
    const QRect under = section->sql_preview()->geometry();
    EXPECT_EQ(row.pixel(under.center().x(), row.height() - 1), rule);
    EXPECT_NE(row.pixel(under.center().x(), row.height() / 2), rule);
    // Drawn as a plan that cannot be read shows it, above the raw rows.
    section->plan_banner_box()->show();
    QCoreApplication::processEvents();
    const QImage drawn = section->plan_banner_box()->grab().toImage();
    EXPECT_EQ(drawn.pixel(drawn.width() / 2, drawn.height() - 1), rule);
    // The banner's text is in the warning colour on the section's own background.
    EXPECT_NE(drawn.pixel(2, drawn.height() / 2), theme.color("warning.background").rgb());
    const QImage footer = section->footer()->grab().toImage();
    EXPECT_EQ(footer.pixel(footer.width() - 4, 0), rule);
}

TEST_F(QueryTabView, TheMessagesBadgesTriangleIsInTheWarningColour) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    const QImage drawn = tab_->result_section()->messages_badge()->icon().pixmap(16, 16).toImage();
    const QColor warning = kit::Theme::global().color("warning.background");
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (pixel.alpha() < 255) continue;
            ++inked;
            EXPECT_EQ(pixel.rgb(), warning.rgb()) << x << "," << y;
        }
    EXPECT_GT(inked, 0);
}

TEST_F(QueryTabView, TheToolbarFollowsTheCursorFormatsAndEndsOnlyAnOpenTransaction) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* toolbar = tab_->toolbar();
    tab_->set_sql("SELECT 1;\nSELECT 22;");
    tab_->editor()->setCursorPosition(1, 3);
    // The editor reports a moved cursor when it next updates its view.
    EXPECT_TRUE(test::process_events_until(
        [&] { return toolbar->position_label()->text() == "2:4"; }, 2000));

    tab_->set_sql("select n from t where n=1");
    QTest::mouseClick(toolbar->format_button(), Qt::LeftButton);
    EXPECT_NE(tab_->sql(), "select n from t where n=1");
    EXPECT_TRUE(tab_->sql().contains('\n'));

    // Without a transaction believed open, Commit and Roll Back run nothing.
    ASSERT_TRUE(run("SELECT 1"));
    tab_->end_transaction(true);
    tab_->end_transaction(false);
    ASSERT_TRUE(idle());
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_EQ(tab_->results()[0].sql, "SELECT 1");

    ASSERT_TRUE(run("CREATE TABLE t (n int); BEGIN; INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(toolbar->transaction_badge()->isVisibleTo(tab_));
    // SQLite itself tells, so the badge does not call it inferred.
    const auto* badge = toolbar->transaction_badge()->findChild<QWidget*>("tx-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->toolTip().toStdString(),
              "Reported by the database: the session has an uncommitted transaction");
    EXPECT_TRUE(toolbar->commit_button()->isEnabled());
    QTest::mouseClick(toolbar->rollback_button(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_EQ(tab_->results()[0].sql, "ROLLBACK");
    EXPECT_FALSE(toolbar->transaction_badge()->isVisibleTo(tab_));
    ASSERT_TRUE(run("SELECT count(*) FROM t"));
    EXPECT_EQ(tab_->grid().row_count(), 1u);
}

// In a narrow tab the toolbar folds its less-used controls into its "more" menu: each control
// shows whole or stands in that menu, nothing cut, Run and the row limit always whole, with a
// transaction open too, and still once the cursor's position grows after the row was laid out;
// each entry does what its button does. A wide tab folds nothing.
TEST_F(QueryTabView, TheToolbarShowsEachControlWholeOrInItsMoreMenu) {
    const struct {
        const char* locale;
        int width;
        bool may_fold;
        bool long_position;
    } cases[] = {
        // The tab of a 1280-pixel window, of a 900-pixel one with the Details pane open, and
        // narrower still.
        {"en", 1040, false, false},    {"en", 378, true, false},    {"en", 300, true, false},
        {"zh-CN", 1040, false, false}, {"zh-CN", 378, true, false}, {"zh-CN", 300, true, false},
        {"en", 378, true, true},       {"zh-CN", 378, true, true},
    };
    for (const auto& c : cases) {
        for (const bool in_transaction : {false, true}) {
            SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.width) +
                         (in_transaction ? " in a transaction" : "") +
                         (c.long_position ? " at a long position" : ""));
            lib::i18n::set_locale(c.locale);
            delete tab_;
            make_tab(GuardProfile{"dev", WriteProtection::Off});
            tab_->resize(c.width, 700);
            if (in_transaction) {
                ASSERT_TRUE(run("CREATE TABLE IF NOT EXISTS t (n int); BEGIN"));
            }
            QCoreApplication::processEvents();
            auto* toolbar = tab_->toolbar();
            if (c.long_position) {
                // The row was laid out for "1:1"; the cursor moves far down and along.
                tab_->set_sql(QString(12000, '\n') + QString(1500, 'x'));
                tab_->editor()->setCursorPosition(12000, 1500);
                ASSERT_TRUE(test::process_events_until(
                    [&] { return toolbar->position_label()->text() == "12001:1501"; }, 2000));
                // The row lays itself out again on its next pass.
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(toolbar->width(), c.width);
            const auto tx_open = [&] { return tab_->runner().tx_state().in_transaction; };
            ASSERT_EQ(tx_open(), in_transaction);
            const std::vector<kit::Button*> foldable = {
                toolbar->commit_button(),        toolbar->rollback_button(),
                toolbar->save_favorite_button(), toolbar->format_button(),
                toolbar->explain_button(),       toolbar->analyze_button(),
                toolbar->run_all_button()};
            std::vector<QWidget*> parts = {toolbar->row_limit_button(), toolbar->run_button(),
                                           toolbar->timeout_button(), toolbar->more_button(),
                                           toolbar->position_label()};
            parts.insert(parts.end(), foldable.begin(), foldable.end());
            if (in_transaction) parts.push_back(toolbar->transaction_badge());
            for (QWidget* part : parts) {
                if (!part->isVisibleTo(toolbar)) continue;
                const QRect box(part->mapTo(toolbar, QPoint(0, 0)), part->size());
                EXPECT_GE(box.left(), 0) << part->objectName().toStdString();
                EXPECT_LE(box.right(), toolbar->width() - 1) << part->objectName().toStdString();
                EXPECT_GE(part->width(), std::max(part->sizeHint().width(), part->minimumWidth()))
                    << part->objectName().toStdString() << " is cut";
            }
            for (QWidget* whole : {static_cast<QWidget*>(toolbar->row_limit_button()),
                                   static_cast<QWidget*>(toolbar->run_button()),
                                   static_cast<QWidget*>(toolbar->timeout_button())})
                EXPECT_TRUE(whole->isVisibleTo(toolbar)) << whole->objectName().toStdString();
            // What folded, and only that, stands in the menu; a wide tab folds nothing.
            std::vector<std::string> folded;
            for (auto* button : foldable) {
                const bool shown_by_state =
                    in_transaction ||
                    (button != toolbar->commit_button() && button != toolbar->rollback_button());
                if (shown_by_state && !button->isVisibleTo(toolbar))
                    folded.push_back(button->objectName().toStdString());
            }
            EXPECT_EQ(toolbar->more_button()->isVisibleTo(toolbar), !folded.empty());
            // Commit and Roll Back stand together, on the row or in the menu.
            EXPECT_EQ(toolbar->commit_button()->isVisibleTo(toolbar),
                      toolbar->rollback_button()->isVisibleTo(toolbar));
            if (!c.may_fold) {
                EXPECT_TRUE(folded.empty());
            }
            std::unique_ptr<QMenu> menu(toolbar->more_menu(toolbar));
            std::vector<std::string> entries;
            // Each entry reads its control's plain name, not its tooltip, with its key apart; a
            // disabled one keeps its name, its reason in its tooltip.
            const std::map<std::string, std::pair<QString, bool>> names = {
                {"tx-commit-btn", {kit::tr("query.query_tab.commit_txn"), false}},
                {"tx-rollback-btn", {kit::tr("query.query_tab.roll_back"), false}},
                {"save-favorite-btn", {kit::tr("query.query_tab.save_favorite"), false}},
                {"format-sql-btn", {kit::tr("query.query_tab.format"), true}},
                {"explain-sql-btn", {kit::tr("query.query_tab.explain"), true}},
                {"analyze-sql-btn", {kit::tr("query.query_tab.explain_analyze"), true}},
                {"run-all-sql-btn", {kit::tr("query.query_tab.run_all_button"), true}},
            };
            for (auto* entry : menu->actions()) {
                const std::string id = entry->objectName().toStdString();
                entries.push_back(id);
                ASSERT_TRUE(names.contains(id)) << id;
                const auto& [label, keyed] = names.at(id);
                EXPECT_EQ(entry->text(), label) << id;
                EXPECT_EQ(entry->shortcut().isEmpty(), !keyed) << id;
                const auto* button = toolbar->findChild<kit::Button*>(QString::fromStdString(id));
                EXPECT_EQ(entry->isEnabled(), button->isEnabled()) << id;
                if (!entry->isEnabled()) {
                    EXPECT_EQ(entry->toolTip(), button->toolTip()) << id;
                }
            }
            EXPECT_EQ(entries, folded);
            if (c.width == 300) {
                EXPECT_FALSE(folded.empty());
            }
            // Each entry does what its button does: Format formats, Roll Back ends the
            // transaction.
            if (auto* format = menu->findChild<QAction*>("format-sql-btn")) {
                tab_->set_sql("select n from t where n=1");
                format->trigger();
                EXPECT_TRUE(tab_->sql().contains('\n'));
            }
            if (auto* rollback = menu->findChild<QAction*>("tx-rollback-btn")) {
                rollback->trigger();
                ASSERT_TRUE(idle());
                EXPECT_EQ(tab_->results().back().sql, "ROLLBACK");
                EXPECT_FALSE(tx_open());
            }
            if (tx_open()) {
                tab_->end_transaction(false);
                ASSERT_TRUE(idle());
            }
        }
    }
    lib::i18n::set_locale("en");
}

// A narrowing row folds its controls in one order and brings back in the reverse one: at every
// width what is out is the start of that order, save Run's key badge, and the next one to come
// back would not fit.
TEST_F(QueryTabView, TheToolbarBringsBackWhatFitsInTheReverseOfTheOrderItFolded) {
    for (const bool in_transaction : {false, true}) {
        delete tab_;
        make_tab(GuardProfile{"dev", WriteProtection::Off});
        if (in_transaction) {
            ASSERT_TRUE(run("CREATE TABLE IF NOT EXISTS t (n int); BEGIN"));
        }
        auto* toolbar = tab_->toolbar();
        auto* run_key = toolbar->run_button()->findChild<QLabel*>();
        ASSERT_NE(run_key, nullptr);
        // The order the row folds in, each group stepping out whole.
        std::vector<std::vector<QWidget*>> order = {{toolbar->save_favorite_button()},
                                                    {toolbar->analyze_button()},
                                                    {toolbar->explain_button()},
                                                    {toolbar->format_button()},
                                                    {toolbar->run_all_button()}};
        if (in_transaction) order.push_back({toolbar->commit_button(), toolbar->rollback_button()});
        order.push_back({toolbar->position_label()});
        if (in_transaction) order.push_back({toolbar->transaction_badge()});
        const auto out = [](const std::vector<QWidget*>& group) {
            return std::ranges::all_of(group, &QWidget::isHidden);
        };
        // Measured as the row measures itself, the "more" button shown while a control is out.
        std::vector<QWidget*> controls;
        for (const auto& group : order)
            if (group.front() != toolbar->position_label() &&
                group.front() != toolbar->transaction_badge())
                controls.insert(controls.end(), group.begin(), group.end());
        const kit::RowFold row(toolbar, toolbar->more_button(), controls);
        const auto overflows = [&](const std::vector<QWidget*>& shown) {
            for (auto* part : shown) part->setVisible(true);
            const bool over = !row.fits(toolbar->width());
            for (auto* part : shown) part->setVisible(false);
            row.fits(toolbar->width());
            return over;
        };
        bool badge_folded = false;
        for (int width = 1000; width >= 260; width -= 6) {
            SCOPED_TRACE("at " + std::to_string(width) +
                         (in_transaction ? " in a transaction" : ""));
            tab_->resize(width, 700);
            QCoreApplication::processEvents();
            ASSERT_EQ(toolbar->width(), width);
            std::size_t folded = 0;
            while (folded < order.size() && out(order[folded])) ++folded;
            for (std::size_t i = folded; i < order.size(); ++i)
                EXPECT_FALSE(std::ranges::any_of(order[i], &QWidget::isHidden))
                    << order[i].front()->objectName().toStdString() << " is out after " << folded
                    << " groups";
            if (!run_key->isHidden()) continue;
            badge_folded = true;
            if (folded > 0) {
                EXPECT_TRUE(overflows(order[folded - 1]))
                    << order[folded - 1].front()->objectName().toStdString() << " would fit";
            }
        }
        EXPECT_TRUE(badge_folded);
        if (tab_->runner().tx_state().in_transaction) {
            tab_->end_transaction(false);
            ASSERT_TRUE(idle());
        }
    }
}

// A tab given its width while hidden (built in a hidden window, or hidden with a result and
// narrowed) shows at its first paint with the toolbar and the footer fitted to that width: each
// part whole, and what did not fit folded away.
TEST_F(QueryTabView, ATabSizedWhileHiddenPaintsFirstWithItsRowsFittedToItsWidth) {
    // What a row holds that runs past its right end or is cut, as painted.
    const auto cut_parts = [](const QWidget* row, const std::vector<QWidget*>& parts) {
        std::vector<std::string> cut;
        for (const QWidget* part : parts) {
            if (!part->isVisibleTo(row)) continue;
            const QRect box(part->mapTo(row, QPoint(0, 0)), part->size());
            if (box.right() > row->width() - 1 ||
                part->width() < std::max(part->sizeHint().width(), part->minimumWidth()))
                cut.push_back(part->objectName().toStdString());
        }
        return cut;
    };
    // Runs `check` at the first paint of `widget`.
    class AtFirstPaint : public QObject {
      public:
        AtFirstPaint(QWidget* widget, std::function<void()> check) : check_(std::move(check)) {
            widget->installEventFilter(this);
        }
        bool painted() const { return painted_; }

      protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !std::exchange(painted_, true)) check_();
            return false;
        }

      private:
        std::function<void()> check_;
        bool painted_ = false;
    };
    const struct {
        const char* name;
        int width;
        bool folds;
    } cases[] = {{"narrow", 378, true}, {"wide", 1040, false}};
    for (const auto& c : cases) {
        for (const bool after_a_result : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (after_a_result ? ", hidden after a result" : ""));
            delete tab_;
            tab_ = nullptr;
            QWidget hidden;
            hidden.resize(1100, 700);
            // The tab goes before the window it may sit in, however the case ends.
            const auto drop_tab = qScopeGuard([this] {
                delete tab_;
                tab_ = nullptr;
            });
            if (after_a_result) {
                make_tab(GuardProfile{"dev", WriteProtection::Off});
                ASSERT_TRUE(run("SELECT 1 AS n"));
                tab_->hide();
            } else {
                profile_ = GuardProfile{"dev", WriteProtection::Off};
                tab_ = new QueryTab([this](const std::string&) { return profile_; }, &hidden);
                tab_->set_connection("c1", driver_, "main");
            }
            tab_->resize(c.width, 700);
            QCoreApplication::processEvents();
            auto* toolbar = tab_->toolbar();
            auto* section = tab_->result_section();
            std::vector<QWidget*> tools = {
                toolbar->row_limit_button(), toolbar->run_button(),
                toolbar->timeout_button(),   toolbar->more_button(),
                toolbar->position_label(),   toolbar->save_favorite_button(),
                toolbar->format_button(),    toolbar->explain_button(),
                toolbar->analyze_button(),   toolbar->run_all_button()};
            std::vector<std::string> toolbar_cut, footer_cut;
            bool folded = false;
            AtFirstPaint toolbar_paint(toolbar, [&] {
                toolbar_cut = cut_parts(toolbar, tools);
                folded = toolbar->more_button()->isVisibleTo(toolbar);
            });
            AtFirstPaint footer_paint(section->footer(), [&] {
                footer_cut =
                    cut_parts(section->footer(), {section->data_button(), section->status_label(),
                                                  section->export_button(), section->time_label()});
            });
            if (after_a_result)
                tab_->show();
            else
                hidden.show();
            ASSERT_TRUE(test::process_events_until(
                [&] { return toolbar_paint.painted() && footer_paint.painted(); }, 5000));
            EXPECT_EQ(toolbar->width(), c.width);
            EXPECT_EQ(toolbar_cut, std::vector<std::string>{});
            EXPECT_EQ(footer_cut, std::vector<std::string>{});
            EXPECT_EQ(folded, c.folds);
        }
    }
}

TEST_F(QueryTabView, AChartCommentOpensTheChartAndDataComesBackWithExport) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    ASSERT_TRUE(
        run("-- chart: bar x=k y=v\nSELECT 'a' AS k, 1 AS v UNION ALL SELECT 'b', 2 UNION ALL "
            "SELECT 'c', 3"));
    EXPECT_EQ(tab_->shown_view(), query_tab::ResultPane::Chart);
    EXPECT_EQ(section->page(), ResultPage::Chart);
    EXPECT_TRUE(section->chart_button()->isVisibleTo(section));
    EXPECT_TRUE(section->chart_button()->isChecked());
    EXPECT_FALSE(section->export_button()->isVisibleTo(section));
    // The chart reads the grid's rows in place; its document is drawn once the view shows.
    auto* chart = tab_->chart_pane();
    ASSERT_TRUE(chart->chart());
    EXPECT_EQ(chart->chart()->choice.kind, chart_model::ChartKind::Bar);
    EXPECT_TRUE(test::process_events_until([&] { return !chart->document().svg.empty(); }));
    EXPECT_EQ(tab_->grid().row_count(), 3u);

    QTest::mouseClick(section->data_button(), Qt::LeftButton);
    EXPECT_EQ(section->page(), ResultPage::Grid);
    EXPECT_TRUE(section->export_button()->isVisibleTo(section));
    EXPECT_FALSE(section->chart_button()->isChecked());

    // A result that affects rows has no chart: picking Chart again shows Data.
    ASSERT_TRUE(run("CREATE TABLE t (n int)"));
    tab_->set_result_pane(query_tab::ResultPane::Chart);
    EXPECT_EQ(tab_->shown_view(), query_tab::ResultPane::Data);
    EXPECT_FALSE(section->chart_button()->isVisibleTo(section));
    EXPECT_FALSE(section->export_button()->isVisibleTo(section));
    EXPECT_EQ(section->page(), ResultPage::Affected);
}

// Tab goes from the editor to the toolbar, the result rows and their buttons, the chart's buttons
// once it is built, and only then to the result tabs and the view buttons under them.
TEST_F(QueryTabView, TabGoesFromTheToolbarToTheRowsBeforeTheResultTabs) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    const std::vector<std::pair<std::string, QWidget*>> parts = {
        {"editor", tab_->editor()},
        {"toolbar", tab_->toolbar()},
        {"rows", tab_->grid().widget()},
        {"chart", tab_->chart_pane()},
        {"result tabs", section->findChild<QWidget*>("result-tab-row")},
        {"views", section->findChild<QWidget*>("result-footer")}};
    // The parts in the order Tab reaches their widgets, each once per stretch; a widget of no
    // part by its name.
    const auto tab_order = [&] {
        std::vector<std::string> order;
        QWidget* start = tab_->editor();
        for (QWidget* at = start->nextInFocusChain(); at != start; at = at->nextInFocusChain()) {
            if (!(at->focusPolicy() & Qt::TabFocus) || !tab_->isAncestorOf(at)) continue;
            std::string name = "other " + at->objectName().toStdString();
            for (const auto& [part, widget] : parts)
                if (widget == at || widget->isAncestorOf(at)) name = part;
            if (order.empty() || order.back() != name) order.push_back(name);
        }
        return order;
    };
    ASSERT_TRUE(run("SELECT 1 AS a; SELECT 2 AS b"));
    EXPECT_EQ(tab_order(), (std::vector<std::string>{"toolbar", "rows", "result tabs", "views"}));
    ASSERT_TRUE(run("-- chart: bar x=k y=v\nSELECT 'a' AS k, 1 AS v"));
    ASSERT_TRUE(tab_->chart_pane()->chart());
    // The chart's kind buttons are made with its settings, after all the rest.
    EXPECT_EQ(tab_order(), (std::vector<std::string>{"toolbar", "rows", "chart", "result tabs",
                                                     "views", "chart"}));
}

TEST_F(QueryTabView, SelectionStatisticsShowInTheFooterOfTheDataView) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    ASSERT_TRUE(run("SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 4"));
    auto* grid = dynamic_cast<query_tab::DataGridResult&>(tab_->grid()).grid();
    auto* view = grid->view();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(test::process_events_until(
        [&] { return section->selection_chip()->isVisibleTo(section); }));
    const QString text = section->selection_chip()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Count 3 \u00B7 Sum 7 \u00B7 Avg 2.3")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Max 4 (loaded)"))) << text.toStdString();
    tab_->set_result_pane(query_tab::ResultPane::Messages);
    EXPECT_FALSE(section->selection_chip()->isVisibleTo(section));
}

// An open tab switched to another interface language reads as a tab built in that language.
TEST_F(QueryTabView, AnOpenTabTakesANewLanguageAsAFreshTabShowsIt) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    const QString sql = "SELECT 1 AS a";
    ASSERT_TRUE(run(sql));
    // Each shown control's text and tooltip. Left out: the run's time, which differs from run to
    // run, and why the rows are read-only, which is worded when the result arrives.
    const auto texts = [](QWidget* root) {
        std::map<QString, QString> out;
        const auto take = [&](QWidget* widget, const QString& text) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name == "result-exec-time" || !widget->isVisibleTo(root)) return;
            out[name + " text"] = text;
            if (name != "result-read-only") out[name + " tip"] = widget->toolTip();
        };
        for (auto* button : root->findChildren<QAbstractButton*>()) take(button, button->text());
        for (auto* label : root->findChildren<QLabel*>()) take(label, label->text());
        return out;
    };
    const auto english = texts(tab_);
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto live = texts(tab_);
    std::unique_ptr<QueryTab> fresh(
        new QueryTab([this](const std::string&) { return profile_; }, &window_));
    fresh->resize(1000, 700);
    fresh->show();
    fresh->set_connection("c1", driver_, "main");
    fresh->set_sql(sql);
    fresh->execute(true);
    const bool ran = test::process_events_until([&] { return !fresh->runner().running(); }, 10000);
    const auto built = texts(fresh.get());
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    ASSERT_TRUE(ran);
    EXPECT_NE(built.at("run-all-sql-btn text"), english.at("run-all-sql-btn text"));
    for (const auto& [name, text] : built) {
        EXPECT_EQ((live.count(name) ? live.at(name) : QString("missing")).toStdString(),
                  text.toStdString())
            << name.toStdString();
    }
}

TEST_F(QueryTabView, ARunClosesTheCompletionPopup) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("CREATE TABLE orders (id int)"));
    auto* editor = tab_->editor();
    editor->clear();
    editor->setFocus();
    auto* popup = editor->viewport()->findChild<QListWidget*>();
    ASSERT_NE(popup, nullptr);
    QTest::keyClicks(editor->viewport(), "SELECT * FROM or");
    ASSERT_TRUE(test::process_events_until([&] { return popup->isVisible(); }));
    tab_->execute(true);
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(idle());
}

TEST_F(QueryTabView, AThemeSwitchRecoloursTheEditorsCurrentLine) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* editor = tab_->editor();
    const auto caret_line = [&] {
        const auto bgr = static_cast<unsigned long>(
            editor->SendScintilla(QsciScintillaBase::SCI_GETCARETLINEBACK));
        return QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                      static_cast<int>((bgr >> 16) & 0xff));
    };
    const auto expected = [] {
        const auto& theme = kit::Theme::global();
        return theme.highlight_color("editor.active_line.background")
            .value_or(theme.color("muted.background"));
    };
    auto& theme = kit::Theme::global();
    const bool dark = theme.is_dark();
    EXPECT_EQ(caret_line().name(), expected().name());
    theme.set_dark(!dark);
    EXPECT_EQ(caret_line().name(), expected().name()) << "after the switch";
    theme.set_dark(dark);
    EXPECT_EQ(caret_line().name(), expected().name()) << "and back";
}

// The sideways scroll follows the widest line there is: once the long line is gone, or a smaller
// text size has made it narrower, the editor scrolls back rather than hide the text at its left.
TEST_F(QueryTabView, TheEditorsSidewaysScrollFollowsTheWidestLineThereIs) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* editor = tab_->editor();
    const QString long_line = QStringLiteral("SELECT '%1'").arg(QString(300, u'x'));
    const auto x_offset = [&] { return editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET); };
    const auto scroll_max = [&] { return editor->horizontalScrollBar()->maximum(); };
    editor->setText(QStringLiteral("SELECT 1;\n") + long_line);
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    ASSERT_TRUE(test::process_events_until([&] { return x_offset() > 0; }));
    // The long line selected and deleted, as the keys do.
    editor->setSelection(1, 0, 1, static_cast<int>(long_line.size()));
    editor->removeSelectedText();
    EXPECT_TRUE(test::process_events_until([&] { return x_offset() == 0 && scroll_max() == 0; }))
        << x_offset() << " " << scroll_max();

    // Scrolled to its end, the view ends with the line, not in empty room past it.
    const auto end_in_view = [&] {
        editor->horizontalScrollBar()->setValue(scroll_max());
        const auto end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, 0);
        const auto x = editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end);
        const auto letter = editor->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                                  QsciScintillaBase::STYLE_DEFAULT, "x");
        return x > editor->viewport()->width() - 2 * letter && x <= editor->viewport()->width();
    };
    editor->setText(long_line);
    ASSERT_TRUE(test::process_events_until([&] { return scroll_max() > 0 && end_in_view(); }));
    const int usual = scroll_max();
    auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double text = theme.font_size();
    const double code = theme.mono_font_size();
    const auto restore = qScopeGuard([&] { theme.set_fonts(mono, text, code); });
    theme.set_fonts(mono, text, code * 2);
    ASSERT_TRUE(test::process_events_until([&] { return scroll_max() > usual; }));
    theme.set_fonts(mono, text, code);
    EXPECT_TRUE(test::process_events_until(end_in_view)) << scroll_max() << " against " << usual;
}

// Typing over a long line that was scrolled to its end: the short text that replaces it shows
// from its first character, and the scroll bar goes once nothing is wider than the view. Typing
// at the end of a line still too wide keeps the caret in view.
TEST_F(QueryTabView, TextThatReplacesALongLineShowsFromItsStart) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* editor = tab_->editor();
    editor->setFocus();
    const auto x_offset = [&] { return editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET); };
    const auto bar_shown = [&] { return editor->horizontalScrollBar()->isVisibleTo(editor); };
    const auto scrolled_to_the_end_of_a_long_line = [&] {
        tab_->set_sql(QStringLiteral("SELECT ") + QString(400, QLatin1Char('x')));
        editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        return test::process_events_until([&] { return x_offset() > 0 && bar_shown(); }, 5000);
    };
    for (const auto* typed : {"SELECT 1", "S"}) {
        ASSERT_TRUE(scrolled_to_the_end_of_a_long_line());
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        EXPECT_TRUE(
            test::process_events_until([&] { return x_offset() == 0 && !bar_shown(); }, 5000))
            << typed << ": offset " << x_offset() << ", bar shown " << bar_shown();
    }
    ASSERT_TRUE(scrolled_to_the_end_of_a_long_line());
    const auto at_end = x_offset();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, "yy");
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_GE(x_offset(), at_end);
    EXPECT_TRUE(bar_shown());
}

// Typing at the end of a long line scrolled into view leaves the view where it is: each deletion
// measures the lines again, which must not first throw the view back to the left edge.
TEST_F(QueryTabView, DeletingAtTheEndOfALongLineKeepsTheViewWhereItIs) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* editor = tab_->editor();
    const auto x_offset = [&] { return editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET); };
    editor->setText(QStringLiteral("SELECT 1;\nSELECT '%1' AS tail").arg(QString(300, u'x')));
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    ASSERT_TRUE(test::process_events_until([&] { return x_offset() > 0; }));
    ASSERT_TRUE(test::run_queued_events());
    for (const char* keys : {"one", "two", "three"}) {
        const long before = x_offset();
        const int range = editor->horizontalScrollBar()->maximum();
        QTest::keyClick(editor, Qt::Key_Backspace);
        ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(x_offset(), before) << keys;
        EXPECT_GE(editor->horizontalScrollBar()->maximum(), before) << keys << " of " << range;
    }
    // Typing goes on where the caret is, with the view still on it.
    QTest::keyClicks(editor, QStringLiteral("abc"));
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_TRUE(editor->text().endsWith(QStringLiteral("AS tabc")));
    EXPECT_GT(x_offset(), 0);
}

// The look tells a JSON lexer from the SQL one, whose style numbers mean other tokens.
TEST(EditorLook, AJsonLexerTakesTheThemesJsonColours) {
    const std::pair<int, std::string_view> styles[] = {
        {QsciLexerJSON::Number, "number"},
        {QsciLexerJSON::String, "string"},
        {QsciLexerJSON::Property, "property"},
        {QsciLexerJSON::Operator, "operator"},
    };
    const char* colors[] = {"#110000", "#002200", "#000033", "#440044"};
    auto& theme = kit::Theme::global();
    const auto light = theme.light_config();
    const auto dark = theme.dark_config();
    auto config = std::make_shared<kit::ThemeConfig>();
    config->name = "test";
    for (std::size_t i = 0; i < std::size(styles); ++i)
        config->highlight["syntax"][std::string(styles[i].second)]["color"] = colors[i];
    theme.set_configs(config, config);

    QsciScintilla editor;
    auto* lexer = new QsciLexerJSON(&editor);
    query_tab::apply_editor_look(editor, *lexer);
    for (std::size_t i = 0; i < std::size(styles); ++i)
        EXPECT_EQ(lexer->color(styles[i].first).name(), colors[i]) << styles[i].second;
    theme.set_configs(light, dark);
}

TEST_F(QueryTabView, ExplainShowsThePlanTableAndItsRawOutput) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* section = tab_->result_section();
    ASSERT_TRUE(run("CREATE TABLE t (a int, b text); CREATE TABLE u (a int)"));
    tab_->set_sql("SELECT * FROM t WHERE a IN (SELECT a FROM u) ORDER BY b");
    ASSERT_TRUE(actions::dispatch("sql_editor::ExplainSql", tab_->editor()));
    ASSERT_TRUE(idle());
    ASSERT_EQ(tab_->results().size(), 1u);
    ASSERT_TRUE(tab_->results()[0].has_plan());
    EXPECT_EQ(tab_->result_pane(), query_tab::ResultPane::Plan);
    EXPECT_EQ(section->page(), ResultPage::Plan);
    EXPECT_TRUE(section->plan_button()->isChecked());
    EXPECT_EQ(section->data_button()->text(), "Raw Output");
    auto* table = section->plan_table();
    ASSERT_GE(table->rows().size(), 2u);
    EXPECT_EQ(*table->rows()[0].op, "SCAN");
    EXPECT_EQ(table->list()->topLevelItemCount(), static_cast<int>(table->rows().size()));
    EXPECT_TRUE(table->summary()->text().endsWith("nodes"));
    // Folding goes through the tab's set and survives a switch to the raw rows and back.
    std::size_t parent = table->rows().size();
    for (std::size_t i = 0; i < table->rows().size(); ++i)
        if (table->rows()[i].has_children) parent = i;
    if (parent < table->rows().size()) {
        const std::size_t before = table->rows().size();
        table->toggle(parent);
        EXPECT_LT(table->rows().size(), before);
        // The folded row's chip is drawn in a smaller copy of a font sized in pixels, as the
        // application's is, without a negative point size.
        QFont pixels = table->list()->font();
        pixels.setPixelSize(13);
        table->list()->setFont(pixels);
        static QStringList warnings;
        warnings.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
        table->resize(600, 300);
        table->grab();
        qInstallMessageHandler(previous);
        EXPECT_FALSE(warnings.join('\n').contains("Point size"))
            << warnings.join('\n').toStdString();
        EXPECT_EQ(tab_->plan_marks().size(), 1u);
        QTest::mouseClick(section->data_button(), Qt::LeftButton);
        EXPECT_EQ(section->page(), ResultPage::Grid);
        QTest::mouseClick(section->plan_button(), Qt::LeftButton);
        EXPECT_LT(section->plan_table()->rows().size(), before);
        QTest::mouseClick(table->expand_all_button(), Qt::LeftButton);
        EXPECT_EQ(table->rows().size(), before);
    }

    // SQLite's plan has no figures and is still drawn as a graph, card per node.
    ASSERT_TRUE(section->graph_button()->isVisibleTo(section));
    const std::size_t nodes = section->plan_table()->rows().size();
    QTest::mouseClick(section->graph_button(), Qt::LeftButton);
    EXPECT_EQ(tab_->result_pane(), query_tab::ResultPane::Graph);
    EXPECT_EQ(section->page(), ResultPage::Graph);
    EXPECT_EQ(section->plan_graph()->laid_out().nodes.size(), nodes);
    EXPECT_NE(section->plan_graph()->card(0), nullptr);
    QTest::mouseClick(section->plan_button(), Qt::LeftButton);

    // SQLite has no analyze form: nothing runs.
    ASSERT_TRUE(actions::dispatch("sql_editor::ExplainAnalyzeSql", tab_->editor()));
    EXPECT_FALSE(tab_->runner().running());
    EXPECT_TRUE(tab_->results()[0].has_plan());
    EXPECT_FALSE(tab_->toolbar()->analyze_button()->isEnabled());
    EXPECT_TRUE(tab_->toolbar()->explain_button()->isEnabled());

    // The user's own EXPLAIN runs as a plain statement and shows its rows.
    tab_->set_sql("EXPLAIN QUERY PLAN SELECT * FROM t");
    ASSERT_TRUE(actions::dispatch("sql_editor::ExplainSql", tab_->editor()));
    ASSERT_TRUE(idle());
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_FALSE(tab_->results()[0].plan);
    EXPECT_EQ(section->page(), ResultPage::Grid);
    EXPECT_FALSE(section->plan_button()->isVisibleTo(section));
    EXPECT_EQ(section->data_button()->text(), "Data");
}

// DuckDB quotes the failing line counted in the statement; the tab shows the editor's number.
TEST_F(QueryTabView, ADuckDbFailureNamesTheEditorsLine) {
    use_duckdb();
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    ASSERT_TRUE(run("SELECT 1;\nSELECT 2;\nSELECT 3 FROM range(2) WHERE range >> 'x' LIMIT 1;"));
    const QString shown = tab_->result_section()->error_text()->text();
    EXPECT_TRUE(shown.contains("\nLINE 3: SELECT 3 FROM range(2)")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("LINE 1:")) << shown.toStdString();
}

// A statement copied with its texts' line breaks (Copy as INSERT writes a return inside the
// quotes for these engines) and pasted or dropped into the editor runs with each text as it was
// copied.
TEST_F(QueryTabView, APastedStatementKeepsTheReturnsInsideItsTexts) {
    const std::vector<std::string> texts = {"a\r\nb", "a\rb", "a\r\r\nb", "a\nb", "end\r"};
    for (const bool duck : {false, true}) {
        if (duck) use_duckdb();
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(std::string(duck ? "duckdb" : "sqlite") + (drop ? " drop" : " paste"));
            delete tab_;
            make_tab(GuardProfile{"dev", WriteProtection::Off});
            ASSERT_TRUE(
                run("DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
            std::string insert;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                insert += "INSERT INTO t VALUES (" + std::to_string(i) + ", ";
                // SQLite's form keeps the returns out of the quotes; a plain literal puts them in.
                if (duck)
                    db::sql::sql_literal(driver_->dialect(),
                                         db::driver::CellValue::from_text(texts[i]), insert);
                else
                    insert += "'" + texts[i] + "'";
                insert += ");\r\n";
            }
            tab_->set_sql("");
            QsciScintilla* editor = tab_->editor();
            if (drop) {
                QMimeData data;
                data.setText(QString::fromStdString(insert));
                // A drop reaches the widget that took the drag's entry.
                QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                      Qt::NoModifier);
                QApplication::sendEvent(editor->viewport(), &enter);
                QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(editor->viewport(), &event);
            } else {
                QApplication::clipboard()->setText(QString::fromStdString(insert));
                editor->setFocus();
                QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
            }
            tab_->execute(true);
            ASSERT_TRUE(idle());
            auto back = driver_->execute("main", "SELECT v FROM t ORDER BY id", 10);
            ASSERT_TRUE(back) << back.error().display();
            const auto* rows = back->first_rows();
            ASSERT_NE(rows, nullptr);
            ASSERT_EQ(rows->row_count(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i)
                EXPECT_EQ(rows->cell(i, 0), db::driver::CellValue::from_text(texts[i])) << i;
        }
    }
}

// A text with a NUL in it, pasted or dropped, goes in whole rather than up to the NUL.
TEST_F(QueryTabView, APastedOrDroppedTextWithANulGoesInWhole) {
    const char raw[] = "SELECT 'a\0b' AS v; -- after the NUL\r\n";
    const QByteArray text(raw, sizeof raw - 1);
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "paste");
        delete tab_;
        make_tab(GuardProfile{"dev", WriteProtection::Off});
        tab_->set_sql("");
        QsciScintilla* editor = tab_->editor();
        QMimeData data;
        data.setText(QString::fromUtf8(text));
        if (drop) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(editor->viewport(), &enter);
            QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(editor->viewport(), &event);
        } else {
            QApplication::clipboard()->setText(QString::fromUtf8(text));
            editor->setFocus();
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        }
        const auto length = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_GETLENGTH));
        EXPECT_EQ(editor->bytes(0, length).left(length), text);
        // The caret ends after what came in, as after any paste.
        EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS),
                  static_cast<long>(text.size()));
    }
}

// The editor's menu pops up as the editor's own does, not in a loop of its own that would outlive
// an editor closed meanwhile, and its Paste puts the text in as it came.
TEST_F(QueryTabView, TheEditorsMenuPastesTheTextAsItCame) {
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    tab_->set_sql("");
    QsciScintilla* editor = tab_->editor();
    const QString text = QStringLiteral("SELECT 'a\r\nb', 'c\rd';\r\n");
    QApplication::clipboard()->setText(text);
    // A menu run in a loop of its own meets this before its event returns.
    QTimer::singleShot(0, [] {
        if (auto* popup = QApplication::activePopupWidget()) popup->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor->viewport()->mapToGlobal(at));
    QApplication::sendEvent(editor->viewport(), &event);
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("&Paste")) paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(editor->text().toStdString(), text.toStdString());
    // The tab closing under an open menu takes the menu with it.
    delete tab_;
    tab_ = nullptr;
    EXPECT_TRUE(test::run_queued_events());
    EXPECT_TRUE(menu.isNull());
}

// Every toolbar text that names a key, the "more" menu's entries and the results' prompt name
// the keys the user has bound, and follow a rebinding.
TEST_F(QueryTabView, ToolbarTextsNameTheCurrentBindings) {
    use_duckdb();  // DuckDB has an analyze form
    shortcuts::global_keymap().clear();
    shortcuts::install_default_keymap();
    make_tab(GuardProfile{"dev", WriteProtection::Off});
    auto* toolbar = tab_->toolbar();
    const struct {
        const char* command;
        const char* rebound;
        std::function<QString()> text;
    } cases[] = {
        {"query.format", "alt-f7", [&] { return toolbar->format_button()->toolTip(); }},
        {"query.explain", "alt-f9", [&] { return toolbar->explain_button()->toolTip(); }},
        {"query.explain_analyze", "alt-f10", [&] { return toolbar->analyze_button()->toolTip(); }},
        {"query.execute_all", "alt-f11", [&] { return toolbar->run_all_button()->toolTip(); }},
        {"query.execute", "alt-f5", [&] { return toolbar->run_button()->toolTip(); }},
        {"query.execute", "alt-f5",
         [&] { return toolbar->run_button()->findChild<QLabel*>()->text(); }},
        {"query.execute", "alt-f5", [&] { return tab_->result_section()->prompt_label()->text(); }},
        {"query.cancel", "alt-f6", [&] { return toolbar->stop_button()->toolTip(); }},
        {"query.cancel", "alt-f6", [&] { return toolbar->stop_button()->text(); }},
    };
    // The menu's entries, from a row narrow enough to fold them all.
    const std::pair<const char*, const char*> entries[] = {
        {"format-sql-btn", "alt-f7"},
        {"explain-sql-btn", "alt-f9"},
        {"analyze-sql-btn", "alt-f10"},
        {"run-all-sql-btn", "alt-f11"},
    };
    const auto entry_key = [&](const char* id) {
        tab_->resize(200, 700);
        QCoreApplication::processEvents();
        std::unique_ptr<QMenu> menu(toolbar->more_menu(toolbar));
        const auto* entry = menu->findChild<QAction*>(id);
        tab_->resize(1000, 700);
        QCoreApplication::processEvents();
        return entry ? entry->shortcut().toString(QKeySequence::NativeText) : QString("none");
    };
    const auto label = [](std::string_view keystroke) {
        return QString::fromStdString(shortcuts::display_keystroke(keystroke));
    };
    for (const bool rebound : {false, true}) {
        shortcuts::keymap::ShortcutOverrides overrides;
        if (rebound)
            for (const auto& c : cases) overrides[c.command] = c.rebound;
        shortcuts::rebind_configurable_commands(overrides);
        for (const auto& c : cases) {
            const auto* command = shortcuts::keymap::find_shortcut_command(c.command);
            ASSERT_NE(command, nullptr) << c.command;
            const QString now = label(rebound ? c.rebound : command->defaults.front());
            const QString before = label(command->defaults.front());
            SCOPED_TRACE(std::string(c.command) + (rebound ? " rebound" : ""));
            EXPECT_TRUE(c.text().contains(now)) << c.text().toStdString();
            if (rebound) {
                EXPECT_FALSE(c.text().contains(before)) << c.text().toStdString();
            }
        }
        for (const auto& [id, key] : entries) {
            SCOPED_TRACE(std::string(id) + (rebound ? " rebound" : ""));
            if (rebound) {
                EXPECT_EQ(entry_key(id), label(key));
            } else {
                EXPECT_FALSE(entry_key(id).isEmpty());
            }
        }
    }
    shortcuts::rebind_configurable_commands({});
}

class ContentViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        workspace::ChildContext context;
        context.connection_id = "c1";
        view_ = std::make_unique<ContentView>(context);
        view_->resize(1000, 700);
        view_->show();
    }
    std::filesystem::path temp_file(const std::string& stem) const {
        return scratch_ / (stem + ".sqlite");
    }
    // A SQLite driver over a new empty file; null (with the failure added) when it cannot open.
    static std::shared_ptr<db::driver::Driver> sqlite_driver(const std::filesystem::path& file) {
        std::ofstream(file).close();
        auto opened = db::sqlite::SqliteDriver::create(file.string());
        if (!opened) {
            ADD_FAILURE() << opened.error().display();
            return nullptr;
        }
        return *opened;
    }
    storage::testing::TempFolder scratch_;
    std::unique_ptr<ContentView> view_;
};

TEST_F(ContentViewTest, TabsHistoryAndTheWholeNameOfTreeEvents) {
    EXPECT_TRUE(view_->findChild<QLabel*>("content-empty-hint")
                    ->text()
                    .startsWith("Select a table on the left"));
    view_->new_query_tab();
    view_->new_query_tab();
    workspace::ObjectRequest a{workspace::ObjectRequestKind::OpenTableTabPinned, "db", "a",
                               "users"};
    workspace::ObjectRequest b{workspace::ObjectRequestKind::OpenTableTabPinned, "db", "b",
                               "users"};
    view_->open_table_tab(nullptr, a);
    view_->open_table_tab(nullptr, b);
    view_->open_table_tab(nullptr, a);  // already open: activated, not duplicated
    ASSERT_EQ(view_->tabs().size(), 4u);
    EXPECT_EQ(view_->active_index(), 2u);
    EXPECT_EQ(view_->state().active_kind, workspace::TabKind::Table);

    view_->go_back();
    EXPECT_EQ(view_->active_index(), 3u);
    view_->go_back();
    EXPECT_EQ(view_->active_index(), 2u);
    view_->next_tab();
    view_->next_tab();
    EXPECT_EQ(view_->active_index(), 0u);  // wraps around

    // Dropping a.users closes its tab only; b.users keeps its own.
    view_->close_object_tabs({"c1", "db", "a", "users"});
    ASSERT_EQ(view_->tabs().size(), 3u);
    EXPECT_EQ(view_->tabs_of_object({"c1", "db", "b", "users"}).size(), 1u);
    EXPECT_TRUE(view_->tabs_of_object({"c1", "db", "a", "users"}).empty());

    // An object's definition opens in a query tab named after it.
    view_->open_titled_sql("f", "CREATE OR REPLACE FUNCTION f() ...");
    ASSERT_EQ(view_->tabs().size(), 4u);
    EXPECT_EQ(view_->tabs().back().title, "f");
    EXPECT_EQ(view_->state().active_kind, workspace::TabKind::Query);
}

TEST_F(ContentViewTest, ProgramKeysInTheEditorRunTheProgramsActionsAndLeaveTheTextAlone) {
    shortcuts::global_keymap().clear();
    shortcuts::install_default_keymap();
    shortcuts::install_key_dispatcher();
    actions::on_action(view_.get(), "content_tabs::NewQueryTab",
                       [&](const actions::Action&) { view_->new_query_tab(); });
    QApplication::setActiveWindow(view_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    view_->new_query_tab();
    // By name and inherits(): QScintilla's meta object is not at hand before it loads.
    auto* found = view_->findChild<QWidget*>("query-editor");
    ASSERT_TRUE(found && found->inherits("QsciScintilla"));
    auto* editor = static_cast<QsciScintilla*>(found);
    editor->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor->viewport(), "SELECT 1;");
    QTest::keyClick(editor->viewport(), Qt::Key_Return);
    QTest::keyClicks(editor->viewport(), "SELECT 2;");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), "SELECT 1;\nSELECT 2;") << "the lines stay in their order";
    EXPECT_EQ(view_->tabs().size(), 2u) << "Ctrl+T opened a query tab";
    // Every program binding the editor's path can run is out of the editor's own table; the
    // editor keeps its keys for what nothing else takes (Ctrl+Left, Ctrl+Shift+Z).
    for (QsciCommand* command : editor->standardCommands()->commands()) {
        for (const int key : {command->key(), command->alternateKey()}) {
            if (key == 0) continue;
            const QKeyEvent press(QEvent::KeyPress, key & ~Qt::KeyboardModifierMask,
                                  Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
            for (const auto& match : shortcuts::global_keymap().matches(
                     shortcuts::keystrokes_of(press), shortcuts::context_path(editor)))
                EXPECT_FALSE(actions::reachable(match.binding->action, editor))
                    << command->description().toStdString() << " shadows " << match.binding->action;
        }
    }
    EXPECT_NE(editor->standardCommands()->boundTo(static_cast<int>(Qt::Key_Left) |
                                                  static_cast<int>(Qt::ControlModifier)),
              nullptr);
}

TEST_F(ContentViewTest, TreeEventsCloseDroppedTabsAndRetitleRenamedOnes) {
    view_->open_table_tab(nullptr,
                          {workspace::ObjectRequestKind::OpenTableTabPinned, "db", "a", "users"});
    view_->open_table_tab(nullptr,
                          {workspace::ObjectRequestKind::OpenTableTabPinned, "db", "a", "orders"});
    view_->apply_object_event({workspace::ObjectEventKind::Renamed, "db", "a", "orders", "sales"});
    ASSERT_EQ(view_->tabs().size(), 2u);
    EXPECT_EQ(view_->tabs()[1].title, "sales");
    EXPECT_EQ(view_->tabs()[0].title, "users");
    // Another schema's users stays; the dropped one's tab closes.
    view_->apply_object_event({workspace::ObjectEventKind::Dropped, "db", "b", "users", {}});
    EXPECT_EQ(view_->tabs().size(), 2u);
    view_->apply_object_event({workspace::ObjectEventKind::Dropped, "db", "a", "users", {}});
    ASSERT_EQ(view_->tabs().size(), 1u);
    EXPECT_EQ(view_->tabs()[0].title, "sales");
}

// The overview follows the tree: a dropped or renamed table leaves its lists.
TEST_F(ContentViewTest, TheOverviewReloadsAfterATreeEvent) {
    const auto file = temp_file("overview");
    const auto driver = sqlite_driver(file);
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->execute(std::nullopt, "CREATE TABLE orders (id INTEGER PRIMARY KEY)", 0));
    view_->use_session({driver, "main", ""});
    auto* overview = view_->findChild<overview::OverviewPage*>();
    ASSERT_NE(overview, nullptr);
    const auto names = [&] {
        std::vector<std::string> out;
        if (overview->table_sizes())
            for (const auto& row : *overview->table_sizes()) out.push_back(row.table);
        return out;
    };
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return !overview->loading() && overview->table_sizes(); }));
    EXPECT_EQ(names(), std::vector<std::string>{"orders"});
    struct Step {
        const char* sql;
        workspace::ObjectEvent event;
        std::vector<std::string> listed;
    };
    const Step steps[] = {
        {"ALTER TABLE orders RENAME TO sales",
         {workspace::ObjectEventKind::Renamed, "main", "main", "orders", "sales"},
         {"sales"}},
        {"DROP TABLE sales",
         {workspace::ObjectEventKind::Dropped, "main", "main", "sales", {}},
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sql);
        ASSERT_TRUE(driver->execute(std::nullopt, step.sql, 0));
        view_->apply_object_event(step.event);
        ASSERT_EQ(view_->findChild<overview::OverviewPage*>(), overview);
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !overview->loading(); }));
        EXPECT_EQ(names(), step.listed);
    }
    std::filesystem::remove(file);
}

// Renaming a table whose tab holds staged edits keeps them, and the commit writes them to the
// table under its new name.
TEST_F(ContentViewTest, ARenamedTablesTabKeepsItsStagedEdits) {
    const auto file = temp_file("rename");
    const auto driver = sqlite_driver(file);
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->execute(std::nullopt,
                                "CREATE TABLE orders (id INTEGER PRIMARY KEY, note TEXT)", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO orders VALUES (1, 'a'), (2, 'b')", 0));
    view_->open_table_tab(driver,
                          {workspace::ObjectRequestKind::OpenTableTab, "main", "", "orders"});
    auto* tab = view_->findChild<table_tab::TableTab*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(velmo::test::process_events_until([&] {
        return !tab->loading() &&
               tab->model().structure_state() == table_tab::StructureState::Loaded;
    }));
    auto* view = tab->grid()->view();
    QTest::mouseDClick(
        view->viewport(), Qt::LeftButton, {},
        view->visualRect(tab->grid()->model()->index(1, tab->grid()->model()->model_column(1)))
            .center());
    QLineEdit* line = tab->editor()->open_editor_widget();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "kept");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(tab->pending_count(), 1u);

    ASSERT_TRUE(driver->execute(std::nullopt, "ALTER TABLE orders RENAME TO sales", 0));
    view_->apply_object_event({workspace::ObjectEventKind::Renamed, "main", "", "orders", "sales"});
    EXPECT_EQ(view_->tabs()[0].title, "sales");
    // The same tab, its edit still staged, now reading and writing the new name.
    ASSERT_EQ(view_->findChild<table_tab::TableTab*>(), tab);
    EXPECT_EQ(tab->model().address().table, "sales");
    EXPECT_EQ(tab->pending_count(), 1u);
    tab->commit();
    // A connection without a profile shows the statement first: it names the new table.
    kit::Dialog* shown = nullptr;
    ASSERT_TRUE(velmo::test::process_events_until([&] {
        const auto open = kit::open_dialogs(view_.get());
        if (!open.isEmpty()) shown = open.back();
        return shown != nullptr;
    }));
    auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->statements().front().toStdString(),
              "UPDATE \"main\".\"sales\" SET \"note\" = 'kept' WHERE \"id\" = 2;");
    shown->confirm_button()->click();
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }));
    const auto rows = driver->execute(std::nullopt, "SELECT note FROM sales WHERE id = 2", 10);
    ASSERT_TRUE(rows && rows->first_rows());
    EXPECT_EQ(db::driver::cell_display_text(rows->first_rows()->cell(0, 0)), "kept");
    view_.reset();
    std::filesystem::remove(file);
}

TEST_F(ContentViewTest, TabRecordsRoundTripThroughRestore) {
    view_->new_query_tab();
    auto* split = view_->query_split(view_->tabs()[0].tab_id);
    ASSERT_NE(split, nullptr);
    split->panes()[0]->set_sql("SELECT 1");
    view_->split_right();
    split->panes()[1]->set_sql("SELECT 2");
    workspace::ObjectRequest table{workspace::ObjectRequestKind::OpenTableTab, "db", "s", "orders"};
    view_->open_table_tab(nullptr, table);
    view_->activate_tab(view_->tabs()[0].tab_id);
    const auto records = view_->tab_records();
    ASSERT_EQ(records.size(), 2u);
    const auto& query = std::get<session_state::tab::Query>(records[0]);
    EXPECT_EQ(query.sql, "SELECT 1");
    ASSERT_EQ(query.panes.size(), 1u);
    EXPECT_EQ(query.panes[0].sql, "SELECT 2");
    const auto& saved_table = std::get<session_state::tab::Table>(records[1]);
    EXPECT_EQ(saved_table.table, "orders");
    // The database and the schema each in its own member: the restore reopens databases.
    EXPECT_EQ(saved_table.database, "db");
    EXPECT_EQ(saved_table.schema, "s");
    EXPECT_EQ(view_->active_tab_record(), 0u);

    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView restored(context);
    workspace::RestoreData data;
    data.tabs = records;
    data.active = 1;
    restored.restore_tabs(data, {});
    EXPECT_EQ(restored.tab_records(), records);
    EXPECT_EQ(restored.active_tab_record(), 1u);
}

// SQLite has no sessions to list: the Process List opens nothing there.
TEST_F(ContentViewTest, TheProcessListOpensNothingOnSqlite) {
    const auto file = temp_file("processes");
    auto driver = sqlite_driver(file);
    ASSERT_NE(driver, nullptr);
    view_->open_process_list({driver, "main", ""});
    EXPECT_TRUE(view_->tabs().empty());
    std::filesystem::remove(file);
}

TEST_F(ContentViewTest, ClosingTheLastTabShowsTheEmptyStateAgain) {
    view_->new_query_tab();
    EXPECT_EQ(view_->state().tab_count, 1u);
    view_->close_active();
    EXPECT_EQ(view_->state().tab_count, 0u);
    EXPECT_FALSE(view_->active_index());
    EXPECT_FALSE(view_->findChild<QWidget*>("content-tab-row")->isVisibleTo(view_.get()));
}

}  // namespace
}  // namespace velmo::ui::content
