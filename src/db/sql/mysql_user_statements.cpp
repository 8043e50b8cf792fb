/*
 * Works out the SQL statements that turn a loaded account into its edited state, or create it when
 * nothing was loaded; nothing is run here. mysql_user_change_statements writes the account part
 * first, then appends what privilege_statements and role_statements find by comparing both states.
 * The order of the list matters: a rename comes first and the later statements use the new name. A
 * refusal from any step is returned instead of the list, so no partial change is handed out.
 * Statements with a password carry a masked preview and the secrets beside the real text.
 */
#include "db/sql/mysql_user_statements.h"

#include <array>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql/mysql_grants.h"
#include "db/sql/privilege_changes.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::users::mysql {

namespace {

using driver::DbError;
using driver::MySqlAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::UserState;
using Statements = std::vector<AccountStatement>;

// Pairs an attribute with its SQL keyword through a member pointer, so that the create and alter
// branches can loop over the limits instead of naming each one.
struct Limit {
    std::uint64_t MySqlAccountAttributes::*field;
    const char* keyword;
};

constexpr std::array<Limit, 4> kLimits = {{
    {&MySqlAccountAttributes::max_queries_per_hour, "MAX_QUERIES_PER_HOUR"},
    {&MySqlAccountAttributes::max_updates_per_hour, "MAX_UPDATES_PER_HOUR"},
    {&MySqlAccountAttributes::max_connections_per_hour, "MAX_CONNECTIONS_PER_HOUR"},
    {&MySqlAccountAttributes::max_user_connections, "MAX_USER_CONNECTIONS"},
}};

// Keeps "no change" apart from "unlock", so an account whose lock state was not touched gets no
// ACCOUNT clause.
enum class LockChange : std::uint8_t { Unlock = 0, Lock = 1, Unchanged = 2 };

std::unexpected<DbError> refused(const char* message) {
    return std::unexpected(DbError::invalid_data(message));
}

// A value of 5 for max_user_connections gives "MAX_USER_CONNECTIONS 5". Zero is written as well,
// which is how MySQL is told to lift a limit.
std::string limit_option(const Limit& limit, std::uint64_t value) {
    return std::string(limit.keyword) + " " + std::to_string(value);
}

// The create and alter forms share their tail; the preview is the same text with the literal
// masked.
AccountStatement account_statement(const std::string& head, const std::vector<std::string>& options,
                                   const std::string& tail,
                                   const std::optional<PasswordLiteral>& password) {
    // Builds the text around whichever literal it is given, so the statement and its preview
    // cannot drift apart. The clauses must keep this order: IDENTIFIED BY, then WITH and its
    // limits, then the expiry and lock clauses of the tail.
    auto build = [&](const std::string& literal) {
        std::string sql = head;
        if (password) sql += " IDENTIFIED BY " + literal;
        if (!options.empty()) {
            sql += " WITH";
            for (const std::string& option : options) sql += " " + option;
        }
        return sql + tail;
    };
    if (!password) return plain_statement(build(""));
    // The real literal goes into the first text and the stars into the preview; the secrets travel
    // along with the statement.
    return {build(password->literal), mask_statement_secrets(build("'********'")),
            password->secrets};
}

// Used for MariaDB accounts whose plugin is known. The server does the hashing in PASSWORD(), so
// the password itself is in the text and the preview needs its own masked form.
AccountStatement set_password_statement(const std::string& account,
                                        const PasswordLiteral& password) {
    const std::string head = "SET PASSWORD FOR " + account + " = PASSWORD(";
    return {head + password.literal + ")", head + "'********')", password.secrets};
}

// Writes the object after ON. A database name is quoted as it stands and gets no backslashes here,
// so the scope must already hold the pattern that database_grant_pattern makes from a plain name.
std::string object_text(const PrivilegeScope& scope) {
    if (const auto* database = std::get_if<PrivilegeScope::Database>(&scope.value))
        return quote_ident(driver::kDialectMySql, database->database) + ".*";
    if (const auto* table = std::get_if<PrivilegeScope::Table>(&scope.value))
        return quote_ident(driver::kDialectMySql, table->schema) + "." +
               quote_ident(driver::kDialectMySql, table->table);
    // Reached for any scope that is neither a database nor a table, so callers must check
    // supported_object first; otherwise a grant on some other kind of object would become a global
    // one.
    return "*.*";
}

bool supported_object(const PrivilegeScope& scope) {
    return std::holds_alternative<PrivilegeScope::Global>(scope.value) ||
           std::holds_alternative<PrivilegeScope::Database>(scope.value) ||
           std::holds_alternative<PrivilegeScope::Table>(scope.value);
}

// An empty list gives an empty text, which would break the statement around it. The callers
// therefore skip the statement or put in USAGE or NONE.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Applied to the loaded and the edited side alike, so a privilege this flavour does not list
// produces neither a GRANT nor a REVOKE.
std::vector<PrivilegeGrant> known(MySqlFlavor flavor, const std::vector<PrivilegeGrant>& grants) {
    std::vector<PrivilegeGrant> out;
    for (const PrivilegeGrant& grant : grants)
        if (is_known_privilege(flavor, grant)) out.push_back(grant);
    return out;
}

// Writes at most one REVOKE and one GRANT for each changed object, in that order. For a new
// account the loaded side is empty, so what was edited in appears as grants.
std::expected<Statements, DbError> privilege_statements(MySqlFlavor flavor,
                                                        const std::optional<UserState>& loaded,
                                                        const UserState& edited,
                                                        const std::string& account) {
    const auto changes =
        diff_privileges(loaded ? known(flavor, loaded->privileges) : std::vector<PrivilegeGrant>{},
                        known(flavor, edited.privileges));
    Statements out;
    for (const auto& [scope, change] : changes) {
        // known() has already dropped ordinary names on such objects, as no names are offered for
        // them, but it lets GRANT OPTION through on any object.
        if (!supported_object(scope))
            return refused("MySQL only supports global, database and table scopes");
        const std::string object = object_text(scope);
        // GRANT OPTION may stay among the names here, as MySQL accepts "REVOKE SELECT, GRANT
        // OPTION ON ...".
        std::vector<std::string> revoke = change.revoke;
        revoke.insert(revoke.end(), change.revoke_grant_option.begin(),
                      change.revoke_grant_option.end());
        if (!revoke.empty()) {
            std::string statement = "REVOKE " + joined(revoke);
            statement += " ON ";
            statement += object;
            statement += " FROM ";
            statement += account;
            out.push_back(plain_statement(statement));
        }
        std::vector<std::string> grant = change.grant;
        grant.insert(grant.end(), change.grant_with_option.begin(), change.grant_with_option.end());
        // In a GRANT it has to move from the list to the closing WITH clause. with_option is set
        // before the erase, which makes the iterator invalid.
        const auto option = std::find(grant.begin(), grant.end(), "GRANT OPTION");
        const bool with_option = option != grant.end();
        if (with_option) grant.erase(option);
        if (!grant.empty() || with_option) {
            // USAGE stands for no privilege and fills the list when just the grant option is
            // added: GRANT USAGE ON `shop`.* TO 'app'@'%' WITH GRANT OPTION.
            std::string statement = "GRANT " + (grant.empty() ? "USAGE" : joined(grant));
            statement += " ON ";
            statement += object;
            statement += " TO ";
            statement += account;
            if (with_option) statement += " WITH GRANT OPTION";
            out.push_back(plain_statement(statement));
        }
    }
    return out;
}

// Finds the same role by name and host. The admin and default flags are left out, so a change of
// flag is seen as a change to a held role and not as a different role. The pointer refers into
// `list` and lives no longer than it.
const RoleMembership* match(const std::vector<RoleMembership>& list, const RoleMembership& m) {
    for (const RoleMembership& each : list)
        if (each.role == m.role && each.host == m.host) return &each;
    return nullptr;
}

// Keeps the order of the memberships. role_statements compares two such lists element by element,
// so a different order alone counts as a change.
std::vector<std::pair<std::string, std::optional<std::string>>> default_list(
    const std::vector<RoleMembership>& memberships) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const RoleMembership& m : memberships)
        if (m.is_default) out.emplace_back(m.role, m.host);
    return out;
}

// Compares memberships and writes revokes, then grants, then the default roles. The defaults come
// last because the server accepts a role as default just when the account already holds it.
std::expected<Statements, DbError> role_statements(MySqlFlavor flavor, MySqlEscapes escapes,
                                                   const std::optional<UserState>& loaded,
                                                   const UserState& edited,
                                                   const std::string& account) {
    // Looks at the whole edited list, so a membership with the flag is refused even if it was not
    // changed.
    if (flavor == MySqlFlavor::TiDb)
        for (const RoleMembership& m : edited.memberships)
            if (m.admin) return refused("TiDB does not support WITH ADMIN OPTION on roles");
    // A named empty list lets `old` be a reference in both cases, without a copy; the pointers
    // from match() point into it.
    const std::vector<RoleMembership> none;
    const std::vector<RoleMembership>& old = loaded ? loaded->memberships : none;
    auto role_of = [escapes, flavor](const RoleMembership& m) {
        return account_name(m.role, m.host, escapes, flavor);
    };
    Statements out;
    for (const RoleMembership& before : old)
        if (!match(edited.memberships, before))
            out.push_back(plain_statement("REVOKE " + role_of(before) + " FROM " + account));
    for (const RoleMembership& now : edited.memberships) {
        const RoleMembership* before = match(old, now);
        const std::string grant = "GRANT " + role_of(now) + " TO " + account;
        if (before == nullptr) {
            out.push_back(plain_statement(grant + (now.admin ? " WITH ADMIN OPTION" : "")));
        } else if (before->admin && !now.admin) {
            // MariaDB can take back the admin option alone. For the other flavours the role is
            // revoked and granted again without it, and the revoke has to come first.
            if (flavor == MySqlFlavor::MariaDb) {
                out.push_back(plain_statement("REVOKE ADMIN OPTION FOR " + role_of(now) + " FROM " +
                                              account));
            } else {
                out.push_back(plain_statement("REVOKE " + role_of(now) + " FROM " + account));
                out.push_back(plain_statement(grant));
            }
        } else if (!before->admin && now.admin) {
            // Granting a role that is already held adds the option, so no revoke is needed.
            out.push_back(plain_statement(grant + " WITH ADMIN OPTION"));
        }
    }
    const auto old_defaults = default_list(old);
    const auto new_defaults = default_list(edited.memberships);
    // The statement replaces the whole set of defaults, so the full new list is written, not the
    // difference; an empty one is written as NONE.
    if (old_defaults != new_defaults) {
        std::vector<std::string> roles;
        roles.reserve(new_defaults.size());
        for (const auto& [role, host] : new_defaults)
            roles.push_back(account_name(role, host, escapes, flavor));
        const std::string list = roles.empty() ? "NONE" : joined(roles);
        if (flavor == MySqlFlavor::MySql8 || flavor == MySqlFlavor::TiDb) {
            out.push_back(plain_statement("SET DEFAULT ROLE " + list + " TO " + account));
        } else if (flavor == MySqlFlavor::MariaDb) {
            // Checked just when the defaults have changed, before the statement is added. MariaDB
            // also writes FOR where MySQL 8 and TiDB write TO.
            if (roles.size() > 1) return refused("MariaDB allows only one default role");
            out.push_back(plain_statement("SET DEFAULT ROLE " + list + " FOR " + account));
        }
    }
    // Tested at the end, on the statements found, so a 5.7 account without role changes passes.
    if (flavor == MySqlFlavor::MySql57 && !out.empty()) return refused("MySQL 5.7 has no roles");
    return out;
}

}  // namespace

std::optional<PasswordLiteral> password_literal(const std::optional<std::string>& password,
                                                MySqlEscapes escapes) {
    // No value means that the password is left alone, and no password clause is written.
    if (!password) return std::nullopt;
    std::string literal = mysql_string_literal(*password, escapes);
    // Takes off the quote at each end. The escaped text counts as a secret beside the plain one,
    // because a password with escaped characters appears in the statement in that other form.
    std::string escaped = literal.substr(1, literal.size() - 2);
    return PasswordLiteral{std::move(literal), {*password, std::move(escaped)}};
}

// Checks come first, then the account statements, then privileges and roles. `loaded` being absent
// selects CREATE. The flavour and escape mode must be those of the session that will run the
// result, as the literals are written for it.
std::expected<Statements, DbError> mysql_user_change_statements(
    MySqlFlavor flavor, MySqlEscapes escapes, const std::optional<UserState>& loaded,
    const UserState& edited, const std::optional<std::string>& password) {
    if (edited.name.empty()) return refused("Username cannot be empty");
    const auto* now = std::get_if<MySqlAccountAttributes>(&edited.attributes);
    const auto* before =
        loaded ? std::get_if<MySqlAccountAttributes>(&loaded->attributes) : nullptr;
    // After this check `before` is set whenever `loaded` is, which the alter branch relies on when
    // it dereferences it.
    if (now == nullptr || (loaded && before == nullptr))
        return refused("MySQL account attribute type mismatch");

    // Built from the edited name and host, so except for the old name in RENAME USER, the
    // statements below address the account as it will be called.
    const std::string account = account_name(edited.name, edited.host, escapes, flavor);
    const auto literal = password_literal(password, escapes);
    const bool tidb = flavor == MySqlFlavor::TiDb;
    Statements out;
    if (!loaded) {
        // A role is created by name alone; limits, expiry and lock belong to CREATE USER.
        if (flavor == MySqlFlavor::MariaDb && now->is_role) {
            out.push_back(plain_statement("CREATE ROLE " + account));
        } else {
            // A new account starts without limits, so zeros are left out. The alter branch
            // compares with the old value instead: going from 100 to 0 must write the zero, or the
            // limit would stay.
            std::vector<std::string> options;
            for (const Limit& limit : kLimits)
                if (!tidb && now->*limit.field != 0)
                    options.push_back(limit_option(limit, now->*limit.field));
            std::string tail;
            if (now->password_expired) tail += " PASSWORD EXPIRE";
            if (now->account_locked) tail += " ACCOUNT LOCK";
            out.push_back(account_statement("CREATE USER " + account, options, tail, literal));
        }
    } else {
        // Has to run before the other statements, which already use the new name.
        if (loaded->name != edited.name || loaded->host != edited.host)
            out.push_back(plain_statement(
                "RENAME USER " + account_name(loaded->name, loaded->host, escapes, flavor) +
                " TO " + account));
        // The server clears the expired mark when a new password is set, so without one the
        // request cannot be carried out.
        if (before->password_expired && !password && !now->password_expired)
            return refused(
                "Clearing password expiry requires setting a new password at the same time");
        std::vector<std::string> options;
        for (const Limit& limit : kLimits)
            if (!tidb && now->*limit.field != before->*limit.field)
                options.push_back(limit_option(limit, now->*limit.field));
        const bool expire = now->password_expired && !before->password_expired;
        // Unlocked before and locked now gives Lock, the reverse gives Unlock, and equal flags
        // give Unchanged.
        const LockChange lock = now->account_locked == before->account_locked
                                    ? LockChange::Unchanged
                                : now->account_locked ? LockChange::Lock
                                                      : LockChange::Unlock;
        // Without this test, a change of just the name, privileges or roles would also write an
        // ALTER USER with no clause in it.
        if (password || lock != LockChange::Unchanged || !options.empty() || expire) {
            if (flavor == MySqlFlavor::MariaDb && now->is_role)
                return refused("MariaDB roles have no password or account attributes");
            // MariaDB's IDENTIFIED BY puts mysql_native_password in place of every way the
            // account signs in; SET PASSWORD hashes for the plugin it has, or refuses.
            // A listing that could not read the plugin keeps IDENTIFIED BY, which at least ends
            // the old password everywhere.
            const bool set_password = flavor == MySqlFlavor::MariaDb && literal.has_value() &&
                                      !before->auth_plugin.empty();
            // SET PASSWORD reaches the first plugin of a chain only: the others would keep
            // signing in with the old password.
            if (set_password && before->several_plugins)
                return refused(
                    "This account signs in through several plugins; a new password would "
                    "reach only the first of them. Change it with ALTER USER ... IDENTIFIED VIA");
            // Goes before ALTER USER, so that setting the password does not undo a PASSWORD EXPIRE
            // requested in the same change.
            if (set_password) out.push_back(set_password_statement(account, *literal));
            std::string tail;
            if (expire) tail += " PASSWORD EXPIRE";
            if (lock == LockChange::Lock) tail += " ACCOUNT LOCK";
            if (lock == LockChange::Unlock) tail += " ACCOUNT UNLOCK";
            // After SET PASSWORD an ALTER USER follows just if limits, expiry or lock are left to
            // write. The literal is then withheld, because IDENTIFIED BY would replace the plugin
            // after all.
            if (!set_password || !options.empty() || !tail.empty())
                out.push_back(account_statement("ALTER USER " + account, options, tail,
                                                set_password ? std::nullopt : literal));
        }
    }
    // Both parts are built before either is appended, and a refusal returns the error in place of
    // the statements collected so far, the rename included.
    auto privileges = privilege_statements(flavor, loaded, edited, account);
    if (!privileges) return std::unexpected(privileges.error());
    auto roles = role_statements(flavor, escapes, loaded, edited, account);
    if (!roles) return std::unexpected(roles.error());
    out.insert(out.end(), privileges->begin(), privileges->end());
    out.insert(out.end(), roles->begin(), roles->end());
    return out;
}

AccountStatement drop_account_statement(const driver::UserEntry& account, MySqlEscapes escapes,
                                        MySqlFlavor flavor) {
    // Attributes of another kind leave the pointer null, and the account is then dropped as a
    // user. The flag matters because a MariaDB role is removed with DROP ROLE, not DROP USER.
    const auto* attributes = std::get_if<MySqlAccountAttributes>(&account.attributes);
    const bool role = attributes != nullptr && attributes->is_role;
    return plain_statement(std::string("DROP ") + (role ? "ROLE" : "USER") + " " +
                           account_name(account.name, account.host, escapes, flavor));
}

}  // namespace velmo::db::sql::users::mysql
