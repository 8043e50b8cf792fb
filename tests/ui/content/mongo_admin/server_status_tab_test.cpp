// The server status tab on scripted serverStatus replies: the cards, the counters' rates timed by
// when the readings arrived, an error above the last good status, and the number formats.

#include "ui/content/mongo_admin/server_status_tab.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <set>
#include <string>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

// The boundary values matter here: each line sits on an edge where the text changes its unit, its
// decimals or its sign.
TEST(ServerStatusTexts, UptimeRatesAndCounts) {
    // A negative uptime is clamped to zero rather than shown with a minus sign.
    EXPECT_EQ(uptime_text(-5), "0s");
    EXPECT_EQ(uptime_text(86400), "1d 0h");
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit, and only the two largest are shown. The
    // line above keeps "0h", so a zero second unit is not dropped.
    EXPECT_EQ(uptime_text(90061), "1d 1h");
    EXPECT_EQ(uptime_text(3725), "1h 2m");
    EXPECT_EQ(uptime_text(59), "59s");
    // A missing rate is a dash, which tells it apart from a measured 0.0. The decimal is chosen
    // from the value before rounding: 99.96 is under 100 and prints as "100.0", while 100.4 prints
    // as "100".
    const std::vector<std::pair<std::optional<double>, std::string>> rates = {
        {std::nullopt, "\u2014"}, {0.0, "0.0"},   {99.94, "99.9"},
        {99.96, "100.0"},         {100.4, "100"}, {1234.5, "1,235"}};
    for (const auto& [rate, text] : rates) EXPECT_EQ(rate_text(rate), text);
    EXPECT_EQ(count_text(-1), "0");
    EXPECT_EQ(count_text(1234567), "1,234,567");
}

TEST(ServerStatusTab, RatesAreTimedByArrivalAndAnErrorKeepsTheStatus) {
    lib::i18n::set_locale("en");
    // The replies are spent in order: one on showing the tab, one on each Refresh click. From the
    // first to the second, insert rises from 10 to 50, query falls from 5 to 1, and localTime
    // falls from 1000000 to 996000 ms.
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply": [
      {"ok": 1, "host": "db1", "version": "7.0.2", "uptime": 3725, "storageEngine": {"name": "wiredTiger"},
       "localTime": {"$date": {"$numberLong": "1000000"}}, "connections": {"current": 0, "available": 51200},
       "mem": {"resident": 1024, "virtual": 2048}, "opcounters": {"insert": 10, "query": 5}},
      {"ok": 1, "host": "db1", "version": "7.0.2", "localTime": {"$date": {"$numberLong": "996000"}},
       "opcounters": {"insert": 50, "query": 1}},
      {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized"}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    MongoServerTab tab(std::make_shared<db::mongo::MongoDriver>(*pool, false), "m1");
    tab.resize(1000, 800);
    tab.show();
    // Showing the tab has already started a load. This must be read before events run, while the
    // reply cannot have been handled yet.
    EXPECT_FALSE(tab.refresh_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.status().has_value(); }, 10000));
    EXPECT_EQ(tab.cards()[0]->value()->full_text(), "7.0.2");
    // 3725 seconds is 3600 + 120 + 5; the 5 seconds are dropped.
    EXPECT_EQ(tab.cards()[2]->value()->full_text(), "1h 2m");
    EXPECT_EQ(tab.cards()[4]->detail()->full_text(), "Available 51,200");
    EXPECT_EQ(tab.cards()[5]->value()->full_text(), "1,024 MB");
    // Column 2 holds the rate. One reading gives no difference to divide, so it is a dash and not
    // 0.0.
    EXPECT_EQ(tab.counters()->item(0, 2)->text(), "\u2014");

    QTest::mouseClick(tab.refresh_button(), Qt::LeftButton);
    // This wait works because the click is handled before mouseClick returns. Were loading()
    // raised later, the condition would hold at once and the checks below would read the first
    // reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.loading(); }, 10000));
    // The server's clock stepped back 4 seconds between the replies; the rate is measured on
    // ours, from one arrival to the next.
    ASSERT_EQ(tab.rates().size(), 2u);
    ASSERT_TRUE(tab.rates()[0]);
    // Insert grew by 40, but the time between arrivals differs from run to run, so only the sign
    // can be checked. Divided by the server's own -4 seconds it would come out as -10.
    EXPECT_GT(tab.rates()[0].value_or(0.0), 0.0);
    // Query went from 5 down to 1. A counter that falls gets no rate instead of a negative one.
    EXPECT_FALSE(tab.rates()[1]);
    EXPECT_EQ(tab.counters()->item(0, 2)->text(),
              QString::fromStdString(rate_text(tab.rates()[0])));
    EXPECT_EQ(tab.counters()->item(1, 2)->text(), "\u2014");

    QTest::mouseClick(tab.toggle_button(), Qt::LeftButton);
    EXPECT_TRUE(tab.raw_text()->isVisible());
    // The raw text is written with unquoted keys and two spaces of indent, not as strict JSON.
    EXPECT_TRUE(tab.raw_text()->toPlainText().startsWith("{\n  ok: 1"));
    QTest::mouseClick(tab.refresh_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.loading(); }, 10000));
    EXPECT_EQ(tab.error_box()->text(), "Query failed: not authorized (Unauthorized)");
    EXPECT_TRUE(tab.error_box()->isVisible());
    ASSERT_TRUE(tab.status());
    // 50 comes from the second reply, so the refused third one replaced neither the status nor, as
    // checked next, the opened raw section.
    EXPECT_EQ(tab.status().value().opcounters[0].second, 50);
    EXPECT_TRUE(tab.raw_expanded());
}

// Counts the different top edges, so cards share a line only if their tops match to the pixel. The
// positions are taken in the window so that they compare whatever the cards' parent is.
int lines_of(const std::vector<kit::MetricCard*>& cards) {
    std::set<int> tops;
    for (const auto* card : cards) tops.insert(card->mapTo(card->window(), QPoint()).y());
    return static_cast<int>(tops.size());
}

// The cards wrap onto more lines as the tab narrows, each at least 11 rem wide and inside the
// tab's width, so the tab does not scroll sideways for them; at a large text size too, where the
// header's texts wrap as well and no text stands out of its room.
TEST(ServerStatusTab, TheCardsWrapInANarrowTab) {
    lib::i18n::set_locale("en");
    const test::ThemeFontSize sizes;
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply":
      {"ok": 1, "host": "db1.example.internal:27017", "version": "7.0.2",
       "opcounters": {"insert": 1}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    MongoServerTab tab(std::make_shared<db::mongo::MongoDriver>(*pool, false), "m1");
    tab.resize(1400, 800);
    tab.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.status().has_value(); }, 10000));
    auto* scroll = tab.findChild<QScrollArea*>("mongo-server-scroll");
    ASSERT_NE(scroll, nullptr);
    // Read before the loop sets any size, since the first three cases need the size the theme
    // started with.
    const double usual = kit::Theme::global().font_size();
    // One tab runs through all the cases, so each starts from the layout the last one left. At 20
    // px, 11 rem is 220 px: two cards would fill the 440 px case with nothing left for a gap.
    const struct {
        double text_size;
        int width;
        int lines;  // 0: as many as it takes
        bool one_line_header;
    } cases[] = {{usual, 1400, 1, true},
                 {usual, 700, 2, true},
                 {usual, 540, 2, true},
                 {20, 520, 0, false},
                 {20, 440, 0, false}};
    for (const auto& c : cases) {
        sizes.set(c.text_size);
        tab.resize(c.width, 800);
        // A card that wraps changes the heights around it, which can post more layout work, so one
        // round of events need not settle the tab.
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        tab.findChild<QWidget*>("mongo-server-cards")->layout()->activate();
        const std::string at =
            std::to_string(c.width) + " px wide at " + std::to_string(c.text_size) + " px text";
        if (c.lines > 0) {
            EXPECT_EQ(lines_of(tab.cards()), c.lines) << at;
        }
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << at;
        // A hidden scroll bar alone would not prove the fit, because content can be wider than the
        // viewport without a bar being shown.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << at;
        for (const auto* card : tab.cards()) {
            EXPECT_GE(card->width(), kit::rem_px(11)) << at;
            EXPECT_LE(card->mapTo(&tab, QPoint(card->width(), 0)).x(), c.width) << at;
        }
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the texts that stand out.
        EXPECT_EQ(test::overflowing_texts(scroll->widget()), std::vector<std::string>{}) << at;
        // Where the header has room, its texts keep their lines.
        if (c.one_line_header) {
            for (const char* id : {"mongo-server-title", "mongo-server-note"}) {
                const auto* label = tab.findChild<QLabel*>(id);
                ASSERT_NE(label, nullptr) << id;
                // A label at least as wide as its whole text on one line has no need to break it.
                EXPECT_GE(label->contentsRect().width(),
                          label->fontMetrics().horizontalAdvance(label->text()))
                    << id << " " << at;
            }
        }
    }
}

// With no counters the table is its header alone, with no blank box under it.
TEST(ServerStatusTab, NoCountersLeaveTheHeaderAlone) {
    lib::i18n::set_locale("en");
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply":
      {"ok": 1, "host": "db1", "version": "7.0.2"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    MongoServerTab tab(std::make_shared<db::mongo::MongoDriver>(*pool, false), "m1");
    tab.resize(1000, 800);
    tab.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.status().has_value(); }, 10000));
    // The status is set by now, but the table's new height may still wait for posted layout work.
    QApplication::processEvents();
    auto* counters = tab.counters();
    EXPECT_EQ(counters->rowCount(), 0);
    // The allowance is the header and the frame's two edges, so even one empty row's height would
    // exceed it.
    EXPECT_LE(counters->height(),
              counters->horizontalHeader()->height() + 2 * counters->frameWidth());
}

// The scroll area covers the tab, so a tab left on screen is still drawn when nothing exposes it.
TEST(ServerStatusTab, KeepsLoadingWhileOnScreenAndStopsOutOfSight) {
    lib::i18n::set_locale("en");
    QWidget window;
    // With a null driver each load ends in an error, which is enough here: only loading() is
    // watched. The window is the parent and deletes the tab.
    auto* tab = new MongoServerTab(nullptr, "m1", &window);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->loading(); }, 10000));
    ASSERT_TRUE(tab->error());
    // The tab is handed the time, so the test moves a clock of its own instead of waiting. One
    // minute ahead puts it past the first load.
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    tab->auto_refresh(later);
    EXPECT_TRUE(tab->loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->loading(); }, 10000));

    tab->hide();
    // Hidden since `later`, the tab still loads at 9 seconds and no longer at 10, so the limit
    // lies between these two calls.
    tab->auto_refresh(later + std::chrono::seconds(9));
    EXPECT_TRUE(tab->loading()) << "drawn 9 seconds ago";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->loading(); }, 10000));
    tab->auto_refresh(later + std::chrono::seconds(10));
    EXPECT_FALSE(tab->loading()) << "out of sight for 10 seconds";
    tab->show();
    // Being shown again is enough to resume; no click or reload is needed.
    tab->auto_refresh(later + std::chrono::seconds(15));
    EXPECT_TRUE(tab->loading());
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
