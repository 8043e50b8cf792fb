#pragma once

// One SQLite connection to an existing database file: opening it, the interrupt handle other
// threads may use, prepared statements that finalize themselves, and the mapping of SQLite
// failures to DbError.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmo::db::sqlite {

template <typename T>
using DbResult = std::expected<T, driver::DbError>;

// Lets another thread interrupt the connection; does nothing once the connection is closed.
class InterruptHandle {
  public:
    explicit InterruptHandle(sqlite3* db) : db_(db) {}
    void interrupt();
    void detach();

  private:
    std::mutex mutex_;
    sqlite3* db_;
};

class Connection {
  public:
    explicit Connection(sqlite3* db);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* get() const { return db_; }
    const std::shared_ptr<InterruptHandle>& interrupt_handle() const { return interrupt_; }
    bool in_transaction() const;

  private:
    sqlite3* db_;
    std::shared_ptr<InterruptHandle> interrupt_;
};

// Opens the file in place: a missing file is an error, never created. `read_only` opens it so
// that nothing the connection runs can write it (a journal-mode change, a PRAGMA that stores a
// value, VACUUM): the file stays byte for byte as it was.
DbResult<Connection> open_file(const std::string& path, bool read_only = false);

// Whether the file is a database SQLite can read now, read through a connection of its own
// (SQLite reads a file only at its first statement) that never writes the database, folds in no
// log and leaves behind no file it made: a file that is no database, or one another program
// keeps locked past the busy wait, is the connection error that says so.
DbResult<void> check_database_file(const std::string& path);

// The connection's current error as SQLite reports it (extended code and message).
driver::SqliteError last_error(sqlite3* db);
driver::DbError sqlite_error(sqlite3* db);

// Busy and locked become the locked-database message, unique-constraint failures a unique
// violation, everything else the plain SQLite error.
driver::DbError map_error(const driver::SqliteError& error);
driver::DbError map_error(sqlite3* db);

// Runs a text of plain statements without results; the failure comes back unmapped.
DbResult<void> run_batch(sqlite3* db, const char* sql);

// How many statements SQLite's parser reads in `sql`, preparing each in turn on `db` (which a
// flag PRAGMA changes as it is prepared); none when the first cannot be prepared there.
std::optional<std::size_t> count_statements(sqlite3* db, std::string_view sql);

// Sets query_only on and writable_schema off again where a statement turned them around (a flag
// PRAGMA takes effect when it is prepared, even when it never runs).
DbResult<void> restore_read_guards(sqlite3* db);

class PreparedStatement {
  public:
    PreparedStatement() = default;
    explicit PreparedStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    PreparedStatement(PreparedStatement&& other) noexcept : stmt_(other.stmt_) {
        other.stmt_ = nullptr;
    }
    PreparedStatement& operator=(PreparedStatement&& other) noexcept;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;
    ~PreparedStatement();

    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Prepares exactly one statement: a second one after it fails with "Multiple statements
// provided"; blanks and comments after it are accepted. Failures come back unmapped.
DbResult<PreparedStatement> prepare_single(sqlite3* db, std::string_view sql);

// Prepares one statement and binds the texts to ?1, ?2 ...; failures come back unmapped (the
// catalogue reads report the library's error as it stands).
DbResult<PreparedStatement> prepare_with_texts(sqlite3* db, std::string_view sql,
                                               const std::vector<std::string>& params);

// Column `column` of the current row as text: NULL gives the empty text, or none.
std::string column_text(sqlite3_stmt* stmt, int column);
std::optional<std::string> optional_column_text(sqlite3_stmt* stmt, int column);

}  // namespace velmo::db::sqlite
