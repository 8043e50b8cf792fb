#pragma once

// Reads what the users tab shows of one PostgreSQL or CockroachDB role besides its attributes:
// object privileges, memberships, default privileges and the raw grant lines, and which
// privileges of one object the role effectively holds. Reads only; no transaction.

#include <string>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// The role name is the name as stored, not quoted.
Result<driver::UserDetails> read_user_details(pg_conn* connection, const std::string& role,
                                              bool cockroach);

// The privilege names of the scope that the role holds, memberships included, in grid order.
Result<std::vector<std::string>> effective_privileges(pg_conn* connection, const std::string& role,
                                                      const driver::PrivilegeScope& scope,
                                                      bool cockroach);

// Every privilege of the scope's grid list, each marked held or not. The Global scope has no
// list and asks the server nothing.
Result<std::vector<driver::PrivilegeRow>> effective_privilege_rows(
    pg_conn* connection, const std::string& role, const driver::PrivilegeScope& scope,
    bool cockroach);

}  // namespace velmo::db::postgres::catalog
