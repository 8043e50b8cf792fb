#pragma once

// Roles of a PostgreSQL server for the users tab: the account list, the statements that drop an
// account, and running account statements as one transaction with every secret masked in errors.
// New passwords travel only as SCRAM-SHA-256 verifiers.

#include <expected>
#include <string>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/postgres/catalogue_query.h"
#include "db/sql/account_text.h"
#include "db/sql/postgres_user_statements.h"

namespace velmo::db::postgres::catalog {

struct UserList {
    // Attributes are PostgresAccountAttributes; `predefined` marks the system roles.
    std::vector<driver::UserEntry> accounts;
    bool server_16_or_later = false;  // memberships carry INHERIT and SET options
    bool is_cockroach = false;

    friend bool operator==(const UserList&, const UserList&) = default;
};

using sql::users::AccountStatement;
using sql::users::redact_secrets;

Result<UserList> list_users(pg_conn* connection, bool cockroach);

// A role the server defines itself: a "pg_" role, and on CockroachDB root, node and admin.
bool is_system_role(const std::string& name, bool predefined, bool cockroach);

// Whether the server is PostgreSQL 16 or later.
Result<bool> server_version_num(pg_conn* connection);

using sql::users::postgres::drop_role_statement;

// The SCRAM-SHA-256 verifier of a password, made by the client library.
Result<std::string> scram_verifier(pg_conn* connection, const std::string& role,
                                   const std::string& password);

// Runs the statements in one transaction: all or nothing. A failure is the change error of the
// failing statement (counted from 1 in its display). On CockroachDB a serialization failure is
// retried after 50, 100 and 200 ms.
Result<void> apply_account_statements(pg_conn* connection,
                                      const std::vector<AccountStatement>& statements,
                                      bool cockroach);

// The statements of one account change, for the server's version: a drop, or a save with the
// new password as a verifier made on this connection for the edited name.
Result<std::vector<AccountStatement>> user_change_statements(pg_conn* connection,
                                                             const driver::UserChange& change,
                                                             bool cockroach);

// Builds the statements of every change first, then runs them all in one transaction.
Result<void> apply_user_changes(pg_conn* connection, const std::vector<driver::UserChange>& changes,
                                bool cockroach);

}  // namespace velmo::db::postgres::catalog
