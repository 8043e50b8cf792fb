/*
 * Signs in to the test server through the MariaDB client library and turns each reply into the
 * driver's own result or error type. connect yields a shared handle, run sends one statement
 * through it and copies the reply out, and connection_of wraps both into the callable that the
 * tested code takes. Session settings such as sql_mode belong to the handle, so one set through
 * run also governs later calls through connection_of.
 */
#pragma once

// A MySqlConnection over one real MariaDB connection of the test server, the way the MySQL driver
// hands one in: every statement runs on the same connection, results come back as text cells.

#include <mysql.h>

#include <memory>
#include <string>

#include "db/sql/mysql_connection.h"
#include "servers/test_servers.h"

namespace velmo::db::sql::testing {

struct MysqlCloser {
    void operator()(MYSQL* c) const { mysql_close(c); }
};
using MysqlHandle = std::shared_ptr<MYSQL>;

// Without `with_database` no default database is chosen (for accounts that may not enter it).
inline MysqlHandle connect(const test_servers::MariaDbServer& server, const std::string& user,
                           const std::string& password, bool with_database = true) {
    // The handle owns the MYSQL before the sign-in is tried, so a refused one is closed on the
    // early return and the caller gets an empty pointer.
    MysqlHandle handle(mysql_init(nullptr), MysqlCloser{});
    unsigned int timeout = 5;
    mysql_optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (!mysql_real_connect(handle.get(), server.host.c_str(), user.c_str(), password.c_str(),
                            with_database ? server.database.c_str() : nullptr,
                            static_cast<unsigned int>(server.port), nullptr, 0))
        return nullptr;
    return handle;
}

inline std::expected<driver::QueryResult, driver::DbError> run(MYSQL* c, std::string_view sql) {
    auto failure = [c] {
        return std::unexpected(driver::DbError::mysql(
            driver::MySqlError::from_client(mysql_errno(c), mysql_sqlstate(c), mysql_error(c))));
    };
    if (mysql_real_query(c, sql.data(), sql.size()) != 0) return failure();
    MYSQL_RES* raw = mysql_store_result(c);
    if (raw == nullptr) {
        // A null result means either a statement without rows or a failed read; a nonzero field
        // count says that columns were due, which makes it the failure.
        if (mysql_field_count(c) != 0) return failure();
        return driver::QueryResult::of_affected(mysql_affected_rows(c));
    }
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(raw, mysql_free_result);
    std::vector<driver::ResultColumn> columns;
    const unsigned int n = mysql_num_fields(raw);
    MYSQL_FIELD* fields = mysql_fetch_fields(raw);
    for (unsigned int i = 0; i < n; ++i) columns.push_back({fields[i].name, std::nullopt});
    driver::ResultSet rows(std::move(columns));
    while (MYSQL_ROW row = mysql_fetch_row(raw)) {
        // The lengths hold for the current row only, and a cell may contain a NUL byte that would
        // cut a plain C string short.
        const unsigned long* lengths = mysql_fetch_lengths(raw);
        std::vector<driver::CellValue> cells;
        for (unsigned int i = 0; i < n; ++i)
            cells.push_back(row[i]
                                ? driver::CellValue::from_text(std::string_view(row[i], lengths[i]))
                                : driver::CellValue::null());
        rows.append_row(std::move(cells));
    }
    return driver::QueryResult::of_rows(std::move(rows));
}

// The lambda holds its own share of the handle, so the connection stays open as long as the
// callable exists.
inline MySqlConnection connection_of(MysqlHandle handle) {
    return [handle](std::string_view sql) { return run(handle.get(), sql); };
}

}  // namespace velmo::db::sql::testing
