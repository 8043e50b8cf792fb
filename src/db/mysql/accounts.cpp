// The account operations of MysqlDriver: details from SHOW GRANTS, the statements of an account
// change built from the loaded and edited states, and statements run in order.

#include "db/mysql/driver.h"
#include "db/sql/mysql_grants.h"
#include "db/sql/user_statements.h"

namespace velmo::db::mysql {

namespace {

using sql::users::AccountStatement;

DbResult<sql::MySqlFlavor> server_flavor(const sql::MySqlConnection& connection) {
    auto version = connection("SELECT VERSION()");
    if (!version) return std::unexpected(std::move(version.error()));
    const driver::CellValue* cell = version->first_cell();
    return sql::mysql_flavor_from_version(cell ? sql::mysql_cell_text(*cell) : std::string());
}

DbResult<std::vector<AccountStatement>> change_statements(sql::MySqlFlavor flavor,
                                                          sql::MySqlEscapes escapes,
                                                          const driver::UserChange& change) {
    const sql::users::AccountKind kind{sql::users::kAccountMySql,
                                       sql::users::mysql::account_flag(flavor, escapes)};
    return sql::users::user_change_statements(kind, change, {});
}

// In order, stopping at the first failure; what ran before it stays (account statements
// commit on their own).
DbResult<void> run_statements(Connection& connection,
                              const std::vector<AccountStatement>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto done = query_rows(connection, statements[i].sql);
        if (!done)
            return std::unexpected(driver::DbError::change(
                i, sql::users::redact_secrets(statements[i], std::move(done.error()))));
    }
    return {};
}

}  // namespace

DbResult<driver::UserDetails> MysqlDriver::user_details(
    const std::string& user, const std::optional<std::string>& host) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const auto bound = bound_connection(*connection);
    auto escapes = sql::mysql_session_escapes(bound);
    if (!escapes) return std::unexpected(std::move(escapes.error()));
    return sql::users::mysql::user_details(bound, user, host.value_or("%"), *escapes);
}

// The flavour and the escape mode are read afresh: the statements depend on them. They run on
// the same pool, whose connections share the server's mode.
DbResult<std::vector<AccountStatement>> MysqlDriver::account_change_statements(
    const driver::UserChange& change) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    const auto bound = bound_connection(*connection);
    auto flavor = server_flavor(bound);
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto escapes = sql::mysql_session_escapes(bound);
    if (!escapes) return std::unexpected(std::move(escapes.error()));
    return change_statements(*flavor, *escapes, change);
}

DbResult<void> MysqlDriver::apply_user_changes(
    const std::vector<AccountStatement>& statements) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return run_statements(**connection, statements);
}

}  // namespace velmo::db::mysql
