#include <gtest/gtest.h>

#include <QWidget>

#include "../flow/attempt_recorder.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"
#include "support/qt_application.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connect_flow {
namespace {

class ConnectFlowPostgres : public workspace::testing::StoredConnections {
  protected:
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
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"mark_opened pg-flow", "open_in_window pg-flow", "activate",
                                        "resume pg-flow", "close_welcome"}));
}

TEST_F(ConnectFlowPostgres, RefusedTypedPasswordFailsTheAttemptAndIsForgotten) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg, "pg-wrong");
    r.ask_password = true;
    manager().set_session_secret(r.id, storage::SecretKind::DatabasePassword, "not-it");
    testing::AttemptRecorder recorder;
    QWidget origin;
    app_state::ConnectRequest request{r, shared_manager(), 2, nullptr, &origin};
    connect_in_background(request, recorder.hooks());
    ASSERT_TRUE(test::process_events_until([&] { return !recorder.calls.empty(); }, 15000));
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"failure pg-wrong Warehouse", "resume pg-wrong"}));
    // The next attempt finds no typed secret, so the prompt is shown again.
    const auto next = open_and_probe(manager(), r);
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().is<storage::StorageError::NeedSecret>()) << next.error().display();
}

}  // namespace
}  // namespace velmo::ui::connect_flow
