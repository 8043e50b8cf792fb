/*
 * Answers catalogue questions and runs table and routine statements on MySQL, MariaDB and TiDB
 * servers. A read leases a connection from the shared pool, runs its query through query_rows and
 * copies the cells of the first result set into plain strings and structs, so nothing returned
 * depends on the lease. A failed lease or query travels back as the error of the DbResult. The
 * flavour and the statement size limit are read on demand and cached under flavor_mutex_, which is
 * released while a query runs. Statement texts come from the shared sql builders, called with the
 * MySQL dialect.
 */
#include "db/mysql/driver.h"

#include <fmt/format.h>

#include <cstdlib>
#include <typeinfo>

#include "db/driver/kill_session_statement.h"
#include "db/mysql/processes.h"
#include "db/mysql/result_reader.h"
#include "db/mysql/schema_checks.h"
#include "db/mysql/values.h"
#include "db/sql/ddl_cleanup.h"
#include "db/sql/object_definition_scripts.h"
#include "db/sql/object_statements.h"
#include "db/sql/table_copy.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::ResultSet;

namespace {

// Keeps SQL NULL as no value, so that a caller can tell it from an empty string.
std::optional<std::string> optional_text(const CellValue& cell) {
    if (cell.is_null()) return std::nullopt;
    return sql::mysql_cell_text(cell);
}

// An unsigned cell is taken as it is, without a detour through a signed number that could not hold
// its upper half. Other cells must read as an integer of zero or more: 5 gives 5, while -1 or a
// cell with no integer in it gives none.
std::optional<std::uint64_t> optional_count(const CellValue& cell) {
    if (cell.kind() == driver::CellKind::UInt) return cell.as_uint();
    auto value = sql::mysql_cell_integer(cell);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// An unknown part makes the total unknown rather than too small: 16384 and 32768 give 49152, but
// 16384 and none give none.
std::optional<std::uint64_t> sum_if_both(std::optional<std::uint64_t> a,
                                         std::optional<std::uint64_t> b) {
    if (!a || !b) return std::nullopt;
    return *a + *b;
}

}  // namespace

// Asks for no row limit, because a catalogue list cut short would look complete to its reader. The
// whole result is held in memory.
DbResult<QueryResult> query_rows(Connection& connection, std::string_view sql,
                                 const std::vector<CellValue>* params) {
    return collect_results(connection, sql, params, driver::RunOptions::kNoRowLimit);
}

// The reference points into `result` or at the shared empty set, so `result` must outlive it.
// Callers keep the QueryResult in a local variable for that reason and don't pass a temporary.
const ResultSet& first_rows_or_empty(const QueryResult& result) {
    static const ResultSet kEmpty;
    const ResultSet* rows = result.first_rows();
    return rows ? *rows : kEmpty;
}

driver::SqlWithParams kill_session_statement(std::uint64_t id, bool terminate) {
    // The shared builder refuses no statement of the MySQL family.
    return driver::kill_session_statement(driver::kDialectMySql, id, terminate)
        .value_or(driver::SqlWithParams{});
}

// Chooses between two ids. The query id names one statement, so a cancel that arrives late cannot
// hit the next statement of the same session, as KILL QUERY with the session's id could.
driver::SqlWithParams kill_session_statement(const driver::ProcessTarget& target, bool terminate) {
    // Ending the whole session needs the session's id, so `terminate` skips the mark. A mark that
    // yields no query id falls through to the session's id as well; one that yields 812 gives
    // "KILL QUERY ID 812".
    if (!terminate && !target.statement_mark.empty()) {
        if (const auto query_id = marked_query_id(target.statement_mark))
            return {"KILL QUERY ID " + std::to_string(*query_id), {}};
    }
    return kill_session_statement(target.id, terminate);
}

// An empty version stays unknown here, which leaves detect_flavor free to ask the server instead
// of finding a flavour already cached.
std::optional<sql::MySqlFlavor> sign_in_flavor(std::string_view version) {
    if (version.empty()) return std::nullopt;
    return sql::mysql_flavor_from_version(version);
}

// The application makes a driver over the pool for each load: asking each time for the version
// the sign-in read already would cost four round trips.
MysqlDriver::MysqlDriver(std::shared_ptr<ConnectionPool> pool)
    : pool_(std::move(pool)),
      flavor_(pool_ ? sign_in_flavor(pool_->signed_in_version()) : std::nullopt) {}

// The first connection is opened before any driver exists, so a server that cannot be reached or
// refuses the sign-in is reported here and not by some later call. The driver comes last because
// its constructor asks the pool for the version the sign-in read.
DbResult<std::shared_ptr<MysqlDriver>> MysqlDriver::connect(ConnectOptions options) {
    auto pool = ConnectionPool::create(std::move(options));
    auto first = pool->open_dedicated();
    if (!first) return std::unexpected(std::move(first.error()));
    pool->adopt(std::move(*first));
    auto driver = std::make_shared<MysqlDriver>(std::move(pool));
    // A failure here is retried by the next caller needing it.
    if (!driver->cached_flavor()) (void)driver->detect_flavor();
    return driver;
}

// Returns a copy made under the lock, since detect_flavor may fill the value from another thread.
// It never asks the server.
std::optional<sql::MySqlFlavor> MysqlDriver::cached_flavor() const {
    std::lock_guard lock(flavor_mutex_);
    return flavor_;
}

// The lock is not held during the query, so two threads that both find the cache empty may both
// ask the server. A failure stores nothing, and the next call tries again.
DbResult<sql::MySqlFlavor> MysqlDriver::detect_flavor() const {
    if (auto cached = cached_flavor()) return *cached;
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto result = query_rows(**connection, "SELECT VERSION()");
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    const std::string version =
        rows.empty() ? std::string() : sql::mysql_cell_text(rows.cell(0, 0));
    std::lock_guard lock(flavor_mutex_);
    // Another thread may have stored its answer since the first check. The first one stored stays,
    // and both threads return that one.
    if (!flavor_) flavor_ = sql::mysql_flavor_from_version(version);
    return *flavor_;
}

// The returned function holds a bare pointer to the connection and no lease of its own. The
// PooledConnection must therefore stay alive, and keep its connection, for as long as the function
// may be called.
sql::MySqlConnection MysqlDriver::bound_connection(PooledConnection& connection) const {
    Connection* raw = &*connection;
    return [raw](std::string_view sql) { return query_rows(*raw, sql); };
}

// The lifetime rule of bound_connection holds here too; the difference is that the text goes
// through collect_text_results.
sql::MySqlConnection MysqlDriver::text_bound_connection(PooledConnection& connection) const {
    Connection* raw = &*connection;
    return [raw](std::string_view sql) { return collect_text_results(*raw, sql); };
}

driver::DriverCapabilities MysqlDriver::capabilities() const {
    switch (cached_flavor().value_or(sql::MySqlFlavor::MySql57)) {
        case sql::MySqlFlavor::MariaDb:
            return driver::kMariaDbCapabilities;
        case sql::MySqlFlavor::TiDb:
            return driver::kTidbCapabilities;
        default:
            return driver::kDefaultCapabilities;
    }
}

// Both paths pass through short_server_version, so the form of the answer does not depend on
// whether the version came from the sign-in or from a query.
DbResult<std::string> MysqlDriver::server_version() const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // The connection's sign-in read it already.
    if (const std::string& known = (*connection)->sign_in.version; !known.empty())
        return driver::short_server_version(known);
    auto result = query_rows(**connection, "SELECT VERSION()");
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    return driver::short_server_version(rows.empty() ? "" : sql::mysql_cell_text(rows.cell(0, 0)));
}

// Tells the TLS version of the pooled connection it happens to get. No value means that the
// session reported none, which is not an error.
DbResult<std::optional<std::string>> MysqlDriver::session_tls() const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto result = query_rows(**connection, "SHOW SESSION STATUS LIKE 'Ssl_version'");
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    // SHOW STATUS gives a name and a value column, and the version is in the second.
    if (rows.empty() || rows.column_count() < 2) return std::nullopt;
    auto value = optional_text(rows.cell(0, 1));
    // The server reports an empty Ssl_version for a connection without TLS, so empty text is
    // turned into no value.
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

namespace {

// Takes the outcome of the lease itself, so callers can pass pooled() directly and a failed lease
// is handled in one place. The connection is a by-value parameter and stays leased until the names
// have been copied out.
DbResult<std::vector<std::string>> first_column(DbResult<PooledConnection> connection,
                                                std::string_view sql,
                                                const std::vector<CellValue>* params) {
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto result = query_rows(**connection, sql, params);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    std::vector<std::string> names;
    names.reserve(rows.row_count());
    for (std::size_t i = 0; i < rows.row_count(); ++i)
        names.push_back(sql::mysql_cell_text(rows.cell(i, 0)));
    return names;
}

}  // namespace

// Leaves out information_schema alone. Other system schemas, such as mysql or sys, stay in the
// list when the account can see them.
DbResult<std::vector<std::string>> MysqlDriver::list_schemas() const {
    return first_column(pooled(),
                        "SELECT schema_name FROM information_schema.schemata WHERE schema_name != "
                        "'information_schema' ORDER BY schema_name",
                        nullptr);
}

// The cast is needed because the result is a void pointer: StatementBytesLimit is the second base
// class, and its part of the object may lie at another address than the driver itself. The caller
// must cast the pointer back to exactly the type it asked for. An unknown type gives null.
const void* MysqlDriver::find_extension(const std::type_info& type) const {
    return type == typeid(driver::StatementBytesLimit)
               ? static_cast<const driver::StatementBytesLimit*>(this)
               : nullptr;
}

// Gives 0 when the limit could not be read. That 0 is not cached, so a passing failure is tried
// again on the next call.
std::size_t MysqlDriver::statement_bytes_most() const {
    {
        // This lock ends with its block, so that the lease and the query below run without it.
        // Threads that arrive together may each read the setting and store the same kind of
        // answer.
        std::lock_guard lock(flavor_mutex_);
        if (statement_bytes_most_) return *statement_bytes_most_;
    }
    auto read = first_column(pooled(), "SELECT @@max_allowed_packet", nullptr);
    if (!read || read->empty()) return 0;
    const std::uint64_t packet = std::strtoull(read->front().c_str(), nullptr, 10);
    // The packet holds the command's byte before the text; the rest leaves room to spare.
    constexpr std::uint64_t kSpare = 1024;
    // The comparison keeps the unsigned subtraction from wrapping round. A packet of 67108864
    // bytes leaves 67107840, and one of 1024 or less leaves 0.
    const std::size_t most = packet > kSpare ? static_cast<std::size_t>(packet - kSpare) : 0;
    std::lock_guard lock(flavor_mutex_);
    statement_bytes_most_ = most;
    return most;
}

// In MySQL a database and a schema are the same thing, so both lists are one.
DbResult<std::vector<std::string>> MysqlDriver::list_databases() const {
    return list_schemas();
}

// MariaDB lists its system-versioned tables under a type of their own; with 'BASE TABLE' alone
// they would be missing. table_sizes uses the same filter and order, so the two lists match.
DbResult<std::vector<std::string>> MysqlDriver::list_tables(const std::string& schema) const {
    const std::vector<CellValue> params{CellValue::from_text(schema)};
    return first_column(pooled(),
                        "SELECT table_name FROM information_schema.tables WHERE table_schema = ? "
                        "AND table_type IN ('BASE TABLE', 'SYSTEM VERSIONED') ORDER BY table_name",
                        &params);
}

DbResult<std::vector<std::string>> MysqlDriver::list_views(const std::string& schema) const {
    const std::vector<CellValue> params{CellValue::from_text(schema)};
    return first_column(pooled(),
                        "SELECT table_name FROM information_schema.tables WHERE table_schema = ? "
                        "AND table_type = 'VIEW' ORDER BY table_name",
                        &params);
}

// A procedure and a function may share a name within one schema. Sorting by type after the name
// keeps such a pair in a steady order, and the kind in each entry tells them apart.
DbResult<std::vector<driver::RoutineInfo>> MysqlDriver::list_routines(
    const std::string& schema) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::vector<CellValue> params{CellValue::from_text(schema)};
    auto result = query_rows(**connection,
                             "SELECT routine_name, routine_type FROM information_schema.routines "
                             "WHERE routine_schema = ? ORDER BY routine_name, routine_type",
                             &params);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    std::vector<driver::RoutineInfo> routines;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        const bool procedure =
            lib::ascii_iequal(sql::mysql_cell_text(rows.cell(i, 1)), "procedure");
        routines.push_back(
            {sql::mysql_cell_text(rows.cell(i, 0)), std::nullopt,
             procedure ? driver::RoutineKind::Procedure : driver::RoutineKind::Function});
    }
    return routines;
}

// The statement is built before a connection is leased, so a routine the builder refuses costs no
// lease. An empty schema is passed on as none rather than as an empty name.
DbResult<std::string> MysqlDriver::routine_definition(const std::string& schema,
                                                      const driver::RoutineInfo& routine) const {
    auto statement = sql::show_create_routine_statement(
        driver::kDialectMySql,
        schema.empty() ? std::nullopt : std::optional<std::string_view>(schema), routine.name,
        routine.kind);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto result = query_rows(**connection, statement->sql);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    // SHOW CREATE PROCEDURE and SHOW CREATE FUNCTION give the name, the SQL mode and then the
    // definition. The server leaves the third column NULL when the account may not see the body,
    // which leads to the error below.
    if (!rows.empty() && rows.column_count() >= 3 && !rows.cell(0, 2).is_null())
        return sql::strip_definer(sql::mysql_cell_text(rows.cell(0, 2)));
    return std::unexpected(DbError::query(
        fmt::format("Cannot read the definition of {}: the current account has no view privilege",
                    routine.name)));
}

// A table that the catalogue does not list gives an info with nothing filled in, not an error, so
// callers must expect absent values.
DbResult<driver::TableInfo> MysqlDriver::table_info(const std::string& schema,
                                                    const std::string& table) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::vector<CellValue> params{CellValue::from_text(schema), CellValue::from_text(table)};
    auto result = query_rows(**connection,
                             "SELECT data_length, index_length, table_rows, table_comment FROM "
                             "information_schema.tables WHERE table_schema = ? AND table_name = ?",
                             &params);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    driver::TableInfo info;
    if (rows.empty()) return info;
    // The server gives NULL for these figures where it has none, as for a view. They then stay
    // absent instead of showing as zero, and the total is absent with them.
    info.table_size = optional_count(rows.cell(0, 0));
    info.index_size = optional_count(rows.cell(0, 1));
    info.total_size = sum_if_both(info.table_size, info.index_size);
    info.row_estimate = optional_count(rows.cell(0, 2));
    const CellValue& comment = rows.cell(0, 3);
    // An empty table comment is left unset, the same as no comment.
    if (comment.holds_text() && !comment.payload().empty())
        info.comment = std::string(comment.payload());
    return info;
}

// Reads the figures of a whole schema in one query, where table_info would need a call for each
// table. Absent figures follow the same rules.
DbResult<std::vector<driver::TableSizeRow>> MysqlDriver::table_sizes(
    const std::string& schema) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const std::vector<CellValue> params{CellValue::from_text(schema)};
    auto result = query_rows(
        **connection,
        "SELECT table_name, data_length, index_length, table_rows FROM information_schema.tables "
        "WHERE table_schema = ? AND table_type IN ('BASE TABLE', 'SYSTEM VERSIONED') ORDER BY "
        "table_name",
        &params);
    if (!result) return std::unexpected(std::move(result.error()));
    const ResultSet& rows = first_rows_or_empty(*result);
    std::vector<driver::TableSizeRow> sizes;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        driver::TableSizeRow row;
        row.table = sql::mysql_cell_text(rows.cell(i, 0));
        row.table_size = optional_count(rows.cell(i, 1));
        row.index_size = optional_count(rows.cell(i, 2));
        row.total_size = sum_if_both(row.table_size, row.index_size);
        row.row_estimate = optional_count(rows.cell(i, 3));
        sizes.push_back(std::move(row));
    }
    return sizes;
}

namespace {

// A statement without parameters goes through run_discarding, which keeps no rows. One with bound
// values needs query_rows, whose result serves here just to report an error.
DbResult<void> run_statement(DbResult<PooledConnection> connection,
                             const driver::SqlWithParams& statement) {
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (statement.params.empty()) return run_discarding(**connection, statement.sql);
    auto result = query_rows(**connection, statement.sql, &statement.params);
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

}  // namespace

// A refusal by the builder returns before pooled() is called, so no connection is taken for it.
DbResult<void> MysqlDriver::drop_routine(const std::string& schema,
                                         const driver::RoutineInfo& routine) const {
    auto statement = sql::drop_routine_statement(driver::kDialectMySql, schema, routine);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return run_statement(pooled(), *statement);
}

DbResult<void> MysqlDriver::truncate_table(const std::string& schema,
                                           const std::string& table) const {
    return run_statement(pooled(),
                         sql::truncate_table_statement(driver::kDialectMySql, schema, table));
}

DbResult<void> MysqlDriver::drop_table(const std::string& schema, const std::string& table) const {
    return run_statement(pooled(), sql::drop_table_statement(driver::kDialectMySql, schema, table));
}

// Just builds the text and runs nothing, so it needs no connection.
DbResult<driver::SqlWithParams> MysqlDriver::kill_statement(const driver::ProcessTarget& target,
                                                            bool terminate) const {
    return kill_session_statement(target, terminate);
}

// Returns the statements without running them. The order matters to whoever does: the first
// creates the table that the second fills. Without `copy_rows` there is just the first. With it,
// the source's columns are read now, so a change to them before the run is not seen.
DbResult<std::vector<driver::SqlWithParams>> MysqlDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    auto create = sql::copy_table_statement(driver::kDialectMySql, schema, source, new_table);
    if (!create) return std::unexpected(std::move(create.error()));
    std::vector<driver::SqlWithParams> statements{std::move(*create)};
    if (copy_rows) {
        const std::string trimmed(sql_split::trim_white_space(new_table));
        auto columns = table_columns(schema, source);
        if (!columns) return std::unexpected(std::move(columns.error()));
        // Generated columns compute their values and refuse given ones (1906): only the stored
        // columns are copied, by name.
        std::vector<std::string> stored;
        // For columns id, price, qty and a generated total, the list is id, price and qty, and the
        // server works out total again in the new table.
        for (const auto& column : *columns)
            if (!schema::is_generated_column(column.extra)) stored.push_back(column.name);
        auto rows =
            sql::copy_rows_statement(driver::kDialectMySql, schema, source, trimmed, stored);
        if (!rows) return std::unexpected(std::move(rows.error()));
        statements.push_back(std::move(*rows));
    }
    return statements;
}

}  // namespace velmo::db::mysql
