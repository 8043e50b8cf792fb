#pragma once

// The statements that carry out a staged edit of one SQL Server account (a login with its
// database user, or a database user without a login) or drop it. Built, not run.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/sql/account_text.h"

namespace velmo::db::sql::users::sqlserver {

struct PasswordLiteral {
    std::string literal;               // N'...' with quotes doubled
    std::vector<std::string> secrets;  // the password, then the literal
};
PasswordLiteral sqlserver_password_literal(std::string_view password);

// Drops and saves alike; refusals are invalid-data errors and return no statement.
std::expected<std::vector<AccountStatement>, driver::DbError> sqlserver_user_change_statements(
    const driver::UserChange& change);

std::expected<std::vector<AccountStatement>, driver::DbError> alter_login_statements(
    const std::string& quoted_name, const driver::SqlServerAccountAttributes& loaded,
    const driver::SqlServerAccountAttributes& edited, const std::optional<std::string>& password);

enum class PermissionAction : bool { Grant, Revoke };
AccountStatement sqlserver_permission_statement(PermissionAction action,
                                                const std::string& privilege,
                                                const driver::PrivilegeScope& scope,
                                                const std::string& grantee, bool grant_option);

AccountStatement sqlserver_membership_statement(const std::string& account, bool add,
                                                const driver::RoleMembership& membership);

// CREATE, ALTER or DROP LOGIN, or the conditional login drop: these cannot run inside a
// transaction.
bool is_server_level_statement(std::string_view sql);

}  // namespace velmo::db::sql::users::sqlserver
