#include "db/sql/sqlserver_user_statements.h"

#include <algorithm>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql/privilege_changes.h"
#include "db/sql/quoting.h"
#include "db/sql/sqlserver_grantable_privileges.h"
#include "db/sql/sqlserver_table_script.h"

namespace velmo::db::sql::users::sqlserver {

namespace {

using driver::DbError;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::SqlServerAccountAttributes;
using driver::UserChange;
using Statements = std::vector<AccountStatement>;

std::unexpected<DbError> refused(std::string message) {
    return std::unexpected(DbError::invalid_data(std::move(message)));
}

std::string q(std::string_view name) {
    return quote_ident(driver::kDialectSqlServer, name);
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The statement with the password literal, its preview with the literal masked.
AccountStatement with_password(const std::string& head, const PasswordLiteral& password,
                               const std::string& tail) {
    return {head + password.literal + tail, mask_statement_secrets(head + "'********'" + tail),
            password.secrets};
}

// These act on the current database and take no ON clause.
bool database_wide(const std::string& privilege) {
    static const std::vector<std::string> names = {"CREATE TABLE",     "CREATE VIEW",
                                                   "CREATE PROCEDURE", "CREATE FUNCTION",
                                                   "CREATE SCHEMA",    "BACKUP DATABASE"};
    return std::find(names.begin(), names.end(), privilege) != names.end();
}

std::string target(const std::string& privilege, const PrivilegeScope& scope) {
    return std::visit(
        [&](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PrivilegeScope::Database>)
                return database_wide(privilege) ? std::string() : " ON DATABASE::" + q(s.database);
            else if constexpr (std::is_same_v<T, PrivilegeScope::Schema>)
                return " ON SCHEMA::" + q(s.schema);
            else if constexpr (std::is_same_v<T, PrivilegeScope::Table>)
                return " ON OBJECT::" + q(s.schema) + "." + q(s.table);
            else if constexpr (std::is_same_v<T, PrivilegeScope::Sequence>)
                return " ON OBJECT::" + q(s.schema) + "." + q(s.sequence);
            else if constexpr (std::is_same_v<T, PrivilegeScope::Function>)
                return " ON OBJECT::" + q(s.schema) + "." + q(s.name);
            else
                return std::string();
        },
        scope.value);
}

Statements drop_statements(const std::string& name) {
    return {plain_statement("IF USER_ID(" + sqlserver_literal(name) + ") IS NOT NULL DROP USER " +
                            q(name)),
            plain_statement("IF SUSER_ID(" + sqlserver_literal(name) + ") IS NOT NULL DROP LOGIN " +
                            q(name))};
}

bool is_windows(const std::string& type) {
    return type == "WINDOWS_LOGIN" || type == "WINDOWS_GROUP";
}
bool is_external(const std::string& type) {
    return type == "EXTERNAL_LOGIN" || type == "EXTERNAL_GROUP";
}

std::expected<Statements, DbError> create_statements(const std::string& name,
                                                     const SqlServerAccountAttributes& a,
                                                     const std::optional<std::string>& password) {
    const std::string account = q(name);
    if (!a.has_login) {
        if (password) return refused("Database users without a login have no password");
        return Statements{plain_statement("CREATE USER " + account + " WITHOUT LOGIN")};
    }
    const std::string database = a.default_database && !a.default_database->empty()
                                     ? ", DEFAULT_DATABASE = " + q(*a.default_database)
                                     : std::string();
    Statements out;
    if (a.principal_type == "SQL_LOGIN") {
        if (!password) return refused("A SQL login needs a password");
        out.push_back(with_password(
            "CREATE LOGIN " + account + " WITH PASSWORD = ", sqlserver_password_literal(*password),
            database + ", CHECK_POLICY = " + (a.check_policy ? "ON" : "OFF")));
    } else if (is_windows(a.principal_type) || is_external(a.principal_type)) {
        if (password) return refused("Only SQL logins have passwords");
        out.push_back(plain_statement(
            "CREATE LOGIN " + account +
            (is_windows(a.principal_type) ? " FROM WINDOWS" : " FROM EXTERNAL PROVIDER") +
            (database.empty() ? std::string() : " WITH" + database.substr(1))));
    } else {
        return refused("Cannot create a SQL Server login of type " + a.principal_type);
    }
    out.push_back(plain_statement("CREATE USER " + account + " FOR LOGIN " + account));
    if (a.disabled) out.push_back(plain_statement("ALTER LOGIN " + account + " DISABLE"));
    return out;
}

Statements permission_statements(const std::optional<driver::UserState>& loaded,
                                 const driver::UserState& edited) {
    const auto changes = diff_privileges(
        loaded ? grantable_privileges(loaded->privileges) : std::vector<driver::PrivilegeGrant>{},
        grantable_privileges(edited.privileges));
    Statements out;
    for (const auto& [scope, change] : changes) {
        for (const auto& p : change.revoke)
            out.push_back(sqlserver_permission_statement(PermissionAction::Revoke, p, scope,
                                                         edited.name, false));
        for (const auto& p : change.revoke_grant_option)
            out.push_back(sqlserver_permission_statement(PermissionAction::Revoke, p, scope,
                                                         edited.name, true));
        for (const auto& p : change.grant)
            out.push_back(sqlserver_permission_statement(PermissionAction::Grant, p, scope,
                                                         edited.name, false));
        for (const auto& p : change.grant_with_option)
            out.push_back(sqlserver_permission_statement(PermissionAction::Grant, p, scope,
                                                         edited.name, true));
    }
    return out;
}

bool same_membership(const RoleMembership& a, const RoleMembership& b) {
    return a.role == b.role && a.host == b.host;
}

Statements membership_statements(const std::optional<driver::UserState>& loaded,
                                 const driver::UserState& edited) {
    const std::vector<RoleMembership> none;
    const auto& before = loaded ? loaded->memberships : none;
    auto holds = [](const std::vector<RoleMembership>& list, const RoleMembership& m) {
        return std::any_of(list.begin(), list.end(),
                           [&](const RoleMembership& o) { return same_membership(o, m); });
    };
    Statements out;
    for (const auto& m : edited.memberships)
        if (!holds(before, m)) out.push_back(sqlserver_membership_statement(edited.name, true, m));
    for (const auto& m : before)
        if (!holds(edited.memberships, m))
            out.push_back(sqlserver_membership_statement(edited.name, false, m));
    return out;
}

std::expected<Statements, DbError> save_statements(const UserChange::Save& save) {
    const driver::UserState& edited = save.edited;
    if (blank(edited.name)) return refused("Name cannot be empty");
    const auto* now = std::get_if<SqlServerAccountAttributes>(&edited.attributes);
    if (now == nullptr) return refused("SQL Server login attribute type mismatch");
    Statements out;
    if (!save.loaded) {
        auto created = create_statements(edited.name, *now, save.new_password);
        if (!created) return std::unexpected(std::move(created.error()));
        out = std::move(*created);
    } else {
        if (save.loaded->name != edited.name)
            return refused("SQL Server login names cannot be changed here");
        const auto* before = std::get_if<SqlServerAccountAttributes>(&save.loaded->attributes);
        if (before == nullptr) return refused("SQL Server login attribute type mismatch");
        if (before->principal_type != now->principal_type || before->has_login != now->has_login)
            return refused("Cannot change the type of a SQL Server login");
        if (now->has_login) {
            auto altered = alter_login_statements(q(edited.name), *before, *now, save.new_password);
            if (!altered) return std::unexpected(std::move(altered.error()));
            out = std::move(*altered);
        } else if (save.new_password) {
            return refused("Database users without a login have no password");
        }
    }
    for (auto& s : permission_statements(save.loaded, edited)) out.push_back(std::move(s));
    for (auto& s : membership_statements(save.loaded, edited)) out.push_back(std::move(s));
    return out;
}

}  // namespace

PasswordLiteral sqlserver_password_literal(std::string_view password) {
    std::string literal = sqlserver_literal(password);
    return {literal, {std::string(password), literal}};
}

std::expected<Statements, DbError> alter_login_statements(
    const std::string& quoted_name, const SqlServerAccountAttributes& loaded,
    const SqlServerAccountAttributes& edited, const std::optional<std::string>& password) {
    if (password && !(edited.has_login && edited.principal_type == "SQL_LOGIN"))
        return refused("Only SQL logins have passwords");
    std::vector<std::string> clauses;
    if (loaded.default_database != edited.default_database)
        clauses.push_back("DEFAULT_DATABASE = " +
                          q(edited.default_database && !edited.default_database->empty()
                                ? *edited.default_database
                                : std::string("master")));
    if (loaded.check_policy != edited.check_policy)
        clauses.push_back(std::string("CHECK_POLICY = ") + (edited.check_policy ? "ON" : "OFF"));
    std::string tail;
    for (const auto& clause : clauses) tail += ", " + clause;
    Statements out;
    const std::string head = "ALTER LOGIN " + quoted_name + " WITH ";
    if (password)
        out.push_back(
            with_password(head + "PASSWORD = ", sqlserver_password_literal(*password), tail));
    else if (!clauses.empty())
        out.push_back(plain_statement(head + tail.substr(2)));
    if (loaded.disabled != edited.disabled)
        out.push_back(plain_statement("ALTER LOGIN " + quoted_name +
                                      (edited.disabled ? " DISABLE" : " ENABLE")));
    return out;
}

AccountStatement sqlserver_permission_statement(PermissionAction action,
                                                const std::string& privilege,
                                                const PrivilegeScope& scope,
                                                const std::string& grantee, bool grant_option) {
    const std::string on = privilege + target(privilege, scope);
    if (action == PermissionAction::Grant)
        return plain_statement("GRANT " + on + " TO " + q(grantee) +
                               (grant_option ? " WITH GRANT OPTION" : ""));
    return plain_statement((grant_option ? "REVOKE GRANT OPTION FOR " : "REVOKE ") + on + " FROM " +
                           q(grantee));
}

AccountStatement sqlserver_membership_statement(const std::string& account, bool add,
                                                const RoleMembership& membership) {
    return plain_statement(std::string("ALTER ") +
                           (membership.host == "SERVER" ? "SERVER ROLE " : "ROLE ") +
                           q(membership.role) + (add ? " ADD" : " DROP") + " MEMBER " + q(account));
}

std::expected<Statements, DbError> sqlserver_user_change_statements(const UserChange& change) {
    if (const auto* drop = std::get_if<UserChange::Drop>(&change.value))
        return drop_statements(drop->account.name);
    return save_statements(std::get<UserChange::Save>(change.value));
}

bool is_server_level_statement(std::string_view sql) {
    if (sql.starts_with("IF SUSER_ID(")) return true;
    constexpr std::string_view space = " \t\r\n\f\v";
    auto word = [&](std::size_t& at) {
        at = sql.find_first_not_of(space, at);
        if (at == std::string_view::npos) return std::string_view();
        const std::size_t end = std::min(sql.find_first_of(space, at), sql.size());
        const std::string_view w = sql.substr(at, end - at);
        at = end;
        return w;
    };
    std::size_t at = 0;
    const std::string_view first = word(at);
    if (first != "CREATE" && first != "ALTER" && first != "DROP") return false;
    return word(at) == "LOGIN";
}

}  // namespace velmo::db::sql::users::sqlserver
