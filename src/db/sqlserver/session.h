#pragma once

// A query tab's own SQL Server connection: runs the tab's texts one batch at a time, reports a
// lost connection, switches a plan mode off again after a failed run, and stops a running batch
// through its cancel handles with an attention.

#include <memory>
#include <string>

#include "db/driver/keep_alive.h"
#include "db/driver/query_session.h"
#include "db/sql_split/classifier.h"
#include "db/sqlserver/connection.h"
#include "db/sqlserver/runner.h"

namespace velmo::db::sqlserver {

using SessionSlot = driver::GuardedConnection<SqlServerConnection>;

class SqlServerCancelHandle final : public driver::CancelHandle {
  public:
    explicit SqlServerCancelHandle(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}
    std::expected<void, driver::DbError> cancel() override {
        state_->cancel();
        return {};
    }

  private:
    std::shared_ptr<CancelState> state_;
};

class SqlServerSession final : public driver::QuerySession {
  public:
    SqlServerSession(std::unique_ptr<SqlServerConnection> connection,
                     std::optional<std::chrono::milliseconds> keep_alive);
    ~SqlServerSession() override;

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& sql, const driver::RunOptions& options) override;
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;
    driver::TransactionStatus transaction_status() override;

    bool keep_alive_running() const { return keep_alive_.running(); }

  private:
    std::expected<driver::QueryResult, driver::DbError> run_batch(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        std::uint64_t row_limit);

    std::shared_ptr<SessionSlot> slot_;
    std::shared_ptr<CancelState> cancel_;
    driver::KeepAliveTask keep_alive_;
    sql_split::ExplainModeFlags plan_modes_;
};

// "SELECT 1", its rows dropped.
DbResult<void> ping(SqlServerConnection& connection);

}  // namespace velmo::db::sqlserver
