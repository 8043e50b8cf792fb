#pragma once

// The SQL Server privileges that make sense on their securable. The account editor's GRANT and
// REVOKE writer filters the old and the new list through it before comparing them, so a privilege
// SQL Server refuses on its scope never becomes a statement.

#include <vector>

#include "db/driver/server_admin.h"

namespace velmo::db::sql::users::sqlserver {

// The grants whose privilege name (exact, case-sensitive) SQL Server accepts on their scope, in
// input order; server-wide grants are not managed and never kept.
std::vector<driver::PrivilegeGrant> grantable_privileges(
    const std::vector<driver::PrivilegeGrant>& grants);

}  // namespace velmo::db::sql::users::sqlserver
