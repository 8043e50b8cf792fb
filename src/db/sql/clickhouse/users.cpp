/*
 * Builds the SQL for ClickHouse users and roles: queries that read an account's grants and role
 * memberships, and the statements that bring an account from its loaded state to its edited one.
 * Grant rows are narrowed to the privileges the grid offers for their scope. A save first checks
 * the account, then creates, renames or alters it, and after that settles privileges, memberships
 * and default roles, in that order, because each step relies on the account or roles of the
 * earlier ones. A refusal returns an error in place of the whole list.
 */
#include "db/sql/clickhouse/users.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql/account_text.h"
#include "db/sql/privilege_changes.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::users::clickhouse {

namespace {

using driver::AccountStatement;
using driver::DbError;
using driver::PrivilegeScope;

std::string ident(std::string_view name) {
    return quote_ident(driver::kDialectClickHouse, name);
}

std::string account_column(bool is_role) {
    return is_role ? "role_name" : "user_name";
}

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

DbError refused(std::string message) {
    return DbError::invalid_data(std::move(message));
}

// Null when the state carries another engine's attributes; callers must test it before reading the
// role flag or storage.
const driver::ClickHouseAccountAttributes* attributes_of(const driver::UserState& state) {
    return std::get_if<driver::ClickHouseAccountAttributes>(&state.attributes);
}

// The text after ON. Database shop becomes the quoted name followed by .*, while a scope
// ClickHouse lacks gives an error, so it cannot slip into a wider grant.
std::expected<std::string, DbError> object_text(const PrivilegeScope& scope) {
    if (std::holds_alternative<PrivilegeScope::Global>(scope.value)) return std::string("*.*");
    if (const auto* db = std::get_if<PrivilegeScope::Database>(&scope.value))
        return ident(db->database) + ".*";
    if (const auto* table = std::get_if<PrivilegeScope::Table>(&scope.value))
        return ident(table->schema) + "." + ident(table->table);
    return std::unexpected(refused("ClickHouse only supports global, database and table scopes"));
}

// Role names are identifiers and need quoting; privilege names such as KILL QUERY are keywords and
// must stay bare.
std::string joined(const std::vector<std::string>& names, bool quote) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += quote ? ident(name) : name;
    }
    return out;
}

// Sorted, so that two lists with the same roles in a different order compare equal and cause no
// statement.
std::vector<std::string> default_roles(const std::vector<driver::RoleMembership>& memberships) {
    std::vector<std::string> names;
    for (const auto& m : memberships)
        if (m.is_default) names.push_back(m.role);
    std::ranges::sort(names);
    return names;
}

const driver::RoleMembership* find_role(const std::vector<driver::RoleMembership>& list,
                                        const std::string& role) {
    for (const auto& m : list)
        if (m.role == role) return &m;
    return nullptr;
}

}  // namespace

// The account name is a bound parameter, not part of the text, so it needs no quoting. The columns
// come in the order grant_row_privilege takes its arguments.
std::string grants_query(bool is_role) {
    return "SELECT access_type, database, table, column, is_partial_revoke, grant_option FROM "
           "system.grants WHERE " +
           account_column(is_role) + " = {p1:String}";
}

std::string role_grants_query(bool is_role) {
    return "SELECT granted_role_name, with_admin_option, granted_role_is_default FROM "
           "system.role_grants WHERE " +
           account_column(is_role) + " = {p1:String} ORDER BY granted_role_name";
}

// Serves as the filter for loaded grants too, so a privilege missing here is not loaded by
// grant_row_privilege. The lists are static because a reference is returned; a scope of another
// kind gets the empty one.
const std::vector<std::string_view>& grid_privileges(const PrivilegeScope& scope) {
    static const std::vector<std::string_view> global = {
        "SELECT",   "INSERT", "ALTER",   "CREATE",     "DROP",   "TRUNCATE",
        "OPTIMIZE", "SHOW",   "dictGet", "KILL QUERY", "SYSTEM", "ACCESS MANAGEMENT"};
    static const std::vector<std::string_view> database = {
        "SELECT", "INSERT", "ALTER", "CREATE", "DROP", "TRUNCATE", "OPTIMIZE", "SHOW", "dictGet"};
    static const std::vector<std::string_view> table = {"SELECT",   "INSERT",   "ALTER", "DROP",
                                                        "TRUNCATE", "OPTIMIZE", "SHOW"};
    static const std::vector<std::string_view> none;
    if (std::holds_alternative<PrivilegeScope::Global>(scope.value)) return global;
    if (std::holds_alternative<PrivilegeScope::Database>(scope.value)) return database;
    if (std::holds_alternative<PrivilegeScope::Table>(scope.value)) return table;
    return none;
}

std::optional<driver::PrivilegeGrant> grant_row_privilege(
    std::string access_type, const std::optional<std::string>& database,
    const std::optional<std::string>& table, bool has_column, bool partial_revoke,
    bool grant_option) {
    // The grid has no place for a single column or for an exception to a wider grant. Taken as
    // ordinary grants, such rows would show more access, or the opposite, of what the account has.
    if (has_column || partial_revoke) return std::nullopt;
    PrivilegeScope scope;
    // A missing database means everything, a missing table the whole database: shop with no table
    // is the database scope, shop with orders the table scope.
    if (!database)
        scope.value = PrivilegeScope::Global{};
    else if (!table)
        scope.value = PrivilegeScope::Database{*database};
    else
        scope.value = PrivilegeScope::Table{*database, *table};
    const auto& names = grid_privileges(scope);
    // The name must match exactly and belong to this scope: SYSTEM is kept globally but gives none
    // for a database.
    if (std::ranges::find(names, access_type) == names.end()) return std::nullopt;
    return driver::PrivilegeGrant{std::move(access_type), std::move(scope), grant_option};
}

std::expected<std::vector<AccountStatement>, DbError> user_change_statements(
    const driver::UserChange& change, const PasswordHasher& hasher) {
    if (const auto* drop = std::get_if<driver::UserChange::Drop>(&change.value)) {
        const auto* attributes =
            std::get_if<driver::ClickHouseAccountAttributes>(&drop->account.attributes);
        // Without ClickHouse attributes the account is dropped as a user.
        const bool role = attributes && attributes->is_role;
        return std::vector<AccountStatement>{plain_statement(
            std::string(role ? "DROP ROLE " : "DROP USER ") + ident(drop->account.name))};
    }
    const auto& save = std::get<driver::UserChange::Save>(change.value);
    // Trimming serves this check alone; the statements quote the name as it was entered.
    if (trimmed(save.edited.name).empty()) return std::unexpected(refused("Name cannot be empty"));
    const auto* edited = attributes_of(save.edited);
    if (!edited) return std::unexpected(refused("ClickHouse user attribute type mismatch"));
    const bool role = edited->is_role;
    if (role && save.new_password) return std::unexpected(refused("Roles have no password"));
    const std::string keyword = role ? "ROLE" : "USER";
    const std::string account = ident(save.edited.name);

    std::string clause, masked;
    std::vector<std::string> secrets;
    if (save.new_password) {
        const auto [hash, salt] = hasher(*save.new_password);
        clause = "IDENTIFIED WITH sha256_hash BY '" + hash + "' SALT '" + salt + "'";
        // SALT is not among the words mask_statement_secrets looks for, so the preview is written
        // with both literals already masked.
        masked = "IDENTIFIED WITH sha256_hash BY '********' SALT '********'";
        secrets = {*save.new_password, hash, salt};
    }
    // The statement to run and its preview share the same head and differ only in the clause, and
    // the secrets travel along for cleaning error texts.
    const auto with_password = [&](std::string head) {
        return AccountStatement{head + " " + clause, mask_statement_secrets(head + " " + masked),
                                secrets};
    };

    std::vector<AccountStatement> out;
    std::vector<driver::PrivilegeGrant> old_privileges;
    std::vector<driver::RoleMembership> old_memberships;
    if (save.loaded) {
        const auto* loaded = attributes_of(*save.loaded);
        if (!loaded) return std::unexpected(refused("ClickHouse user attribute type mismatch"));
        // Only an empty storage or local_directory goes on; accounts kept elsewhere are refused
        // before any statement is built.
        if (!loaded->storage.empty() && loaded->storage != "local_directory") {
            return std::unexpected(refused(save.loaded->name + " is defined in the config file (" +
                                           loaded->storage + ") and cannot be changed with SQL"));
        }
        if (loaded->is_role != role)
            return std::unexpected(refused("Cannot change a user into a role or vice versa"));
        // Renaming comes first, since all later statements address the account by its new name.
        if (save.loaded->name != save.edited.name) {
            out.push_back(plain_statement("ALTER " + keyword + " " + ident(save.loaded->name) +
                                          " RENAME TO " + account));
        }
        if (save.new_password) out.push_back(with_password("ALTER USER " + account));
        // For a new account both old lists stay empty, so everything in the edited state is
        // compared against nothing.
        old_privileges = save.loaded->privileges;
        old_memberships = save.loaded->memberships;
    } else if (save.new_password) {
        out.push_back(with_password("CREATE " + keyword + " " + account));
    } else {
        out.push_back(plain_statement("CREATE " + keyword + " " + account));
    }

    // One scope at a time, with what is taken away written before what is given. Each set becomes
    // a single statement, such as GRANT SELECT, INSERT ON one object, and an empty set none.
    for (const auto& [scope, set] : diff_privileges(old_privileges, save.edited.privileges)) {
        auto object = object_text(scope);
        if (!object) return std::unexpected(std::move(object.error()));
        const auto on = " ON " + *object;
        if (!set.revoke.empty())
            out.push_back(
                plain_statement("REVOKE " + joined(set.revoke, false) + on + " FROM " + account));
        // Takes back only the right to pass the privileges on; the privileges themselves stay.
        if (!set.revoke_grant_option.empty()) {
            out.push_back(plain_statement("REVOKE GRANT OPTION FOR " +
                                          joined(set.revoke_grant_option, false) + on + " FROM " +
                                          account));
        }
        if (!set.grant.empty())
            out.push_back(
                plain_statement("GRANT " + joined(set.grant, false) + on + " TO " + account));
        if (!set.grant_with_option.empty()) {
            out.push_back(plain_statement("GRANT " + joined(set.grant_with_option, false) + on +
                                          " TO " + account + " WITH GRANT OPTION"));
        }
    }

    const auto& new_memberships = save.edited.memberships;
    // Roles gone from the edited list are revoked first; the loop below then handles new roles and
    // changed admin rights.
    for (const auto& old : old_memberships)
        if (!find_role(new_memberships, old.role))
            out.push_back(plain_statement("REVOKE " + ident(old.role) + " FROM " + account));
    for (const auto& now : new_memberships) {
        const driver::RoleMembership* old = find_role(old_memberships, now.role);
        if (!old) {
            out.push_back(plain_statement("GRANT " + ident(now.role) + " TO " + account +
                                          (now.admin ? " WITH ADMIN OPTION" : "")));
        } else if (old->admin && !now.admin) {
            // The membership stays and just its admin option goes. In the opposite case, a
            // repeated GRANT with the option adds it to the existing membership.
            out.push_back(
                plain_statement("REVOKE ADMIN OPTION FOR " + ident(now.role) + " FROM " + account));
        } else if (!old->admin && now.admin) {
            out.push_back(plain_statement("GRANT " + ident(now.role) + " TO " + account +
                                          " WITH ADMIN OPTION"));
        }
    }

    if (!role) {
        // Compared after the role grants are queued, because a role must be granted to the user
        // before it can be a default. Going from a, b to b sends the full new list, b, not the
        // difference.
        const auto before = default_roles(old_memberships);
        const auto after = default_roles(new_memberships);
        if (before != after && !(after.empty() && !save.loaded)) {
            // The statement replaces the whole set, so an existing user whose last default was
            // cleared needs NONE spelled out.
            out.push_back(plain_statement(
                "SET DEFAULT ROLE " + (after.empty() ? std::string("NONE") : joined(after, true)) +
                " TO " + account));
        }
    }
    return out;
}

}  // namespace velmo::db::sql::users::clickhouse
