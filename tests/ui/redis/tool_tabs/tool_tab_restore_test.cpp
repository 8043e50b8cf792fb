// The Redis tab set with the console, pub/sub and users views installed: consoles numbered from
// their titles, the saved layout carrying the console's text and the channels input, and restoring
// that activates the tab a record made or brought forward, also when it is not the strip's last.

#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/kit/background_task.h"
#include "ui/redis/acl/acl_tab.h"
#include "ui/redis/console/console_tab.h"
#include "ui/redis/pubsub/pubsub_tab.h"
#include "ui/redis/redis_tabs.h"
#include "ui/redis/server/redis_ui_fixture.h"
#include "ui/redis/tool_tabs/install_tool_tabs.h"

namespace velmo::ui::redis::testing {
namespace {

namespace st = session_state::tab;
using tabs::RedisTabKind;

class ToolTabRestore : public RedisUi {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::redis());
        auto r = standalone_record(s, "kv");
        save({r});
        args.driver = driver_of(r);
        args.window = &window;
        install_tool_tabs();
        strip = new tabs::RedisTabs(&window);
        window.resize(900, 600);
        window.show();
    }
    void TearDown() override {
        delete strip.data();
        tabs::tab_views() = {};
        kit::wait_for_background_jobs();
        QApplication::processEvents();
    }
    const tabs::RedisTabs::Tab* active() const { return strip->active_tab(); }

    QWidget window;
    tabs::TabArgs args;
    QPointer<tabs::RedisTabs> strip;
};

TEST_F(ToolTabRestore, ConsolesAreNumberedFromTheirTitles) {
    strip->open_console(args);
    EXPECT_EQ(strip->tabs().back().title, "Console 1");
    auto named = args;
    named.title = "Console 5";
    strip->open_console(named);
    named.title = "Console";
    strip->open_console(named);
    strip->open_console(args);
    EXPECT_EQ(strip->tabs().back().title, "Console 6");
    strip->open_pub_sub(args);
    EXPECT_EQ(strip->tabs().back().title, "Pub/Sub 1");
}

// A tab opened while the focus is in the tab area takes it: the pub/sub tab into its channels
// input, so typing names the channels at once.
TEST_F(ToolTabRestore, AnOpenedPubSubTabTakesTheFocusIntoItsChannelsInput) {
    strip->setFocus();
    strip->open_pub_sub(args);
    auto* pubsub = qobject_cast<pubsub::PubSubTab*>(strip->tabs().back().view.data());
    ASSERT_TRUE(pubsub);
    EXPECT_EQ(window.focusWidget(), pubsub->channels_input());
}

// A console opened while the focus is in the tab area takes it into its editor; a restored one
// leaves the focus where it is, since restoring moves it only through the openings it calls.
TEST_F(ToolTabRestore, AnOpenedConsoleTakesTheFocusARestoredOneDoesNot) {
    strip->setFocus();
    strip->restore_tabs({st::RedisConsole{"Console 2", "PING"}}, 0, args);
    ASSERT_EQ(strip->tabs().size(), 1u);
    EXPECT_EQ(window.focusWidget(), strip.data());
    strip->open_console(args);
    auto* console = qobject_cast<console::ConsoleTab*>(strip->tabs().back().view.data());
    ASSERT_TRUE(console);
    EXPECT_EQ(window.focusWidget(), console->editor());
}

TEST_F(ToolTabRestore, TheLayoutKeepsTextsAndTheActiveTab) {
    std::vector<session_state::TabSession> records{
        st::RedisConsole{"Console 3", "GET a\nPING"},
        st::RedisKey{"abc", false},  // odd length: dropped
        st::RedisAcl{},
        st::RedisPubSub{"Pub/Sub 2", "news.* orders"},
        st::RedisAcl{},
        st::RedisConsole{"Console 9", ""},
    };
    // The active record is the second ACL one, which brings the first one's tab forward: that tab,
    // not the strip's last, becomes active.
    strip->restore_tabs(records, 4, args);
    ASSERT_EQ(strip->tabs().size(), 4u);
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->kind, RedisTabKind::Acl);
    const auto& made = strip->tabs();
    EXPECT_EQ(made[0].title, "Console 3");
    auto* console = qobject_cast<console::ConsoleTab*>(made[0].view.data());
    ASSERT_TRUE(console);
    EXPECT_EQ(console->editor()->toPlainText(), "GET a\nPING");
    auto* pubsub = qobject_cast<pubsub::PubSubTab*>(made[2].view.data());
    ASSERT_TRUE(pubsub);
    EXPECT_EQ(pubsub->channels_input()->text(), "news.* orders");
    EXPECT_TRUE(qobject_cast<acl::AclTab*>(made[1].view.data()));

    // What is saved is what the tabs hold now.
    console->set_editor_text("INFO");
    const auto saved = strip->tab_sessions();
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(std::get<st::RedisConsole>(saved[0]).text, "INFO");
    EXPECT_EQ(std::get<st::RedisPubSub>(saved[2]).input, "news.* orders");
    EXPECT_EQ(std::get<st::RedisConsole>(saved[3]).title, "Console 9");
    EXPECT_EQ(strip->active_session_index(), 1u);

    // An active position past the end, or a dropped active record, leaves the last tab active.
    auto fresh = new tabs::RedisTabs(&window);
    fresh->restore_tabs({st::RedisConsole{"Console 1", ""}, st::RedisKey{"zz", true}}, 1, args);
    ASSERT_TRUE(fresh->active_tab());
    EXPECT_EQ(fresh->active_tab()->kind, RedisTabKind::Console);
    delete fresh;
}

}  // namespace
}  // namespace velmo::ui::redis::testing
