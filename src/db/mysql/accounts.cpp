// The account operations of MysqlDriver: details from SHOW GRANTS, the statements of an account
// change built from the loaded and edited states, and statements run in order.

#include "db/mysql/driver.h"
#include "db/sql/mysql_grants.h"
#include "db/sql/user_statements.h"

namespace velmo::db::mysql {

namespace {

using sql::users::AccountStatement;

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
    // Versions, modes and grant lines are text: no read here needs the prepared protocol.
    const auto bound = text_bound_connection(*connection);
    auto session = sql::mysql_session(bound);
    if (!session) return std::unexpected(std::move(session.error()));
    return sql::users::mysql::user_details(bound, user, host.value_or("%"), *session);
}

// The flavour and the escape mode are read afresh: the statements depend on them. They run on
// the same pool, whose connections share the server's mode.
DbResult<std::vector<AccountStatement>> MysqlDriver::account_change_statements(
    const driver::UserChange& change) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto session = sql::mysql_session(bound_connection(*connection));
    if (!session) return std::unexpected(std::move(session.error()));
    return change_statements(session->flavor, session->escapes, change);
}

DbResult<void> MysqlDriver::apply_user_changes(
    const std::vector<AccountStatement>& statements) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return run_statements(**connection, statements);
}

}  // namespace velmo::db::mysql
