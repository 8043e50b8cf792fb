#pragma once

// Statements that bring a PostgreSQL or CockroachDB role from its loaded state to its edited
// one, and the raw grant lines the account reader shows. Every identifier is quoted; a new
// password enters only through the hasher, and previews show it as '********'.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/sql/account_text.h"
#include "db/sql/privilege_changes.h"

namespace velmo::db::sql::users {

// The role statements in the order to run. Both the password and the hasher's text count among
// the secrets of the statement that carries it.
std::expected<std::vector<AccountStatement>, driver::DbError> postgres_user_change_statements(
    const driver::UserState& edited, const std::optional<driver::UserState>& loaded,
    const std::optional<std::string>& password, bool membership_options, bool cockroach,
    const PasswordHasher& password_hasher);

}  // namespace velmo::db::sql::users

namespace velmo::db::sql::users::postgres {

// "DROP ROLE" and the quoted name; no IF EXISTS, no reassignment of owned objects: the server's
// refusal to drop an owner reaches the user.
AccountStatement drop_role_statement(const std::string& role);

// One privilege name with its grant option, as the raw-line builders take them.
using NamedPrivilege = std::pair<std::string, bool>;

// The privileges the users tab manages for a scope, in grid order; empty for Global.
const std::vector<std::string>& managed_privileges(const driver::PrivilegeScope& scope,
                                                   bool cockroach);
const std::vector<std::string>& managed_default_privileges(driver::DefaultObjectType type,
                                                           bool cockroach);

// Order of scopes: by alternative, then by their names.
bool scope_less(const driver::PrivilegeScope& a, const driver::PrivilegeScope& b);

std::string object_clause(const driver::PrivilegeScope& scope, bool cockroach);
std::string default_object_keyword(driver::DefaultObjectType type, bool cockroach);

std::vector<std::string> role_attribute_clauses(const driver::PostgresAccountAttributes& before,
                                                const driver::PostgresAccountAttributes& after,
                                                bool cockroach);

std::vector<AccountStatement> privilege_statements(const std::string& prefix,
                                                   const std::string& target,
                                                   const std::string& quoted_grantee,
                                                   const PrivilegeChanges& changes);

std::string membership_grant_line(const driver::RoleMembership& membership,
                                  const std::string& member, bool membership_options);
std::vector<std::string> object_grant_lines(const driver::PrivilegeScope& scope,
                                            const std::vector<NamedPrivilege>& privileges,
                                            const std::string& grantee, bool cockroach);
std::vector<std::string> default_privilege_lines(const std::string& owner,
                                                 const std::optional<std::string>& schema,
                                                 driver::DefaultObjectType type,
                                                 const std::vector<NamedPrivilege>& privileges,
                                                 const std::string& grantee, bool cockroach);

// "f(integer, text)" -> {"f", "integer, text"}; without "(" the whole text is the name.
std::pair<std::string, std::string> split_routine_signature(const std::string& signature);

}  // namespace velmo::db::sql::users::postgres
