/*
 * Drives real workspace windows through joining, maximising, moving and closing, and checks which
 * bounds are remembered for each connection. A change to a window is recorded once its settle
 * timer runs out, and the background runner has to run before the stored file is read. The tests
 * therefore let events settle, wait for the timer where a case needs calm, and run the background
 * work before they load window_state.json.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <string>

#include "ui/app_state/app_state_fixture.h"
#include "window_state/window_state_store.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

class WindowMemoryTest : public AppStateTest {
  protected:
    // "a"'s window, placed well inside the screen as a normal window.
    QPointer<QWidget> open_a() {
        windows::open_workspace_window("a");
        // A QPointer turns null when its widget is destroyed, which is how the tests notice that a
        // window has closed.
        QPointer<QWidget> window = window_of_connection("a");
        settle();
        // Comes before setGeometry so that the rectangle is given to a window in its normal state,
        // not to a maximised one.
        window->showNormal();
        window->setGeometry(normal_);
        settle();
        return window;
    }

    // Lets the window's last change settle and be recorded, as 500 ms of calm would.
    static void let_settle(QWidget* window) {
        // Found by its object name, so renaming the timer breaks this helper. An ASSERT here
        // leaves only the helper; the calling test runs on, marked as failed.
        auto* timer = window->findChild<QTimer*>("window-bounds-settle");
        ASSERT_TRUE(timer);
        // With no timer running nothing is waiting to be recorded, and waiting for a timeout would
        // only run into the 5 second limit.
        if (!timer->isActive()) return;
        QSignalSpy settled(timer, &QTimer::timeout);
        ASSERT_TRUE(settled.wait(5000));
    }

    window_state::WindowStates stored() {
        // Runs before the load so that queued writes have reached the file.
        runner_->run_all_background();
        return window_state::WindowStateStore(data_folder() / "window_state.json").load();
    }

  public:
    // Public because a step reads it through a WindowMemoryTest reference. Test bodies belong to
    // derived classes, which can't reach a protected member that way.
    const QRect normal_{40, 30, 500, 400};
};

// Every connection that was in a window opens again as that window was: a joined connection as
// much as the one the window was opened for, whatever order the user did things in.
TEST_F(WindowMemoryTest, EveryConnectionOfAWindowReopensAsThatWindowWas) {
    using Step = std::function<void(WindowMemoryTest&, QWidget * window)>;
    const auto maximise = [](WindowMemoryTest&, QWidget* window) {
        window->showMaximized();
        settle();
    };
    const auto join = [](WindowMemoryTest&, QWidget* window) {
        windows::open_connection_workspace("b", window);
        settle();
    };
    const auto calm = [](WindowMemoryTest&, QWidget* window) { let_settle(window); };
    const auto close_window = [](WindowMemoryTest&, QWidget* window) {
        window->close();
        settle();
    };
    // b leaves while a still holds the window open, so b's bounds have to be kept at that moment
    // and not when the window closes.
    const auto close_b_then_a = [](WindowMemoryTest&, QWidget*) {
        windows::close_connection("b");
        settle();
        windows::close_connection("a");
        settle();
    };
    const auto move_by_hand = [](WindowMemoryTest& t, QWidget* window) {
        // Moves the window from 40, 30 to 100, 80 and keeps its size of 500 by 400.
        window->setGeometry(t.normal_.translated(60, 50));
        settle();
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool maximised;
        QRect bounds;  // the normal bounds, also those a maximised window returns to
    };
    // Without calm before the close, the timer may not have run out yet, so closing has to record
    // the bounds itself. In the third case the maximised state has settled before b joins, so b
    // must take over a state that was recorded without it.
    const Case cases[] = {
        {"joined, maximised, closed with the window's x",
         {join, maximise, close_window},
         true,
         normal_},
        {"joined, maximised and left alone, closed with the window's x",
         {join, maximise, calm, close_window},
         true,
         normal_},
        {"maximised and left alone, then joined",
         {maximise, calm, join, calm, close_window},
         true,
         normal_},
        {"joined, maximised, its connections closed one by one",
         {join, maximise, close_b_then_a},
         true,
         normal_},
        {"joined, moved as a normal window",
         {join, move_by_hand, calm, close_window},
         false,
         normal_.translated(60, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install({record("a", "Alpha"), record("b", "Beta")});
        QPointer<QWidget> window = open_a();
        ASSERT_TRUE(window);
        for (const auto& step : c.steps) {
            // Checked before each step because the steps use the pointer; a window that closed too
            // early ends the test here.
            ASSERT_TRUE(window);
            step(*this, window);
        }
        ASSERT_FALSE(window) << "the steps close the window";
        runner_->run_all_background();

        const auto states = stored();
        for (const char* id : {"a", "b"}) {
            SCOPED_TRACE(id);
            const auto* saved = states.bounds(window_state::WorkspaceWindow{id});
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->maximized, c.maximised);
            // The stored rectangle is the normal one even for a maximised window: 40, 30, 500, 400
            // with maximized set.
            EXPECT_EQ(saved->x, c.bounds.x());
            EXPECT_EQ(saved->y, c.bounds.y());
            EXPECT_EQ(saved->width, c.bounds.width());
            EXPECT_EQ(saved->height, c.bounds.height());
        }

        // The joined connection opens on its own as the window was.
        windows::open_workspace_window("b");
        settle();
        QPointer<QWidget> again = window_of_connection("b");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->isMaximized(), c.maximised);
        // geometry() of a maximised window is the enlarged rectangle, so the one it returns to
        // must be read from normalGeometry().
        EXPECT_EQ(c.maximised ? again->normalGeometry() : again->geometry(), c.bounds);

        AppState::uninstall_for_tests();
        // Without this the next case would load the bounds of this one and could pass without
        // recording anything.
        std::filesystem::remove(data_folder() / "window_state.json");
    }
}

// A deleted connection that leaves its window is not remembered again on its way out.
TEST_F(WindowMemoryTest, ADeletedConnectionLeavingItsWindowIsNotRememberedAgain) {
    auto& state = install({record("a", "Alpha"), record("b", "Beta")});
    QPointer<QWidget> window = open_a();
    windows::open_connection_workspace("b", window);
    settle();
    window->showMaximized();
    let_settle(window);
    // b has to be remembered at this point, or finding nothing at the end would prove nothing.
    ASSERT_TRUE(state.saving().window_states().bounds(window_state::WorkspaceWindow{"b"}));

    state.connection_list().remove("b");
    settle();
    runner_->run_all_background();
    settle();
    ASSERT_FALSE(window_of_connection("b"));
    ASSERT_TRUE(window) << "\"a\" keeps the window open";
    // A further change makes the window record its bounds again after b has left; that is when b
    // could slip back in.
    window->showNormal();
    let_settle(window);
    // Looks at the state in memory, and the next line at the file, since b could survive in
    // either.
    EXPECT_FALSE(state.saving().window_states().bounds(window_state::WorkspaceWindow{"b"}));
    EXPECT_FALSE(stored().bounds(window_state::WorkspaceWindow{"b"}));
    // Shows that the file does hold entries, so the missing b isn't just the result of an empty
    // store.
    EXPECT_TRUE(stored().bounds(window_state::WorkspaceWindow{"a"}));
}

}  // namespace
}  // namespace velmo::testing
