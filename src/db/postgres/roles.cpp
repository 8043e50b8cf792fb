/*
 * Lists a server's roles, and builds and runs changes to them. apply_user_changes turns each
 * change into statements through user_change_statements, which asks the server for its version and
 * may have scram_verifier hash a password, and then runs the whole list in one transaction through
 * apply_account_statements. Whether the server is CockroachDB is not detected here: the caller
 * says so, and the flag decides on retries, system roles and statement form.
 */
#include "db/postgres/roles.h"

#include <libpq-fe.h>

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/postgres/cockroach_retry.h"
#include "db/postgres/errors.h"
#include "db/postgres/new_names.h"
#include "db/sql/user_statements.h"

namespace velmo::db::postgres::catalog {

namespace {

using driver::DbError;

constexpr const char* kServerVersionNum = "SELECT current_setting('server_version_num')::int4";

// One complete attempt: it opens its own transaction and leaves the statements unchanged, so
// with_cockroach_retries can call it again from the start.
Result<void> apply_once(pg_conn* connection, const std::vector<AccountStatement>& statements) {
    auto transaction = Transaction::begin(connection, false);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto done = command(connection, statements[i].sql);
        if (!done) {
            // The server's message may quote the statement, password verifier included, so the
            // error is masked against that same statement before it leaves. The index counts from
            // 0.
            transaction->rollback();
            return std::unexpected(
                DbError::change(i, redact_secrets(statements[i], std::move(done.error()))));
        }
    }
    // A commit can fail as well; that error belongs to no single statement and carries no index.
    return transaction->commit();
}

}  // namespace

Result<UserList> list_users(pg_conn* connection, bool cockroach) {
    auto statement = sql::users::list_users_statement(driver::kDialectPostgres, {});
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto rows = query(connection, statement->sql);
    if (!rows) return std::unexpected(std::move(rows.error()));
    UserList list;
    list.is_cockroach = cockroach;
    // The column numbers rely on the order of the SELECT list in list_users_statement, so the two
    // must change together.
    for (int row = 0; row < rows->size(); ++row) {
        driver::PostgresAccountAttributes attributes;
        std::string name = rows->text(row, 0);
        attributes.superuser = rows->boolean(row, 1);
        attributes.inherit = rows->boolean(row, 2);
        attributes.createrole = rows->boolean(row, 3);
        attributes.createdb = rows->boolean(row, 4);
        attributes.login = rows->boolean(row, 5);
        attributes.replication = rows->boolean(row, 6);
        attributes.bypassrls = rows->boolean(row, 7);
        // PostgreSQL stores -1 for a role without a connection limit. That and NULL both leave the
        // attribute as it was constructed.
        if (auto limit = rows->optional_int64(row, 8); limit && *limit >= 0) {
            attributes.connection_limit = static_cast<std::int32_t>(*limit);
        }
        // An expiry of infinity means the password never expires, the same as no expiry, so both
        // leave the field unset.
        if (auto until = rows->optional_text(row, 9); until && *until != "infinity") {
            attributes.valid_until = std::move(until);
        }
        // Has to come before the push below, which moves the name away.
        attributes.predefined = is_system_role(name, rows->boolean(row, 11), cockroach);
        list.accounts.push_back(
            {std::move(name), std::nullopt, attributes, rows->boolean(row, 10)});
    }
    auto version = server_version_num(connection);
    if (!version) return std::unexpected(std::move(version.error()));
    list.server_16_or_later = *version;
    return list;
}

bool is_system_role(const std::string& name, bool predefined, bool cockroach) {
    return predefined || (cockroach && (name == "root" || name == "node" || name == "admin"));
}

Result<bool> server_version_num(pg_conn* connection) {
    auto rows = query_one(connection, kServerVersionNum);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // The number is the major version times 10000 plus the minor: 150004 gives false, 160000 and
    // 160001 give true.
    return rows->int64(0, 0) > 159999;
}

Result<std::string> scram_verifier(pg_conn* connection, const std::string& role,
                                   const std::string& password) {
    // The hashing happens in the client, so the plain password is not sent. Naming the algorithm
    // also spares libpq from asking the server which one it prefers.
    char* verifier =
        PQencryptPasswordConn(connection, password.c_str(), role.c_str(), "scram-sha-256");
    // There is no result to read the error from, so it is taken from the connection.
    if (verifier == nullptr) return std::unexpected(map_error(nullptr, connection));
    std::string out = verifier;
    PQfreemem(verifier);
    return out;
}

Result<void> apply_account_statements(pg_conn* connection,
                                      const std::vector<AccountStatement>& statements,
                                      bool cockroach) {
    return with_cockroach_retries(cockroach, [&] { return apply_once(connection, statements); });
}

Result<std::vector<AccountStatement>> user_change_statements(pg_conn* connection,
                                                             const driver::UserChange& change,
                                                             bool cockroach) {
    auto version_16 = server_version_num(connection);
    if (!version_16) return std::unexpected(std::move(version_16.error()));
    // The statement would otherwise create or rename a role of another name.
    if (const auto* save = std::get_if<driver::UserChange::Save>(&change.value)) {
        const driver::NewName name{"Role name", save->edited.name};
        if (auto whole = refuse_cut_names(connection, {&name, 1}, cockroach); !whole)
            return std::unexpected(std::move(whole.error()));
    }
    // Only a save has an edited name; for any other change the role is empty.
    const std::string role = std::holds_alternative<driver::UserChange::Save>(change.value)
                                 ? std::get<driver::UserChange::Save>(change.value).edited.name
                                 : std::string();
    // Holds the connection and role by reference, so it must not be kept beyond this call.
    sql::users::PasswordHasher hasher = [&](const std::string& password) {
        return scram_verifier(connection, role, password);
    };
    const sql::users::AccountKind kind{
        *version_16 ? sql::users::kAccountPostgres16 : sql::users::kAccountPostgres,
        static_cast<std::uint8_t>(cockroach ? 1 : 0)};
    return sql::users::user_change_statements(kind, change, hasher);
}

// A name refused or a password that cannot be hashed in any change stops the work before a
// transaction is opened. Error indexes run over the joined list: if the first change gives 2
// statements, index 3 is the second statement of the second change.
Result<void> apply_user_changes(pg_conn* connection, const std::vector<driver::UserChange>& changes,
                                bool cockroach) {
    std::vector<AccountStatement> statements;
    for (const driver::UserChange& change : changes) {
        auto built = user_change_statements(connection, change, cockroach);
        if (!built) return std::unexpected(std::move(built.error()));
        for (AccountStatement& statement : *built) statements.push_back(std::move(statement));
    }
    // No statements means success without opening a transaction.
    if (statements.empty()) return {};
    return apply_account_statements(connection, statements, cockroach);
}

}  // namespace velmo::db::postgres::catalog
