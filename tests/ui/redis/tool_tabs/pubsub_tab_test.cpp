// The pub/sub tab on the test servers: subscribing to channels and patterns, the log with its
// previews and detail modes, publishing with its checks, the active channels (a picked name is
// sent as its own bytes), stops that drop late deliveries, and a flood that keeps the newest 5000.

#include "ui/redis/pubsub/pubsub_tab.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "lib/i18n.h"
#include "support/icons_exist.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/segmented.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/redis/server/redis_ui_fixture.h"

namespace velmo::ui::redis::testing {
namespace {

using pubsub::PubSubTab;
using pubsub::SubscriptionState;
using pubsub::ValueViewMode;

TEST(PubSubPieces, SplittingPreviewsAndModes) {
    const auto split = pubsub::split_channels("news.* orders,a\xC2\xA0user:[ab] ,, a?b");
    EXPECT_EQ(split.channels, (std::vector<std::string>{"orders", "a"}));
    EXPECT_EQ(split.patterns, (std::vector<std::string>{"news.*", "user:[ab]", "a?b"}));
    EXPECT_TRUE(pubsub::split_channels(" , ").channels.empty());

    const std::string exact(200, 'x');
    EXPECT_EQ(pubsub::preview_of(exact), QString::fromStdString(exact));
    EXPECT_EQ(pubsub::preview_of(exact + "\xE4\xB8\xAD"),
              QString::fromStdString(exact) + QChar(0x2026));
    EXPECT_EQ(pubsub::preview_of("a\nb"), "a\\nb");
    EXPECT_EQ(pubsub::mode_for("\xFF"), ValueViewMode::Hex);
    EXPECT_EQ(pubsub::mode_for("{\"a\": 1}"), ValueViewMode::Json);
    EXPECT_EQ(pubsub::mode_for("plain words"), ValueViewMode::Text);
    EXPECT_EQ(pubsub::value_text("\xFF"
                                 "a",
                                 ValueViewMode::Text),
              QString(QChar(0xFFFD)) + "a");
}

// Every icon the tool tabs draw is among the assets.
TEST(ToolTabIcons, EveryIconTheToolTabsDrawExists) {
    velmo::test::expect_icons_exist({"icons/play.svg", "icons/circle-stop.svg",
                                     "icons/arrow-down.svg", "icons/eraser.svg",
                                     "icons/refresh-cw.svg", "icons/send.svg", "icons/circle-x.svg",
                                     "icons/delete.svg", "icons/copy.svg", "icons/plus.svg"});
}

class PubSubOnServer : public RedisUi {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::redis());
        auto r = standalone_record(s, "kv");
        save({r});
        driver = driver_of(r);
        prefix = unique_prefix();
        window.resize(1000, 700);
        window.show();
    }
    void TearDown() override { delete tab.data(); }
    PubSubTab* open(bool read_only = false, std::string saved = {}) {
        tabs::TabArgs args;
        args.driver = driver;
        args.read_only = read_only;
        args.saved_input = std::move(saved);
        args.window = &window;
        tab = new PubSubTab("Pub/Sub 1", args, &window);
        tab->resize(900, 600);
        tab->show();
        return tab;
    }
    bool subscribed() {
        return wait_for([&] { return tab->state() == SubscriptionState::Subscribed; });
    }
    // A tab subscribed to `channel`, and a connection of its own to flood it from.
    void subscribe_beside_a_publisher(const std::string& channel,
                                      std::shared_ptr<db::redis::KvDriver>* publisher) {
        VELMO_REQUIRE_SERVER(s, test_servers::redis());
        const auto flood_record = standalone_record(s, "kv-flood");
        save({standalone_record(s, "kv"), flood_record});
        *publisher = driver_of(flood_record);
        ASSERT_TRUE(*publisher);
        open();
        tab->channels_input()->setText(QString::fromStdString(channel));
        tab->toggle_subscription();
        ASSERT_TRUE(subscribed());
    }

    std::shared_ptr<db::redis::KvDriver> driver;
    std::string prefix;
    QWidget window;
    QPointer<PubSubTab> tab;
};

TEST_F(PubSubOnServer, SubscribePublishAndTheLog) {
    open();
    EXPECT_EQ(tab->state(), SubscriptionState::Idle);
    // The empty log shows its column header above the empty text.
    auto* header = tab->findChild<QTableView*>("pubsub-messages")->horizontalHeader();
    EXPECT_TRUE(header->isVisibleTo(tab));
    EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), "Time");
    EXPECT_EQ(header->model()->headerData(3, Qt::Horizontal).toString(), "Message");
    EXPECT_TRUE(tab->findChild<QLabel*>("pubsub-empty")->isVisibleTo(tab));
    tab->toggle_subscription();
    EXPECT_EQ(tab->subscribe_notice(), "Enter a channel or pattern");

    const auto channel = prefix + "news";
    tab->channels_input()->setText(QString::fromStdString(channel + " " + prefix + "pat.*"));
    QTest::keyClick(tab->channels_input(), Qt::Key_Return);
    EXPECT_EQ(tab->state(), SubscriptionState::Subscribing);
    EXPECT_FALSE(tab->subscribe_notice());
    ASSERT_TRUE(subscribed());

    // Publishing from the tab reaches its own subscription; the channel is trimmed, the message
    // not.
    tab->publish_channel_input()->setText(QString::fromStdString("  " + channel + " "));
    tab->message_input()->setText("  ");
    QTest::keyClick(tab->message_input(), Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return tab->publish_notice() == "Delivered to 1 subscribers"; }));
    ASSERT_TRUE(driver->publish(prefix + "pat.x", "{\"a\":[1,2]}"));
    ASSERT_TRUE(driver->publish(channel, std::string("\xFF\x00", 2)));
    ASSERT_TRUE(wait_for([&] { return tab->messages().size() == 3; }));
    const auto& log = tab->messages();
    EXPECT_EQ(log[0].payload, "  ");
    EXPECT_EQ(log[0].channel, QString::fromStdString(channel));
    EXPECT_TRUE(log[0].pattern.isEmpty());
    EXPECT_EQ(log[1].pattern, QString::fromStdString(prefix + "pat.*"));
    EXPECT_EQ(log[0].time.size(), 12) << log[0].time.toStdString();
    EXPECT_EQ(tab->received_count(), 3u);
    tab->select_message(1);
    EXPECT_EQ(tab->view_mode(), ValueViewMode::Json);
    tab->select_message(2);
    EXPECT_EQ(tab->view_mode(), ValueViewMode::Hex);

    // A stop takes effect at once; what is published afterwards is never logged.
    QTest::mouseClick(tab->findChild<kit::Button*>("pubsub-toggle"), Qt::LeftButton);
    EXPECT_EQ(tab->state(), SubscriptionState::Idle);
    // The server counts no subscriber once the tab's stream is closed, which happens only after
    // its last batch was handed back; a marker queued now runs after anything still on its way.
    ASSERT_TRUE(wait_for([&] {
        auto n = driver->publish(channel, "late");
        return n && *n == 0;
    }));
    ASSERT_TRUE(velmo::test::run_queued_events());
    EXPECT_EQ(tab->messages().size(), 3u);

    tab->clear_messages();
    EXPECT_TRUE(tab->messages().empty());
    EXPECT_FALSE(tab->selected_message());
    EXPECT_EQ(tab->received_count(), 3u);
}

TEST_F(PubSubOnServer, APickedActiveChannelIsSentAsItsBytes) {
    // A channel whose name holds a line feed and a byte that is no UTF-8.
    const std::string name = prefix + "odd\n\xFF*";
    auto listener = driver->subscribe({name}, {});
    ASSERT_TRUE(listener) << listener.error().display();
    open();
    tab->refresh_active_channels();
    ASSERT_TRUE(wait_for([&] {
        const auto& c = tab->active_channels();
        return std::find(c.begin(), c.end(), name) != c.end();
    }));
    tab->use_active_channel(name);
    EXPECT_EQ(tab->channels_input()->text().toStdString(), prefix + "odd\\n\\xff*");
    EXPECT_EQ(tab->publish_channel_input()->text(), tab->channels_input()->text());
    tab->message_input()->setText("hello");
    tab->publish();
    ASSERT_TRUE(wait_for([&] { return tab->publish_notice().has_value(); }));
    EXPECT_EQ(tab->publish_notice(), "Delivered to 1 subscribers")
        << "the escaped text would reach nobody";
    auto got = (*listener)->next_message(std::chrono::seconds(2));
    ASSERT_TRUE(got && got->has_value());
    // Delivered on the picked bytes; a channel name that is no UTF-8 reads back as "?".
    EXPECT_EQ((*got)->channel, "?");
    EXPECT_EQ((*got)->payload, "hello");

    // Subscribing to the picked name takes it as a channel of those bytes, not as a pattern.
    tab->toggle_subscription();
    ASSERT_TRUE(subscribed());
    ASSERT_TRUE(driver->publish(name, "back"));
    ASSERT_TRUE(wait_for([&] { return !tab->messages().empty(); }));
    EXPECT_TRUE(tab->messages().front().pattern.isEmpty());
    // Once edited, the input is text again.
    tab->toggle_subscription();
    tab->publish_channel_input()->setText(tab->publish_channel_input()->text() + "x");
    tab->publish();
    ASSERT_TRUE(wait_for([&] { return tab->publish_notice() == "Delivered to 0 subscribers"; }));
}

TEST_F(PubSubOnServer, ReadOnlyNeverPublishesAndARestoredTabIsIdle) {
    open(true, "a, b");
    EXPECT_EQ(tab->channels_input()->text(), "a, b");
    EXPECT_EQ(tab->saved_text(), "a, b");
    EXPECT_EQ(tab->state(), SubscriptionState::Idle);
    auto* publish = tab->findChild<kit::Button*>("pubsub-publish");
    EXPECT_FALSE(publish->isEnabled());
    EXPECT_EQ(publish->toolTip(), "Read-only connection cannot publish");
    tab->publish_channel_input()->setText("x");
    QTest::keyClick(tab->message_input(), Qt::Key_Return);
    EXPECT_FALSE(tab->publish_notice());
    tab->publish_channel_input()->setText("  ");
    tab->publish();
    EXPECT_FALSE(tab->publish_notice());
}

// The placeholders change at once when the interface language does, as the preferences announce
// it, and the idle log's text with them.
TEST_F(PubSubOnServer, ThePlaceholdersFollowTheInterfaceLanguage) {
    open();
    auto* empty = tab->findChild<QLabel*>("pubsub-empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(tab->channels_input()->placeholderText(),
              "Channels or patterns separated by space/comma, e.g. news.* orders");
    EXPECT_EQ(tab->publish_channel_input()->placeholderText(), "Channel");
    EXPECT_EQ(tab->message_input()->placeholderText(), "Message");
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    EXPECT_EQ(tab->channels_input()->placeholderText().toStdString(),
              "频道或模式，以空格/逗号分隔，例如 news.* orders");
    EXPECT_EQ(tab->publish_channel_input()->placeholderText().toStdString(), "频道");
    EXPECT_EQ(tab->message_input()->placeholderText().toStdString(), "消息");
    EXPECT_EQ(empty->text().toStdString(), "订阅频道后收到的消息将显示在这里");
    const auto zh_publish = lib::i18n::translate("redis.pubsub_tab.publish");
    EXPECT_EQ(tab->findChild<kit::Button*>("pubsub-publish")->text().toStdString(), zh_publish);
    EXPECT_NE(zh_publish, "Publish");
    // The detail pane's view modes, hidden until a message is chosen, follow too.
    const auto zh_text = lib::i18n::translate("redis.value_view.text");
    EXPECT_EQ(
        tab->findChild<kit::SegmentButton*>("pubsub-detail-view-0")->spec().label.toStdString(),
        zh_text);
    EXPECT_NE(zh_text, "Text");
    EXPECT_EQ(tab->findChild<kit::SegmentButton*>("pubsub-detail-view-1")->spec().label, "JSON");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* none = tab->findChild<QLabel*>("pubsub-no-channels");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text().toStdString(),
              lib::i18n::translate("redis.pubsub_tab.no_channel_subscribers"));
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(tab->message_input()->placeholderText(), "Message");
    EXPECT_EQ(tab->findChild<kit::SegmentButton*>("pubsub-detail-view-2")->spec().label,
              QString::fromStdString(lib::i18n::translate("redis.value_view.hex")));
}

// The active-channels pane's left border runs its whole height, and the chosen message row is
// filled with the theme's accent colour.
TEST_F(PubSubOnServer, ThePaneBorderAndTheChosenRowAreDrawnInTheThemeColours) {
    open();
    const auto channel = prefix + "drawn";
    tab->channels_input()->setText(QString::fromStdString(channel + "*"));
    tab->toggle_subscription();
    ASSERT_TRUE(subscribed());
    ASSERT_TRUE(driver->publish(channel, "one"));
    ASSERT_TRUE(driver->publish(channel, "two"));
    ASSERT_TRUE(wait_for([&] { return tab->messages().size() == 2; }));
    tab->select_message(0);
    QApplication::processEvents();
    const auto& theme = kit::Theme::global();

    auto* pane = tab->findChild<QWidget*>("pubsub-channels-pane");
    ASSERT_TRUE(pane);
    const auto image = pane->grab().toImage();
    for (const int y : {2, image.height() / 2, image.height() - 3})
        EXPECT_EQ(image.pixelColor(0, y).rgb(), theme.color("border").rgb()) << "at " << y;

    auto* list = tab->findChild<QTableView*>("pubsub-messages");
    const auto rows = list->viewport()->grab().toImage();
    const auto chosen = list->visualRect(list->model()->index(0, 3));
    const auto other = list->visualRect(list->model()->index(1, 3));
    EXPECT_EQ(rows.pixelColor(chosen.right() - 3, chosen.center().y()).rgb(),
              theme.color("accent.background").rgb());
    EXPECT_NE(rows.pixelColor(other.right() - 3, other.center().y()).rgb(),
              theme.color("accent.background").rgb());

    // The time and the pattern keep their muted text on the chosen row: the ink furthest from
    // the row's fill is nearer the muted colour than the plain text colour.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    const QColor fill = theme.color("accent.background");
    for (const int column : {0, 2}) {
        const auto cell = list->visualRect(list->model()->index(0, column));
        ASSERT_FALSE(list->model()->index(0, column).data().toString().isEmpty());
        QColor ink = fill;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (distance(rows.pixelColor(x, y), fill) > distance(ink, fill))
                    ink = rows.pixelColor(x, y);
        EXPECT_LT(distance(ink, theme.color("muted.foreground")),
                  distance(ink, theme.color("foreground")))
            << "column " << column << " drawn in " << ink.name().toStdString();
    }
}

// A flood reaches the log in steps of at most 100 messages; the log keeps the newest 5000, and
// the count takes in every message, the ones the subscription let go while the tab fell behind too.
TEST_F(PubSubOnServer, AFloodComesInStepsOf100KeepsTheNewest5000AndCountsEveryMessage) {
    open();
    const auto channel = prefix + "flood";
    tab->channels_input()->setText(QString::fromStdString(channel));
    tab->toggle_subscription();
    ASSERT_TRUE(subscribed());
    ASSERT_TRUE(driver->publish(channel, "-1"));
    ASSERT_TRUE(wait_for([&] { return tab->messages().size() == 1; }));
    tab->select_message(0);

    int newest = -1;
    std::size_t largest_step = 0;
    const auto* model = tab->findChild<QTableView*>("pubsub-messages")->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, tab, [&] {
        const auto& log = tab->messages();
        std::size_t step = 0;
        for (auto it = log.rbegin(); it != log.rend() && std::stoi(it->payload) > newest; ++it)
            ++step;
        largest_step = std::max(largest_step, step);
        if (!log.empty()) newest = std::stoi(log.back().payload);
    });
    constexpr int kCount = 12000;
    std::vector<db::redis::CommandWords> publishes;
    for (int i = 0; i < kCount; ++i) publishes.push_back({"PUBLISH", channel, std::to_string(i)});
    ASSERT_TRUE(driver->run_pipeline(0, publishes));
    ASSERT_TRUE(wait_for([&] { return tab->received_count() == kCount + 1; }, 30000))
        << tab->received_count();
    EXPECT_LE(largest_step, 100u);
    EXPECT_GT(largest_step, 0u);
    ASSERT_EQ(tab->messages().size(), pubsub::kLogLimit);
    EXPECT_EQ(tab->messages().back().payload, std::to_string(kCount - 1));
    EXPECT_TRUE(std::ranges::is_sorted(tab->messages(), std::less{},
                                       [](const auto& entry) { return std::stoi(entry.payload); }));
    EXPECT_EQ(tab->findChild<QLabel*>("pubsub-count")->text(), "Received 12001 messages");
    EXPECT_FALSE(tab->selected_message()) << "the selected entry was cut from the log";
}

// A stop under a flood keeps every message the tab had received: the step in hand and what its
// subscription had queued still reach the log, in order, and the stop reads as a stop.
TEST_F(PubSubOnServer, AStopUnderAFloodKeepsTheMessagesAlreadyReceived) {
    const auto channel = prefix + "stopping";
    std::shared_ptr<db::redis::KvDriver> publisher;
    ASSERT_NO_FATAL_FAILURE(subscribe_beside_a_publisher(channel, &publisher));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int next = 0; !stop;) {
            std::vector<db::redis::CommandWords> publishes;
            for (int i = 0; i < 200; ++i)
                publishes.push_back({"PUBLISH", channel, std::to_string(next++)});
            if (!publisher->run_pipeline(0, publishes)) break;
        }
    });
    const bool flowing = wait_for([&] { return tab->received_count() >= 200; });
    // The UI takes no event here, so the step under way finishes holding a batch the tab has not
    // shown yet; messages go on arriving in the subscription's queue.
    kit::wait_for_background_jobs();
    const auto shown = tab->messages().size();
    tab->toggle_subscription();
    EXPECT_EQ(tab->state(), SubscriptionState::Idle);
    const bool kept = wait_for([&] { return tab->messages().size() > shown; });
    stop = true;
    flood.join();
    ASSERT_TRUE(flowing);
    EXPECT_TRUE(kept) << "the messages received before the stop were dropped";
    // The stopped subscription is gone from the server once its last batch was handed back.
    ASSERT_TRUE(wait_for([&] { return driver->publish(channel, "late").value_or(-1) == 0; }));
    kit::wait_for_background_jobs();
    ASSERT_TRUE(velmo::test::run_queued_events());
    EXPECT_TRUE(std::ranges::is_sorted(tab->messages(), std::less{},
                                       [](const auto& entry) { return std::stoi(entry.payload); }));
    EXPECT_EQ(tab->state(), SubscriptionState::Idle);
    EXPECT_FALSE(tab->subscribe_notice()) << tab->subscribe_notice()->toStdString();
}

// Closing the tab while a flood comes in ends its subscription without waiting for the step in
// hand: the background work is done at once, the server soon counts no subscriber, and nothing of
// the tab is left running.
TEST_F(PubSubOnServer, ClosingTheTabUnderAFloodEndsItsSubscriptionAtOnce) {
    const auto channel = prefix + "closing";
    std::shared_ptr<db::redis::KvDriver> publisher;
    ASSERT_NO_FATAL_FAILURE(subscribe_beside_a_publisher(channel, &publisher));
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> last_listeners{-1};
    std::thread flood([&] {
        const std::vector<db::redis::CommandWords> publishes(
            500, db::redis::CommandWords{"PUBLISH", channel, "payload-of-a-message"});
        while (!stop) {
            auto replies = publisher->run_pipeline(0, publishes);
            if (!replies || replies->empty()) break;
            if (const auto* n = std::get_if<db::redis::RedisReply::Integer>(&replies->back().value))
                last_listeners = n->value;
        }
    });
    const bool flowing = wait_for([&] { return tab->received_count() >= 2000; });
    delete tab.data();
    kit::wait_for_background_jobs();
    const bool gone = wait_for([&] { return last_listeners == 0; });
    stop = true;
    flood.join();
    ASSERT_TRUE(flowing);
    EXPECT_TRUE(gone) << "the server still counts the closed tab's subscription";
    EXPECT_EQ(driver->publish(channel, "late").value_or(-1), 0);
}

}  // namespace
}  // namespace velmo::ui::redis::testing
