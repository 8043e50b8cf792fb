/*
 * Runs one tab's statements on the connection the session owns. Both execute forms meet in
 * run_interruptible, which on a read-only session first checks the text and restores the guards,
 * then begins a turn at the gate and runs the statement under it. Cancel handles come from that
 * same gate.
 */
#include "db/sqlite/session.h"

#include <sqlite3.h>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/read_only_session.h"
#include "db/sqlite/statement_runner.h"

namespace velmo::db::sqlite {

using driver::DbError;

SqliteSession::SqliteSession(Connection connection, bool read_only)
    : connection_(std::move(connection)),
      gate_(driver::StatementGate::create()),
      read_only_(read_only) {}

SqliteSession::~SqliteSession() = default;

DbResult<driver::QueryResult> SqliteSession::execute(const std::string& sql,
                                                     const driver::RunOptions& options) {
    return run_interruptible(sql, {}, options.max_rows);
}

DbResult<driver::QueryResult> SqliteSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    return run_interruptible(sql, params, options.max_rows);
}

std::shared_ptr<driver::CancelHandle> SqliteSession::cancel_handle() {
    return gate_->handle();
}

driver::TransactionStatus SqliteSession::transaction_status() {
    return connection_.in_transaction() ? driver::TransactionStatus::Open
                                        : driver::TransactionStatus::Idle;
}

DbResult<driver::QueryResult> SqliteSession::run_interruptible(
    const std::string& sql, const std::vector<driver::CellValue>& params, std::uint64_t max_rows) {
    if (read_only_) {
        if (auto refused = sql_split::read_only_session_refusal(driver::kDialectSqlite, sql))
            return std::unexpected(DbError::query(std::move(*refused)));
        // An earlier text may have turned a guard off while it was prepared, even refused.
        if (auto guarded = restore_read_guards(connection_.get()); !guarded)
            return std::unexpected(std::move(guarded.error()));
    }
    // The callback holds a weak reference only, so a cancel that comes after the interrupt handle
    // is gone finds nothing to lock and does nothing.
    std::weak_ptr<InterruptHandle> interrupt = connection_.interrupt_handle();
    const auto running = gate_->begin([interrupt] {
        if (auto handle = interrupt.lock()) handle->interrupt();
    });
    auto result = driver::timed_run(
        [&] { return run_statement(connection_.get(), sql, params, max_rows, &running); });
    // A statement that finished keeps its result even if a cancel came late; only a failure can
    // turn into cancelled.
    if (result) return result;
    if (running.cancel_requested()) return std::unexpected(DbError::cancelled());
    // The low byte of an extended SQLite code is its primary code: 265 & 0xff is 9,
    // SQLITE_INTERRUPT. An interrupt thus counts as a cancel even without a request at the gate.
    if (const auto* e = result.error().as<DbError::Sqlite>();
        e != nullptr && (e->error.code & 0xff) == SQLITE_INTERRUPT)
        return std::unexpected(DbError::cancelled());
    return result;
}

}  // namespace velmo::db::sqlite
