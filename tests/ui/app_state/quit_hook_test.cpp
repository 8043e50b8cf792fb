#include "ui/app_state/quit_hook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <filesystem>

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

// Quitting keeps staged work's workspaces in the session: no window asks, none is closed
// connection by connection, and the connections window does not come back on the way out.
TEST_F(AppStateTest, QuittingWithStagedEditsAsksNothingAndKeepsEveryWorkspace) {
    struct Case {
        const char* name;
        std::vector<std::string> dirty;
    };
    const std::vector<Case> cases = {
        {"nothing staged", {}},
        {"a Redis workspace", {"redis"}},
        {"a MongoDB workspace", {"mongo"}},
        {"an SQL workspace", {"sql"}},
        {"every workspace", {"sql", "mongo", "redis"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& state =
            install({record("sql", "Local"), record("mongo", "Docs", storage::DbKind::MongoDb),
                     record("redis", "Redis7", storage::DbKind::Redis)});
        auto [first, second] = open_two_windows("sql", "mongo", "redis");
        for (const auto& id : c.dirty) workspaces_.at(id)->pending = 2;
        QObject app;
        QuitHook hook(
            &app, [&state] { state.on_app_quit(); }, nullptr,
            [&state] { state.on_quit_refused(); });

        request_quit(app);
        // The framework closes every window while it handles the request.
        first->close();
        second->close();
        // Only the deletions: a turn of the loop would tell the hook that the quit was refused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_TRUE(questions_.empty());
        EXPECT_TRUE(state.open_connections().empty());
        EXPECT_FALSE(state.welcome_window());
        // Neither a delayed save nor the disconnects take the workspaces out of the session.
        runner_->advance_to(std::chrono::minutes(10));
        runner_->run_all_background();
        std::vector<std::string> saved;
        for (const auto& workspace : state.load_session()) saved.push_back(workspace.connection_id);
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, (std::vector<std::string>{"mongo", "redis", "sql"}));

        AppState::uninstall_for_tests();
        questions_.clear();
        workspaces_.clear();
        std::filesystem::remove(data_folder() / "session.json");
    }
}

// A quit that did not happen leaves the close question in place.
TEST_F(AppStateTest, AfterARefusedQuitClosingAWindowAsksAgain) {
    auto& state = install({record("redis", "Redis7", storage::DbKind::Redis)});
    windows::open_workspace_window("redis");
    QPointer<QWidget> window = window_of_connection("redis");
    workspaces_.at("redis")->pending = 1;
    QObject app;
    QuitHook hook(
        &app, [&state] { state.on_app_quit(); }, nullptr, [&state] { state.on_quit_refused(); });
    request_quit(app);
    ASSERT_TRUE(test::process_events_until([&] { return !state.quitting(); }));
    window->close();
    settle();
    EXPECT_TRUE(window);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].title, "Close \"Redis7\"?");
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
