/*
 * Turns the server's access-control catalogues into one role's privilege grid and the grant lines
 * that go with it. read_user_details first settles that the role exists, then has a PostgreSQL or
 * a CockroachDB reader fill the same map of object grants, keyed by scope, and after that reads
 * memberships and default privileges. Raw lines are built from all collected entries, while the
 * structured privilege lists keep just the names found in the managed lists. effective_privileges
 * goes another way and asks the server's has_*_privilege functions, which also count what a
 * membership brings. Nothing is kept between calls, and a failed query ends the read with its
 * error.
 */
#include "db/postgres/users_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "db/driver/sql_dialect.h"
#include "db/postgres/role_statements.h"
#include "db/postgres/roles.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres::catalog {

namespace {

using driver::DbError;
using driver::DefaultObjectType;
using driver::PrivilegeScope;

constexpr const char* kRoleExists = "SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1";

// Spliced into several statements, so each of them must name pg_namespace "n". The pattern drops
// all schemas with the reserved pg_ prefix, temporary and TOAST ones included.
constexpr const char* kSchemaFilter = "n.nspname !~ '^pg_' AND n.nspname <> 'information_schema'";

// A NULL ACL column means that nobody has changed the object's privileges, not that there are
// none. acldefault supplies the built-in list for that case, so an owner's own privileges still
// come out of aclexplode. The text ends in WHERE and needs a filter right after it.
constexpr const char* kObjectsHead =
    "WITH objs AS ( SELECT 'database'::text AS kind, NULL::text AS schema, d.datname::text AS "
    "name, NULL::text AS args, COALESCE(d.datacl, pg_catalog.acldefault('d', d.datdba)) AS acl "
    "FROM pg_catalog.pg_database d WHERE NOT d.datistemplate UNION ALL SELECT 'schema', NULL, "
    "n.nspname::text, NULL, COALESCE(n.nspacl, pg_catalog.acldefault('n', n.nspowner)) FROM "
    "pg_catalog.pg_namespace n WHERE ";

// Views, materialized views, foreign tables and partitioned tables all come out as kind 'table';
// sequences are kept apart because their built-in ACL differs, which is why acldefault gets 's' or
// 'r' here.
constexpr const char* kObjectsRelations =
    " UNION ALL SELECT CASE WHEN c.relkind = 'S' THEN 'sequence' ELSE 'table' END, "
    "n.nspname::text, c.relname::text, NULL, COALESCE(c.relacl, pg_catalog.acldefault( CASE "
    "WHEN c.relkind = 'S' THEN 's'::\"char\" ELSE 'r'::\"char\" END, c.relowner)) FROM "
    "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
    "c.relkind IN ('r', 'v', 'm', 'f', 'p', 'S') AND ";

// Takes functions and procedures; aggregates and window functions have another prokind and are
// left out. The identity arguments tell overloads of one name apart.
constexpr const char* kObjectsRoutines =
    " UNION ALL SELECT 'function', n.nspname::text, p.proname::text, "
    "pg_catalog.pg_get_function_identity_arguments(p.oid), COALESCE(p.proacl, "
    "pg_catalog.acldefault('f', p.proowner)) FROM pg_catalog.pg_proc p JOIN "
    "pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE p.prokind IN ('f', 'p') AND ";

// The grantee must be the role's own oid, so grants to PUBLIC or to a role it is a member of do
// not show up here. Each privilege in an ACL entry becomes a row of its own.
constexpr const char* kObjectsTail =
    " ) SELECT o.kind, o.schema, o.name, o.args, a.privilege_type::text, a.is_grantable FROM "
    "objs o, LATERAL pg_catalog.aclexplode(o.acl) a WHERE a.grantee = (SELECT oid FROM "
    "pg_catalog.pg_roles WHERE rolname = $1)";

// A default that applies to all schemas has no pg_namespace row. The LEFT JOIN keeps it, with a
// NULL schema.
constexpr const char* kDefaultsPostgres =
    "SELECT pg_catalog.pg_get_userbyid(d.defaclrole)::text, n.nspname::text, "
    "d.defaclobjtype::text, a.privilege_type::text, a.is_grantable FROM "
    "pg_catalog.pg_default_acl d LEFT JOIN pg_catalog.pg_namespace n ON n.oid = "
    "d.defaclnamespace, LATERAL pg_catalog.aclexplode(d.defaclacl) a WHERE a.grantee = (SELECT "
    "oid FROM pg_catalog.pg_roles WHERE rolname = $1) ORDER BY 1, 2 NULLS FIRST, 3, 4";

// Yields the same five columns in the same order as the PostgreSQL statement, so one loop reads
// both. The object types are words here instead of single letters, which default_kind accounts
// for.
constexpr const char* kDefaultsCockroach =
    "SELECT role, NULLIF(schema_name, ''), object_type, privilege_type, is_grantable FROM "
    "crdb_internal.default_privileges WHERE grantee = $1 AND database_name = "
    "current_database() AND role <> grantee ORDER BY 1, 2 NULLS FIRST, 3, 4";

// A condition that drops objects installed by an extension: those have a pg_depend row of type
// 'e'. Both arguments become SQL text as they are, so they have to be fixed text from this code.
// The catalogue is part of the match because oids are unique only within one catalogue.
std::string extension_filter(const char* catalog, const char* oid) {
    return std::string("NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend dep WHERE dep.classid = '") +
           catalog + "'::regclass AND dep.objid = " + oid + " AND dep.deptype = 'e')";
}

// The order of the pieces matters: each part up to the tail stops at WHERE or AND and takes its
// filter from the piece that follows. Schemas get no extension filter, relations and routines do.
std::string objects_statement() {
    return std::string(kObjectsHead) + kSchemaFilter + kObjectsRelations + kSchemaFilter + " AND " +
           extension_filter("pg_catalog.pg_class", "c.oid") + kObjectsRoutines + kSchemaFilter +
           " AND " + extension_filter("pg_catalog.pg_proc", "p.oid") + kObjectsTail;
}

std::string quoted(const std::string& name) {
    return sql::quote_ident(driver::kDialectPostgres, name);
}

// Lets scope_less order the map. Two scopes that it ranks neither way round share one entry, which
// is how the separate privilege rows of one object come together.
struct ScopeLess {
    bool operator()(const PrivilegeScope& a, const PrivilegeScope& b) const {
        return scope_less(a, b);
    }
};

using ObjectEntries = std::map<PrivilegeScope, std::vector<NamedPrivilege>, ScopeLess>;

// A text column the statement always fills; NULL means the server answered something else.
Result<std::string> required_text(const Rows& rows, int row, int column, const char* what) {
    if (rows.is_null(row, column))
        return std::unexpected(DbError::query(std::string("Unexpected NULL ") + what));
    return rows.text(row, column);
}

// Runs the one combined statement and sorts its rows into scopes by the kind column. Rows arrive
// in no set order; the map gives them one.
Result<void> read_postgres_objects(pg_conn* connection, const std::string& role,
                                   ObjectEntries& entries) {
    auto rows = query(connection, objects_statement(), {role});
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (int row = 0; row < rows->size(); ++row) {
        auto kind = required_text(*rows, row, 0, "object kind");
        if (!kind) return std::unexpected(std::move(kind.error()));
        std::string schema = rows->optional_text(row, 1).value_or("");
        std::string name = rows->text(row, 2);
        PrivilegeScope scope;
        if (*kind == "database")
            scope.value = PrivilegeScope::Database{name};
        else if (*kind == "schema")
            scope.value = PrivilegeScope::Schema{name};
        else if (*kind == "sequence")
            scope.value = PrivilegeScope::Sequence{schema, name};
        else if (*kind == "function")
            scope.value =
                PrivilegeScope::Function{schema, name, rows->optional_text(row, 3).value_or("")};
        else
            scope.value = PrivilegeScope::Table{schema, name};
        // The first privilege of a scope creates its list. Entries are not merged, so a privilege
        // received from two grantors stays as two entries.
        entries[scope].emplace_back(rows->text(row, 4), rows->boolean(row, 5));
    }
    return {};
}

// SHOW GRANTS takes the role as a name, not as a parameter, so it is quoted into the text. The
// bound $1 is the bare name again, compared with the grantee column to keep just the rows granted
// to this very role.
Result<void> read_cockroach_objects(pg_conn* connection, const std::string& role,
                                    ObjectEntries& entries) {
    std::string sql =
        "SELECT object_type, database_name, schema_name, object_name, privilege_type, "
        "is_grantable FROM [SHOW GRANTS FOR " +
        quoted(role) + "] WHERE grantee = $1";
    auto rows = query(connection, sql, {role});
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (int row = 0; row < rows->size(); ++row) {
        std::string type = rows->text(row, 0);
        std::string database = rows->optional_text(row, 1).value_or("");
        std::string schema = rows->optional_text(row, 2).value_or("");
        std::string object = rows->optional_text(row, 3).value_or("");
        PrivilegeScope scope;
        if (type == "database")
            scope.value = PrivilegeScope::Database{database};
        else if (type == "schema")
            scope.value = PrivilegeScope::Schema{schema};
        else if (type == "table")
            scope.value = PrivilegeScope::Table{schema, object};
        else if (type == "sequence")
            scope.value = PrivilegeScope::Sequence{schema, object};
        else if (type == "function" || type == "routine") {
            // The object column holds a routine's name and argument list as one text; the scope
            // needs them as two.
            auto [name, args] = split_routine_signature(object);
            scope.value = PrivilegeScope::Function{schema, name, args};
        } else {
            // A kind of object that has no scope here is passed over rather than failing the whole
            // read.
            continue;
        }
        std::string privilege = rows->text(row, 4);
        bool grantable = rows->boolean(row, 5);
        auto& group = entries[scope];
        // A single ALL row is spread into one entry per listed name, each with the row's grant
        // option, because the grid filter in read_user_details compares single names.
        if (privilege == "ALL") {
            for (const std::string& each : managed_privileges(scope, false))
                group.emplace_back(each, grantable);
        } else {
            group.emplace_back(std::move(privilege), grantable);
        }
    }
    return {};
}

// PostgreSQL gives the pg_default_acl letters, where case counts: "S" is a sequence. CockroachDB
// gives plural words. An unknown text yields nothing, and the caller skips that row.
std::optional<DefaultObjectType> default_kind(const std::string& text, bool cockroach) {
    if (!cockroach) {
        if (text == "r") return DefaultObjectType::Table;
        if (text == "S") return DefaultObjectType::Sequence;
        if (text == "f") return DefaultObjectType::Function;
        if (text == "T") return DefaultObjectType::Type;
        if (text == "n") return DefaultObjectType::Schema;
        return std::nullopt;
    }
    if (text == "tables") return DefaultObjectType::Table;
    if (text == "sequences") return DefaultObjectType::Sequence;
    if (text == "functions" || text == "routines") return DefaultObjectType::Function;
    if (text == "types") return DefaultObjectType::Type;
    if (text == "schemas") return DefaultObjectType::Schema;
    return std::nullopt;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

// The three reads share no transaction of their own, so a grant changed between them can show in
// one part and not in another unless the caller holds a suitable one.
Result<driver::UserDetails> read_user_details(pg_conn* connection, const std::string& role,
                                              bool cockroach) {
    // Without this check an unknown role would look like one with no grants, since the catalogue
    // queries would simply return no rows.
    auto exists = query(connection, kRoleExists, {role});
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (exists->size() == 0)
        return std::unexpected(DbError::query("Role " + role + " does not exist"));
    auto membership_options = server_version_num(connection);
    if (!membership_options) return std::unexpected(std::move(membership_options.error()));

    driver::UserDetails details;
    ObjectEntries objects;
    auto read = cockroach ? read_cockroach_objects(connection, role, objects)
                          : read_postgres_objects(connection, role, objects);
    if (!read) return std::unexpected(std::move(read.error()));
    for (const auto& [scope, entries] : objects) {
        // The lines are made from all entries of the scope, before the grid filter below, so a
        // privilege that the grid does not list can still be seen in the raw text.
        for (std::string& line : object_grant_lines(scope, entries, role, cockroach))
            details.raw_grants.push_back(std::move(line));
        const auto& grid = managed_privileges(scope, cockroach);
        for (const auto& [privilege, grantable] : entries)
            if (listed(grid, privilege))
                details.privileges.push_back({privilege, scope, grantable});
    }

    // Both forms fill the same two columns, so the loop below needs no case of its own. The second
    // takes inheritance from the member's own role attribute and counts SET as allowed.
    std::string options = *membership_options ? "bool_or(m.inherit_option), bool_or(m.set_option)"
                                              : "bool_or(u.rolinherit), true";
    // One membership can be granted several times by different grantors. Grouping by role name
    // folds those rows into one, and bool_or sets an option as soon as one of the grants carries
    // it.
    auto members = query(connection,
                         "SELECT r.rolname::text, bool_or(m.admin_option), " + options +
                             " FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles r ON "
                             "r.oid = m.roleid JOIN pg_catalog.pg_roles u ON u.oid = m.member "
                             "WHERE u.rolname = $1 GROUP BY 1 ORDER BY 1",
                         {role});
    if (!members) return std::unexpected(std::move(members.error()));
    for (int row = 0; row < members->size(); ++row) {
        driver::RoleMembership membership;
        membership.role = members->text(row, 0);
        membership.admin = members->boolean(row, 1);
        membership.inherit = members->boolean(row, 2);
        membership.set = members->boolean(row, 3);
        // The line has to be built before the next statement moves the membership away.
        details.raw_grants.push_back(membership_grant_line(membership, role, *membership_options));
        details.memberships.push_back(std::move(membership));
    }

    auto defaults = query(connection, cockroach ? kDefaultsCockroach : kDefaultsPostgres, {role});
    if (!defaults) return std::unexpected(std::move(defaults.error()));
    using Group = std::tuple<std::string, std::optional<std::string>, DefaultObjectType>;
    // Keyed by owner, schema and object type, since one ALTER DEFAULT PRIVILEGES statement speaks
    // of one such combination. An empty optional sorts before a filled one, so an owner's defaults
    // for all schemas precede those for a single schema.
    std::map<Group, std::vector<NamedPrivilege>> groups;
    for (int row = 0; row < defaults->size(); ++row) {
        auto kind_text = required_text(*defaults, row, 2, "default-privilege object type");
        if (!kind_text) return std::unexpected(std::move(kind_text.error()));
        auto kind = default_kind(*kind_text, cockroach);
        // Skipped before the owner is required, so a row of an unknown kind cannot fail the read
        // through a NULL owner.
        if (!kind) continue;
        auto owner = required_text(*defaults, row, 0, "default-privilege owner");
        if (!owner) return std::unexpected(std::move(owner.error()));
        groups[{*owner, defaults->optional_text(row, 1), *kind}].emplace_back(
            defaults->text(row, 3), defaults->boolean(row, 4));
    }
    for (const auto& [group, entries] : groups) {
        const auto& [owner, schema, kind] = group;
        for (std::string& line :
             default_privilege_lines(owner, schema, kind, entries, role, cockroach))
            details.raw_grants.push_back(std::move(line));
        // As with objects, the raw lines above take the whole group and the structured list takes
        // the names in the managed list for this object type.
        const auto& grid = managed_default_privileges(kind, cockroach);
        for (const auto& [privilege, grantable] : entries) {
            if (listed(grid, privilege))
                details.default_privileges.push_back({owner, privilege, schema, grantable, kind});
        }
    }
    return details;
}

// Sends one query per name in the scope's list, so the cost grows with that list, and the first
// error drops the names already found.
Result<std::vector<std::string>> effective_privileges(pg_conn* connection, const std::string& role,
                                                      const PrivilegeScope& scope, bool cockroach) {
    std::vector<std::string> held;
    for (const std::string& privilege : managed_privileges(scope, cockroach)) {
        std::string sql;
        Params params;
        // Each branch must set both the statement and its parameters. A scope type without a
        // branch would leave the statement empty, so its privilege list has to be empty too. The
        // cast on $1 picks the overload that takes a role name instead of an oid.
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, PrivilegeScope::Database>) {
                    sql = "SELECT has_database_privilege($1::text, $2, $3)";
                    params = {role, s.database, privilege};
                } else if constexpr (std::is_same_v<T, PrivilegeScope::Schema>) {
                    sql = "SELECT has_schema_privilege($1::text, $2, $3)";
                    params = {role, s.schema, privilege};
                } else if constexpr (std::is_same_v<T, PrivilegeScope::Table>) {
                    sql = "SELECT has_table_privilege($1::text, $2, $3)";
                    // The server parses this argument as an identifier, so both parts are quoted:
                    // schema App and table Order go out as "App"."Order", where bare names would
                    // be folded to lower case. The database and schema checks above take the plain
                    // stored name.
                    params = {role, quoted(s.schema) + "." + quoted(s.table), privilege};
                } else if constexpr (std::is_same_v<T, PrivilegeScope::Sequence>) {
                    sql = "SELECT has_sequence_privilege($1::text, $2, $3)";
                    params = {role, quoted(s.schema) + "." + quoted(s.sequence), privilege};
                } else if constexpr (std::is_same_v<T, PrivilegeScope::Function>) {
                    // The routine is found through the catalogue by its identity arguments, the
                    // same text that read_postgres_objects stores in the scope, and the check then
                    // runs on its oid.
                    sql =
                        "SELECT has_function_privilege($1::text, p.oid, $5) FROM "
                        "pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
                        "p.pronamespace WHERE n.nspname = $2 AND p.proname = $3 AND "
                        "pg_catalog.pg_get_function_identity_arguments(p.oid) = $4";
                    params = {role, s.schema, s.name, s.args, privilege};
                }
            },
            scope.value);
        auto rows = query(connection, sql, params);
        if (!rows) return std::unexpected(std::move(rows.error()));
        // No row means that the routine was not found, which counts as not held rather than as an
        // error.
        if (rows->size() > 0 && rows->boolean(0, 0)) held.push_back(privilege);
    }
    return held;
}

Result<std::vector<driver::PrivilegeRow>> effective_privilege_rows(pg_conn* connection,
                                                                   const std::string& role,
                                                                   const PrivilegeScope& scope,
                                                                   bool cockroach) {
    auto held = effective_privileges(connection, role, scope, cockroach);
    if (!held) return std::unexpected(std::move(held.error()));
    std::vector<driver::PrivilegeRow> rows;
    // Walks the full list again rather than the held names, so privileges the role lacks get a row
    // as well and the grid order is kept.
    for (const std::string& privilege : managed_privileges(scope, cockroach))
        rows.push_back({privilege, listed(*held, privilege)});
    return rows;
}

}  // namespace velmo::db::postgres::catalog
