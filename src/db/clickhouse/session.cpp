#include "db/clickhouse/session.h"

#include <chrono>
#include <utility>
#include <vector>

#include "db/clickhouse/kill_query.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/statements.h"
#include "db/driver/sql_dialect.h"
#include "db/sql/object_statements.h"
#include "db/sql/param_scan.h"

namespace velmo::db::clickhouse {

namespace {

using driver::DbError;

// ClickHouse's exception code for an unknown session.
constexpr std::int64_t kSessionNotFound = 372;
// How long a stopped statement waits for its kill before handing the session back.
constexpr std::chrono::seconds kKillWait{5};

std::string trim(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

ClickHouseRequest session_request(SessionConnection& connection, std::string sql,
                                  std::string_view prefix) {
    ClickHouseRequest request;
    request.sql = std::move(sql);
    request.query_id = new_query_id(prefix);
    request.session_id = connection.settings.session_id;
    request.read_only = connection.settings.read_only;
    request.session_check = connection.settings.started;
    connection.settings.started = true;
    return request;
}

// True when the server already holds the user read-only: asking again with readonly=1 would be
// refused by such a server for every statement.
bool server_enforces_read_only(ClickHouseTransport& transport) {
    ClickHouseRequest request;
    request.sql = "SELECT value FROM system.settings WHERE name = 'readonly'";
    request.query_id = new_query_id("velmo-query");
    auto answer = transport.send(request, 1);
    if (!answer) return false;
    const driver::ResultSet* rows = answer->first_rows();
    if (!rows || rows->row_count() == 0) return false;
    return driver::cell_display_text(rows->cell(0, 0)) != "0";
}

}  // namespace

std::expected<void, DbError> ClickHouseCancelHandle::cancel() {
    std::optional<std::string> running;
    {
        std::lock_guard lock(state_->mutex);
        running = state_->running_query;
    }
    if (!running) return {};
    {
        std::lock_guard lock(state_->mutex);
        state_->killing = true;
    }
    state_->cancelled.store(true);
    // The read ends now, whatever its connection does; the kill stops the statement on the
    // server, which a silent connection would never tell.
    state_->transport->interrupt(&state_->cancelled);
    auto killed = kill_query(*state_->transport, *running);
    {
        std::lock_guard lock(state_->mutex);
        state_->killing = false;
    }
    state_->killed.notify_all();
    if (!killed)
        return std::unexpected(session::map_sessionless_failure(std::move(killed.error())));
    return {};
}

ClickHouseSession::ClickHouseSession(std::shared_ptr<Guarded> conn,
                                     std::shared_ptr<ClickHouseCancelState> cancel,
                                     driver::KeepAliveTask keep_alive)
    : conn_(std::move(conn)), cancel_(std::move(cancel)), keep_alive_(std::move(keep_alive)) {
    session_id_ = conn_->connection->settings.session_id;
}

std::expected<driver::QueryResult, DbError> ClickHouseSession::execute(
    const std::string& sql, const driver::RunOptions& options) {
    return execute_with_params(sql, {}, options);
}

std::expected<driver::QueryResult, DbError> ClickHouseSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    std::lock_guard statement_lock(conn_->mutex);
    SessionConnection& connection = *conn_->connection;
    ClickHouseRequest request = session_request(connection, sql, "velmo-query");
    request.binary_rows = rows_may_come_binary(sql);
    request.stop = &cancel_->cancelled;

    cancel_->cancelled.store(false);
    {
        std::lock_guard lock(cancel_->mutex);
        cancel_->running_query = request.query_id;
    }
    if (!params.empty()) {
        // Placeholders ({name:Type}) in order of first use, paired with the values in order.
        const auto names =
            sql_params::distinct_params(sql_params::find_params(driver::kDialectClickHouse, sql));
        for (std::size_t i = 0; i < names.size() && i < params.size(); ++i)
            request.params.emplace_back(names[i].first,
                                        param_value_text(params[i], names[i].second.value_or("")));
    }
    auto answer = connection.transport->send(request, options.max_rows);
    {
        std::lock_guard lock(cancel_->mutex);
        cancel_->running_query.reset();
    }
    const bool was_cancelled = cancel_->cancelled.exchange(false);

    if (answer) return std::move(*answer);  // a cancel that came too late changes nothing
    if (was_cancelled) {
        // A stopped first request may never have reached the server, which then knows no such
        // session: the next request makes it (a session the server has is used as it is).
        if (!request.session_check) connection.settings.started = false;
        // The next request of the session would find it locked while the server still runs
        // the stopped statement: wait for the kill, but not on a server that went silent.
        std::unique_lock lock(cancel_->mutex);
        cancel_->killed.wait_for(lock, kKillWait, [&] { return !cancel_->killing; });
        return std::unexpected(DbError::cancelled());
    }
    return std::unexpected(session::map_failure(std::move(answer.error())));
}

std::shared_ptr<driver::CancelHandle> ClickHouseSession::cancel_handle() {
    return std::make_shared<ClickHouseCancelHandle>(cancel_);
}

namespace session {

DbError map_failure(ClickHouseFailure failure, bool opening) {
    switch (failure.kind) {
        case ClickHouseFailure::Kind::Transport:
            if (opening) return DbError::connection(std::move(failure.message));
            return DbError::session_lost(std::move(failure.message));
        case ClickHouseFailure::Kind::Answer:
            if (failure.answer_error) return std::move(*failure.answer_error);
            return DbError::query(std::move(failure.message));
        case ClickHouseFailure::Kind::Server:
            break;
    }
    if (is_login_refused(failure)) return DbError::connection(std::move(failure.message));
    if (failure.code == kSessionNotFound) return DbError::session_lost(std::move(failure.message));
    // QUERY_WAS_CANCELLED too: one the session did not ask for (a KILL QUERY elsewhere) is the
    // server's to tell, not a cancel.
    return DbError::query(std::move(failure.message));
}

std::expected<void, std::string> ping(SessionConnection& connection) {
    auto answer = connection.transport->send(session_request(connection, "SELECT 1", "velmo-ping"),
                                             driver::RunOptions::kNoRowLimit);
    if (!answer) return std::unexpected(map_failure(std::move(answer.error())).display());
    return {};
}

std::expected<std::unique_ptr<ClickHouseSession>, DbError> open(
    const std::shared_ptr<ClickHouseTransport>& transport, const driver::SessionOptions& options,
    bool read_only) {
    if (read_only && server_enforces_read_only(*transport)) read_only = false;
    auto connection = std::make_unique<SessionConnection>(SessionConnection{
        transport, SessionSettings{new_query_id("velmo-session"), read_only, false}});

    const std::string schema = options.database ? trim(*options.database) : std::string();
    if (!schema.empty()) {
        auto use = sql::switch_database_sql(driver::kDialectClickHouse, schema);
        if (!use) return std::unexpected(std::move(use.error()));
        auto answer = transport->send(session_request(*connection, use->sql, "velmo-use"),
                                      driver::RunOptions::kNoRowLimit);
        if (!answer) return std::unexpected(map_failure(std::move(answer.error()), true));
    }

    auto cancel = std::make_shared<ClickHouseCancelState>();
    cancel->transport = transport;
    auto conn = std::make_shared<ClickHouseSession::Guarded>(
        [](SessionConnection& held) { return ping(held); });
    conn->connection = std::move(connection);
    auto keep_alive = driver::keepalive::start_if_asked(
        std::weak_ptr<driver::KeepAliveTarget>(conn), options.keep_alive);
    return std::make_unique<ClickHouseSession>(std::move(conn), std::move(cancel),
                                               std::move(keep_alive));
}

}  // namespace session

}  // namespace velmo::db::clickhouse
