#pragma once

// Owned DuckDB handles: the database instance, connections to it and the interrupt handle that
// lets another thread stop a connection's statement without racing its close.

#include <duckdb.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"

namespace velmo::db::duckdb {

using driver::DbError;

template <typename T>
using DbResult = std::expected<T, DbError>;

// Guards the connection pointer: a cancel from another thread interrupts it, a close clears it.
class InterruptHandle {
  public:
    explicit InterruptHandle(duckdb_connection connection) : connection_(connection) {}
    void interrupt();
    void detach();

  private:
    std::mutex mutex_;
    duckdb_connection connection_;
};

class Connection {
  public:
    explicit Connection(duckdb_connection connection)
        : connection_(connection), interrupt_(std::make_shared<InterruptHandle>(connection)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    duckdb_connection get() const { return connection_; }
    const std::shared_ptr<InterruptHandle>& interrupt_handle() const { return interrupt_; }

  private:
    duckdb_connection connection_;
    std::shared_ptr<InterruptHandle> interrupt_;
};

class Database {
  public:
    explicit Database(duckdb_database database) : database_(database) {}
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    duckdb_database get() const { return database_; }
    // A new connection to this instance; "Query failed: " + the engine's text on failure.
    DbResult<std::unique_ptr<Connection>> connect() const;

  private:
    duckdb_database database_;
};

// Opens the file in place (never creates it): READ_ONLY access when asked, engine defaults
// otherwise.
DbResult<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                  bool read_only);

// "Connection failed: " + the engine's text, or the locked-file explanation when another process
// holds a lock on the file that an open of this access mode conflicts with.
DbError open_error_message(const std::filesystem::path& path, bool read_only,
                           std::string_view engine_text);

// An engine failure as "Query failed: " + its text.
DbError map_error(std::string_view engine_text);

// The failure of a result by the type DuckDB reports: an interrupted statement is cancelled,
// any other failure is "Query failed: " + its text. A streamed answer read on after it failed
// wraps the failure in a text of its own; the failure inside is the one reported.
DbError result_error(duckdb_result* result);

// The failure as a caller that did not interrupt the statement reports it. DuckDB stops the
// other threads of a statement when one of them fails, and a streamed answer may report that
// stop instead of the failure: an interrupt nobody asked for is no cancel.
DbError unasked_interrupt_failure(DbError error);

}  // namespace velmo::db::duckdb
