#pragma once

// The MongoDB query session of a query tab: one shell statement per call, run against the
// session's current database, tagged so that another thread can find and kill it on the server.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/driver/query_session.h"
#include "db/mongo/client_pool.h"
#include "db/mongo/session/method_outcome.h"

namespace velmo::db::mongo::session {

// The tag of the statement that runs now; empty between statements. Shared by the session and
// its cancel handles, locked only while the text is copied in or out.
struct ActiveOperation {
    std::mutex mutex;
    std::optional<std::string> tag;
};

class MongoSession : public driver::QuerySession {
  public:
    // An absent or empty name starts in "test"; nothing is sent.
    MongoSession(ClientHandle client, std::optional<std::string> database, bool read_only);

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& text, const driver::RunOptions& options) override;
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& text, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;

    const std::string& database() const { return database_; }

  private:
    std::string database_;
    ClientHandle client_;
    std::shared_ptr<ActiveOperation> active_;
    bool read_only_;
};

// "velmo-<process id>-<n>", n counting the statements of the whole process from 1.
std::string next_operation_tag();

}  // namespace velmo::db::mongo::session
