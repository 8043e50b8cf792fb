#pragma once

// The account list of a MySQL-family server for the users tab.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::sql::users::mysql {

struct MySqlAccountList {
    // By user, then host; `host` is always set and the attributes are MySqlAccountAttributes.
    std::vector<driver::UserEntry> accounts;
    MySqlFlavor flavor = MySqlFlavor::MySql57;
    // Reading the account table was refused: only the signed-in account is listed.
    bool limited = false;

    friend bool operator==(const MySqlAccountList&, const MySqlAccountList&) = default;
};

struct CurrentAccount {
    std::string user;
    std::string host;
};

// SELECT CURRENT_USER(), split at its last "@".
std::expected<CurrentAccount, driver::DbError> current_account(const MySqlConnection& connection);

// The SELECT over mysql.user for a table with these columns; a column the server lacks is read
// as its default.
std::string account_query(const std::vector<std::string>& account_table_columns);

// The server's version and the signed-in account, asked together.
extern const char* const identity_query;

// MariaDB's account table itself: its JSON documents are read, and sorted, on our side.
extern const char* const mariadb_account_query;

std::expected<MySqlAccountList, driver::DbError> list_accounts(const MySqlConnection& connection);

// The identity and MariaDB's documents as two statements of one text, for one round trip.
extern const char* const mariadb_list_query;

// MariaDB's list from one read of mariadb_list_query, the same list as list_accounts gives
// there. None where list_accounts must read it instead: the server is another, the account may
// not read the documents, the table is missing, or the server takes one statement per text.
// Any other failure of the read is its error.
std::expected<std::optional<MySqlAccountList>, driver::DbError> list_mariadb_accounts(
    const MySqlConnection& connection);

}  // namespace velmo::db::sql::users::mysql
