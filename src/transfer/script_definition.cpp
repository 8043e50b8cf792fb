/*
 * Reads a MySQL table's definition with SHOW CREATE TABLE after moving the session to UTC. One
 * overload opens a session on the database and hands it to the other, which does the work; a
 * failure at any step is returned as an error.
 */
#include "transfer/script_definition.h"

#include "db/sql/quoting.h"

namespace velmo::transfer {

using db::driver::DbError;

db::driver::DbResult<std::string> utc_create_table(db::driver::QuerySession& session,
                                                   const std::string& database,
                                                   const std::string& table) {
    db::driver::RunOptions options;
    options.max_rows = 1;
    // Has to come before SHOW CREATE TABLE: the server writes TIMESTAMP defaults in the session's
    // time zone, so a definition read first would carry times of another zone.
    if (auto zone = session.execute("SET time_zone = '+00:00'", options); !zone)
        return std::unexpected(std::move(zone.error()));
    auto shown = session.execute(
        "SHOW CREATE TABLE " + db::sql::qualified_name(db::driver::kDialectMySql, database, table),
        options);
    if (!shown) return std::unexpected(std::move(shown.error()));
    const auto* rows = shown->first_rows();
    // The reply is one row, the table's name and then the statement, so the text is taken from
    // column 1.
    if (!rows || rows->row_count() == 0 || rows->column_count() < 2 ||
        !rows->cell(0, 1).holds_text())
        return std::unexpected(
            DbError::query("Cannot get the CREATE TABLE statement for " + database + "." + table));
    return std::string(rows->cell(0, 1).payload());
}

db::driver::DbResult<std::string> utc_create_table(const db::driver::Driver& driver,
                                                   const std::string& database,
                                                   const std::string& table) {
    db::driver::SessionOptions session_options;
    session_options.database = database;
    auto session = driver.open_session(session_options);
    if (!session) return std::unexpected(std::move(session.error()));
    return utc_create_table(**session, database, table);
}

}  // namespace velmo::transfer
