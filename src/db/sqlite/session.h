#pragma once

// A query tab's own SQLite connection. Settings, temporary tables and an open transaction carry
// over from one run to the next; a cancel interrupts the running statement only.

#include <memory>
#include <string>
#include <vector>

#include "db/driver/query_session.h"
#include "db/driver/statement_gate.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

class SqliteSession final : public driver::QuerySession {
  public:
    // A read-only session refuses the texts that would lift its mode or write files.
    explicit SqliteSession(Connection connection, bool read_only = false);
    ~SqliteSession() override;

    DbResult<driver::QueryResult> execute(const std::string& sql,
                                          const driver::RunOptions& options) override;
    DbResult<driver::QueryResult> execute_with_params(const std::string& sql,
                                                      const std::vector<driver::CellValue>& params,
                                                      const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;
    driver::TransactionStatus transaction_status() override;

  private:
    DbResult<driver::QueryResult> run_interruptible(const std::string& sql,
                                                    const std::vector<driver::CellValue>& params,
                                                    std::uint64_t max_rows);

    Connection connection_;
    std::shared_ptr<driver::StatementGate> gate_;
    bool read_only_ = false;
};

}  // namespace velmo::db::sqlite
