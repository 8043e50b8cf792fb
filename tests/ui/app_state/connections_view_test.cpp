/*
 * Drives the connections window with real mouse clicks and checks what the registry reports
 * afterwards: whether a record is connecting, whether it has a workspace window and which notices
 * came up. Each test installs its records, opens the window and then finds a button by its object
 * name, "connect-" plus the record id. A connect finishes through the event loop, so the tests
 * pump events before they look at its outcome.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <fstream>

#include "engine_wiring/engine_openers.h"
#include "ui/app_state/app_state_fixture.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

// The connections window's Connect buttons over the registry's own connect flow and the real
// SQLite engine.
class ConnectionsViewTest : public AppStateTest {
  protected:
    void SetUp() override {
        AppStateTest::SetUp();
        plain_connect_flow_ = true;
        openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    }

    // Looks the button up afresh on each call, so no test keeps a pointer across a rebuild of the
    // list. Null means that the window is gone or holds no such button.
    QPushButton* connect_button(const std::string& id) {
        auto* window = AppState::global()->welcome_window().data();
        return window ? window->findChild<QPushButton*>(QString::fromStdString("connect-" + id))
                      : nullptr;
    }
};

TEST_F(ConnectionsViewTest, ConnectOpensAStoredSqliteFileIntoAWorkspaceAndClosesTheList) {
    auto stored = record("local", "Local file");
    stored.path = root_ / "app.db";
    std::ofstream(*stored.path).close();  // an empty file is an empty SQLite database
    install({stored});
    windows::open_welcome_window();
    // A QPointer turns null when its widget is destroyed, so it can show below that the window was
    // really deleted.
    QPointer<QWidget> welcome = AppState::global()->welcome_window();
    ASSERT_TRUE(connect_button("local"));
    QTest::mouseClick(connect_button("local"), Qt::LeftButton);
    // Read before any events are pumped: the click alone must mark the record as connecting.
    EXPECT_TRUE(is_connecting("local"));
    ASSERT_TRUE(test::process_events_until([] { return bool(window_of_connection("local")); }));
    EXPECT_FALSE(is_connecting("local"));
    settle();
    EXPECT_FALSE(welcome) << "the connections window closes once nothing is being opened";
    EXPECT_TRUE(notices_.empty());
}

TEST_F(ConnectionsViewTest, AFailedConnectIsShownInTheConnectionsWindow) {
    auto stored = record("broken", "Broken file");
    // Nothing creates this folder, so SQLite can neither open nor create the file in it.
    stored.path = root_ / "missing-folder" / "app.db";
    install({stored});
    windows::open_welcome_window();
    ASSERT_TRUE(connect_button("broken"));
    QTest::mouseClick(connect_button("broken"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([this] { return !notices_.empty(); }));
    EXPECT_EQ(notices_[0].first, AppState::global()->welcome_window());
    EXPECT_TRUE(notices_[0].second.startsWith("Failed to connect to \"Broken file\": "));
    EXPECT_FALSE(window_of_connection("broken"));
    EXPECT_FALSE(is_connecting("broken"));
    ASSERT_TRUE(connect_button("broken"));
    EXPECT_EQ(connect_button("broken")->text(), "Connect") << "idle again";
}

TEST_F(ConnectionsViewTest, WhileConnectingTheButtonCancels) {
    install({record("a", "A")});
    windows::open_welcome_window();
    // Enters the connecting state without a click, so the first click here is the one that
    // cancels.
    begin_connecting("a", {});
    settle();
    ASSERT_TRUE(connect_button("a"));
    EXPECT_EQ(connect_button("a")->text(), "Cancel");
    QTest::mouseClick(connect_button("a"), Qt::LeftButton);
    EXPECT_FALSE(is_connecting("a"));
}

}  // namespace
}  // namespace velmo::testing
