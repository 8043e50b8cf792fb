/*
 * Wraps a query session so that the text of each executed statement goes to a shared statement log
 * while the work goes to the wrapped session. The two execute methods write to the log first and
 * then delegate, so a statement that fails is in the log as well. The other methods forward
 * without logging, so cancel handles, tickets and transaction state are those of the wrapped
 * session.
 */
#include "db/logging/logging_session.h"

namespace velmo::db::logging {

using driver::SqlLogSource;

// Takes sole ownership of the session and a share of the log. Both must be non-null, since the
// methods dereference them without a check.
LoggingSession::LoggingSession(std::unique_ptr<driver::QuerySession> inner,
                               std::shared_ptr<driver::StatementLog> log)
    : inner_(std::move(inner)), log_(std::move(log)) {}

std::expected<driver::QueryResult, driver::DbError> LoggingSession::execute(
    const std::string& sql, const driver::RunOptions& options) {
    driver::sql_log::record_text(*log_, SqlLogSource::User, sql);
    return inner_->execute(sql, options);
}

std::expected<driver::QueryResult, driver::DbError> LoggingSession::execute_with_params(
    const std::string& sql, const std::vector<driver::CellValue>& params,
    const driver::RunOptions& options) {
    driver::sql_log::record_text(*log_, SqlLogSource::User, sql);
    return inner_->execute_with_params(sql, params, options);
}

std::shared_ptr<driver::CancelHandle> LoggingSession::cancel_handle() {
    return inner_->cancel_handle();
}

driver::StatementTicket LoggingSession::take_ticket() {
    return inner_->take_ticket();
}

std::optional<std::string> LoggingSession::lexing_changed() {
    return inner_->lexing_changed();
}

std::optional<driver::QuoteReading> LoggingSession::quote_reading() {
    return inner_->quote_reading();
}

driver::TransactionStatus LoggingSession::transaction_status() {
    return inner_->transaction_status();
}

std::unique_ptr<driver::QuerySession> make_logging_session(
    std::unique_ptr<driver::QuerySession> inner, std::shared_ptr<driver::StatementLog> log) {
    return std::make_unique<LoggingSession>(std::move(inner), std::move(log));
}

}  // namespace velmo::db::logging
