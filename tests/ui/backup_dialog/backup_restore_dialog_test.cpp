// The backup and restore dialogs offscreen over a SQLite database, driven by clicks: choosing
// objects and content, a backup to its done page, a backup stopped while it writes rows, a
// restore with "Skip and continue" and the copy of its skipped list, a restore stopped in a long
// statement, and both dialogs closed during their runs.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "db/duckdb/duckdb_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/restore_progress.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/backup_dialog/backup_dialog.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/segmented.h"
#include "ui/kit/toast.h"
#include "ui/restore_dialog/restore_dialog.h"
#include "ui/restore_dialog/restore_view.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui {
namespace {

using storage::testing::TempFolder;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BackupRestoreDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window_.resize(900, 700);
        window_.show();
        source_ = open("source.sqlite");
        for (const char* sql :
             {"CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)",
              "INSERT INTO items VALUES (1, 'one'), (2, 'two')", "CREATE TABLE other (x INTEGER)",
              "INSERT INTO other VALUES (5)", "CREATE VIEW names AS SELECT name FROM items"})
            ASSERT_TRUE(source_->execute(std::nullopt, sql, 0));
    }
    std::shared_ptr<db::driver::Driver> open(const std::string& name) {
        std::ofstream(dir_ / name).close();
        auto driver = db::sqlite::SqliteDriver::create((dir_ / name).string());
        EXPECT_TRUE(driver);
        return *driver;
    }
    // The restore dialog of a new database `stem`.sqlite over `stem`.sql holding `script`, run
    // until it shows its error; null when it does not.
    kit::Dialog* run_to_error(const std::string& stem, std::string_view script) {
        auto target = open(stem + ".sqlite");
        const auto file = dir_ / (stem + ".sql");
        std::ofstream(file) << script;
        auto* dialog =
            restore_dialog::open_restore_dialog(target_of(target), file.string(), {}, &window_);
        auto* view = dialog->findChild<restore_dialog::RestoreView*>();
        if (!test::process_events_until([&] { return dialog->isVisible(); })) return nullptr;
        click(dialog, "restore-ok");
        if (!test::process_events_until([&] { return view->error().has_value(); }, 20000))
            return nullptr;
        return dialog;
    }
    backup_dialog::SqlDatabaseTarget target_of(std::shared_ptr<db::driver::Driver> driver) {
        return {"local", "main", "main",
                [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
                storage::DbKind::Sqlite};
    }
    // A new DuckDB database holding the table "items".
    std::shared_ptr<db::driver::Driver> duckdb_with_items(const std::string& name) {
        const auto file = dir_ / name;
        duckdb_database made = nullptr;
        if (duckdb_open(file.string().c_str(), &made) != DuckDBSuccess) return nullptr;
        duckdb_close(&made);
        auto opened = db::duckdb::DuckDbDriver::create(file, false);
        if (!opened || !(*opened)->execute(std::nullopt, "CREATE TABLE items (id INTEGER)", 0))
            return nullptr;
        return *opened;
    }
    template <typename T>
    T* find(QWidget* root, const char* id) {
        T* found = nullptr;
        test::process_events_until([&] { return (found = root->findChild<T*>(id)) != nullptr; });
        return found;
    }
    void click(QWidget* root, const char* id) {
        // A button, a check box or an option of a segmented choice.
        QPointer<QWidget> button = find<QWidget>(root, id);
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        test::process_events_until([&] { return !button || !button->rect().isEmpty(); });
        ASSERT_TRUE(button) << id;
        // Near the left edge: a check box takes clicks on its box and label only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    void choose_skip_on_error(QWidget* dialog) {
        click(dialog, "restore-continue");
        ASSERT_TRUE(test::process_events_until([&] {
            auto* box = dialog->findChild<QCheckBox*>("restore-continue");
            return box && box->isChecked();
        }));
    }
    std::string cell(const db::driver::Driver& driver, const std::string& sql) {
        auto result = driver.execute(std::nullopt, sql, 10);
        if (!result || !result->first_cell()) return "error";
        const auto* value = result->first_cell();
        return value->kind() == db::driver::CellKind::Int ? std::to_string(value->as_int())
                                                          : std::string(value->payload());
    }

    // The backup dialog over the source with a table "many" of 2,000,000 rows added, its list
    // loaded; null when the table cannot be made.
    kit::Dialog* backup_of_many_rows(int rows = 2000000) {
        if (rows != many_rows_ && !source_->execute(std::nullopt, "DROP TABLE IF EXISTS many", 0))
            return nullptr;
        if (!source_->execute(
                std::nullopt,
                "CREATE TABLE IF NOT EXISTS many AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                "SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(rows) + ") SELECT i FROM n",
                0))
            return nullptr;
        many_rows_ = rows;
        auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
        auto* view = dialog->findChild<backup_dialog::BackupView*>();
        if (!test::process_events_until([&] { return !view->loading(); })) return nullptr;
        return dialog;
    }

    // Runs a backup of the dialog to `file`, collecting the distinct texts the line of "many"
    // shows at its ticks; after two of them in the same label the run is stopped (`*stopped`).
    void ticks_update_in_place(kit::Dialog* dialog, const std::string& file, QStringList* counts,
                               bool* stopped) {
        auto* view = dialog->findChild<backup_dialog::BackupView*>();
        ASSERT_TRUE(view);
        QPointer<QLabel> line;
        QPointer<QWidget> progress;
        const auto connection =
            QObject::connect(view, &backup_dialog::BackupView::redrawn, view, [&] {
                auto* current = progress_text_of(dialog, "many");
                if (!current || current->text().isEmpty() || current->text().startsWith("about "))
                    return;
                if (!line) {
                    line = current;
                    progress = dialog->findChild<QWidget*>("backup-progress");
                }
                EXPECT_EQ(current, line.data()) << "a new label at a tick";
                EXPECT_EQ(dialog->findChild<QWidget*>("backup-progress"), progress.data());
                if (counts->isEmpty() || counts->back() != current->text())
                    *counts << current->text();
                // Two ticks of the same label show it counting up in place; then the run stops.
                if (counts->size() == 2 && !*stopped) {
                    *stopped = true;
                    QMetaObject::invokeMethod(
                        view, [view] { view->stop_backup(); }, Qt::QueuedConnection);
                }
            });
        view->start_backup(file);
        const bool ended = test::process_events_until([&] { return !view->running(); }, 60000);
        QObject::disconnect(connection);
        ASSERT_TRUE(ended);
    }

    // The ways a user closes a dialog of its own: Escape and the close control.
    struct CloseWay {
        const char* name;
        void (*close)(kit::Dialog*);
    };
    static constexpr CloseWay kCloseWays[] = {
        {"Escape", [](kit::Dialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"close control",
         [](kit::Dialog* dialog) { QTest::mouseClick(dialog->close_button(), Qt::LeftButton); }},
    };
    static bool closed(const QPointer<kit::Dialog>& dialog) {
        return test::process_events_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        });
    }

    // The right-hand text of the running page's row of `name`; null while there is none.
    static QLabel* progress_text_of(QWidget* dialog, const QString& name) {
        for (int i = 0;; ++i) {
            auto* label =
                dialog->findChild<QLabel*>(QStringLiteral("backup-progress-name-%1").arg(i));
            if (!label) return nullptr;
            if (label->text() == name)
                return dialog->findChild<QLabel*>(QStringLiteral("backup-progress-text-%1").arg(i));
        }
    }

    // The texts of the toasts shown in `window`'s own overlay.
    static QStringList toasts_in(QWidget* window) {
        QStringList texts;
        auto* overlay = kit::ToastOverlay::find(window);
        if (!overlay || overlay->parentWidget() != window) return texts;
        for (auto* toast : overlay->toasts()) texts << toast->text();
        return texts;
    }

    TempFolder dir_;
    QWidget window_;
    std::shared_ptr<db::driver::Driver> source_;
    int many_rows_ = 0;
};

// The done page's Objects tile gives the count in plain decimal, as Rows gets its groups of three.
TEST_F(BackupRestoreDialogs, TheDonePagesObjectsTileIsPlainDecimal) {
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(source_->execute(
            std::nullopt, "CREATE TABLE extra_" + std::to_string(i) + " (a INTEGER)", 0));
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::process_events_until([&] { return !view->loading(); }));
    view->start_backup((dir_ / "objects.sql").string());
    ASSERT_TRUE(test::process_events_until([&] { return view->completed().has_value(); }, 60000));
    const auto* script =
        std::get_if<transfer::backup::outcome::SqlScript>(&view->completed()->outcome);
    ASSERT_TRUE(script);
    ASSERT_GE(script->objects, 1000u);
    // The tile's label may cut its text; its tooltip holds all of it.
    const auto tiles = dialog->findChildren<QLabel*>("task-stat-value");
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles.front()->toolTip().toStdString(), std::to_string(script->objects));
}

TEST_F(BackupRestoreDialogs, BackupOfChosenTablesReachesItsDonePage) {
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::process_events_until([&] { return !view->loading(); }));
    ASSERT_EQ(view->groups().size(), 1u);
    ASSERT_EQ(view->groups()[0].objects.size(), 3u);
    EXPECT_TRUE(find<QWidget>(dialog, "backup-database")) << "a dialog of its own names its target";
    // Leave "other" out, and write the structure only.
    click(dialog, "backup-item-main/other");
    ASSERT_TRUE(test::process_events_until([&] { return !view->groups()[0].objects[1].selected; }));
    click(dialog, "backup-content-1");
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->content() == transfer::backup::BackupContent::StructureOnly; }));
    ASSERT_TRUE(test::process_events_until([&] { return view->table_sizes().has_value(); }));
    auto* summary = find<QLabel>(dialog, "backup-summary");
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->text().startsWith("1 tables and 1 views selected · about "))
        << summary->text().toStdString();

    const auto file = dir_ / "out.sql";
    view->start_backup(file.string());
    EXPECT_TRUE(view->running());
    ASSERT_TRUE(test::process_events_until([&] { return view->completed().has_value(); }, 20000));
    EXPECT_TRUE(find<QWidget>(dialog, "backup-done"));
    EXPECT_FALSE(dialog->findChild<QWidget*>("backup-database"))
        << "the done page alone: its subtitle names the target";
    auto* subtitle = find<QLabel>(dialog, "task-done-subtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->text().startsWith("main · local · ")) << subtitle->text().toStdString();
    auto* copy_path = find<QPushButton>(dialog, "backup-copy-path");
    ASSERT_TRUE(copy_path);
    EXPECT_EQ(copy_path->toolTip(), "Copy path") << "the button names what it does";
    EXPECT_EQ(copy_path->text(), "Copy path") << "and shows it";
    const std::string text = file_text(file);
    EXPECT_NE(text.find("-- Table \"items\""), std::string::npos);
    EXPECT_NE(text.find("-- View \"names\""), std::string::npos);
    EXPECT_EQ(text.find("\"other\""), std::string::npos);
    EXPECT_EQ(text.find("INSERT INTO"), std::string::npos);
    // The footer says where to restore it from, beside Show in File Explorer and Done.
    auto* hint = find<QLabel>(dialog, "backup-footer-hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "You can restore this file from Restore Database");
    auto* reveal = find<QPushButton>(dialog, "backup-reveal");
    ASSERT_TRUE(reveal);
    ASSERT_TRUE(test::process_events_until([&] { return reveal->isVisible(); }));
    EXPECT_EQ(reveal->width(), reveal->sizeHint().width());
    QPointer<kit::Dialog> guard(dialog);
    click(dialog, "backup-done-close");
    EXPECT_TRUE(test::process_events_until([&] { return !guard || !guard->isVisible(); }));
}

// At a large text size the dialog grows as its list loads and its done page comes: it stays over
// its window while it fits there, with its footer in reach, as the other dialogs stay on their
// screen.
TEST_F(BackupRestoreDialogs, AtALargeTextSizeTheDialogStaysOverItsWindow) {
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(source_->execute(
            std::nullopt, "CREATE TABLE extra_" + std::to_string(i) + " (a INTEGER)", 0));
    const test::ThemeFontSize sizes;
    sizes.set(20);
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::process_events_until([&] { return !view->loading(); }));
    const auto inside = [&](const char* page) {
        const QRect over = window_.frameGeometry();
        ASSERT_LE(dialog->height(), over.height()) << page;
        test::process_events_until([&] { return over.contains(dialog->frameGeometry()); });
        EXPECT_TRUE(over.contains(dialog->frameGeometry()))
            << page << ": its foot at " << dialog->frameGeometry().bottom() << ", the window's at "
            << over.bottom();
    };
    inside("form");
    view->start_backup((dir_ / "large.sql").string());
    ASSERT_TRUE(test::process_events_until([&] { return view->completed().has_value(); }, 20000));
    inside("done page");
    dialog->close();
}

// Stop pressed while rows are being written: the run ends as cancelled with its toast, and the
// file that was there before keeps its text.
TEST_F(BackupRestoreDialogs, StopWhileRowsAreWrittenKeepsTheOldFile) {
    auto* dialog = backup_of_many_rows();
    ASSERT_TRUE(dialog);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    const auto file = dir_ / "kept.sql";
    std::ofstream(file) << "old contents";
    // At the first redraw that shows rows of "many", press Stop as the user would.
    bool pressed = false;
    QObject::connect(view, &backup_dialog::BackupView::redrawn, view, [&] {
        auto* line = progress_text_of(dialog, "many");
        if (pressed || !line) return;
        if (line->text().contains(" rows") && !line->text().startsWith("0 ") &&
            !line->text().startsWith("about ")) {
            pressed = true;
            QMetaObject::invokeMethod(
                dialog, [&] { click(dialog, "backup-cancel"); }, Qt::QueuedConnection);
        }
    });
    view->start_backup(file.string());
    ASSERT_TRUE(test::process_events_until([&] { return !view->running(); }, 60000));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(view->completed()) << "the run ended before the stop";
    EXPECT_FALSE(view->error());
    EXPECT_EQ(file_text(file), "old contents");
    EXPECT_TRUE(test::process_events_until(
        [&] { return toasts_in(&window_).contains("Backup canceled"); }));
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".kept.sql"))
            << "a temporary file is left: " << entry.path();
}

// Closing the dialog while rows are written closes it and stops the backup: no file is made, no
// temporary one is left, and no notice follows the dialog that is gone.
TEST_F(BackupRestoreDialogs, ClosingTheDialogDuringABackupStopsItQuietly) {
    for (const CloseWay& way : kCloseWays) {
        SCOPED_TRACE(way.name);
        QPointer<kit::Dialog> dialog = backup_of_many_rows();
        ASSERT_TRUE(dialog);
        auto* view = dialog->findChild<backup_dialog::BackupView*>();
        const auto file = dir_ / (std::string("closed-") + way.name + ".sql");
        view->start_backup(file.string());
        ASSERT_TRUE(test::process_events_until(
            [&] {
                auto* line = progress_text_of(dialog, "many");
                return line && line->text().contains(" rows") && !line->text().startsWith("0 ") &&
                       !line->text().startsWith("about ");
            },
            60000));
        way.close(dialog);
        ASSERT_TRUE(closed(dialog)) << "the dialog stays open during its run";
        // A backup that went on would write its file in full.
        kit::wait_for_background_jobs();
        QCoreApplication::processEvents();
        EXPECT_FALSE(std::filesystem::exists(file));
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".closed-"))
                << "a temporary file is left: " << entry.path();
        EXPECT_TRUE(toasts_in(&window_).isEmpty()) << toasts_in(&window_).join('|').toStdString();
    }
}

// While rows are written the running page's lines are updated where they stand, tick after
// tick: the line of the table being written counts up in the same label. A busy machine can hold
// the ticks back until a backup is done; then it is tried again on more rows.
TEST_F(BackupRestoreDialogs, TheRunningPageUpdatesItsLinesInPlace) {
    QStringList counts;
    bool stopped = false;
    for (const int rows : {2000000, 8000000}) {
        if (stopped) break;
        counts.clear();
        QPointer<kit::Dialog> dialog = backup_of_many_rows(rows);
        ASSERT_TRUE(dialog);
        ASSERT_NO_FATAL_FAILURE(
            ticks_update_in_place(dialog, (dir_ / "ticks.sql").string(), &counts, &stopped));
        delete dialog.data();
    }
    EXPECT_TRUE(stopped) << counts.join('|').toStdString();
}

TEST_F(BackupRestoreDialogs, RestoreSkipsFailuresAndCopiesThem) {
    auto target = open("target.sqlite");
    const auto script = dir_ / "script.sql";
    std::ofstream(script)
        << "CREATE TABLE a (x);\nINSERT INTO missing VALUES (1);\nINSERT INTO a VALUES (1);\n"
           "INSERT INTO gone VALUES (2);\n";
    bool restored = false;
    auto* dialog = restore_dialog::open_restore_dialog(
        target_of(target), script.string(), [&] { restored = true; }, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(find<QWidget>(dialog, "restore-file"));
    ASSERT_NO_FATAL_FAILURE(choose_skip_on_error(dialog));
    click(dialog, "restore-ok");
    ASSERT_TRUE(test::process_events_until([&] { return view->outcome().has_value(); }, 20000));
    EXPECT_TRUE(restored);
    EXPECT_EQ(view->outcome()->executed, 2u);
    EXPECT_EQ(view->outcome()->skipped.size(), 2u);
    EXPECT_EQ(cell(*target, "SELECT count(*) FROM a"), "1");
    click(dialog, "restore-copy-errors");
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Statement 2 failed: ")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("\n\nStatement 4 failed: ")) << copied.toStdString();
    EXPECT_FALSE(dialog->findChild<QWidget*>("restore-expand-errors"))
        << "three or fewer show whole";
}

// More failures than the run keeps: the done page shows three, and Show all opens every kept
// entry in one box that scrolls.
TEST_F(BackupRestoreDialogs, TheSkippedListExpandsToEveryKeptEntry) {
    auto target = open("many-failures.sqlite");
    const auto script = dir_ / "failures.sql";
    {
        std::ofstream out(script);
        for (int i = 1; i <= 1005; ++i) out << "INSERT INTO missing VALUES (" << i << ");\n";
    }
    auto* dialog =
        restore_dialog::open_restore_dialog(target_of(target), script.string(), {}, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    ASSERT_NO_FATAL_FAILURE(choose_skip_on_error(dialog));
    click(dialog, "restore-ok");
    ASSERT_TRUE(test::process_events_until([&] { return view->outcome().has_value(); }, 20000));
    EXPECT_EQ(view->outcome()->skipped.size(), 1005u);
    const auto list_text = [&] {
        auto* box = find<QPlainTextEdit>(dialog, "restore-errors");
        return box ? box->toPlainText() : QString();
    };
    EXPECT_TRUE(list_text().startsWith("Statement 1 failed: "));
    EXPECT_FALSE(list_text().contains("Statement 4 failed: ")) << "collapsed: three entries";
    auto* expand = find<QPushButton>(dialog, "restore-expand-errors");
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->text(), "Show all (1005)");
    click(dialog, "restore-expand-errors");
    ASSERT_TRUE(test::process_events_until(
        [&] { return list_text().contains("Statement 1000 failed: "); }));
    EXPECT_FALSE(list_text().contains("Statement 1001 failed: ")) << "only the kept entries";
    // Collapse and Show all again: the box shows each text again, as often as asked.
    for (int round = 0; round < 2; ++round) {
        click(dialog, "restore-expand-errors");
        ASSERT_TRUE(test::process_events_until(
            [&] { return !list_text().contains("Statement 4 failed: "); }));
        EXPECT_TRUE(list_text().startsWith("Statement 1 failed: "));
        EXPECT_EQ(expand->text(), "Show all (1005)") << "the same button";
        click(dialog, "restore-expand-errors");
        ASSERT_TRUE(test::process_events_until(
            [&] { return list_text().contains("Statement 1000 failed: "); }));
        EXPECT_EQ(expand->text(), "Collapse");
    }
    click(dialog, "restore-copy-errors");
    EXPECT_TRUE(
        QApplication::clipboard()->text().endsWith("5 more failed statements are not listed"))
        << QApplication::clipboard()->text().right(200).toStdString();
}

TEST_F(BackupRestoreDialogs, StopDuringALongStatementSaysWhatRan) {
    auto target = open("slow.sqlite");
    const auto script = dir_ / "slow.sql";
    std::ofstream(script)
        << "CREATE TABLE a (x);\n"
           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
           "SELECT count(*) FROM c;\nINSERT INTO a VALUES (1);\n";
    auto* dialog =
        restore_dialog::open_restore_dialog(target_of(target), script.string(), {}, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    click(dialog, "restore-ok");
    ASSERT_TRUE(test::process_events_until([&] { return view->running(); }));
    // Stop once the progress shows the first statement done: the long one follows it at once.
    ASSERT_TRUE(test::process_events_until(
        [&] { return test::restore_progress_says(dialog, "Executed 1 statements"); }, 20000));
    click(dialog, "restore-cancel");
    ASSERT_TRUE(test::process_events_until([&] { return !view->running(); }, 20000));
    ASSERT_TRUE(view->error());
    EXPECT_EQ(*view->error(),
              "Stopped: executed 1 statements. Executed statements (especially DDL) cannot be "
              "rolled back");
    EXPECT_TRUE(find<QWidget>(dialog, "transfer-error"));
    EXPECT_EQ(cell(*target, "SELECT count(*) FROM a"), "0");
}

// Closing the dialog during a long statement closes it and cancels that statement: the rest of
// the script never runs, the opener looks again at what ran, and nothing of the run is shown.
TEST_F(BackupRestoreDialogs, ClosingTheDialogDuringARestoreStopsItUnseen) {
    auto target = open("closed.sqlite");
    const auto script = dir_ / "closed.sql";
    std::ofstream(script)
        << "CREATE TABLE a (x);\n"
           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
           "SELECT count(*) FROM c;\nINSERT INTO a VALUES (1);\n";
    int restored = 0;
    for (const CloseWay& way : kCloseWays) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(target->execute(std::nullopt, "DROP TABLE IF EXISTS a", 0));
        QPointer<kit::Dialog> dialog = restore_dialog::open_restore_dialog(
            target_of(target), script.string(), [&] { ++restored; }, &window_);
        click(dialog, "restore-ok");
        ASSERT_TRUE(test::process_events_until(
            [&] { return test::restore_progress_says(dialog, "Executed 1 statements"); }, 20000));
        const int before = restored;
        way.close(dialog);
        ASSERT_TRUE(closed(dialog)) << "the dialog stays open during its run";
        ASSERT_TRUE(test::process_events_until([&] { return restored == before + 1; }, 20000))
            << "the long statement was not cancelled";
        EXPECT_EQ(cell(*target, "SELECT count(*) FROM a"), "0");
        EXPECT_TRUE(toasts_in(&window_).isEmpty()) << toasts_in(&window_).join('|').toStdString();
        for (auto* left : window_.findChildren<kit::Dialog*>())
            EXPECT_FALSE(left->isVisible()) << left->objectName().toStdString();
    }
}

// Without a chosen file the restore cannot start: Cancel and a disabled Start Restore.
TEST_F(BackupRestoreDialogs, WithoutAFileTheRestoreStaysClosed) {
    auto target = open("nofile.sqlite");
    auto* dialog = restore_dialog::open_restore_dialog(target_of(target), "", {}, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    ASSERT_TRUE(find<QLabel>(dialog, "restore-no-file"));
    auto* start = find<QPushButton>(dialog, "restore-ok");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(), "Start Restore");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(find<QPushButton>(dialog, "restore-close")->isEnabled());
    view->start_restore();
    EXPECT_FALSE(view->running());
}

// A schema list that cannot be had says why where the select would be, and Start stays off.
TEST_F(BackupRestoreDialogs, AFailedSchemaListKeepsTheRestoreClosed) {
    backup_dialog::SqlDatabaseTarget target{
        "pg", "shop", "",
        []() -> std::expected<storage::DriverHandle, std::string> {
            return std::unexpected(std::string("password authentication failed"));
        },
        storage::DbKind::Postgres};
    const auto script = dir_ / "any.sql";
    std::ofstream(script) << "SELECT 1;\n";
    auto* dialog = restore_dialog::open_restore_dialog(target, script.string(), {}, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->schema_state() == restore_dialog::SchemaListState::Failed; }));
    auto* failure = find<QLabel>(dialog, "restore-schema-error");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "password authentication failed");
    EXPECT_FALSE(dialog->findChild<QWidget*>("restore-schema"));
    auto* start = find<QPushButton>(dialog, "restore-ok");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());
    view->start_restore();
    EXPECT_FALSE(view->running());
}

// A SQL Server restore has a schema section of its own: its title and why there is no select.
TEST_F(BackupRestoreDialogs, ASqlServerRestoreSaysWhereItsSchemasComeFrom) {
    backup_dialog::SqlDatabaseTarget target{
        "mssql", "shop", "",
        []() -> std::expected<storage::DriverHandle, std::string> {
            return std::unexpected(std::string("not connected"));
        },
        storage::DbKind::SqlServer};
    const auto script = dir_ / "any.sql";
    std::ofstream(script) << "SELECT 1;\n";
    auto* dialog = restore_dialog::open_restore_dialog(target, script.string(), {}, &window_);
    ASSERT_TRUE(find<QWidget>(dialog, "restore-file"));
    QStringList texts;
    for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
    const auto title = texts.indexOf("Target Schema");
    ASSERT_GE(title, 0) << texts.join('|').toStdString();
    EXPECT_EQ(texts.value(title + 1),
              "Objects are restored into the schemas recorded in the backup file.");
    EXPECT_FALSE(dialog->findChild<QWidget*>("restore-schema"));
}

// The Data Only content leaves both options in sight but out of reach, as they were.
TEST_F(BackupRestoreDialogs, DataOnlyDisablesTheOptionsWithoutHidingThem) {
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(test::process_events_until([&] { return !view->loading(); }));
    EXPECT_FALSE(dialog->findChild<QWidget*>("backup-routines")) << "SQLite has no routines";
    auto* both = find<kit::SegmentButton>(dialog, "backup-content-0");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->spec().label, "Structure and Data") << "the first choice on screen";
    EXPECT_TRUE(both->spec().chosen);
    click(dialog, "backup-content-2");
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->content() == transfer::backup::BackupContent::DataOnly; }));
    auto* drop = find<QCheckBox>(dialog, "backup-drop");
    ASSERT_TRUE(drop);
    EXPECT_TRUE(drop->isChecked());
    EXPECT_FALSE(drop->isEnabled());
    EXPECT_FALSE(dialog->findChild<QWidget*>("backup-item-main/names")) << "views are hidden";
    auto* summary = find<QLabel>(dialog, "backup-summary");
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->text().startsWith("2 tables and 0 views selected"))
        << summary->text().toStdString();
}

// The content choice is one Tab stop, where it shows; the arrows change it, and the keys stay on it
// though the dialog builds its page again. The list of objects is no stop of its own.
TEST_F(BackupRestoreDialogs, TheKeyboardReachesAndChangesTheContentInReadingOrder) {
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(test::process_events_until([&] { return !view->loading(); }));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    for (const char* chosen : {"backup-content-0", "backup-content-1"}) {
        ASSERT_TRUE(test::process_events_until([&] {
            auto* option = dialog->findChild<QWidget*>(chosen);
            return option && option->isVisible();
        }));
        const auto stops = test::tab_walk(dialog);
        QStringList names;
        QStringList scrolling;  // stops where nothing shows the focus
        for (auto* stop : stops) {
            names << test::stop_name(stop);
            if (qobject_cast<QScrollArea*>(stop)) scrolling << names.back();
        }
        EXPECT_EQ(names.filter("backup-content").join(",").toStdString(), chosen)
            << names.join(", ").toStdString();
        EXPECT_EQ(scrolling.join(", ").toStdString(), "") << names.join(", ").toStdString();
        EXPECT_EQ(test::out_of_reading_order(stops, dialog).join("; ").toStdString(), "")
            << names.join(", ").toStdString();
        if (std::string_view(chosen) == "backup-content-1") break;
        auto* stop = find<kit::SegmentButton>(dialog, chosen);
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, Qt::Key_Right);
        EXPECT_TRUE(test::process_events_until([&] {
            return view->content() == transfer::backup::BackupContent::StructureOnly &&
                   QApplication::focusWidget() &&
                   QApplication::focusWidget()->objectName() == "backup-content-1";
        }));
    }
}

// Each change builds the page anew; the keys stay on the control they changed.
TEST_F(BackupRestoreDialogs, TheKeysStayOnTheOptionOrObjectTheyChanged) {
    auto* dialog = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    // Once the table sizes are in, only a change builds the page again.
    ASSERT_TRUE(test::process_events_until(
        [&] { return !view->loading() && view->table_sizes().has_value(); }));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    for (const char* name : {"backup-drop", "backup-item-main/items", "backup-select-none"})
        EXPECT_EQ(test::focus_after_rebuild(dialog, name, Qt::Key_Space), name);
    for (const char* name : {"backup-drop", "backup-item-main/items", "backup-item-main/other"}) {
        auto* box = find<QCheckBox>(dialog, name);
        ASSERT_TRUE(box) << name;
        EXPECT_FALSE(box->isChecked()) << name;
    }
}

// A DuckDB folder's name starts with the database, the date and time, and a name it may not use
// turns "Choose Location…" off.
TEST_F(BackupRestoreDialogs, TheDuckDbFolderNameIsCheckedAsItIsTyped) {
    auto driver = duckdb_with_items("named.duckdb");
    ASSERT_TRUE(driver);
    auto target = target_of(driver);
    target.kind = storage::DbKind::DuckDb;
    auto* dialog = backup_dialog::open_backup_dialog(target, &window_);
    auto* name = find<QLineEdit>(dialog, "backup-folder-name");
    ASSERT_TRUE(name);
    EXPECT_TRUE(QRegularExpression("^main-backup-\\d{8}-\\d{6}$").match(name->text()).hasMatch())
        << name->text().toStdString();
    auto* start = find<QPushButton>(dialog, "backup-ok");
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->isEnabled());
    for (const char* bad : {"..", "a/b", "c:", "a\\b", "  "}) {
        name->selectAll();
        QTest::keyClicks(name, bad);
        EXPECT_FALSE(start->isEnabled()) << bad;
    }
    name->selectAll();
    QTest::keyClicks(name, " mybackup ");
    EXPECT_TRUE(start->isEnabled());
}

// The error under the form makes the page taller: the dialog grows to it instead of pressing
// the form's lines onto each other.
TEST_F(BackupRestoreDialogs, AFailedRestoreGrowsTheDialogToItsError) {
    auto* dialog =
        run_to_error("failing", "CREATE TABLE a (x);\nINSERT INTO missing VALUES (1);\n");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(find<QWidget>(dialog, "transfer-error"));
    EXPECT_TRUE(test::process_events_until([&] {
        return dialog->height() >= dialog->sizeHint().height();
    })) << dialog->height()
        << " < " << dialog->sizeHint().height();
}

// An empty file restored nothing: the dialog says so as an error, with no toast of a restore done.
TEST_F(BackupRestoreDialogs, AFileWithNothingToRunEndsInAnError) {
    auto* dialog = run_to_error("nothing", "-- ");
    ASSERT_TRUE(dialog);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    EXPECT_EQ(*view->error(),
              "The file holds no statement to run: it is empty, or holds only comments and blank "
              "lines. Nothing was restored");
    ASSERT_TRUE(find<QWidget>(dialog, "transfer-error"));
    EXPECT_FALSE(view->outcome().has_value());
    EXPECT_TRUE(toasts_in(&window_).isEmpty());
}

// A finished run's toast goes to the window under the dialog: in the dialog it lay over the done
// page's buttons.
TEST_F(BackupRestoreDialogs, FinishedRunsToastTheWindowUnderTheDialog) {
    auto* backup = backup_dialog::open_backup_dialog(target_of(source_), &window_);
    auto* backup_view = backup->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(test::process_events_until([&] { return !backup_view->loading(); }));
    backup_view->start_backup((dir_ / "toast.sql").string());
    ASSERT_TRUE(
        test::process_events_until([&] { return backup_view->completed().has_value(); }, 20000));
    const auto shown = toasts_in(&window_);
    ASSERT_EQ(shown.size(), 1) << "the backup's toast";
    EXPECT_TRUE(toasts_in(backup).isEmpty());
    click(backup, "backup-done-close");

    auto target = open("toast-target.sqlite");
    auto* restore = restore_dialog::open_restore_dialog(
        target_of(target), (dir_ / "toast.sql").string(), {}, &window_);
    auto* restore_view = restore->findChild<restore_dialog::RestoreView*>();
    click(restore, "restore-ok");
    ASSERT_TRUE(
        test::process_events_until([&] { return restore_view->outcome().has_value(); }, 20000));
    EXPECT_TRUE(test::process_events_until([&] {
        const auto now = toasts_in(&window_);
        return std::ranges::any_of(now, [&](const QString& t) { return t != shown.front(); });
    })) << "the restore's toast";
    EXPECT_TRUE(toasts_in(restore).isEmpty());
    // The done page's Close takes the click.
    QPointer<kit::Dialog> guard(restore);
    click(restore, "restore-done-close");
    EXPECT_TRUE(test::process_events_until([&] { return !guard || !guard->isVisible(); }));
}

// A DuckDB backup's done page names the folder it wrote beside its tables and time.
TEST_F(BackupRestoreDialogs, DuckDbFolderDonePageNamesTheFolder) {
    auto driver = duckdb_with_items("shop.duckdb");
    ASSERT_TRUE(driver);
    auto target = target_of(driver);
    target.kind = storage::DbKind::DuckDb;
    auto* dialog = backup_dialog::open_backup_dialog(target, &window_);
    auto* view = dialog->findChild<backup_dialog::BackupView*>();
    ASSERT_TRUE(view);
    view->start_backup((dir_ / "shop-backup").string());
    ASSERT_TRUE(test::process_events_until([&] { return view->completed().has_value(); }, 20000));
    auto* stats = find<QWidget>(dialog, "task-done-stats");
    ASSERT_TRUE(stats);
    QStringList texts;
    for (auto* label : stats->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Tables")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Folder")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("shop-backup")) << texts.join('|').toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "shop-backup" / "schema.sql"));
}

// Restoring a DuckDB folder into a database that already holds objects is refused with a message.
TEST_F(BackupRestoreDialogs, DuckDbFolderRestoreIntoAFilledDatabaseIsRefused) {
    auto driver = duckdb_with_items("filled.duckdb");
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO items VALUES (1)", 0));
    auto target = target_of(driver);
    target.kind = storage::DbKind::DuckDb;
    auto* backup = backup_dialog::open_backup_dialog(target, &window_);
    auto* backup_view = backup->findChild<backup_dialog::BackupView*>();
    backup_view->start_backup((dir_ / "filled-backup").string());
    ASSERT_TRUE(
        test::process_events_until([&] { return backup_view->completed().has_value(); }, 20000));
    click(backup, "backup-done-close");

    auto* dialog = restore_dialog::open_restore_dialog(target, (dir_ / "filled-backup").string(),
                                                       {}, &window_);
    auto* view = dialog->findChild<restore_dialog::RestoreView*>();
    ASSERT_TRUE(view);
    click(dialog, "restore-ok");
    ASSERT_TRUE(test::process_events_until([&] { return view->error().has_value(); }, 20000));
    EXPECT_FALSE(view->error()->empty());
    EXPECT_EQ(cell(*driver, "SELECT count(*) FROM items"), "1");
}

}  // namespace
}  // namespace velmo::ui
