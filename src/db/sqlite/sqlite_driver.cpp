/*
 * Answers driver calls for one database file, mostly by taking the lock and passing the shared
 * connection to this namespace's free functions. Streams, imports, sessions and statement counts
 * work from the path instead, so they neither wait for the lock nor hold it. The mutex is not
 * recursive: a method that calls another locking method must do so before it locks. Failures
 * travel back as DbError values, usually moved on unchanged.
 */
#include "db/sqlite/sqlite_driver.h"

#include <sqlite3.h>

#include "db/sql/object_statements.h"
#include "db/sqlite/catalogue.h"
#include "db/sqlite/data_operations.h"
#include "db/sqlite/database_ddl.h"
#include "db/sqlite/session.h"
#include "db/sqlite/statement_runner.h"
#include "db/sqlite/table_copy.h"
#include "db/sqlite/table_description.h"

namespace velmo::db::sqlite {

using driver::DbError;

// Both the open and the file check must succeed before a driver exists, so a caller gets either a
// driver that passed them or the error of the first step that failed.
DbResult<std::shared_ptr<SqliteDriver>> SqliteDriver::create(const std::string& path) {
    auto connection = open_file(path);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // Refused before anything opens on it, rather than at the tree's first read.
    if (auto checked = check_database_file(path); !checked)
        return std::unexpected(std::move(checked.error()));
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<SqliteDriver>(new SqliteDriver(path, std::move(*connection)));
}

SqliteDriver::SqliteDriver(std::string path, Connection connection)
    : path_(std::move(path)), connection_(std::move(connection)) {}

DbResult<std::string> SqliteDriver::server_version() const {
    // This is the version of the SQLite library in use, not a property of the file, so it needs
    // neither connection nor lock.
    return std::string(sqlite3_libversion());
}

DbResult<std::vector<std::string>> SqliteDriver::list_schemas() const {
    // The qualifier matters: a bare list_schemas() here would find this method first and call
    // itself without end.
    return sqlite::list_schemas();
}

DbResult<std::vector<std::string>> SqliteDriver::list_databases() const {
    // Schemas stand in for databases, so both lists have the same content.
    return sqlite::list_schemas();
}

DbResult<std::vector<std::string>> SqliteDriver::list_tables(const std::string& schema) const {
    std::lock_guard lock(mutex_);
    return list_names(connection_.get(), schema, "table");
}

DbResult<std::vector<std::string>> SqliteDriver::list_views(const std::string& schema) const {
    std::lock_guard lock(mutex_);
    return list_names(connection_.get(), schema, "view");
}

DbResult<driver::RelationList> SqliteDriver::list_relations(const std::string& schema) const {
    // list_tables and list_views each take and release the lock, so it must not be held yet.
    // Another call may run between these reads.
    auto tables = list_tables(schema);
    if (!tables) return std::unexpected(std::move(tables.error()));
    auto views = list_views(schema);
    if (!views) return std::unexpected(std::move(views.error()));
    // Locked only now, for the last read. Moving this above the two calls would make the thread
    // lock a std::mutex it already holds, which is undefined behaviour.
    std::lock_guard lock(mutex_);
    return read_relations(connection_.get(), *tables, *views);
}

DbResult<driver::TableInfo> SqliteDriver::table_info(const std::string& schema,
                                                     const std::string& table) const {
    std::lock_guard lock(mutex_);
    return read_table_info(connection_.get(), schema, table);
}

DbResult<std::vector<driver::TableSizeRow>> SqliteDriver::table_sizes(
    const std::string& schema) const {
    std::lock_guard lock(mutex_);
    return read_table_sizes(connection_.get(), schema);
}

DbResult<driver::TableColumns> SqliteDriver::read_table_columns(const std::string& table) const {
    std::lock_guard lock(mutex_);
    return read_columns(connection_.get(), "main", table);
}

// The description reads "main" only: the driver lists no other schema.
DbResult<std::vector<driver::ColumnDescription>> SqliteDriver::table_columns(
    const std::string&, const std::string& table) const {
    // This call takes the lock itself, so none is taken here.
    auto columns = read_table_columns(table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    // Only the column list is passed on; the key read with it is dropped. The explicit move is
    // needed because a member of a local is not moved implicitly on return.
    return std::move(columns->columns);
}

DbResult<driver::TableDescription> SqliteDriver::describe_table(const std::string& schema,
                                                                const std::string& table) const {
    std::lock_guard lock(mutex_);
    // No database named: the file's own.
    return read_description(connection_.get(), schema.empty() ? "main" : schema, table);
}

DbResult<std::string> SqliteDriver::routine_definition(const std::string&,
                                                       const driver::RoutineInfo&) const {
    return std::unexpected(DbError::unsupported("SQLite has no stored procedures or functions"));
}

DbResult<void> SqliteDriver::drop_routine(const std::string& schema,
                                          const driver::RoutineInfo& routine) const {
    // The builder can refuse, and its error is returned before the lock is taken or anything runs.
    auto statement = sql::drop_routine_statement(driver::kDialectSqlite, schema, routine);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::lock_guard lock(mutex_);
    // execute_stmt gives a changed-row count, which has no place in a void result and is dropped.
    if (auto done = execute_stmt(connection_.get(), *statement); !done)
        return std::unexpected(std::move(done.error()));
    return {};
}

DbResult<void> SqliteDriver::truncate_table(const std::string& schema,
                                            const std::string& table) const {
    // SQLite has no TRUNCATE statement, so the wording is left to the builder, which is told the
    // dialect.
    const auto statement = sql::truncate_table_statement(driver::kDialectSqlite, schema, table);
    std::lock_guard lock(mutex_);
    if (auto done = execute_stmt(connection_.get(), statement); !done)
        return std::unexpected(std::move(done.error()));
    return {};
}

DbResult<void> SqliteDriver::drop_table(const std::string& schema, const std::string& table) const {
    const auto statement = sql::drop_table_statement(driver::kDialectSqlite, schema, table);
    std::lock_guard lock(mutex_);
    if (auto done = execute_stmt(connection_.get(), statement); !done)
        return std::unexpected(std::move(done.error()));
    return {};
}

DbResult<driver::QueryResult> SqliteDriver::fetch_rows(const std::string& schema,
                                                       const std::string& table,
                                                       const driver::PageRequest& page) const {
    std::lock_guard lock(mutex_);
    return fetch_page(connection_.get(), schema, table, page);
}

DbResult<std::uint64_t> SqliteDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    std::lock_guard lock(mutex_);
    // Qualified because the method of the same name hides the namespace function inside the class.
    return sqlite::count_rows(connection_.get(), schema, table, filter);
}

DbResult<std::uint64_t> SqliteDriver::stream_rows(const std::string& schema,
                                                  const std::string& table,
                                                  const driver::GridQuery& query,
                                                  std::uint64_t batch_size,
                                                  const driver::RowBatchCallback& callback) const {
    // The callback runs without this driver's lock, so a slow consumer does not block other calls,
    // and the callback may itself call the driver.
    return stream_table(path_, schema, table, query, batch_size, callback);
}

DbResult<driver::ImportSummary> SqliteDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    // The row source is moved in and so is used up by the call, while the progress callback and
    // the cancel flag are passed by reference and must stay alive until it returns.
    return import_table_rows(path_, schema, table, columns, std::move(rows), options, progress,
                             cancel);
}

// The key passed by the caller is ignored; apply_edits gets only the schema, the table and the
// edits.
DbResult<std::uint64_t> SqliteDriver::apply_row_edits(const std::string& schema,
                                                      const std::string& table,
                                                      const std::vector<driver::RowEdit>& edits,
                                                      const driver::TableKeyInfo&) const {
    std::lock_guard lock(mutex_);
    return apply_edits(connection_.get(), schema, table, edits);
}

// The first argument is ignored, so names resolve as the text and the connection's own state
// decide. No gate turn is passed either: no cancel request is looked for between steps, and other
// calls on the shared connection wait until the run ends.
DbResult<driver::QueryResult> SqliteDriver::execute(const std::optional<std::string>&,
                                                    const std::string& sql,
                                                    std::uint64_t max_rows) const {
    std::lock_guard lock(mutex_);
    return run_statement(connection_.get(), sql, {}, max_rows);
}

DbResult<std::unique_ptr<driver::QuerySession>> SqliteDriver::open_session(
    const driver::SessionOptions& options) const {
    // A session never uses the shared connection, so its settings and open transaction stay apart
    // from the driver's own operations.
    auto connection = open_file(path_, options.read_only);
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (options.read_only) {
        if (auto pragma = run_batch(connection->get(), "PRAGMA query_only = ON"); !pragma)
            return std::unexpected(std::move(pragma.error()));
    }
    return std::unique_ptr<driver::QuerySession>(
        std::make_unique<SqliteSession>(std::move(*connection), options.read_only));
}

const void* SqliteDriver::find_extension(const std::type_info& type) const {
    // The cast comes before the conversion to void. With two base classes, the StatementCount part
    // may lie at another address than the driver itself, and a caller casting the bare pointer
    // back would otherwise read the wrong place. Other types give null.
    return type == typeid(driver::StatementCount) ? static_cast<const driver::StatementCount*>(this)
                                                  : nullptr;
}

std::optional<std::size_t> SqliteDriver::count_statements(const std::string& text) const {
    auto connection = open_file(path_, true);
    // A file that cannot be opened gives no count, and the reason is not reported.
    if (!connection) return std::nullopt;
    return sqlite::count_statements(connection->get(), text);
}

DbResult<driver::SqlWithParams> SqliteDriver::kill_statement(const driver::ProcessTarget&,
                                                             bool) const {
    return std::unexpected(sql::unsupported_by(driver::kDialectSqlite, "killing sessions"));
}

DbResult<std::vector<driver::SqlWithParams>> SqliteDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    // The name check needs no connection, so a blank name fails before waiting for the lock.
    if (auto checked = check_new_table_name(new_table); !checked)
        return std::unexpected(std::move(checked.error()));
    std::lock_guard lock(mutex_);
    return sqlite::copy_table_statements(connection_.get(), schema, source, new_table, copy_rows);
}

DbResult<driver::DatabaseDdl> SqliteDriver::database_ddl(const std::string& schema) const {
    std::lock_guard lock(mutex_);
    // The definitions are read first and then moved into the conversion, which gets no connection
    // and so cannot read more.
    auto ddl = read_schema_ddl(connection_.get(), schema);
    if (!ddl) return std::unexpected(std::move(ddl.error()));
    return to_database_ddl(std::move(*ddl));
}

}  // namespace velmo::db::sqlite
