// The dialog's three pages in both theme modes: the form, the progress of a long import and the
// finished page with its skipped rows. With VELMO_SCREENSHOT_DIR set each page is also saved as
// a PNG there (for a look in a real window: QT_QPA_PLATFORM=xcb on a spare display).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "lib/i18n.h"
#include "storage/driver_opening.h"
#include "support/qt_application.h"
#include "support/screenshots.h"
#include "ui/appearance/application_look.h"
#include "ui/import_dialog/import_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::import_dialog {
namespace {

// Builds its own window for each theme mode inside the case, where the shared import fixture would
// keep one window for the whole test.
class ImportDialogPages : public workspace::testing::StoredConnections {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
    // The theme belongs to the whole process: a case that ends in dark mode would otherwise hand
    // it on to the next. Waiting for the jobs keeps a stopped import from running on past its
    // test.
    void TearDown() override {
        kit::Theme::global().set_dark(false);
        appearance::refresh_application_look();
        kit::wait_for_background_jobs();
    }

    void save(QWidget* dialog, const std::string& name) {
        velmo::test::save_screenshot(dialog, name);
    }
};

TEST_F(ImportDialogPages, FormProgressAndFinishedInLightAndDark) {
    auto r = sqlite_record("pages");
    first_cell(r,
               "CREATE TABLE orders_import (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, total "
               "REAL, note TEXT)");
    const auto small = (folder / "orders.csv").string();
    {
        // The inner block closes the stream, so the whole file is on disk before a dialog reads
        // it.
        std::ofstream out(small);
        out << "id,customer,total,note\n";
        // Forty good rows whose quoted note spans two lines, then one with two fields instead of
        // four. That last row is what the finished page lists as an issue.
        for (int i = 1; i <= 40; ++i)
            out << i << ",customer " << i << "," << i * 2.5 << ",\"line one\nline two\"\n";
        out << "41,missing columns\n";
    }
    const auto big = (folder / "big.csv").string();
    {
        std::ofstream out(big);
        out << "id,customer,total,note\n";
        // Long enough that the import is normally still running when the progress page is looked
        // at.
        for (int i = 1; i <= 300000; ++i)
            out << i << ",customer " << i << "," << i * 2.5 << ",note\n";
    }
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        kit::Theme::global().set_dark(dark);
        // The application's own palette and style sheet, as the program draws them.
        appearance::refresh_application_look();
        const std::string mode = dark ? "dark" : "light";
        // The file's ids are the primary key and repeat in each mode, so rows left from the light
        // round would collide in the dark one.
        first_cell(r, "DELETE FROM orders_import");
        QWidget window;
        window.resize(1300, 990);
        window.show();
        // Kept as a variable because both dialogs of the round are built from it. The two false
        // flags say that the table exists and that no write confirmation is asked for.
        CsvImportTarget target{"Shop",
                               "main",
                               "orders_import",
                               storage::make_driver_opener(shared_manager(), r),
                               false,
                               false,
                               storage::DbKind::Sqlite,
                               "shop"};
        auto* dialog = new ImportDialog(target, small, {}, &window);
        dialog->open();
        // Asks for a real preview and not just for the end of loading: a file that could not be
        // read runs into the timeout and fails here.
        ASSERT_TRUE(test::process_events_until([dialog] {
            return std::holds_alternative<transfer::csv_import::CsvPreview>(dialog->preview()) &&
                   !std::holds_alternative<ImportDialog::Loading>(dialog->structure());
        }));
        test::process_events_until([] { return false; }, 100);
        EXPECT_NE(dialog->findChild<QWidget*>("import-form"), nullptr);
        save(dialog, "form-" + mode);

        // With Stop the short last row would end the import without an outcome. Skipping lets the
        // forty good rows through and fills the issue list.
        dialog->set_on_error(OnErrorChoice::SkipAndContinue);
        test::process_events_until([] { return false; }, 100);
        QTest::mouseClick(dialog->findChild<QPushButton*>("import-ok"), Qt::LeftButton);
        ASSERT_TRUE(
            test::process_events_until([dialog] { return dialog->outcome().has_value(); }, 30000));
        test::process_events_until([] { return false; }, 100);
        EXPECT_NE(dialog->findChild<QWidget*>("task-done"), nullptr);
        EXPECT_NE(dialog->findChild<QWidget*>("import-issues"), nullptr);
        save(dialog, "finished-" + mode);
        dialog->close();

        // The small import has just written ids 1 to 40, which the big file contains again.
        first_cell(r, "DELETE FROM orders_import");
        auto* running = new ImportDialog(target, big, {}, &window);
        running->open();
        ASSERT_TRUE(test::process_events_until([running] {
            return std::holds_alternative<transfer::csv_import::CsvPreview>(running->preview()) &&
                   !std::holds_alternative<ImportDialog::Loading>(running->structure());
        }));
        test::process_events_until([] { return false; }, 100);
        QTest::mouseClick(running->findChild<QPushButton*>("import-ok"), Qt::LeftButton);
        // The condition is never met, so this simply handles events for 300 ms while the import
        // gets going.
        test::process_events_until([] { return false; }, 300);
        // A fast machine may be done by now. The progress page is checked and saved only if the
        // run is still on, so the case does not depend on speed.
        if (running->running()) {
            EXPECT_NE(running->findChild<QWidget*>("task-progress"), nullptr);
            save(running, "progress-" + mode);
        }
        // Closing mid-run stops the run.
        running->close();
        // The stopped run may still be finishing in the background. It has to end before the next
        // round empties the table and before this round's window, the parent of both dialogs, is
        // destroyed.
        kit::wait_for_background_jobs();
    }
}

}  // namespace
}  // namespace velmo::ui::import_dialog
