#pragma once

// The query session of a ClickHouse connection. HTTP has no connection state, so every request of
// the session carries a server-side session id that keeps the current database, temporary tables
// and settings; every statement gets a fresh query id that the cancel handle can kill.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/clickhouse/transport.h"
#include "db/driver/db_error.h"
#include "db/driver/keep_alive.h"
#include "db/driver/query_session.h"

namespace velmo::db::clickhouse {

// Sent with every request of the session; no database: the session's USE chose it on the server.
struct SessionSettings {
    std::string session_id;
    bool read_only = false;  // sends readonly=1
    bool started = false;    // a request went out: later ones check the session still exists
};

// What the session's mutex guards: the client and the settings.
struct SessionConnection {
    std::shared_ptr<ClickHouseTransport> transport;
    SessionSettings settings;
};

// Shared by the session and its cancel handle; the handle never waits for the session's mutex.
struct ClickHouseCancelState {
    std::shared_ptr<ClickHouseTransport> transport;
    std::mutex mutex;                          // guards running_query and killing
    std::optional<std::string> running_query;  // the query id of the statement in flight
    std::atomic<bool> cancelled{false};
    // A kill on its way: the server still runs the statement in the session, which takes no
    // other request until it ends.
    bool killing = false;
    std::condition_variable killed;
};

// Ends the running statement's request at once and kills the statement with a request of its
// own; nothing when none runs.
class ClickHouseCancelHandle final : public driver::CancelHandle {
  public:
    explicit ClickHouseCancelHandle(std::shared_ptr<ClickHouseCancelState> state)
        : state_(std::move(state)) {}
    std::expected<void, driver::DbError> cancel() override;

  private:
    std::shared_ptr<ClickHouseCancelState> state_;
};

class ClickHouseSession final : public driver::QuerySession {
  public:
    using Guarded = driver::GuardedConnection<SessionConnection>;

    ClickHouseSession(std::shared_ptr<Guarded> conn, std::shared_ptr<ClickHouseCancelState> cancel,
                      driver::KeepAliveTask keep_alive);

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& sql, const driver::RunOptions& options) override;
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;

    const std::string& session_id() const { return session_id_; }
    bool keep_alive_running() const { return keep_alive_.running(); }

  private:
    std::shared_ptr<Guarded> conn_;
    std::shared_ptr<ClickHouseCancelState> cancel_;
    driver::KeepAliveTask keep_alive_;
    std::string session_id_;
};

namespace session {

// The session's DbError for a failed request. While opening, a transport failure means the
// server was never reached: a connection failure rather than a lost session.
driver::DbError map_failure(ClickHouseFailure failure, bool opening = false);
// A request outside any session has no session to lose: a transport failure is a connection
// failure.
inline driver::DbError map_sessionless_failure(ClickHouseFailure failure) {
    return map_failure(std::move(failure), true);
}

// "SELECT 1" under the session's settings; the failure's display text. The caller holds the
// session's mutex (the keep-alive task takes it without waiting).
std::expected<void, std::string> ping(SessionConnection& connection);

// Opens the session: a new session id, and a USE of the default schema (when it is not blank) as
// its first request; a failing USE means no session.
std::expected<std::unique_ptr<ClickHouseSession>, driver::DbError> open(
    const std::shared_ptr<ClickHouseTransport>& transport, const driver::SessionOptions& options,
    bool read_only);

}  // namespace session

}  // namespace velmo::db::clickhouse
