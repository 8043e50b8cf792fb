#include "db/sqlite/connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace velmo::db::sqlite {

using driver::DbError;
using driver::SqliteError;

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Debian builds SQLite with URI names on, so a relative path that begins with "file:" would be
// read as a URI; "./" keeps it the same file and a plain path.
std::string plain_file_name(const std::string& path) {
    if (path.starts_with("file:")) return "./" + path;
    return path;
}

DbError cannot_open(const std::string& path, const std::string& reason) {
    return DbError::connection("Cannot open " + path + ": " + reason);
}

}  // namespace

void InterruptHandle::interrupt() {
    std::lock_guard lock(mutex_);
    if (db_ != nullptr) sqlite3_interrupt(db_);
}

void InterruptHandle::detach() {
    std::lock_guard lock(mutex_);
    db_ = nullptr;
}

Connection::Connection(sqlite3* db) : db_(db), interrupt_(std::make_shared<InterruptHandle>(db)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), interrupt_(std::move(other.interrupt_)) {
    other.db_ = nullptr;
}

Connection::~Connection() {
    if (interrupt_) interrupt_->detach();
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool Connection::in_transaction() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

SqliteError last_error(sqlite3* db) {
    return SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

DbError sqlite_error(sqlite3* db) {
    return DbError::sqlite(last_error(db));
}

DbError map_error(const SqliteError& error) {
    const int primary = error.code & 0xff;
    if (error.code != 0 && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)) {
        return DbError::query(
            "Database is locked by another session (there may be an uncommitted transaction): " +
            error.message);
    }
    if (error.code != 0 && primary == SQLITE_CONSTRAINT &&
        error.message.find("UNIQUE constraint failed") != std::string::npos) {
        return DbError::unique_violation(error.message);
    }
    return DbError::sqlite(error);
}

DbError map_error(sqlite3* db) {
    return map_error(last_error(db));
}

DbResult<void> run_batch(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    SqliteError error{sqlite3_extended_errcode(db),
                      message != nullptr ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(DbError::sqlite(std::move(error)));
}

DbResult<Connection> open_file(const std::string& path, bool read_only) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::path(path), ec);
    if (ec || !exists)
        return std::unexpected(DbError::connection("SQLite file does not exist: " + path));
    if (path.find('\0') != std::string::npos)
        return std::unexpected(cannot_open(path, "the path holds a NUL character"));

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        plain_file_name(path).c_str(), &db,
        (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return std::unexpected(cannot_open(path, message));
    }
    Connection connection(db);
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    if (auto fk = run_batch(db, "PRAGMA foreign_keys = ON"); !fk)
        return std::unexpected(std::move(fk.error()));
    return connection;
}

namespace {

// Whether SQLite keeps a file beside the database now: a log, its shared index or a rollback
// journal, which another connection or a crashed writer left.
bool has_side_files(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (std::filesystem::exists(std::filesystem::path(path + suffix), ec) || ec) return true;
    return false;
}

// Whether this process may write the database and make files in its folder, as rolling back a
// journal or making a log's index does.
bool may_write_beside(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return ::access(path.c_str(), W_OK) == 0 &&
           ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// A connection for one fixed read that leaves the folder as it found it. A read-only
// connection to a database in WAL mode makes its -wal and -shm files and never removes them;
// with no such file there is no log to fold in, so one opened to write, kept from writing,
// reads the same and removes them at its close as the last connection.
DbResult<Connection> open_reader(const std::string& path) {
    if (has_side_files(path)) return open_file(path, true);
    auto reader = open_file(path, false);
    if (!reader) return reader;
    if (auto guard = run_batch(reader->get(), "PRAGMA query_only = ON"); !guard)
        return std::unexpected(std::move(guard.error()));
    return reader;
}

}  // namespace

DbResult<void> check_database_file(const std::string& path) {
    auto reader = open_reader(path);
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto read = run_batch(reader->get(), "SELECT count(*) FROM sqlite_schema");
    if (read) return {};
    const auto* failure = read.error().as<DbError::Sqlite>();
    const int primary = failure != nullptr ? failure->error.code & 0xff : 0;
    // A crashed writer's journal to roll back or a log's index to make, which this connection
    // may not write, is left to the driver's own connection where it may write them; where it
    // may not, no read of the file can succeed.
    if (primary == SQLITE_READONLY) {
        if (may_write_beside(path)) return {};
        return std::unexpected(
            cannot_open(path, std::string("reading it needs a write to the file or its folder (") +
                                  sqlite3_errmsg(reader->get()) + ")"));
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return std::unexpected(
            DbError::connection("The SQLite database is locked by another program (end its "
                                "transaction or close it there, and retry): " +
                                path));
    return std::unexpected(cannot_open(path, sqlite3_errmsg(reader->get())));
}

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

PreparedStatement::~PreparedStatement() {
    sqlite3_finalize(stmt_);
}

DbResult<PreparedStatement> prepare_single(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    PreparedStatement statement(raw);
    const char* end = sql.data() + sql.size();
    while (tail != nullptr && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* rest = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest) != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
        if (next != nullptr) {
            sqlite3_finalize(next);
            return std::unexpected(DbError::sqlite(SqliteError{0, "Multiple statements provided"}));
        }
        if (rest == tail) break;
        tail = rest;
    }
    if (statement.get() == nullptr)
        return std::unexpected(DbError::sqlite(SqliteError{0, "No statement to run"}));
    return statement;
}

std::optional<std::size_t> count_statements(sqlite3* db, std::string_view sql) {
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    std::size_t count = 0;
    while (at < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* rest = nullptr;
        // After a statement, text that does not prepare is one more all the same.
        if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &stmt, &rest) != SQLITE_OK)
            return count == 0 ? std::nullopt : std::optional<std::size_t>(count + 1);
        if (stmt != nullptr) ++count;
        sqlite3_finalize(stmt);
        if (rest == nullptr || rest <= at) break;
        at = rest;
    }
    return count;
}

DbResult<void> restore_read_guards(sqlite3* db) {
    int writable = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &writable) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    if (writable != 0 &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, &writable) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    auto query_only = prepare_single(db, "PRAGMA query_only");
    if (!query_only) return std::unexpected(std::move(query_only.error()));
    if (sqlite3_step(query_only->get()) != SQLITE_ROW) return std::unexpected(sqlite_error(db));
    if (sqlite3_column_int(query_only->get(), 0) != 0) return {};
    return run_batch(db, "PRAGMA query_only = ON");
}

DbResult<PreparedStatement> prepare_with_texts(sqlite3* db, std::string_view sql,
                                               const std::vector<std::string>& params) {
    auto prepared = prepare_single(db, sql);
    if (!prepared) return prepared;
    int position = 1;
    for (const std::string& param : params) {
        if (sqlite3_bind_text64(prepared->get(), position++, param.data(), param.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
    }
    return prepared;
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

std::optional<std::string> optional_column_text(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return column_text(stmt, column);
}

}  // namespace velmo::db::sqlite
