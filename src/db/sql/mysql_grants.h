#pragma once

// What one MySQL, MariaDB or TiDB account has been granted, read from the server's own SHOW
// GRANTS lines: privileges, role memberships and the default role, with passwords masked in
// the raw lines.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/server_admin.h"
#include "db/sql/account_text.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::sql::users::mysql {

// The privilege names a scope offers for the flavour, in grid order; empty for schemas,
// sequences and functions, which the family does not have.
std::vector<std::string_view> privilege_names(const driver::PrivilegeScope& scope,
                                              MySqlFlavor flavor);

// "GRANT OPTION" on any object, or a name `privilege_names` lists for its object.
bool is_known_privilege(MySqlFlavor flavor, const driver::PrivilegeGrant& grant);

// The user as a string literal, then "@" and the host as one when a host is given (on MariaDB
// when it is not empty); the literals are written for a session of the given escape mode, as are
// the two queries'.
std::string account_name(std::string_view user, const std::optional<std::string>& host,
                         MySqlEscapes escapes, MySqlFlavor flavor);

// A database-level grant names a pattern, where "_" and "%" match any character and any run:
// the pattern that names this one database alone ("\" before "_", "%" and "\").
std::string database_grant_pattern(std::string_view database);
// Whether a database-level grant's pattern covers the database named `database`; "_" takes one
// byte, as the server matches.
bool database_pattern_covers(std::string_view pattern, std::string_view database);

std::string show_grants_query(std::string_view user, std::string_view host, MySqlEscapes escapes,
                              MySqlFlavor flavor);
std::string default_roles_query(std::string_view user, std::string_view host, MySqlEscapes escapes);

struct GrantLine {
    struct Privileges {
        std::vector<driver::PrivilegeGrant> grants;
        friend bool operator==(const Privileges&, const Privileges&) = default;
    };
    struct Roles {
        std::vector<driver::RoleMembership> memberships;
        friend bool operator==(const Roles&, const Roles&) = default;
    };
    struct DefaultRole {
        std::string role;
        friend bool operator==(const DefaultRole&, const DefaultRole&) = default;
    };
    struct Ignored {
        friend bool operator==(const Ignored&, const Ignored&) = default;
    };

    std::variant<Privileges, Roles, DefaultRole, Ignored> value;

    friend bool operator==(const GrantLine&, const GrantLine&) = default;
};

using AccountList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Accounts (name, optional "@" host, "," between them; NONE skipped) from `start` up to the
// word `stop`; nothing when anything else stands there or the stop word is missing.
std::optional<std::pair<AccountList, std::size_t>> parse_account_list(
    const std::vector<AccountToken>& tokens, std::size_t start, std::string_view stop);

// Never fails: a line it cannot read is Ignored.
GrantLine parse_grant_line(std::string_view line, MySqlFlavor flavor);

// SHOW GRANTS FOR the account (the signed-in account's own SHOW GRANTS when the server refuses
// that and the account is the signed-in one), parsed; default roles from mysql.default_roles on
// MySQL 8 and TiDB.
std::expected<driver::UserDetails, driver::DbError> user_details(const MySqlConnection& connection,
                                                                 const std::string& user,
                                                                 const std::string& host,
                                                                 MySqlEscapes escapes);
// The same for a session already read (mysql_session), without asking for the version again.
std::expected<driver::UserDetails, driver::DbError> user_details(const MySqlConnection& connection,
                                                                 const std::string& user,
                                                                 const std::string& host,
                                                                 const MySqlSession& session);

}  // namespace velmo::db::sql::users::mysql
