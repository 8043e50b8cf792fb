#pragma once

// Roles of a PostgreSQL server for the users tab: the account list, the statements that drop an
// account, and running account statements as one transaction with every secret masked in errors.
// New passwords travel only as SCRAM-SHA-256 verifiers.

#include <expected>
#include <string>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

struct UserList {
    // Attributes are PostgresAccountAttributes; `predefined` marks the system roles.
    std::vector<driver::UserEntry> accounts;
    bool server_16_or_later = false;  // memberships carry INHERIT and SET options
    bool is_cockroach = false;

    friend bool operator==(const UserList&, const UserList&) = default;
};

// One statement of an account change: the text to run, the text to show (each secret as
// "********") and the secrets it holds.
struct AccountStatement {
    std::string sql;
    std::string preview;
    std::vector<std::string> secrets;

    friend bool operator==(const AccountStatement&, const AccountStatement&) = default;
};

Result<UserList> list_users(pg_conn* connection, bool cockroach);

// A role the server defines itself: a "pg_" role, and on CockroachDB root, node and admin.
bool is_system_role(const std::string& name, bool predefined, bool cockroach);

// Whether the server is PostgreSQL 16 or later.
Result<bool> server_version_num(pg_conn* connection);

// "DROP ROLE" and the quoted name; no IF EXISTS, no reassignment of owned objects: the server's
// refusal to drop an owner reaches the user.
AccountStatement drop_role_statement(const std::string& role);

// The SCRAM-SHA-256 verifier of a password, made by the client library.
Result<std::string> scram_verifier(pg_conn* connection, const std::string& role,
                                   const std::string& password);

// The error's display with every non-empty secret, longest first, replaced by "********"; the
// error unchanged when there is none.
driver::DbError redact_secrets(const AccountStatement& statement, driver::DbError error);

// Runs the statements in one transaction: all or nothing. A failure is the change error of the
// failing statement (counted from 1 in its display). On CockroachDB a serialization failure is
// retried after 50, 100 and 200 ms.
Result<void> apply_account_statements(pg_conn* connection,
                                      const std::vector<AccountStatement>& statements,
                                      bool cockroach);

}  // namespace velmo::db::postgres::catalog
