/*
 * Tests a connection attempt at three depths. finish_attempt is given ready-made outcomes and must
 * call the hooks in a fixed order; connect_in_background runs a whole attempt on a real SQLite
 * file through the event loop; open_and_probe is called directly for failures that must be
 * reported before anything is created or contacted. The first two use AttemptRecorder in place of
 * real windows.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "attempt_recorder.h"
#include "support/qt_application.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connect_flow {
namespace {

using Calls = std::vector<std::string>;

// Either widget may be null, which means no target window or no origin. The attempt number is
// arbitrary here, since the recorder's finish_connecting ignores it and answers from its flag.
app_state::ConnectRequest request_for(std::string id, QWidget* destination, QWidget* origin) {
    app_state::ConnectRequest request;
    request.record.id = id;
    request.record.name = "Shop";
    request.record.kind = storage::DbKind::Sqlite;
    request.attempt = 7;
    request.destination = destination;
    request.origin = origin;
    return request;
}

TEST(FinishAttempt, OutcomeStepsInOrder) {
    // A default-constructed outcome holds no error and so counts as success.
    const ProbeOutcome ok{};
    const ProbeOutcome failed = std::unexpected(storage::StorageError::message("refused"));
    // The first three flags go to the recorder. The next three shape the request: destination says
    // a target was asked for, and destination_closed says that it was destroyed before the outcome
    // arrived.
    struct Case {
        const char* name;
        bool current;
        bool open;
        bool connecting_again;
        bool destination;
        bool destination_closed;
        bool origin;
        ProbeOutcome outcome;
        Calls calls;
    };
    const Case cases[] = {
        {"success into a host window",
         true,
         false,
         false,
         true,
         false,
         true,
         ok,
         {"mark_opened a", "open_in_window a", "activate", "resume a", "close_welcome"}},
        {"success whose target window closed opens a new one",
         true,
         false,
         false,
         true,
         true,
         true,
         ok,
         {"mark_opened a", "open_in_closed_window a", "resume a", "close_welcome"}},
        {"success without a target",
         true,
         false,
         false,
         false,
         false,
         true,
         ok,
         {"mark_opened a", "open_in_new_window a", "resume a", "close_welcome"}},
        {"failure is handed to the origin",
         true,
         false,
         false,
         false,
         false,
         true,
         failed,
         {"failure a Shop", "resume a"}},
        {"failure with the origin gone shows nothing",
         true,
         false,
         false,
         false,
         false,
         false,
         failed,
         {"resume a"}},
        {"late success after a cancel is released",
         false,
         false,
         false,
         false,
         false,
         true,
         ok,
         {"release a"}},
        {"late success while opened again keeps the drivers",
         false,
         false,
         true,
         false,
         false,
         true,
         ok,
         {}},
        {"late success of an open connection changes nothing",
         false,
         true,
         false,
         false,
         false,
         true,
         ok,
         {}},
        {"late failure after a cancel shows nothing",
         false,
         false,
         false,
         false,
         false,
         true,
         failed,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::AttemptRecorder recorder;
        recorder.current = c.current;
        recorder.open = c.open;
        recorder.connecting_again = c.connecting_again;
        auto destination = std::make_unique<QWidget>();
        auto origin = std::make_unique<QWidget>();
        auto request = request_for("a", c.destination ? destination.get() : nullptr,
                                   c.origin ? origin.get() : nullptr);
        // Destroyed after the request took its reference but before the attempt finishes. The
        // reference is then empty while the flag passed below is still true, which is how a closed
        // target ("open_in_closed_window a") is told from none at all ("open_in_new_window a").
        if (c.destination_closed) destination.reset();
        finish_attempt(request, c.destination, c.outcome, recorder.hooks());
        // Compares the whole list, so a missing, extra or reordered step fails. An empty expected
        // list means that the late outcome must leave no trace.
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

using ConnectFlow = workspace::testing::StoredConnections;

TEST_F(ConnectFlow, SqliteFileOpensInTheBackgroundAndGoesToANewWindow) {
    auto r = sqlite_record("lite");
    auto shared = shared_manager();
    testing::AttemptRecorder recorder;
    QWidget origin;
    auto request = request_for("lite", nullptr, &origin);
    request.record = r;
    request.manager = shared;
    connect_in_background(request, recorder.hooks());
    // The event loop has not run since the call above, so a recorded step here would mean that a
    // hook was called synchronously.
    EXPECT_TRUE(recorder.calls.empty()) << "nothing happens before the job answers";
    // Runs the event loop until enough steps have arrived. Their names and order are left to the
    // comparison below.
    ASSERT_TRUE(test::process_events_until([&] { return recorder.calls.size() >= 3; }));
    EXPECT_EQ(recorder.calls, (Calls{"mark_opened lite", "open_in_new_window lite", "resume lite",
                                     "close_welcome"}));
    // The proven driver stays cached for the workspace.
    auto again = manager().get_driver(r);
    ASSERT_TRUE(again) << again.error().display();
}

TEST_F(ConnectFlow, UnopenableFileIsHandedOffWithItsErrorAndLeavesNoFile) {
    auto r = record("broken", storage::DbKind::Sqlite);
    r.name = "Broken";
    // SQLite can create a missing file but not a missing folder, so this path can be neither
    // opened nor created.
    r.path = folder / "no-such-folder" / "x.db";
    const auto outcome = open_and_probe(manager(), r);
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().display().empty());
    EXPECT_FALSE(std::filesystem::exists(*r.path));
}

// The record points at a local port where no database is expected. Getting NeedSecret rather than
// a connection error shows that the password is checked for before a connection is tried.
TEST_F(ConnectFlow, ConnectionAskingEachTimeNeedsItsSecretBeforeAnyNetwork) {
    auto r = record("asked", storage::DbKind::Postgres);
    r.host = "127.0.0.1";
    r.port = 1;
    r.ask_password = true;
    const auto outcome = open_and_probe(manager(), r);
    ASSERT_FALSE(outcome);
    // get_if gives null when the error is of another kind, and the assertion then prints that
    // error's text.
    const auto* missing = std::get_if<storage::StorageError::NeedSecret>(&outcome.error().value);
    ASSERT_TRUE(missing) << outcome.error().display();
    EXPECT_EQ(missing->kind, storage::SecretKind::DatabasePassword);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
