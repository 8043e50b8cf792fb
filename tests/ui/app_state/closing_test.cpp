/*
 * Checks what closing a window, closing a connection and exiting do to open connections, and when
 * the user is asked first. Each test opens host windows through the fixture, marks workspaces as
 * dirty by setting their pending count, triggers a close and lets it settle. The questions
 * recorded by the fixture are then answered by calling their callback or cancelled by leaving or
 * dropping it. Tests that run a table of cases install a new state for each case, so they
 * uninstall the old one and clear the recorded questions and workspaces at the end of each pass.
 */
#include <gtest/gtest.h>

#include <utility>

#include "ui/app_state/app_state_fixture.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

class ClosingTest : public AppStateTest {
  protected:
    // Three connections in one host window.
    QPointer<QWidget> open_three() {
        install({record("a", "Alpha"), record("b", "Beta"), record("c", "Gamma")});
        windows::open_workspace_window("a");
        // Looked up once "a" is open, then passed as the destination that brings "b" and "c" into
        // the same window.
        QPointer<QWidget> window = window_of_connection("a");
        windows::open_connection_workspace("b", window);
        windows::open_connection_workspace("c", window);
        settle();
        return window;
    }

    // Alpha and Beta in one window, Delta in another; `dirty` ones hold staged work.
    std::pair<QPointer<QWidget>, QPointer<QWidget>> open_two_with_pending(
        const std::vector<std::string>& dirty) {
        install({record("a", "Alpha"), record("b", "Beta"), record("d", "Delta")});
        auto windows = open_two_windows("a", "b", "d");
        // The workspaces exist only after the windows have opened; at throws for an id that has
        // none.
        for (const auto& id : dirty) workspaces_.at(id)->pending = 1;
        return windows;
    }
};

TEST_F(ClosingTest, ClosingAHostWindowDropsItsConnectionsAndBringsTheConnectionsWindowBack) {
    QPointer<QWidget> window = open_three();
    // Runs the jobs left over from opening, so that the count further down covers only those
    // caused by closing.
    runner_->run_all_background();
    window->close();
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(AppState::global()->open_connections().empty());
    // One job disconnects the three in turn; the other writes the bounds the window still held.
    EXPECT_EQ(runner_->background_jobs(), 2u);
    // The positions file can be read back only after the queued write has run.
    runner_->run_all_background();
    const auto positions =
        window_state::WindowStateStore(data_folder() / "window_state.json").load();
    // The bounds are stored under "a", the connection the window was opened with, although it also
    // held "b" and "c".
    EXPECT_TRUE(positions.bounds(window_state::WorkspaceWindow{"a"}));
    EXPECT_TRUE(AppState::global()->welcome_window());
    EXPECT_TRUE(questions_.empty());
}

TEST_F(ClosingTest, ClosingTheConnectionsWindowLeavesOpenConnectionsAlone) {
    open_three();
    windows::open_welcome_window();
    AppState::global()->welcome_window()->close();
    settle();
    EXPECT_FALSE(AppState::global()->welcome_window());
    EXPECT_EQ(AppState::global()->open_connections().size(), 3u);
}

TEST_F(ClosingTest, AWindowWithPendingWorkAsksOnceAndConfirmingClosesEveryConnection) {
    struct Case {
        const char* name;
        std::vector<std::string> dirty;
        QString title;
        QString message;
    };
    // With two dirty connections the question is about the window and counts connections, here 2.
    // With a single dirty one it names that connection and counts its own pending work, here the 1
    // set below.
    const std::vector<Case> cases = {
        {"two of three",
         {"a", "c"},
         "Close Window?",
         "2 connections have uncommitted changes. Closing the window will discard them."},
        {"one of three",
         {"b"},
         "Close \"Beta\"?",
         "1 tabs with uncommitted changes or active transactions. Closing the connection will "
         "discard them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = open_three();
        for (const auto& id : c.dirty) workspaces_.at(id)->pending = 1;
        window->close();
        settle();
        // The close request has to be refused while the question is open. This is an assertion
        // because the rest of the pass depends on the window.
        ASSERT_TRUE(window) << "stays open until the user decides";
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].title, c.title);
        EXPECT_EQ(questions_[0].message, c.message);
        EXPECT_EQ(questions_[0].confirm_label, "Discard and Close");
        EXPECT_EQ(AppState::global()->open_connections().size(), 3u);

        // One answer covers the whole window: all three connections close, including those without
        // pending work.
        questions_[0].confirmed();
        settle();
        EXPECT_FALSE(window);
        EXPECT_TRUE(AppState::global()->open_connections().empty());
        // The next pass installs again and expects exactly one question, so neither the state nor
        // its records may carry over.
        AppState::uninstall_for_tests();
        questions_.clear();
        workspaces_.clear();
    }
}

TEST_F(ClosingTest, CancellingTheQuestionKeepsEverythingOpen) {
    QPointer<QWidget> window = open_three();
    // The number in the message is the workspace's pending count, so 2 here gives "2 tabs"
    // although only one connection is dirty.
    workspaces_.at("a")->pending = 2;
    windows::confirm_close_connection("a");
    settle();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].message,
              "2 tabs with uncommitted changes or active transactions. Closing the connection "
              "will discard them.");
    // Never confirmed.
    EXPECT_EQ(AppState::global()->open_connections().size(), 3u);
    EXPECT_TRUE(window);
}

// Exit asks what closing each window would ask, one window after another, and quits only
// when all were confirmed; confirming discards nothing itself, so the session keeps them all.
TEST_F(ClosingTest, ExitAsksEveryWindowWithPendingWorkBeforeItQuits) {
    struct Case {
        const char* name;
        std::vector<std::string> dirty;
        std::vector<QString> titles;  // asked in this order
        // Also the index of the question left unanswered: with 1, the loop answers question 0 and
        // stops at question 1.
        std::size_t confirmed;        // how many of them the user confirms
        bool quits;
    };
    const std::vector<Case> cases = {
        {"nothing staged", {}, {}, 0, true},
        {"one window, confirmed", {"b"}, {"Close \"Beta\"?"}, 1, true},
        {"one window, cancelled", {"b"}, {"Close \"Beta\"?"}, 0, false},
        {"two windows, both confirmed",
         {"a", "b", "d"},
         {"Close Window?", "Close \"Delta\"?"},
         2,
         true},
        {"two windows, the second cancelled",
         {"a", "b", "d"},
         {"Close Window?", "Close \"Delta\"?"},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [first, second] = open_two_with_pending(c.dirty);

        int quits = 0;
        // The callback stands in for quitting and only counts, so the windows can still be
        // examined afterwards.
        windows::confirm_quit([&quits] { ++quits; });
        settle();
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            ASSERT_EQ(questions_.size(), i + 1) << "one question at a time";
            EXPECT_EQ(questions_[i].title, c.titles[i]);
            EXPECT_EQ(questions_[i].confirm_label, "Discard and Close");
            EXPECT_EQ(quits, 0) << "not before the last answer";
            // Leaves the loop after the checks above, so the cancelled question has its title and
            // label verified too.
            if (i == c.confirmed) break;  // never answered: cancelled
            questions_[i].confirmed();
            settle();
        }
        // A cancelled question is still asked, hence the added one. Two titles with one confirmed
        // give min(2, 2) = 2; two titles with both confirmed give min(2, 3) = 2. A cancel at the
        // first of two would give 1.
        EXPECT_EQ(questions_.size(), std::min(c.titles.size(), c.confirmed + 1));
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        EXPECT_TRUE(first);
        EXPECT_TRUE(second);
        EXPECT_EQ(AppState::global()->open_connections().size(), 3u);
        // Agreeing to exit must leave staged work in place, so each count is still the 1 set when
        // the windows were opened.
        for (const auto& id : c.dirty) EXPECT_EQ(workspaces_.at(id)->pending, 1u);
        AppState::uninstall_for_tests();
        questions_.clear();
        workspaces_.clear();
    }
}

// Asking again while a window's question is open brings that question forward rather than
// stacking a second one; once it is answered or cancelled, asking again asks anew.
TEST_F(ClosingTest, AskingAgainWhileAQuestionIsOpenOpensNoSecondOne) {
    // The actions a case can string together. The two Last steps act on the newest question, so a
    // case must have caused one before using them.
    enum class Step { Exit, CloseFirst, CancelLast, ConfirmLast };
    struct Case {
        const char* name;
        std::vector<std::string> dirty;
        std::vector<Step> steps;
        std::size_t questions;
        int quits;
    };
    using enum Step;
    // Whoever asked first decides what confirming does: after Exit, a close of the window adds no
    // question and the confirmation still leads to one quit. In the last case the first answer
    // moves on to Delta's window, the repeated Exit adds nothing there, and the second answer
    // quits, giving 2 questions and 1 quit.
    const std::vector<Case> cases = {
        {"Exit twice", {"b"}, {Exit, Exit}, 1, 0},
        {"Exit twice, then confirmed", {"b"}, {Exit, Exit, ConfirmLast}, 1, 1},
        {"close the window twice", {"b"}, {CloseFirst, CloseFirst}, 1, 0},
        {"Exit, then close the window", {"b"}, {Exit, CloseFirst, ConfirmLast}, 1, 1},
        {"close the window, then Exit", {"b"}, {CloseFirst, Exit}, 1, 0},
        {"Exit again after Cancel asks again", {"b"}, {Exit, CancelLast, Exit}, 2, 0},
        {"close again after Cancel asks again", {"b"}, {CloseFirst, CancelLast, CloseFirst}, 2, 0},
        {"Exit again on the second window's question",
         {"a", "d"},
         {Exit, ConfirmLast, Exit, ConfirmLast},
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [first, second] = open_two_with_pending(c.dirty);

        int quits = 0;
        for (const auto step : c.steps) {
            switch (step) {
                case Exit:
                    windows::confirm_quit([&quits] { ++quits; });
                    break;
                case CloseFirst:
                    first->close();
                    break;
                case CancelLast:
                    // A dialog closed without confirming drops its callback.
                    questions_.back().confirmed = nullptr;
                    break;
                case ConfirmLast:
                    // The stored function is emptied before the call and runs from a temporary,
                    // which is dropped when the statement ends. Confirming can append the next
                    // window's question to the vector without moving the function that is running.
                    std::exchange(questions_.back().confirmed, nullptr)();
                    break;
            }
            settle();
        }
        EXPECT_EQ(questions_.size(), c.questions);
        EXPECT_EQ(quits, c.quits);
        EXPECT_TRUE(second);
        AppState::uninstall_for_tests();
        questions_.clear();
        workspaces_.clear();
    }
}

TEST_F(ClosingTest, ARedisWorkspaceCountsUncommittedChanges) {
    install({record("r", "Cache", storage::DbKind::Redis)});
    windows::open_workspace_window("r");
    workspaces_.at("r")->pending = 3;
    const auto pending = windows::count_pending_changes("r");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->count, 3u);
    // The unit differs from the "tabs" wording that the SQLite connections get in the tests above.
    EXPECT_EQ(pending->unit, "uncommitted changes");
    workspaces_.at("r")->pending = 0;
    // No pending work and no open workspace both give an empty result, so a caller never receives
    // a count of zero for them.
    EXPECT_FALSE(windows::count_pending_changes("r"));
    EXPECT_FALSE(windows::count_pending_changes("not-open"));
}

TEST_F(ClosingTest, ClosingConnectionsOneByOneClosesTheWindowWithTheLast) {
    QPointer<QWidget> window = open_three();
    windows::confirm_close_connection("b");  // nothing pending: no question
    settle();
    EXPECT_TRUE(questions_.empty());
    EXPECT_FALSE(window_of_connection("b"));
    EXPECT_EQ(host_of_window(window)->hosted().size(), 2u);
    // The window still hosts "a" and "c", so the connections window has no reason to return yet.
    EXPECT_FALSE(AppState::global()->welcome_window());

    // Both closes are requested before any events run, so the second must work while the first may
    // still have deferred steps.
    windows::close_connection("a");
    windows::close_connection("c");
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(AppState::global()->welcome_window()) << "the last connection brings it back";
}

TEST_F(ClosingTest, TheCloseActionClosesTheActiveWindowsCurrentConnection) {
    QPointer<QWidget> window = open_three();
    // Picks the connection opened neither first nor last, so that closing "b" shows the selection
    // was followed.
    host_of_window(window)->select_connection("b");
    window->activateWindow();
    // The close action takes no window argument and depends on the active one. Setting it directly
    // avoids waiting for a window system to grant the activation.
    QApplication::setActiveWindow(window);
    windows::close_connection_in_host();
    settle();
    EXPECT_FALSE(window_of_connection("b"));
    EXPECT_TRUE(window_of_connection("a"));
}

TEST_F(ClosingTest, RefreshReachesOnlyTheOpenWorkspace) {
    open_three();
    windows::refresh_workspace_tree("b");
    // An id without a workspace has to be ignored without disturbing the others.
    windows::refresh_workspace_tree("missing");
    EXPECT_EQ(workspaces_.at("b")->refreshes, 1);
    EXPECT_EQ(workspaces_.at("a")->refreshes, 0);
}

}  // namespace
}  // namespace velmo::testing
