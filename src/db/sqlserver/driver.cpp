#include "db/sqlserver/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "db/sql/quoting.h"
#include "db/sqlserver/runner.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

std::string qualified_name(std::string_view schema, std::string_view name) {
    return sql::quote_ident(driver::kDialectSqlServer, schema) + "." +
           sql::quote_ident(driver::kDialectSqlServer, name);
}

DbResult<std::shared_ptr<SqlServerDriver>> SqlServerDriver::connect(ConnectParams params) {
    auto pool = ConnectionPool::create(std::move(params));
    auto first = connect_on_thread(pool->params());
    if (!first) return std::unexpected(std::move(first.error()));
    pool->adopt(std::move(*first));
    return std::make_shared<SqlServerDriver>(std::move(pool));
}

DbResult<QueryRows> SqlServerDriver::rows_of(std::string_view sql,
                                             const std::vector<CellValue>& params) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return query(**connection, sql, params);
}

DbResult<std::vector<std::string>> SqlServerDriver::first_column(
    std::string_view sql, const std::vector<CellValue>& params) const {
    auto rows = rows_of(sql, params);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<std::string> out;
    out.reserve(rows->rows.size());
    for (const auto& row : rows->rows) out.push_back(cell_text(row, 0));
    return out;
}

DbResult<void> SqlServerDriver::run_plain(const driver::SqlWithParams& statement) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto done = execute_count(**connection, statement.sql, statement.params);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

DbResult<driver::QueryResult> SqlServerDriver::execute(const std::optional<std::string>& schema,
                                                       const std::string& sql,
                                                       std::uint64_t max_rows) const {
    (void)schema;  // SQL Server texts name their schema themselves
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    CancelState unreachable;
    auto run = run_cancellable(c, sql, {}, false, max_rows, unreachable);
    if (!run) return std::unexpected(std::move(run.error()));
    driver::QueryResult result;
    result.statements = std::move(run->results);
    if (run->truncated)
        result.messages.push_back(
            fmt::format("Result exceeds {} rows; execution stopped at the limit", max_rows));
    return result;
}

}  // namespace velmo::db::sqlserver
