#include "ui/redis/redis_tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::tabs {
namespace {

// A key view whose staged edits the test sets and whose events it raises.
class FakeKeyTab : public KeyTabView {
  public:
    std::size_t staged_edit_count() const override { return edits; }
    void send(const KeyTabEvent& event) { raise(event); }
    std::size_t edits = 0;
};

class TabSet : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = tab_views().key_tab;
        tab_views().key_tab = [this](const KeyTabArgs&) {
            auto* view = new FakeKeyTab;
            made_.push_back(view);
            return view;
        };
    }
    void TearDown() override { tab_views().key_tab = saved_; }

    void open(const std::string& key) { tabs_.open_key(KeyTabArgs{nullptr, 0, key}); }
    void open_pinned(const std::string& key) { tabs_.open_key_pinned(KeyTabArgs{nullptr, 0, key}); }

    // "key" for a pinned key tab, "key*" for the preview tab, "[...]" around the active one.
    std::vector<std::string> strip() const {
        std::vector<std::string> out;
        for (const auto& t : tabs_.tabs()) {
            std::string text = t.kind == RedisTabKind::Key ? t.key : t.title.toStdString();
            if (t.kind == RedisTabKind::Server) text = "server";
            if (t.kind == RedisTabKind::Topology) text = "topology";
            if (!t.pinned) text += "*";
            if (tabs_.active() == t.id) text = "[" + text + "]";
            out.push_back(text);
        }
        return out;
    }

    std::uint64_t id_of(const std::string& key) const {
        for (const auto& t : tabs_.tabs())
            if (t.kind == RedisTabKind::Key && t.key == key) return t.id;
        return 0;
    }

    RedisTabs tabs_;
    std::vector<FakeKeyTab*> made_;

  private:
    std::function<KeyTabView*(const KeyTabArgs&)> saved_;
};

using Strip = std::vector<std::string>;

TEST_F(TabSet, ASingleOpenReplacesThePreviewTabUnlessItHoldsEdits) {
    open("a");
    open("b");
    EXPECT_EQ(strip(), (Strip{"[b*]"}));

    // Keys that differ only in a byte that does not print get tabs of their own.
    tabs_.pin(id_of("b"));
    open(std::string("k\x01", 2));
    open(std::string("k\x02", 2));
    ASSERT_EQ(tabs_.tabs().size(), 2u);
    EXPECT_EQ(tabs_.tabs()[1].key, std::string("k\x02", 2));

    // An open key is brought forward, not opened again.
    open("b");
    EXPECT_EQ(tabs_.tabs().size(), 2u);
    EXPECT_EQ(tabs_.active(), id_of("b"));

    // A staged edit pins the preview tab, so the next key gets a tab of its own.
    made_.back()->edits = 1;
    made_.back()->send({KeyTabEvent::EditsChanged{}});
    open("c");
    EXPECT_EQ(strip(), (Strip{"b", std::string("k\x02", 2), "[c*]"}));
}

TEST_F(TabSet, ClosingTheActiveTabActivatesItsNeighbour) {
    for (const char* key : {"a", "b", "c"}) open_pinned(key);
    tabs_.activate(id_of("b"));
    tabs_.request_close(id_of("b"));
    EXPECT_EQ(strip(), (Strip{"a", "[c]"}));
    tabs_.request_close(id_of("c"));
    EXPECT_EQ(strip(), (Strip{"[a]"}));

    // Closing a tab that is not active leaves the active one.
    open_pinned("d");
    tabs_.request_close(id_of("a"));
    EXPECT_EQ(strip(), (Strip{"[d]"}));

    tabs_.request_close(id_of("d"));
    EXPECT_TRUE(tabs_.tabs().empty());
    EXPECT_FALSE(tabs_.active());
    EXPECT_TRUE(tabs_.findChild<QWidget*>("redis-tab-bar")->isHidden());
}

TEST_F(TabSet, CloseOthersAndToTheRight) {
    for (const char* key : {"a", "b", "c"}) open_pinned(key);
    tabs_.close_to_the_right(id_of("c"));
    EXPECT_EQ(strip(), (Strip{"a", "b", "[c]"}));
    tabs_.close_to_the_right(id_of("a"));
    EXPECT_EQ(strip(), (Strip{"[a]"}));
    open_pinned("b");
    open_pinned("c");
    tabs_.close_others(id_of("b"));
    EXPECT_EQ(strip(), (Strip{"[b]"}));
}

TEST_F(TabSet, ConsolesCountOnFromTheHighestAndTheServerTabIsOne) {
    const auto first = tabs_.open_console({});
    tabs_.open_console({});
    tabs_.request_close(first);
    tabs_.open_console({});
    EXPECT_EQ(strip(), (Strip{"Console 2", "[Console 3]"}));

    TabArgs clients;
    clients.page = ServerPage::Clients;
    tabs_.open_server({});
    open_pinned("a");
    tabs_.open_server(clients);
    EXPECT_EQ(strip(), (Strip{"Console 2", "Console 3", "[server]", "a"}));
    EXPECT_EQ(tabs_.active_tab()->page, ServerPage::Clients);
}

TEST_F(TabSet, ADatabaseSwitchClosesOnlyKeyTabs) {
    open_pinned("a");
    tabs_.open_console({});
    open_pinned("b");
    tabs_.close_key_tabs();
    EXPECT_EQ(strip(), (Strip{"[Console 1]"}));
}

TEST_F(TabSet, AnActiveTopologyTabSavesNoActivePosition) {
    open_pinned("a");
    tabs_.open_topology({});
    EXPECT_EQ(tabs_.tab_sessions().size(), 1u);
    EXPECT_FALSE(tabs_.active_session_index());
    tabs_.activate(id_of("a"));
    EXPECT_EQ(tabs_.active_session_index(), 0u);
}

// Restoring gives a key one tab: a second record of it stands for that tab, which becomes
// active when that record was. Restoring moves no focus, even when the strip held it.
TEST_F(TabSet, RestoringOpensAKeyOnceAndLeavesTheFocusWhereItIs) {
    tabs_.resize(600, 400);
    tabs_.show();
    QApplication::setActiveWindow(&tabs_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs_));
    open_pinned("other");
    // The strip itself holds the focus: an opening operation would move it into its tab.
    tabs_.setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), &tabs_);
    // The keys "a" (61) and "b" (62).
    const std::vector<session_state::TabSession> records{session_state::tab::RedisKey{"61", true},
                                                         session_state::tab::RedisKey{"62", false},
                                                         session_state::tab::RedisKey{"61", true}};
    tabs_.restore_tabs(records, 2, TabArgs{});
    EXPECT_EQ(strip(), (Strip{"other", "[a]", "b*"}));
    EXPECT_EQ(QApplication::focusWidget(), &tabs_);
    tabs_.hide();
}

}  // namespace
}  // namespace velmo::ui::redis::tabs
