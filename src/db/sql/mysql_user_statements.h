#pragma once

// The statements that turn a MySQL, MariaDB or TiDB account as loaded into the account as
// edited, and the one that drops an account. Built, not run: the driver runs them in order.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/sql/account_text.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::sql::users::mysql {

struct PasswordLiteral {
    std::string literal;               // the password as a string literal
    std::vector<std::string> secrets;  // the password and its escaped text
};

// Absent without a new password; an empty password is still a password.
std::optional<PasswordLiteral> password_literal(const std::optional<std::string>& password,
                                                MySqlEscapes escapes);

// The account's statements in the order to run: account statements, then privilege
// statements, then role statements. Empty when nothing changed. Refusals are invalid-data
// errors and nothing of the list is returned with them. Texts are written for a session of the
// given escape mode.
std::expected<std::vector<AccountStatement>, driver::DbError> mysql_user_change_statements(
    MySqlFlavor flavor, MySqlEscapes escapes, const std::optional<driver::UserState>& loaded,
    const driver::UserState& edited, const std::optional<std::string>& password);

// "DROP USER" or, for a role, "DROP ROLE", and the account.
AccountStatement drop_account_statement(const driver::UserEntry& account, MySqlEscapes escapes,
                                        MySqlFlavor flavor);

}  // namespace velmo::db::sql::users::mysql
