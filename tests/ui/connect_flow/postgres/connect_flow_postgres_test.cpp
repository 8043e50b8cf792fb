/*
 * Runs connect_in_background against a real PostgreSQL server and checks which hooks an attempt
 * calls, and in what order. Each test puts a password in the credential store or the session
 * secrets, starts the attempt with a recorder's hooks, and pumps Qt events until something is
 * recorded. The last three tests first start a sign-in ahead under the same connection id, which
 * the attempt then takes over, whether it was refused, cancelled or is still waiting for the
 * server.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "../flow/attempt_recorder.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/secrets.h"
#include "support/muting_relay.h"
#include "support/qt_application.h"
#include "ui/kit/background_task.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connect_flow {
namespace {

class ConnectFlowPostgres : public workspace::testing::StoredConnections {
  protected:
    // The fixed name is what the failure entries show after the id, as in "failure pg-wrong
    // Warehouse".
    storage::StoredConnectionConfig pg_record(const test_servers::PostgresServer& pg,
                                              std::string id) {
        auto r = record(std::move(id), storage::DbKind::Postgres);
        r.name = "Warehouse";
        test_servers::point_at(r, pg);
        return r;
    }
};

TEST_F(ConnectFlowPostgres, StoredConnectionOpensAndIsPlacedInTheTargetWindow) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "pg-flow");
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), pg.password));
    testing::AttemptRecorder recorder;
    QWidget host_window;
    app_state::ConnectRequest request{r, shared_manager(), 1, &host_window, &host_window};
    connect_in_background(request, recorder.hooks());
    // The wait ends at the first recorded call, yet the comparison below wants all five, so the
    // hooks are expected to run in one go. A step moved to a later event would be missing from the
    // list.
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"mark_opened pg-flow", "open_in_window pg-flow", "activate",
                                        "resume pg-flow", "close_welcome"}));
}

TEST_F(ConnectFlowPostgres, RefusedTypedPasswordFailsTheAttemptAndIsForgotten) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg, "pg-wrong");
    r.ask_password = true;
    // A session secret stands in for a password typed at the prompt, so the attempt reaches the
    // server without asking.
    manager().set_session_secret(r.id, storage::SecretKind::DatabasePassword, "not-it");
    testing::AttemptRecorder recorder;
    QWidget origin;
    app_state::ConnectRequest request{r, shared_manager(), 2, nullptr, &origin};
    connect_in_background(request, recorder.hooks());
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    // The resume step follows a failure just as it follows a success, but nothing is marked opened
    // or placed in a window.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"failure pg-wrong Warehouse", "resume pg-wrong"}));
    // The next attempt finds no typed secret, so the prompt is shown again.
    const auto next = open_and_probe(manager(), r);
    // NeedSecret shows that the refused password was dropped. Had "not-it" been kept, this attempt
    // would have sent it again and come back with the server's refusal instead.
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().is<storage::StorageError::NeedSecret>()) << next.error().display();
}

// A restored connection signs in ahead, while its window is built: the attempt that follows takes
// that sign-in, its refusal included, and shows it as it shows its own.
TEST_F(ConnectFlowPostgres, ARefusalOfTheSignInAheadReachesTheAttempt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "pg-ahead-wrong");
    // The sign-in ahead is given only the id, so the record and its password must both be stored
    // before it starts.
    save({r});
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), "not-it"));
    storage::sign_in_ahead(shared_manager(), r.id);
    QWidget window;
    window.resize(800, 600);
    window.show();
    testing::AttemptRecorder recorder;
    app_state::ConnectRequest request{r, shared_manager(), 3, &window, &window};
    connect_in_background(request, recorder.hooks());
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"failure pg-ahead-wrong Warehouse",
                                                        "resume pg-ahead-wrong"}));
    // Exactly one failure: the refusal met ahead is told once, with the server's own words in it.
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_NE(recorder.failures[0].find("password authentication failed"), std::string::npos)
        << recorder.failures[0];
}

// Cancelled before its sign-in ahead ends, an attempt shows nothing and releases a late success;
// the next attempt signs in anew and opens.
TEST_F(ConnectFlowPostgres, ACancelledSignInAheadLeavesTheNextAttemptWhole) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = pg_record(pg, "pg-ahead-cancel");
    save({r});
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), pg.password));
    storage::sign_in_ahead(shared_manager(), r.id);
    // Kept, to wait for it before the manager goes.
    const auto taken = manager().take_ahead(r.id);
    ASSERT_TRUE(taken);
    const auto ahead = taken.value_or(storage::ConnectionManager::AheadResult{});
    // Taking the result removed it from the manager's keeping, so the same one is registered again
    // for the attempt below to find.
    ASSERT_TRUE(manager().begin_ahead(r.id, ahead));
    manager().cancel_open(r.id);

    testing::AttemptRecorder late;
    late.current = false;
    connect_in_background({r, shared_manager(), 4, nullptr, nullptr}, late.hooks());
    // A cancelled attempt may never record anything, so an idle background pool ends the wait as
    // well.
    ASSERT_TRUE(test::process_events_until(
        [&] { return !late.calls.empty() || kit::background_pool().activeThreadCount() == 0; },
        15000));
    // A worker may queue its result just before the pool turns idle; running the queued events
    // lets a late release be recorded before the checks.
    test::run_queued_events();
    // Both outcomes are right: nothing if the cancel came first, one release if the sign-in had
    // already succeeded. The message reads front() only when the check fails, and then the list is
    // not empty.
    EXPECT_TRUE(late.calls.empty() || late.calls == std::vector<std::string>{"release " + r.id})
        << late.calls.front();
    EXPECT_TRUE(late.failures.empty());

    testing::AttemptRecorder next;
    QWidget window;
    connect_in_background({r, shared_manager(), 5, &window, &window}, next.hooks());
    ASSERT_TRUE(test::process_events_until([&] { return !next.calls.empty(); }, 15000));
    EXPECT_EQ(next.calls.front(), "mark_opened " + r.id);
    ahead.wait();
}

// A slow server: the attempt waits for the sign-in ahead, shows nothing meanwhile, and opens
// once the server answers.
TEST_F(ConnectFlowPostgres, ASlowServersSignInAheadIsWaitedFor) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    test::MutingRelay relay(static_cast<std::uint16_t>(pg.port));
    auto r = pg_record(pg, "pg-ahead-slow");
    r.port = relay.port();
    // The relay looks for "user" in the bytes the client sends. Under TLS the startup message
    // would be encrypted, the text would not be found and nothing would be held.
    r.ssl.mode = storage::SslMode::Disabled;
    save({r});
    ASSERT_TRUE(manager().store_secret(
        storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), pg.password));
    // The startup message names the user: it waits at the relay.
    relay.hold_when_client_sends("user");
    storage::sign_in_ahead(shared_manager(), r.id);
    // The attempt must start only once the sign-in is known to be stuck; otherwise it could finish
    // first and the empty check below would prove nothing.
    ASSERT_TRUE(relay.wait_send_held());
    testing::AttemptRecorder recorder;
    QWidget window;
    connect_in_background({r, shared_manager(), 6, &window, &window}, recorder.hooks());
    test::run_queued_events();
    EXPECT_TRUE(recorder.calls.empty());
    relay.release_sends();
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    // Only the first step is compared here; the full order is checked by the plain stored
    // connection test.
    EXPECT_EQ(recorder.calls.front(), "mark_opened " + r.id);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
