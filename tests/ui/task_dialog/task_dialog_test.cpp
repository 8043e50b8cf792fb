// The task dialog frame: progress figures, the footer's two looks, the ticker that ends with its
// run or its dialog, the finished page and the issue list.

#include "ui/task_dialog/task_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::task_dialog {
namespace {

using namespace std::chrono_literals;

// The tests compare English texts, and the locale belongs to the process, so it is set before each
// of them.
class TaskDialog : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(TaskDialog, PercentagesRoundHalfToEven) {
    struct Case {
        float fraction;
        const char* text;
    };
    // 0.125 and 0.375 are exact in binary, so they give true ties at 12.5 and 37.5, which go to
    // the even neighbours 12 and 38. Rounding halves up would give 13 for the first. Fractions
    // outside 0 to 1 are held to that range: 1.7 reads 100% and -0.5 reads 0%.
    const Case cases[] = {{0.125f, "12%"}, {0.375f, "38%"}, {0.04f, "4%"}, {1.0f, "100%"},
                          {1.7f, "100%"},  {-0.5f, "0%"},   {0.5f, "50%"}};
    for (const Case& c : cases) EXPECT_EQ(percent_text(c.fraction), c.text) << c.fraction;
}

TEST_F(TaskDialog, RemainingTimeWaitsForFivePercentAndTwoSeconds) {
    // No estimate is given at 4 percent even after ten minutes, nor at 50 percent after 1.9
    // seconds: both limits have to be met.
    EXPECT_EQ(remaining_seconds(0.04f, 600s), std::nullopt);
    EXPECT_EQ(remaining_seconds(0.5f, 1900ms), std::nullopt);
    EXPECT_EQ(remaining_seconds(0.5f, 2000ms), 2u);
    // The estimate assumes a steady pace: a quarter took 60 seconds, so the remaining three
    // quarters take 60 * 0.75 / 0.25 = 180.
    EXPECT_EQ(remaining_seconds(0.25f, 60s), 180u);
    EXPECT_EQ(remaining_seconds(1.0f, 30s), 0u);
    EXPECT_EQ(minutes_seconds(75), "1:15");
    // Minutes are not carried into hours: 3725 seconds are 62 minutes and 5 seconds. Seconds are
    // padded to two digits, minutes are not.
    EXPECT_EQ(minutes_seconds(3725), "62:05");
    EXPECT_EQ(minutes_seconds(9), "0:09");
    EXPECT_EQ(minutes_seconds(7205), "120:05");
}

TEST_F(TaskDialog, ProgressShowsASpinnerWithoutAFraction) {
    std::unique_ptr<QWidget> with(progress_times(0.25f, "Written 5 rows…", 60s));
    EXPECT_EQ(with->findChild<QLabel*>("task-percent")->text(), "25%");
    EXPECT_EQ(with->findChild<QLabel*>("task-remaining")->text(), "About 3:00 left");
    EXPECT_EQ(with->findChild<QLabel*>("task-elapsed")->text(), "Elapsed 1:00");
    EXPECT_NE(with->findChild<QWidget*>("task-bar"), nullptr);
    std::unique_ptr<QWidget> without(progress_times(std::nullopt, "Canceling…", 10s));
    // A block built without a fraction does not contain the percentage, the bar or the remaining
    // time at all, so the lookups give null instead of a hidden widget.
    EXPECT_EQ(without->findChild<QLabel*>("task-percent"), nullptr);
    EXPECT_NE(without->findChild<QWidget*>("task-spinner"), nullptr);
    EXPECT_EQ(without->findChild<QWidget*>("task-bar"), nullptr);
    EXPECT_EQ(without->findChild<QLabel*>("task-remaining"), nullptr);
    EXPECT_EQ(without->findChild<QLabel*>("task-status")->text(), "Canceling…");
}

// A run's tick sets the block it already shows: its spinner keeps turning instead of starting
// over ten times a second, and a fraction that comes or goes swaps the spinner and the bar.
TEST_F(TaskDialog, ProgressUpdatesInPlace) {
    QWidget window;
    auto* block = progress_times(std::nullopt, "Preparing…", 1s, &window);
    window.show();
    // The pointer is kept so that the end of the test can tell the original spinner from a
    // replacement.
    auto* spinner = block->findChild<QWidget*>("task-spinner");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible());
    block->set(0.5f, "Written 5 rows…", 4s);
    EXPECT_FALSE(spinner->isVisible());
    auto* percent = block->findChild<QLabel*>("task-percent");
    ASSERT_TRUE(percent);
    EXPECT_TRUE(percent->isVisible());
    EXPECT_EQ(percent->text(), "50%");
    EXPECT_TRUE(block->findChild<QWidget*>("task-bar")->isVisible());
    // Half done after 4 seconds leaves another 4.
    EXPECT_EQ(block->findChild<QLabel*>("task-remaining")->text(), "About 0:04 left");
    EXPECT_EQ(block->findChild<QLabel*>("task-status")->text(), "Written 5 rows…");
    block->set(std::nullopt, "Canceling…", 5s);
    EXPECT_EQ(block->findChild<QWidget*>("task-spinner"), spinner) << "the same spinner";
    EXPECT_TRUE(spinner->isVisible());
    // Once shown, the parts that belong to a fraction stay in the block and are only hidden, so
    // here visibility is checked and not absence.
    EXPECT_FALSE(percent->isVisible());
    EXPECT_FALSE(block->findChild<QWidget*>("task-bar")->isVisible());
    EXPECT_FALSE(block->findChild<QLabel*>("task-remaining")->isVisible());
    EXPECT_EQ(block->findChild<QLabel*>("task-elapsed")->text(), "Elapsed 0:05");
}

// The times column stands on the row's bottom edge, level with the foot of the percentage or the
// spinner, whether it holds the elapsed line alone or both lines, and however tall the block is
// made: its lines keep their own height and are not spread over the row.
TEST_F(TaskDialog, TheTimesColumnSitsOnTheBottomOfThePercentage) {
    struct Case {
        const char* name;
        std::optional<float> fraction;
        std::chrono::nanoseconds elapsed;
        const char* big;
        // The lines expected in the column, from top to bottom; the loop below depends on this
        // order.
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"elapsed line only", 0.22f, 1s, "task-percent", {"task-elapsed"}},
        {"both lines", 0.5f, 10s, "task-percent", {"task-elapsed", "task-remaining"}},
        {"spinner", std::nullopt, 1s, "task-spinner", {"task-elapsed"}},
    };
    for (const Case& c : cases) {
        // The extra 40 pixels are there to catch a layout that shares spare height among the lines
        // or centres them.
        for (const int extra : {0, 40}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(extra) + " px taller");
            QWidget window;
            auto* block = progress_times(c.fraction, "Written 5 rows…", c.elapsed, &window);
            block->resize(480, block->sizeHint().height() + extra);
            window.show();
            // Applies the layout at once, so the geometry read below is current without waiting
            // for the event loop.
            block->layout()->activate();
            const QWidget* big = block->findChild<QWidget*>(c.big);
            ASSERT_TRUE(big);
            // Where the next line has to begin; -1 means that no line has been seen yet, so the
            // first one may start anywhere.
            int top = -1;
            for (const char* id : c.lines) {
                const QLabel* line = block->findChild<QLabel*>(id);
                ASSERT_TRUE(line) << id;
                EXPECT_EQ(line->height(), line->sizeHint().height()) << id;
                EXPECT_GT(line->geometry().left(), big->geometry().right()) << id;
                if (top >= 0) {
                    EXPECT_EQ(line->geometry().top(), top) << id;
                }
                // bottom() is the last pixel row inside the line: one that starts at 20 and is 15
                // high ends at 34, and the next must start at 35, with no gap and no overlap.
                top = line->geometry().bottom() + 1;
            }
            // Taking the 1 off again gives the last row of the lowest line, which has to match the
            // foot of the percentage or spinner.
            EXPECT_EQ(top - 1, big->geometry().bottom());
        }
    }
}

TEST_F(TaskDialog, FooterOffersStopWhileRunningElseCancelAndTheAction) {
    int cancels = 0;
    int actions = 0;
    // The ids become the object names of the buttons, in the order stop, cancel, action.
    const FooterIds ids{"t-stop", "t-cancel", "t-ok"};
    std::unique_ptr<QWidget> running(task_footer(
        ids, nullptr, true, "Import", false, [&] { ++cancels; }, [&] { ++actions; }));
    ASSERT_NE(running->findChild<QPushButton*>("t-stop"), nullptr);
    EXPECT_EQ(running->findChild<QPushButton*>("t-ok"), nullptr);
    EXPECT_EQ(running->findChild<QPushButton*>("t-cancel"), nullptr);
    // Stop calls the same callback as Cancel does in the idle footer; the shared counter therefore
    // reaches 2 by the end of the test.
    QTest::mouseClick(running->findChild<QPushButton*>("t-stop"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(actions, 0);

    std::unique_ptr<QWidget> idle(task_footer(
        ids, new QLabel("note"), false, "Import", true, [&] { ++cancels; }, [&] { ++actions; }));
    auto* ok = idle->findChild<QPushButton*>("t-ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    // Qt ignores clicks on a disabled button, so the action must not be counted.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    QTest::mouseClick(idle->findChild<QPushButton*>("t-cancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
}

TEST_F(TaskDialog, TheTickerEndsWithItsRunAndCancelsWhenTheDialogCloses) {
    // The run ends: redraws stop, and the late cancel touches a finished run only.
    auto dialog = std::make_unique<QObject>();
    int redraws = 0;
    auto done = new_flag();
    auto cancel = new_flag();
    spawn_ticker(
        dialog.get(), [&] { ++redraws; }, done, cancel);
    // Two redraws show that the ticker repeats; setting done earlier could end it before it had
    // run at all.
    ASSERT_TRUE(test::process_events_until([&] { return redraws >= 2; }));
    done->store(true);
    // The ticker raises the cancel flag on its way out, so the flag also tells the test that it
    // has ended and that the count read next is final.
    ASSERT_TRUE(test::process_events_until([&] { return cancel->load(); }));
    const int at_end = redraws;
    test::run_past_timers_of(kTickInterval);
    EXPECT_EQ(redraws, at_end);

    // The dialog goes mid-run: the job's cancel flag is raised within a tick.
    auto closing = std::make_unique<QObject>();
    // This flag is never set: the run is still going when its dialog is destroyed, so only that
    // destruction can raise stop.
    auto running = new_flag();
    auto stop = new_flag();
    spawn_ticker(
        closing.get(), [] {}, running, stop);
    closing.reset();
    EXPECT_TRUE(test::process_events_until([&] { return stop->load(); }, 1000));
}

TEST_F(TaskDialog, TransferStartsKeepTheirRunUntilTheDialogClearsIt) {
    QObject dialog;
    std::optional<RunRecord<TransferProgress>> record;
    // An error left over from an earlier run must be gone once a new one starts.
    std::optional<std::string> error = "old failure";
    int redraws = 0;
    auto [progress, cancel] = spawn_task(&dialog, record, error, [&] { ++redraws; });
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(error.has_value());
    // The caller and the record share one progress object, so what the job writes through one is
    // seen through the other.
    EXPECT_EQ(progress, record->progress);
    EXPECT_FALSE(cancel->load());
    ASSERT_TRUE(test::process_events_until([&] { return redraws >= 3; }));
    // The tick that sees the run gone redraws once more, and is the last.
    const int before_end = redraws;
    // An empty record is the sign that the run is over; unlike the ticker above, this one has no
    // done flag.
    record.reset();
    ASSERT_TRUE(test::process_events_until([&] { return redraws == before_end + 1; }));
    test::run_past_timers_of(kTickInterval);
    EXPECT_EQ(redraws, before_end + 1);
    EXPECT_FALSE(cancel->load());  // closing a transfer never cancels it
}

TEST_F(TaskDialog, BackupFilePickerShowsThePickAndCallsTheDialogsChooseAction) {
    // In order: the choose button, the folder button, the change button, the line shown without a
    // file, and the file name.
    const PickerIds ids{"t-choose", "t-dir", "t-change", "t-none", "t-name"};
    int chosen = 0;
    const auto choose = [&] { ++chosen; };

    // The first flag decides whether Change is offered for a chosen file, the second whether a run
    // is going on, which disables it.
    std::unique_ptr<QWidget> empty(backup_file_picker(std::nullopt, ids, true, false, choose));
    EXPECT_EQ(empty->findChild<QLabel*>("t-none")->text(), "No backup file selected yet");
    auto* pick = empty->findChild<QPushButton*>("t-choose");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->text(), "Choose Backup File…");
    EXPECT_EQ(empty->findChild<QPushButton*>("t-change"), nullptr);
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(chosen, 1);

    // A file while its restore runs: Change is disabled, the folder can still be copied.
    const ChosenFile file{1536, "/srv/backups/shop.sql", QString("Modified 2026-12-28 09:17")};
    std::unique_ptr<QWidget> busy(backup_file_picker(file, ids, true, true, choose));
    EXPECT_EQ(busy->findChild<QLabel*>("t-name")->toolTip(), "shop.sql");
    EXPECT_EQ(busy->findChild<QLabel*>("backup-file-size")->text(), "1.5 KB");
    EXPECT_EQ(busy->findChild<QLabel*>("backup-file-modified")->toolTip(),
              "Modified 2026-12-28 09:17");
    EXPECT_EQ(busy->findChild<QLabel*>("backup-file-folder")->toolTip(), "/srv/backups");
    auto* change = busy->findChild<QPushButton*>("t-change");
    ASSERT_NE(change, nullptr);
    EXPECT_FALSE(change->isEnabled());
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_EQ(chosen, 1);
    auto* folder = busy->findChild<kit::CopyButton*>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(), "/srv/backups");
    // The folder button does not copy by itself here: its card is opened first, and the button on
    // that card does the copying.
    folder->open_card();
    QTest::mouseClick(folder->card_copy_button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/srv/backups");

    // A folder pick (no size), no modified line, no Change where the dialog allows none.
    const ChosenFile backup_folder{std::nullopt, "/srv/backups/duck", std::nullopt};
    std::unique_ptr<QWidget> plain(backup_file_picker(backup_folder, ids, false, false, choose));
    EXPECT_EQ(plain->findChild<QLabel*>("t-name")->toolTip(), "duck");
    EXPECT_EQ(plain->findChild<QLabel*>("backup-file-size"), nullptr);
    EXPECT_EQ(plain->findChild<QLabel*>("backup-file-modified"), nullptr);
    EXPECT_EQ(plain->findChild<QPushButton*>("t-change"), nullptr);
}

TEST_F(TaskDialog, TheModifiedTimeIsLocalToTheMinuteAndAbsentWhenUnreadable) {
    EXPECT_EQ(file_modified_text("/nonexistent/velmo/backup.sql"), std::nullopt);
    // The root folder exists on Unix-like systems, but its time differs between machines, so only
    // the form of the text can be checked.
    const auto text = file_modified_text("/");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$").match(*text).hasMatch())
        << text->toStdString();
    // Before 1970 counts as 1970-01-01 00:00 UTC.
    const auto before = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1960} / 1 / 1}});
    EXPECT_EQ(local_minute_text(before),
              QDateTime::fromMSecsSinceEpoch(0).toLocalTime().toString("yyyy-MM-dd HH:mm"));
}

// The first value is the prefix for the object names of the list's parts, such as
// "import-issues-copy". The functions that follow word the title, the label of a row, the count of
// rows left out of a list, and the case where no row has details.
IssueListSpec import_spec() {
    return {"import-issues", [](std::uint64_t n) { return QString("Skipped %1 rows").arg(n); },
            [](std::uint64_t n) { return QString("Row %1").arg(n); },
            [](std::uint64_t n) { return QString("%1 more rows not listed").arg(n); },
            [](std::uint64_t n) {
                return QString("The database skipped %1 rows without details").arg(n);
            }};
}

TEST_F(TaskDialog, IssueListsCountWhatTheyDoNotShow) {
    const TaskIssues three{{{"a", 1}, {"b\tc", 7}, {"d", 9}}, 3};
    // Each issue becomes one line of label, tab and message. A tab inside a message is kept, so
    // row 7 has three columns.
    EXPECT_EQ(issue_copy_text(three, import_spec()), "Row 1\ta\nRow 7\tb\tc\nRow 9\td");
    // All three of three issues are listed, so there is nothing left for a footer to count.
    EXPECT_EQ(issue_footer_text(three, import_spec()), std::nullopt);

    TaskIssues many{{}, 1250};
    // Only 200 of 1250 issues are listed, which leaves 1050 for the footer.
    for (std::uint64_t i = 0; i < 200; ++i) many.listed.push_back({"x", i});
    EXPECT_EQ(issue_footer_text(many, import_spec()), "1050 more rows not listed");

    const TaskIssues none{{}, 40};
    EXPECT_EQ(issue_footer_text(none, import_spec()),
              "The database skipped 40 rows without details");
    auto mongo = import_spec();
    // Without this function there is no wording for issues that lack details, and the footer is
    // left out instead of shown empty.
    mongo.unlisted = nullptr;
    EXPECT_EQ(issue_footer_text(none, mongo), std::nullopt);
    std::unique_ptr<QWidget> box(issue_list(none, import_spec()));
    // With nothing listed, the box has neither rows nor a button to copy them, even though 40
    // issues were counted.
    EXPECT_EQ(box->findChild<QPushButton*>("import-issues-copy"), nullptr);
    EXPECT_EQ(box->findChild<QWidget*>("import-issues-rows"), nullptr);
    std::unique_ptr<QWidget> listed(issue_list(three, import_spec()));
    EXPECT_NE(listed->findChild<QPushButton*>("import-issues-copy"), nullptr);
    EXPECT_NE(listed->findChild<QWidget*>("import-issues-rows"), nullptr);
}

TEST_F(TaskDialog, DoneSummaryDrawsOnlyWhatItIsGiven) {
    DoneSummary bare;
    bare.title = "Import complete";
    bare.stats.push_back(done_stat("Rows imported", "1,500"));
    // The summary is moved in, so bare must not be read after this.
    std::unique_ptr<QWidget> page(done_summary(std::move(bare)));
    EXPECT_EQ(page->findChild<QLabel*>("task-done-title")->text(), "Import complete");
    EXPECT_EQ(page->findChild<QLabel*>("task-done-subtitle"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("task-done-path"), nullptr);
    EXPECT_EQ(page->findChildren<QWidget*>("task-stat").size(), 1);

    DoneSummary full;
    full.title = "Backup complete";
    full.subtitle = "shop";
    full.path = DonePath{"/very/long/path.sql", "/very/long/path.sql", "Copy path", "path",
                         "backup-copy-path"};
    std::unique_ptr<QWidget> with_path(done_summary(std::move(full)));
    auto* copy = with_path->findChild<QPushButton*>("backup-copy-path");
    ASSERT_NE(copy, nullptr);
    // Labelled beside its icon, not an icon that names itself only on hover.
    EXPECT_EQ(copy->text(), "Copy path");
    EXPECT_FALSE(copy->icon().isNull());
    EXPECT_EQ(with_path->findChild<QLabel*>("task-done-subtitle")->text(), "shop");
}

// The finished page's path is cut to the width its row has, wide or narrow; the issue list's title
// stays on one line.
TEST_F(TaskDialog, TheDonePathAndTheIssueTitleAreCutToTheirRow) {
    // 300 letters make the path too long for both widths tried below, so it has to be cut in each.
    const QString path = "/srv/exports/" + QString(300, 'p') + ".csv";
    DoneSummary summary;
    summary.title = "Export complete";
    summary.path = DonePath{path, path, "Copy path", "path", "export-copy-path"};
    std::unique_ptr<QWidget> page(done_summary(std::move(summary)));
    auto* shown = page->findChild<kit::ElidedLabel*>("task-done-path");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toolTip(), path);
    for (const int width : {1200, 360}) {
        page->resize(width, 400);
        page->show();
        QApplication::processEvents();
        EXPECT_TRUE(shown->shown_text().endsWith(QChar(0x2026))) << width;
        // Cut where the row ends, not at a fixed width.
        EXPECT_GT(shown->fontMetrics().horizontalAdvance(shown->shown_text()),
                  shown->width() - 3 * shown->fontMetrics().averageCharWidth())
            << width;
    }

    const TaskIssues three{{{"a", 1}, {"b", 7}, {"d", 9}}, 3};
    std::unique_ptr<QWidget> box(issue_list(three, import_spec()));
    auto* title = box->findChild<kit::ElidedLabel*>("import-issues-title");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->wordWrap());
}

}  // namespace
}  // namespace velmo::ui::task_dialog
