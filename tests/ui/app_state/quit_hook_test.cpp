#include "ui/app_state/quit_hook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "support/qt_application.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/app_state/windows.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

void request_quit(QObject& app) {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(&app, &quit);
}

TEST_F(AppStateTest, AQuitRequestSavesTheSessionBeforeTheWindowsClose) {
    auto& state = install({record("a", "A")});
    windows::open_workspace_window("a");
    QObject app;
    QuitHook hook(
        &app, [&state] { state.on_app_quit(); }, nullptr);

    request_quit(app);
    // The framework then closes the windows, which empties the open connections.
    window_of_connection("a")->close();
    settle();
    ASSERT_TRUE(state.open_connections().empty());

    const auto saved = state.load_session();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].connection_id, "a");
}

TEST(QuitHook, RunsOncePerQuitAndAgainAfterARefusedOne) {
    QObject app;
    int runs = 0;
    QuitHook hook(
        &app, [&runs] { ++runs; }, nullptr);

    request_quit(app);
    request_quit(app);
    EXPECT_EQ(runs, 1);

    // The loop went on, so that quit was refused: the next request counts again.
    ASSERT_TRUE(test::process_events_until([&] {
        request_quit(app);
        return runs == 2;
    }));
    hook.on_about_to_quit();
    EXPECT_EQ(runs, 2);
}

TEST(QuitHook, AboutToQuitAloneRunsTheHandler) {
    QObject app;
    int runs = 0;
    QuitHook hook(
        &app, [&runs] { ++runs; }, nullptr);
    hook.on_about_to_quit();
    hook.on_about_to_quit();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velmo::testing
