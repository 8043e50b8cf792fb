#include "db/sqlserver/session.h"

#include <fmt/format.h>

#include <chrono>

#include "db/sql/quoting.h"
#include "db/sqlserver/driver.h"
#include "db/tls/closing_threads.h"

namespace velmo::db::sqlserver {

using driver::DbError;

namespace {

constexpr std::string_view kLost = "The connection to SQL Server was lost";

}  // namespace

DbResult<void> ping(SqlServerConnection& connection) {
    auto rows = query(connection, "SELECT 1");
    if (!rows) return std::unexpected(std::move(rows.error()));
    return {};
}

SqlServerSession::SqlServerSession(std::unique_ptr<SqlServerConnection> connection,
                                   std::optional<std::chrono::milliseconds> keep_alive)
    : slot_(std::make_shared<SessionSlot>(
          [](SqlServerConnection& c) -> std::expected<void, std::string> {
              if (c.broken) return std::unexpected(std::string(kLost));
              if (auto r = sqlserver::ping(c); !r) return std::unexpected(r.error().display());
              return {};
          })),
      cancel_(std::make_shared<CancelState>()) {
    slot_->connection = std::move(connection);
    keep_alive_ = driver::keepalive::start_if_asked(slot_, keep_alive);
}

SqlServerSession::~SqlServerSession() {
    keep_alive_.stop();
    // Closing the socket is left to a thread of its own, so the owner (often the UI thread) never
    // waits on it; nothing is sent to the server.
    tls::close_in_background([last = std::move(slot_)]() mutable { tls::close_counted(last); });
}

std::shared_ptr<driver::CancelHandle> SqlServerSession::cancel_handle() {
    return std::make_shared<SqlServerCancelHandle>(cancel_);
}

std::expected<driver::QueryResult, DbError> SqlServerSession::execute(
    const std::string& sql, const driver::RunOptions& options) {
    return run_batch(sql, {}, options.max_rows);
}

std::expected<driver::QueryResult, DbError> SqlServerSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    // Bound values travel as texts (or NULL); the server converts them where they are used.
    std::vector<driver::CellValue> texts;
    texts.reserve(params.size());
    for (const auto& p : params)
        texts.push_back(p.is_null() ? driver::CellValue::null()
                                    : driver::CellValue::from_text(
                                          p.holds_payload() ? std::string(p.payload())
                                                            : driver::cell_display_text(p)));
    return run_batch(sql, texts, options.max_rows);
}

driver::TransactionStatus SqlServerSession::transaction_status() {
    std::lock_guard lock(slot_->mutex);
    const SqlServerConnection* c = slot_->connection.get();
    if (c == nullptr || c->broken || slot_->broken) return driver::TransactionStatus::Unknown;
    // The ENVCHANGE tokens of a begin, commit or rollback: the server sends them only where
    // @@TRANCOUNT leaves or reaches 0, whatever statement or procedure moved it.
    const auto& session = c->client->session();
    if (session.transaction != 0) return driver::TransactionStatus::Open;
    // Where bytes went unread after a begin the client saw, only they could have ended it: the
    // tab keeps the transaction, so closing it asks first.
    return session.transaction_known ? driver::TransactionStatus::Idle
                                     : driver::TransactionStatus::Unknown;
}

std::expected<driver::QueryResult, DbError> SqlServerSession::run_batch(
    const std::string& sql, const std::vector<driver::CellValue>& params, std::uint64_t row_limit) {
    std::lock_guard lock(slot_->mutex);
    SqlServerConnection* c = slot_->connection.get();
    if (c == nullptr || c->broken || slot_->broken)
        return std::unexpected(DbError::session_lost(std::string(kLost)));
    const bool count = wants_affected_count(sql);
    const auto started = std::chrono::steady_clock::now();
    auto run = run_cancellable(*c, sql, params, count, row_limit, *cancel_);
    if (run) {
        sql_split::track_explain_mode(plan_modes_, sql, true);
        driver::QueryResult result;
        result.elapsed = std::chrono::steady_clock::now() - started;
        result.statements = std::move(run->results);
        if (run->truncated)
            result.messages.push_back(
                fmt::format("A result set exceeded {} rows; it was truncated and the rest of the "
                            "batch was not executed",
                            row_limit));
        return result;
    }
    DbError error = std::move(run.error());
    if (!error.is_cancelled() && !error.is_session_lost() && c->broken)
        error = DbError::session_lost(std::string(kLost));
    sql_split::track_explain_mode(plan_modes_, sql, false);
    if (!c->broken) {
        // A failed run must not leave the tab in a plan mode it can no longer see.
        std::vector<std::string_view> cleanup;
        if (plan_modes_.showplan_all) cleanup.emplace_back("SET SHOWPLAN_ALL OFF");
        if (plan_modes_.statistics_profile) cleanup.emplace_back("SET STATISTICS PROFILE OFF");
        plan_modes_ = {};
        for (auto text : cleanup) (void)run_cancellable(*c, text, {}, false, row_limit, *cancel_);
    }
    return std::unexpected(std::move(error));
}

DbResult<std::unique_ptr<driver::QuerySession>> SqlServerDriver::open_session(
    const driver::SessionOptions& options) const {
    auto connection = pool_->open_dedicated();
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (options.database) {
        const std::string name = *options.database;
        if (!name.empty() && name != pool_->params().database)
            if (auto used = simple_batch(
                    **connection, "USE " + sql::quote_ident(driver::kDialectSqlServer, name));
                !used)
                return std::unexpected(std::move(used.error()));
    }
    return std::unique_ptr<driver::QuerySession>(
        std::make_unique<SqlServerSession>(std::move(*connection), options.keep_alive));
}

}  // namespace velmo::db::sqlserver
