#pragma once

// ClickHouse user administration as SQL: the reads of an account's grants and role grants, the
// privileges the users tab's grid shows, and the statements that turn a staged account change
// into the server's state. Built, not run; passwords go as salted SHA-256 hashes.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"

namespace velmo::db::sql::users::clickhouse {

// The name is parameter p1 of type String, bound by the caller.
std::string grants_query(bool is_role);
std::string role_grants_query(bool is_role);

// The grid's privileges of a scope, in row order (none for scopes ClickHouse lacks).
const std::vector<std::string_view>& grid_privileges(const driver::PrivilegeScope& scope);

// The grid privilege of one system.grants row; none for column grants, partial revokes and names
// the scope's grid does not show.
std::optional<driver::PrivilegeGrant> grant_row_privilege(
    std::string access_type, const std::optional<std::string>& database,
    const std::optional<std::string>& table, bool has_column, bool partial_revoke,
    bool grant_option);

// Given a password, answers (hash, salt) in hexadecimal.
using PasswordHasher = std::function<std::pair<std::string, std::string>(const std::string&)>;

std::expected<std::vector<driver::AccountStatement>, driver::DbError> user_change_statements(
    const driver::UserChange& change, const PasswordHasher& hasher);

}  // namespace velmo::db::sql::users::clickhouse
