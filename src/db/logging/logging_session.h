#pragma once

// The query-tab session wrapper: every statement the user runs is recorded with the source
// `user` before it runs; the answer is the wrapped session's own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_session.h"
#include "db/driver/statement_log.h"

namespace velmo::db::logging {

class LoggingSession final : public driver::QuerySession {
  public:
    LoggingSession(std::unique_ptr<driver::QuerySession> inner,
                   std::shared_ptr<driver::StatementLog> log);

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& sql, const driver::RunOptions& options) override;
    // The text with its placeholders only: the values are never recorded.
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;
    driver::StatementTicket take_ticket() override;
    std::optional<std::string> lexing_changed() override;
    std::optional<driver::QuoteReading> quote_reading() override;
    driver::TransactionStatus transaction_status() override;

  private:
    std::unique_ptr<driver::QuerySession> inner_;
    std::shared_ptr<driver::StatementLog> log_;
};

std::unique_ptr<driver::QuerySession> make_logging_session(
    std::unique_ptr<driver::QuerySession> inner, std::shared_ptr<driver::StatementLog> log);

}  // namespace velmo::db::logging
