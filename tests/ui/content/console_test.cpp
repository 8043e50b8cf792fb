// The SQL console: its texts from the statement log and the panel that polls it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/console_text.h"
#include "ui/content/sql_console.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/sql_view/sql_view.h"

namespace velmo::ui::content {
namespace {

using db::driver::SqlLogEntry;
using db::driver::SqlLogSource;

TEST(ConsoleText, HeadersBodiesAndTheCopyForm) {
    // 2026-12-27 05:58:10.123 UTC.
    constexpr std::int64_t kTime = 1'798'351'090'123;
    // The time is in milliseconds and the offset in seconds. An offset of 3600 moves 05:58 to
    // 06:58, and a negative one at time zero must reach back into 1969 with the milliseconds still
    // 000.
    EXPECT_EQ(console_time_header(kTime, 0), "-- 2026-12-27 05:58:10.123");
    EXPECT_EQ(console_time_header(kTime, 3600), "-- 2026-12-27 06:58:10.123");
    EXPECT_EQ(console_time_header(0, -3600), "-- 1969-12-31 23:00:00.000");
    const std::vector<SqlLogEntry> entries = {
        {"SELECT 1;;", kTime, SqlLogSource::User},
        {"SELECT * FROM pg_tables ", kTime, SqlLogSource::App}};
    // Closing semicolons shrink to one, and a missing one is added after the text as it stands, so
    // the trailing space stays before it. Only the App entry carries the name.
    EXPECT_EQ(console_text(entries, 0, "Velmo"),
              "-- 2026-12-27 05:58:10.123\nSELECT 1;\n\n-- 2026-12-27 05:58:10.123 \u00B7 "
              "Velmo\nSELECT * FROM pg_tables ;");
    // An empty name drops the dot as well, leaving no dangling separator.
    EXPECT_EQ(console_text(entries, 0, ""),
              "-- 2026-12-27 05:58:10.123\nSELECT 1;\n\n-- 2026-12-27 05:58:10.123\nSELECT * FROM "
              "pg_tables ;");
    EXPECT_EQ(console_text({}, 0, "Velmo"), "");
}

TEST(SqlConsoleView, FollowsTheLogAndClearsIt) {
    lib::i18n::set_locale("en");
    auto log = std::make_shared<db::driver::SqlLog>();
    SqlConsole console(log);
    // isVisible() is true only once the parent window is shown, so the checks on the empty state
    // depend on this call.
    console.show();
    EXPECT_EQ(console.title()->text(), "SQL Console (0)");
    // An empty log shows the shared empty state in place of the statement view.
    auto* empty = console.findChild<status_bar::EmptyState*>("sql-console-empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title_label()->text(), "SQL you run appears here");
    db::driver::sql_log::record(*log, SqlLogSource::User, "SELECT 42");
    // Recording does not update the panel directly; it picks the entry up while events run.
    ASSERT_TRUE(test::process_events_until([&] { return console.entry_count() == 1; }, 2000));
    EXPECT_EQ(console.title()->text(), "SQL Console (1)");
    // Only the end is compared, because the header above it holds the time of recording.
    EXPECT_TRUE(console.view()->text().endsWith("\nSELECT 42;"));
    EXPECT_FALSE(empty->isVisible());
    console.copy_all();
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("\nSELECT 42;"));
    console.clear();
    EXPECT_EQ(console.entry_count(), 0u);
    // Clearing empties the shared log too; otherwise the next poll would bring the entries back.
    EXPECT_TRUE(log->entries().empty());
    EXPECT_TRUE(empty->isVisible());
}

}  // namespace
}  // namespace velmo::ui::content
