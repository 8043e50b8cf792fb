/*
 * Runs SQL for the driver interface over connections drawn from one DuckDB instance. A one-shot
 * call takes its own connection and drops it on return, while a session keeps one for life, so its
 * settings carry over between statements. The session shares its cancel state with the handles it
 * gives out: a handle marks and interrupts, and the session turns the mark into a cancelled error
 * once the statement has failed. A read-only session checks each statement, then wraps it in a
 * transaction.
 */
#include "db/duckdb/duckdb_driver.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/duckdb/extension_read_check.h"
#include "db/duckdb/statement_runner.h"
#include "db/sql/object_statements.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/read_only_session.h"
#include "lib/file_io.h"

namespace velmo::db::duckdb {

namespace {

// Holds a share of the state, so the state outlives the session if need be. Success here means
// only that the interrupt was sent: the statement itself returns the cancelled error.
class DuckDbCancelHandle final : public CancelHandle {
  public:
    explicit DuckDbCancelHandle(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}
    std::expected<void, DbError> cancel() override {
        // The qualified name is needed, because inside the class a plain cancel means the member
        // function.
        duckdb::cancel(*state_);
        return {};
    }

  private:
    std::shared_ptr<CancelState> state_;
};

// A COMMIT or END, with or without TRANSACTION.
bool ends_transaction(const std::string& sql) {
    // Only the first word is compared, and a text of more than two words is ruled out. ROLLBACK is
    // not listed, because its success cannot be mistaken for a commit.
    const auto words = sql_split::statement_words(kDialectDuckDb, sql);
    return !words.empty() && words.size() <= 2 &&
           sql_split::is_any_keyword(words.front().text, {"COMMIT", "END"});
}

// Whether the open transaction has failed: every statement but ROLLBACK is then refused with an
// error of the transaction type.
bool transaction_failed(duckdb_connection connection) {
    // The result is filled even when duckdb_query fails, and the error type is read from it, so it
    // is marked filled whatever the state. A probe that fails for another reason yields false.
    ResultHandle probe;
    const duckdb_state state = duckdb_query(connection, "SELECT 1", probe.get());
    probe.mark_filled();
    return state != DuckDBSuccess &&
           duckdb_result_error_type(probe.get()) == DUCKDB_ERROR_TRANSACTION;
}

}  // namespace

void cancel(CancelState& state) {
    const std::lock_guard hold(state.order);
    // The mark goes before the interrupt: the session reads it after the statement without taking
    // the lock, so a statement stopped by this interrupt must already find it set.
    state.interrupted.exchange(true);
    state.interrupt->interrupt();
}

DbResult<void> use_database(duckdb_connection connection, const std::string& name) {
    auto statement = sql::switch_database_sql(kDialectDuckDb, name.empty() ? "main" : name);
    if (!statement) return std::unexpected(statement.error());
    auto done = execute_stmt(connection, *statement);
    if (!done) return std::unexpected(done.error());
    return {};
}

DuckDbSession::DuckDbSession(std::unique_ptr<Connection> connection, bool read_only, bool rows_only,
                             bool single_statement)
    : connection_(std::move(connection)),
      cancel_(std::make_shared<CancelState>()),
      read_only_(read_only),
      rows_only_(rows_only),
      single_statement_(single_statement) {
    cancel_->interrupt = connection_->interrupt_handle();
}

DbResult<QueryResult> DuckDbSession::execute(const std::string& sql, const RunOptions& options) {
    return run_interruptible(sql, {}, options.max_rows);
}

DbResult<QueryResult> DuckDbSession::execute_with_params(const std::string& sql,
                                                         const std::vector<CellValue>& params,
                                                         const RunOptions& options) {
    return run_interruptible(sql, params, options.max_rows);
}

// A handle is tied to the session, not to one statement: it interrupts whatever is running when it
// is used.
std::shared_ptr<CancelHandle> DuckDbSession::cancel_handle() {
    return std::make_shared<DuckDbCancelHandle>(cancel_);
}

DbResult<QueryResult> DuckDbSession::run_interruptible(const std::string& sql,
                                                       const std::vector<CellValue>& params,
                                                       std::uint64_t row_limit) {
    {
        // Drops a mark left by a cancel that came while nothing was running; it would otherwise
        // turn this statement's own failure into a cancelled one.
        const std::lock_guard hold(cancel_->order);
        cancel_->interrupted.exchange(false);
    }
    // The refusal comes before BEGIN, so a refused text leaves no transaction open.
    if (read_only_) {
        if (auto refused = sql_split::read_only_session_refusal(kDialectDuckDb, sql))
            return std::unexpected(DbError::query(std::move(*refused)));
        if (auto begun = run_batch(connection_->get(), "BEGIN TRANSACTION READ ONLY"); !begun)
            return std::unexpected(begun.error());
    }
    // DuckDB answers the COMMIT of a failed transaction with success while it rolls back: the
    // failure is asked for first, so that the user is not told the work was committed.
    const bool failed_before_commit =
        !read_only_ && ends_transaction(sql) && transaction_failed(connection_->get());
    auto result = driver::timed_run([&] {
        return run_statement(connection_->get(), sql, params, row_limit, rows_only_,
                             single_statement_);
    });
    // Runs after success and failure alike, or the BEGIN of the next call would meet a transaction
    // still open.
    if (read_only_) (void)run_batch(connection_->get(), "ROLLBACK");
    if (result && failed_before_commit)
        return std::unexpected(DbError::query(
            "the transaction had failed, so COMMIT rolled it back: nothing was committed"));
    const bool interrupted = cancel_->interrupted.exchange(false);
    // A result wins over a cancel that came too late to stop the statement.
    if (result) return result;
    // An interrupted statement fails as cancelled; any failure after a cancel was asked for too.
    if (interrupted) return std::unexpected(DbError::cancelled());
    return std::unexpected(unasked_interrupt_failure(std::move(result.error())));
}

DbResult<std::shared_ptr<DuckDbDriver>> DuckDbDriver::create(const std::filesystem::path& path,
                                                             bool read_only) {
    // The engine waits for ever on a FIFO, so only a regular file goes to it.
    auto checked = lib::open_regular_file(path);
    if (!checked) {
        const auto& error = checked.error();
        if (!error.not_regular && error.code.value() == ENOENT)
            return std::unexpected(
                DbError::connection("DuckDB file does not exist: " + path.string()));
        return std::unexpected(DbError::connection("Cannot open DuckDB file " + path.string() +
                                                   ": " + error.reason(path)));
    }
    ::close(*checked);
    // Both remaining steps that can fail come before the constructor, which has no error to
    // return.
    auto database = open_database(path, read_only);
    if (!database) return std::unexpected(database.error());
    auto primary = (*database)->connect();
    if (!primary) return std::unexpected(primary.error());
    return std::make_shared<DuckDbDriver>(path, std::move(*database), std::move(*primary),
                                          read_only);
}

DuckDbDriver::DuckDbDriver(std::filesystem::path path, std::unique_ptr<Database> database,
                           std::unique_ptr<Connection> primary, bool read_only)
    : path_(std::move(path)),
      database_(std::move(database)),
      primary_(std::move(primary)),
      read_only_(read_only) {}

DuckDbDriver::~DuckDbDriver() {
    // Connections before the instance they belong to.
    primary_.reset();
    database_.reset();
}

// The caller gets an untyped pointer and must treat it as the type it asked for. With several base
// classes, a base can sit at another address inside the object, so the cast to that base has to
// happen before the type is lost. An unknown type gives null.
const void* DuckDbDriver::find_extension(const std::type_info& type) const {
    if (type == typeid(driver::StatementCount))
        return static_cast<const driver::StatementCount*>(this);
    if (type == typeid(driver::LoadedCodeCheck))
        return static_cast<const driver::LoadedCodeCheck*>(this);
    return type == typeid(DuckDbDriver) ? this : nullptr;
}

std::optional<std::size_t> DuckDbDriver::count_statements(const std::string& text) const {
    auto connection = this->connection();
    if (!connection) return std::nullopt;
    return duckdb::count_statements((*connection)->get(), text);
}

std::optional<std::string> DuckDbDriver::refuse_unloaded_code(const std::string& query) const {
    auto connection = this->connection();
    // A check that cannot run counts as a refusal, with the connection error as its text.
    if (!connection) return connection.error().display();
    return extension_code_refusal((*connection)->get(), query);
}

DbResult<std::unique_ptr<Connection>> DuckDbDriver::connection() const {
    // The lock covers only the connecting; the caller owns the new connection and uses it without
    // the lock.
    std::lock_guard lock(primary_lock_);
    return database_->connect();
}

DbResult<QueryResult> DuckDbDriver::execute(const std::optional<std::string>& schema,
                                            const std::string& sql, std::uint64_t max_rows) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    // No schema leaves the connection's default in place, while an empty one selects main.
    if (schema) {
        if (auto used = use_database((*connection)->get(), *schema); !used)
            return std::unexpected(used.error());
    }
    // Nothing interrupts this connection.
    auto result = run_statement((*connection)->get(), sql, {}, max_rows);
    if (result) return result;
    return std::unexpected(unasked_interrupt_failure(std::move(result.error())));
}

DbResult<std::unique_ptr<QuerySession>> DuckDbDriver::open_session(
    const SessionOptions& options) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    if (options.database) {
        if (auto used = use_database((*connection)->get(), *options.database); !used)
            return std::unexpected(used.error());
    }
    // On a database opened read-only the session's own read_only is false, so it skips BEGIN and
    // ROLLBACK, while rows_only still holds if asked for. Without options.read_only, rows_only has
    // no effect.
    return std::make_unique<DuckDbSession>(std::move(*connection), options.read_only && !read_only_,
                                           options.read_only && options.rows_only,
                                           options.single_statement);
}

// Fails for every target; a running statement is stopped through its session's cancel handle
// instead.
DbResult<SqlWithParams> DuckDbDriver::kill_statement(const driver::ProcessTarget&, bool) const {
    return std::unexpected(sql::unsupported_by(kDialectDuckDb, "killing processes"));
}

}  // namespace velmo::db::duckdb
