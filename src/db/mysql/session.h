#pragma once

// The query tab's own server connection: runs statement texts with a server-side row cap, and a
// cancel handle that stops the running statement with KILL QUERY from a connection of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/driver/keep_alive.h"
#include "db/driver/query_session.h"
#include "db/mysql/connection.h"
#include "db/mysql/data_operations.h"
#include "db/mysql/pool.h"
#include "db/mysql/result_reader.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

// SQL_SELECT_LIMIT for a run keeping `max_rows`: no limit for DESCRIBE and EXPLAIN output (the
// server would cut their plan rows), else one row more than kept, to learn that rows were cut.
std::uint64_t row_cap_value(std::string_view keyword, std::uint64_t max_rows);

// How a failed run reads to the user. `flavor` is none when it is not known yet.
driver::DbError map_run_error(driver::DbError error, bool cancelled,
                              std::optional<sql::MySqlFlavor> flavor);

struct CancelState {
    std::shared_ptr<ConnectionPool> pool;
    std::uint64_t connection_id = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> running{false};
    // A kill is sent only while the statement runs, and the run waits for the kills on their way
    // (in_flight) before it sends anything more: a kill then lands on the user's statement or on
    // an idle session (which the server forgets at its next command), never on a query the
    // session adds. `running` changes and in_flight is counted under the mutex.
    std::mutex mutex;
    std::condition_variable settled;
    int in_flight = 0;
    // The kills' own connection, kept while the statement runs: a Stop asked again waits for the
    // kill on its way, then sends its own on it. Closed once the statement has ended and no kill
    // is on its way. Taken before `mutex`.
    std::mutex kill_turn;
    std::unique_ptr<Connection> killer;
};

// How long a kill may take on the cancel's connection of its own: its connect, and each read and
// write of its KILL QUERY. The run waits that long for a kill on its way.
std::chrono::seconds kill_bound(const ConnectOptions& options);

class MysqlCancelHandle final : public driver::CancelHandle {
  public:
    explicit MysqlCancelHandle(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}
    std::expected<void, driver::DbError> cancel() override;

  private:
    std::shared_ptr<CancelState> state_;
};

using SessionSlot = driver::GuardedConnection<Connection>;

// Whether the last answer on the connection reported a character set the session guards.
bool reports_charsets(Connection& connection);

class MysqlSession final : public driver::QuerySession {
  public:
    MysqlSession(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection,
                 std::optional<sql::MySqlFlavor> flavor,
                 std::optional<std::chrono::milliseconds> keep_alive, bool read_only = false,
                 std::optional<ReadOnlyPin> pin = std::nullopt,
                 std::optional<FollowedSession> follow = std::nullopt, bool tracks = true);
    ~MysqlSession() override;

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& sql, const driver::RunOptions& options) override;
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;
    std::optional<std::string> lexing_changed() override;
    std::optional<driver::QuoteReading> quote_reading() override;
    driver::TransactionStatus transaction_status() override;
    bool runs_joined_statements() override;
    std::expected<driver::QueryResult, driver::DbError> execute_joined(
        const std::vector<std::string_view>& statements, const driver::RunOptions& options,
        std::size_t& completed) override;

    std::uint64_t connection_id() const { return cancel_->connection_id; }

  private:
    std::expected<driver::QueryResult, driver::DbError> run(
        const std::string& sql, const std::vector<driver::CellValue>* params,
        std::uint64_t max_rows);
    std::optional<std::string> pin_changed(Connection& connection);
    // Lets the server take more than one statement in a text, or not; false when it would not.
    bool allow_joined(bool allowed);
    // The most bytes of a text of joined statements: half the server's packet limit, asked once
    // (0, so that none are joined, where it would not tell).
    std::size_t joined_bytes();
    // `statements` joined in one text, as execute_joined sends a text.
    std::expected<driver::QueryResult, driver::DbError> run_joined(
        std::span<const std::string_view> statements, const driver::RunOptions& options,
        std::size_t& completed);
    // Brings `follow_` to the session's state after `sql`, which ended in `succeeded`.
    void follow_statement(Connection& connection, const std::string& sql, bool succeeded);

    std::shared_ptr<SessionSlot> slot_;
    std::shared_ptr<CancelState> cancel_;
    std::optional<sql::MySqlFlavor> flavor_;
    std::optional<std::uint64_t> remembered_cap_;
    driver::KeepAliveTask keep_alive_;
    // Every text then runs in a read-only transaction of the driver's that is rolled back.
    bool read_only_ = false;
    // A checked session's settings as it opened (read_only_pin). A text that changed them closes
    // a read-only session, so that no later text is lexed otherwise than its check reads it; a
    // change session's runner asks (lexing_changed) and stops.
    std::optional<ReadOnlyPin> pin_;
    // A restore's session: its settings as last asked of the server, the split reading its
    // quotes by them.
    std::optional<FollowedSession> follow_;
    // Whether the server reports a move of the character sets in its answers; where it does not,
    // they are read with a SELECT.
    bool tracks_ = true;
    // The last text ended in an OK or EOF packet, whose status flags the client library keeps.
    bool status_fresh_ = false;
    // The statements of the last text that ran to their end.
    std::size_t completed_ = 0;
    // The text execute_joined sends, its storage kept from one call to the next.
    std::string joined_;
    std::optional<std::size_t> joined_bytes_;
};

}  // namespace velmo::db::mysql
