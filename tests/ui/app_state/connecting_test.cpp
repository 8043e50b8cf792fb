/*
 * Checks the bookkeeping of connection attempts, from the request to the point where an attempt
 * finishes, is cancelled or turns out to be stale. Some tests call begin_connecting,
 * finish_connecting and cancel_opening directly. The others go through connect_by_id or
 * open_connection and look at the requests the fixture's connect flow has collected, which stay
 * pending until end_attempt.
 */
#include <gtest/gtest.h>

#include "session_state/log_capture.h"
#include "ui/app_state/app_state_fixture.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

TEST_F(AppStateTest, AttemptsAreNumberedAndOnlyTheCurrentOneFinishes) {
    auto& state = install({record("a", "A")});
    const auto first = begin_connecting("a", {});
    ASSERT_EQ(first, 1u);
    EXPECT_FALSE(begin_connecting("a", {})) << "one attempt per connection";
    // Number 2 has not been handed out yet, so it is refused and attempt 1 stays in progress.
    EXPECT_FALSE(finish_connecting("a", *first + 1));
    EXPECT_TRUE(is_connecting("a"));

    cancel_opening("a");
    EXPECT_FALSE(is_connecting("a"));
    EXPECT_FALSE(finish_connecting("a", *first)) << "a cancelled attempt is stale";

    const auto second = begin_connecting("a", {});
    // Cancelling does not reset the numbering. Were 1 handed out again, a late result of the
    // cancelled attempt would pass for the new one.
    EXPECT_EQ(second, 2u);
    EXPECT_TRUE(finish_connecting("a", *second));
    EXPECT_TRUE(state.connecting().empty());
}

TEST_F(AppStateTest, CancellingWhatIsNotBeingOpenedWritesNoLogLine) {
    install({record("a", "A")});
    // Capture begins after install, so lines logged while the list loads cannot upset the
    // comparison with an empty log.
    LogCapture log;
    cancel_opening("a");
    EXPECT_EQ(log.lines(), "");
    begin_connecting("a", {});
    cancel_opening("a");
    EXPECT_NE(log.lines().find("Connection a cancelled while opening"), std::string::npos);
}

TEST_F(AppStateTest, CancellingEndsTheBrowserSignInOfThatConnectionOnly) {
    // Has to be set before install, which copies the pointer into the manager's services.
    sign_in_ = std::make_shared<storage::EntraTokenProvider>(nullptr, nullptr);
    install({record("a", "A"), record("b", "B")});
    const auto waiting_a = storage::register_entra_sign_in(*sign_in_, "a");
    const auto waiting_b = storage::register_entra_sign_in(*sign_in_, "b");
    // A registered sign-in is not enough: without an attempt in progress for "b", cancelling
    // leaves it waiting.
    cancel_opening("b");
    EXPECT_FALSE(waiting_b->cancel_flag()->requested()) << "b is not being opened";
    begin_connecting("a", {});
    begin_connecting("b", {});
    cancel_opening("a");
    EXPECT_TRUE(waiting_a->cancel_flag()->requested());
    EXPECT_FALSE(waiting_b->cancel_flag()->requested());
}

TEST_F(AppStateTest, TwoQuickRequestsStartOneAttemptWithTheFirstDestination) {
    install({record("a", "A")});
    windows::open_welcome_window();
    QWidget first_target;
    QWidget second_target;
    connect_by_id("a", &first_target, &first_target);
    connect_by_id("a", &second_target, &second_target);
    // An id missing from the stored list starts nothing, so the single request below belongs to
    // "a".
    connect_by_id("not-stored", {}, {});
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].destination, &first_target);
    EXPECT_EQ(requests_[0].origin, &first_target);
    EXPECT_EQ(requests_[0].record.name, "A");
}

TEST_F(AppStateTest, ConnectingAnOpenConnectionOnlyBringsItForward) {
    auto& state = install({record("a", "A")});
    windows::open_workspace_window("a");
    QWidget elsewhere;
    connect_by_id("a", &elsewhere, &elsewhere);
    settle();
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(state.connecting().empty());
    // The connection stays in its own window and is not added a second time, even though another
    // destination was named.
    EXPECT_EQ(host_of_window(window_of_connection("a"))->hosted().size(), 1u);
}

TEST_F(AppStateTest, ConnectingInWindowListsOnlyThatWindowInByteOrder) {
    install({record("a", "A"), record("b", "B"), record("c", "C")});
    QWidget window;
    QWidget other;
    // Begun in the order "b", "a" so that the sorted result cannot be mistaken for the order of
    // starting.
    begin_connecting("b", &window);
    begin_connecting("a", &window);
    begin_connecting("c", &other);
    EXPECT_EQ(connecting_in_window(&window), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(connecting_in_window(&other), (std::vector<std::string>{"c"}));
}

TEST_F(AppStateTest, OpenConnectionFromTheListConnectsWithTheConnectionsWindowAsOrigin) {
    auto& state = install({record("a", "A")});
    windows::open_connection("a", {});
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].origin, state.welcome_window());
    // Without a destination, end_attempt takes the branch that opens a window for the connection
    // itself.
    EXPECT_FALSE(requests_[0].destination);
    end_attempt(true);
    EXPECT_TRUE(window_of_connection("a"));
}

}  // namespace
}  // namespace velmo::testing
