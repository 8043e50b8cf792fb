#pragma once

// The shared role statement writer under the names the PostgreSQL driver and its readers use.

#include "db/postgres/roles.h"
#include "db/sql/postgres_user_statements.h"

namespace velmo::db::postgres::catalog {

using sql::users::PasswordHasher;
using sql::users::postgres_user_change_statements;
using sql::users::postgres::default_object_keyword;
using sql::users::postgres::default_privilege_lines;
using sql::users::postgres::managed_default_privileges;
using sql::users::postgres::managed_privileges;
using sql::users::postgres::membership_grant_line;
using sql::users::postgres::NamedPrivilege;
using sql::users::postgres::object_clause;
using sql::users::postgres::object_grant_lines;
using sql::users::postgres::privilege_statements;
using sql::users::postgres::role_attribute_clauses;
using sql::users::postgres::scope_less;
using sql::users::postgres::split_routine_signature;
using PrivilegeChangeSet = sql::users::PrivilegeChanges;

}  // namespace velmo::db::postgres::catalog
