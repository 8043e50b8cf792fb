#include "db/duckdb/connection.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmo::db::duckdb {

void InterruptHandle::interrupt() {
    std::lock_guard lock(mutex_);
    if (connection_) duckdb_interrupt(connection_);
}

void InterruptHandle::detach() {
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
}

Connection::~Connection() {
    interrupt_->detach();
    duckdb_disconnect(&connection_);
}

Database::~Database() {
    duckdb_close(&database_);
}

DbResult<std::unique_ptr<Connection>> Database::connect() const {
    duckdb_connection connection = nullptr;
    if (duckdb_connect(database_, &connection) != DuckDBSuccess)
        return std::unexpected(map_error("could not open a connection to the database"));
    auto opened = std::make_unique<Connection>(connection);
    // Values the Arrow batches carry whole: a TIMETZ keeps its offset, a BIT is marked as one.
    duckdb_result result;
    const duckdb_state state =
        duckdb_query(connection, "SET arrow_lossless_conversion = true", &result);
    duckdb_destroy_result(&result);
    if (state != DuckDBSuccess)
        return std::unexpected(map_error("could not set up the connection"));
    return opened;
}

DbError map_error(std::string_view engine_text) {
    return DbError::query(std::string(engine_text));
}

namespace {

// What DuckDB writes around the failure of a streamed answer that is read on after it failed.
constexpr std::string_view kClosedAnswer =
    "Invalid Input Error: Attempting to execute an unsuccessful or closed pending query "
    "result\nError: ";

}  // namespace

DbError result_error(duckdb_result* result) {
    // The type, not the text: the text follows the session's settings (errors_as_json).
    if (duckdb_result_error_type(result) == DUCKDB_ERROR_INTERRUPT) return DbError::cancelled();
    const char* text = duckdb_result_error(result);
    std::string_view failure = text ? text : "unknown DuckDB error";
    if (failure.starts_with(kClosedAnswer)) {
        failure.remove_prefix(kClosedAnswer.size());
        if (failure.starts_with("INTERRUPT Error: ")) return DbError::cancelled();
    }
    return map_error(failure);
}

DbError unasked_interrupt_failure(DbError error) {
    if (!error.is_cancelled()) return error;
    return DbError::query(
        "DuckDB stopped the statement when one of its threads failed, and did not report that "
        "thread's error");
}

DbError open_error_message(const std::filesystem::path& path, bool read_only,
                           std::string_view engine_text) {
    // An open reports its failure as text alone. DuckDB locks the file with fcntl before it reads
    // anything, a shared lock for a read-only open: a lock of another process that conflicts
    // with that one is what the open failed on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct flock probe {};
        probe.l_type = read_only ? F_RDLCK : F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        if (locked)
            return DbError::connection(
                "The DuckDB file is locked by another process (close the other program, e.g. "
                "the duckdb CLI, and retry): " +
                path.string());
    }
    return DbError::connection(std::string(engine_text));
}

DbResult<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                  bool read_only) {
    duckdb_config config = nullptr;
    if (read_only) {
        if (duckdb_create_config(&config) != DuckDBSuccess)
            return std::unexpected(map_error("could not create the database configuration"));
        if (duckdb_set_config(config, "access_mode", "READ_ONLY") != DuckDBSuccess) {
            duckdb_destroy_config(&config);
            return std::unexpected(map_error("could not set access_mode to READ_ONLY"));
        }
    }
    duckdb_database database = nullptr;
    char* error = nullptr;
    const duckdb_state state = duckdb_open_ext(path.c_str(), &database, config, &error);
    if (config) duckdb_destroy_config(&config);
    if (state != DuckDBSuccess) {
        const std::string text = error ? error : "could not open the database";
        if (error) duckdb_free(error);
        return std::unexpected(open_error_message(path, read_only, text));
    }
    return std::make_unique<Database>(database);
}

}  // namespace velmo::db::duckdb
