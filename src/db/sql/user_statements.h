#pragma once

// The per-engine entry to account administration as SQL: the statement that lists a server's
// accounts, and the statements of one account change. Engines whose accounts are written
// elsewhere, or not at all, are refused here.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/account_text.h"
#include "db/sql/mysql_connection.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::sql::users {

// Who the account statements are written for. Codes: 0 PostgreSQL before 16, 1 PostgreSQL 16 or
// later, 2 the MySQL family, 4 ClickHouse, 5 SQL Server. The flag is the CockroachDB flag for
// the PostgreSQL family and `mysql::account_flag` for the MySQL family.
struct AccountKind {
    std::uint8_t code = 0;
    std::uint8_t flag = 0;
};

inline constexpr std::uint8_t kAccountPostgres = 0;
inline constexpr std::uint8_t kAccountPostgres16 = 1;
inline constexpr std::uint8_t kAccountMySql = 2;
inline constexpr std::uint8_t kAccountClickHouse = 4;
inline constexpr std::uint8_t kAccountSqlServer = 5;

// The account list's SELECT. The MySQL family reads each optional column of mysql.user that
// the given list of its columns lacks as its default; the PostgreSQL family ignores the list.
std::expected<driver::SqlWithParams, driver::DbError> list_users_statement(
    driver::SqlDialect dialect, const std::vector<std::string>& account_table_columns);

// The statements of a drop or an edit, in the order to run. A new password enters the
// PostgreSQL statements only through the hasher.
std::expected<std::vector<AccountStatement>, driver::DbError> user_change_statements(
    AccountKind kind, const driver::UserChange& change, const PasswordHasher& hasher);

namespace mysql {

// The flavour in the low bits, and a high bit when the session reads no backslash escapes.
std::uint8_t account_flag(MySqlFlavor flavor, MySqlEscapes escapes);

}  // namespace mysql

}  // namespace velmo::db::sql::users
