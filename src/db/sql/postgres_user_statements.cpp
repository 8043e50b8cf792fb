/*
 * Builds the SQL that creates a PostgreSQL or CockroachDB role or brings an existing one to its
 * edited state. The main function checks the input, hashes the password, compares the loaded state
 * with the edited one and emits statements in a set order: the role itself, object privileges,
 * memberships, default privileges. A new role is compared with an empty state, so the same code
 * handles both cases after the first statement. The helpers in the postgres namespace supply
 * keywords and clauses, and some return plain text lines instead of statements. Nothing is run
 * here; the caller gets an ordered list.
 */
#include "db/sql/postgres_user_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <type_traits>

#include "db/driver/sql_dialect.h"
#include "db/sql/privilege_changes.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::users {

namespace {

using driver::DbError;
using driver::DefaultObjectType;
using driver::DefaultPrivilegeRule;
using driver::PostgresAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;

// Written in place of the verifier in the second text that role_statement builds.
constexpr const char* kMasked = "'********'";

std::string quoted(const std::string& name) {
    return quote_ident(driver::kDialectPostgres, name);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::ranges::find(list, name) != list.end();
}

DbError invalid(std::string message) {
    return DbError::invalid_data(std::move(message));
}

// These lists live as long as the program, so the functions below can return them by reference. A
// privilege missing from its list is left out of the comparison on both sides and is therefore
// neither granted nor revoked.
const std::vector<std::string> kNone;
const std::vector<std::string> kDatabase{"CREATE", "CONNECT", "TEMPORARY"};
const std::vector<std::string> kDatabaseCockroach{"CREATE", "CONNECT"};
const std::vector<std::string> kSchema{"USAGE", "CREATE"};
const std::vector<std::string> kTable{"SELECT",   "INSERT",     "UPDATE", "DELETE",
                                      "TRUNCATE", "REFERENCES", "TRIGGER"};
const std::vector<std::string> kTableCockroach{"SELECT", "INSERT", "UPDATE", "DELETE", "TRIGGER"};
const std::vector<std::string> kSequence{"USAGE", "SELECT", "UPDATE"};
const std::vector<std::string> kFunction{"EXECUTE"};
const std::vector<std::string> kType{"USAGE"};

// Keys of the default-privilege comparison: owner, schema (absent first), object type.
using DefaultGroup = std::tuple<std::string, std::optional<std::string>, DefaultObjectType>;

// Wraps scope_less in a type, since diff_entries takes its ordering as a template argument.
struct ScopeLess {
    bool operator()(const PrivilegeScope& a, const PrivilegeScope& b) const {
        return postgres::scope_less(a, b);
    }
};

struct Clauses {
    std::vector<std::string> attributes;
    std::optional<std::string> password_literal;
};

// With a verifier the statement is built twice, once with the verifier and once with the mask, and
// both are returned along with the password and the verifier. Without one the password argument is
// ignored.
AccountStatement role_statement(const std::string& head, bool create,
                                const std::vector<std::string>& clauses,
                                const std::optional<std::string>& verifier,
                                const std::string& password) {
    auto build = [&](const std::optional<std::string>& literal) {
        std::vector<std::string> all = clauses;
        if (literal) all.push_back("PASSWORD " + *literal);
        // With no clauses a CREATE is just its head. An ALTER in that state would end in a bare
        // WITH, so the caller asks for one only when there is a clause or a verifier.
        if (all.empty() && create) return head;
        return head + " WITH " + joined(all, " ");
    };
    if (!verifier) return plain_statement(build(std::nullopt));
    return {
        build(quote_string_literal(*verifier)), build(std::string(kMasked)), {password, *verifier}};
}

// WITH GRANT OPTION holds for a whole GRANT, so the privileges are split by that flag, giving at
// most two lines and none for an empty list. Plain SELECT and grantable INSERT become one GRANT
// SELECT line and one GRANT INSERT line ending in WITH GRANT OPTION.
std::vector<std::string> grant_lines(const std::string& prefix, const std::string& target,
                                     const std::vector<postgres::NamedPrivilege>& privileges,
                                     const std::string& grantee) {
    std::vector<std::string> plain_names;
    std::vector<std::string> grantable_names;
    for (const auto& [name, grantable] : privileges)
        (grantable ? grantable_names : plain_names).push_back(name);
    std::vector<std::string> lines;
    std::string tail = " ON " + target + " TO " + quoted(grantee);
    if (!plain_names.empty()) lines.push_back(prefix + "GRANT " + joined(plain_names, ", ") + tail);
    if (!grantable_names.empty())
        lines.push_back(prefix + "GRANT " + joined(grantable_names, ", ") + tail +
                        " WITH GRANT OPTION");
    return lines;
}

// Ends in a space because GRANT or REVOKE is put straight after it. Without a schema the rule is
// not tied to one schema, so an absent schema must not be replaced by a default name.
std::string default_prefix(const std::string& owner, const std::optional<std::string>& schema) {
    std::string prefix = "ALTER DEFAULT PRIVILEGES FOR ROLE " + quoted(owner) + " ";
    if (schema) prefix += "IN SCHEMA " + quoted(*schema) + " ";
    return prefix;
}

void append(std::vector<AccountStatement>& out, std::vector<AccountStatement> more) {
    for (AccountStatement& statement : more) out.push_back(std::move(statement));
}

}  // namespace

namespace postgres {

// The case numbers are positions in the scope's variant, so they must change together with the
// order of its alternatives; the compiler will not notice a mismatch. A scope at another position
// gets the empty list, which drops its grants from the comparison.
const std::vector<std::string>& managed_privileges(const PrivilegeScope& scope, bool cockroach) {
    switch (scope.value.index()) {
        case 1:
            return cockroach ? kDatabaseCockroach : kDatabase;
        case 2:
            return kSchema;
        case 3:
            return cockroach ? kTableCockroach : kTable;
        case 4:
            return kSequence;
        case 5:
            return kFunction;
        default:
            return kNone;
    }
}

const std::vector<std::string>& managed_default_privileges(DefaultObjectType type, bool cockroach) {
    switch (type) {
        case DefaultObjectType::Table:
            return cockroach ? kTableCockroach : kTable;
        case DefaultObjectType::Sequence:
            return kSequence;
        case DefaultObjectType::Function:
            return kFunction;
        case DefaultObjectType::Type:
            return kType;
        case DefaultObjectType::Schema:
            return kSchema;
    }
    return kNone;
}

// Compared in place, without copies of the names: the statement builder sorts thousands of them.
bool scope_less(const PrivilegeScope& a, const PrivilegeScope& b) {
    return PrivilegeObjectLess{}(a, b);
}

std::string object_clause(const PrivilegeScope& scope, bool cockroach) {
    return std::visit(
        [&](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PrivilegeScope::Database>) {
                return "DATABASE " + quoted(s.database);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Schema>) {
                return "SCHEMA " + quoted(s.schema);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Table>) {
                return "TABLE " + quoted(s.schema) + "." + quoted(s.table);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Sequence>) {
                return "SEQUENCE " + quoted(s.schema) + "." + quoted(s.sequence);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Function>) {
                // ROUTINE covers both functions and procedures in PostgreSQL. The argument types
                // tell overloads apart and go in as they are, since quoting would turn a list such
                // as integer, text into one identifier.
                return std::string(cockroach ? "FUNCTION " : "ROUTINE ") + quoted(s.schema) + "." +
                       quoted(s.name) + "(" + s.args + ")";
            } else {
                return "";
            }
        },
        scope.value);
}

// ALTER DEFAULT PRIVILEGES names kinds of objects in the plural, whereas object_clause names a
// single object.
std::string default_object_keyword(DefaultObjectType type, bool cockroach) {
    switch (type) {
        case DefaultObjectType::Table:
            return "TABLES";
        case DefaultObjectType::Sequence:
            return "SEQUENCES";
        case DefaultObjectType::Function:
            return cockroach ? "FUNCTIONS" : "ROUTINES";
        case DefaultObjectType::Type:
            return "TYPES";
        case DefaultObjectType::Schema:
            return "SCHEMAS";
    }
    return "";
}

// Lists only what differs, so an unchanged role gives an empty list. When login goes from false to
// true the clause is LOGIN, the other way round NOLOGIN. For a new role the caller passes the
// defaults of CREATE ROLE as the earlier state.
std::vector<std::string> role_attribute_clauses(const PostgresAccountAttributes& before,
                                                const PostgresAccountAttributes& after,
                                                bool cockroach) {
    struct Flag {
        const char* keyword;
        bool PostgresAccountAttributes::*member;
        // A flag with this set is not written for CockroachDB even when it differs.
        bool postgres_only;
    };
    static constexpr Flag kFlags[] = {
        {"SUPERUSER", &PostgresAccountAttributes::superuser, true},
        {"CREATEDB", &PostgresAccountAttributes::createdb, false},
        {"CREATEROLE", &PostgresAccountAttributes::createrole, false},
        {"INHERIT", &PostgresAccountAttributes::inherit, true},
        {"LOGIN", &PostgresAccountAttributes::login, false},
        {"REPLICATION", &PostgresAccountAttributes::replication, false},
        {"BYPASSRLS", &PostgresAccountAttributes::bypassrls, true},
    };
    std::vector<std::string> clauses;
    for (const Flag& flag : kFlags) {
        if (cockroach && flag.postgres_only) continue;
        if (before.*flag.member == after.*flag.member) continue;
        clauses.push_back(std::string(after.*flag.member ? "" : "NO") + flag.keyword);
    }
    // PostgreSQL takes -1 as no limit, so removing a limit writes CONNECTION LIMIT -1.
    if (!cockroach && before.connection_limit != after.connection_limit)
        clauses.push_back("CONNECTION LIMIT " +
                          std::to_string(after.connection_limit.value_or(-1)));
    // A removed expiry has to be written out, because leaving the clause away would keep the old
    // date.
    if (before.valid_until != after.valid_until) {
        if (after.valid_until)
            clauses.push_back("VALID UNTIL " + quote_string_literal(*after.valid_until));
        else
            clauses.emplace_back(cockroach ? "VALID UNTIL NULL" : "VALID UNTIL 'infinity'");
    }
    return clauses;
}

// Gives up to four statements, revokes before grants, and none for an empty change. The split is
// needed because the grant option wording applies to a whole list: taking back only the right to
// pass SELECT on gives REVOKE GRANT OPTION FOR SELECT and leaves SELECT itself in place. The
// prefix is empty for object privileges and an ALTER DEFAULT PRIVILEGES head for default ones.
std::vector<AccountStatement> privilege_statements(const std::string& prefix,
                                                   const std::string& target,
                                                   const std::string& quoted_grantee,
                                                   const PrivilegeChanges& changes) {
    std::vector<AccountStatement> out;
    std::string on = " ON " + target;
    if (!changes.revoke.empty())
        out.push_back(plain_statement(prefix + "REVOKE " + joined(changes.revoke, ", ") + on +
                                      " FROM " + quoted_grantee));
    if (!changes.revoke_grant_option.empty())
        out.push_back(plain_statement(prefix + "REVOKE GRANT OPTION FOR " +
                                      joined(changes.revoke_grant_option, ", ") + on + " FROM " +
                                      quoted_grantee));
    if (!changes.grant.empty())
        out.push_back(plain_statement(prefix + "GRANT " + joined(changes.grant, ", ") + on +
                                      " TO " + quoted_grantee));
    if (!changes.grant_with_option.empty())
        out.push_back(plain_statement(prefix + "GRANT " + joined(changes.grant_with_option, ", ") +
                                      on + " TO " + quoted_grantee + " WITH GRANT OPTION"));
    return out;
}

// Drops the role and nothing else; PostgreSQL refuses this while objects or privileges still
// depend on the role.
AccountStatement drop_role_statement(const std::string& role) {
    return plain_statement("DROP ROLE " + quoted(role));
}

std::string membership_grant_line(const RoleMembership& membership, const std::string& member,
                                  bool membership_options) {
    std::string line = "GRANT " + quoted(membership.role) + " TO " + quoted(member);
    std::vector<std::string> options;
    if (membership.admin) options.emplace_back("ADMIN TRUE");
    if (membership_options && !membership.inherit) options.emplace_back("INHERIT FALSE");
    if (membership_options && !membership.set) options.emplace_back("SET FALSE");
    if (options.empty()) return line;
    // With ADMIN alone the WITH ADMIN OPTION spelling says the same and also suits servers without
    // options per membership. For those servers INHERIT and SET are not added, so the last form is
    // reached only when membership_options is true: admin without inherit gives WITH ADMIN TRUE,
    // INHERIT FALSE.
    if (options.size() == 1 && membership.admin) return line + " WITH ADMIN OPTION";
    return line + " WITH " + joined(options, ", ");
}

std::vector<std::string> object_grant_lines(const PrivilegeScope& scope,
                                            const std::vector<NamedPrivilege>& privileges,
                                            const std::string& grantee, bool cockroach) {
    return grant_lines("", object_clause(scope, cockroach), privileges, grantee);
}

std::vector<std::string> default_privilege_lines(const std::string& owner,
                                                 const std::optional<std::string>& schema,
                                                 DefaultObjectType type,
                                                 const std::vector<NamedPrivilege>& privileges,
                                                 const std::string& grantee, bool cockroach) {
    return grant_lines(default_prefix(owner, schema), default_object_keyword(type, cockroach),
                       privileges, grantee);
}

// Splits at the first opening parenthesis: add(integer, text) gives the name add and the arguments
// integer, text. Without a parenthesis the whole text is the name and the arguments are empty.
std::pair<std::string, std::string> split_routine_signature(const std::string& signature) {
    std::size_t open = signature.find('(');
    if (open == std::string::npos) return {signature, ""};
    std::string args = signature.substr(open + 1);
    while (!args.empty() && args.back() == ')') args.pop_back();
    return {signature.substr(0, open), args};
}

}  // namespace postgres

// An absent loaded state means a new role, and an absent password leaves the password out of the
// statements. A failed check returns an error in place of the list, so the caller does not receive
// half a change.
std::expected<std::vector<AccountStatement>, DbError> postgres_user_change_statements(
    const driver::UserState& edited, const std::optional<driver::UserState>& loaded,
    const std::optional<std::string>& password, bool membership_options, bool cockroach,
    const PasswordHasher& password_hasher) {
    if (edited.name.empty()) return std::unexpected(invalid("Role name cannot be empty"));
    // Text goes to the server as a C string: past a NUL it would act on another name or set
    // another password than the one typed.
    if (edited.name.find('\0') != std::string::npos)
        return std::unexpected(invalid("Role name cannot contain a NUL character"));
    if (password && password->find('\0') != std::string::npos)
        return std::unexpected(invalid("Password cannot contain a NUL character"));
    const auto* now = std::get_if<PostgresAccountAttributes>(&edited.attributes);
    if (now == nullptr) return std::unexpected(invalid("PostgreSQL role attribute type mismatch"));
    const std::string grantee = quoted(edited.name);

    std::optional<std::string> verifier;
    if (password) {
        // Hashing comes before the first statement is built; the SQL carries the hasher's result,
        // and a failure ends the call here.
        auto made = password_hasher(*password);
        if (!made) return std::unexpected(std::move(made.error()));
        verifier = std::move(*made);
    }
    // The empty fallback is not used in a statement: role_statement reads this only next to a
    // verifier, which exists only when a password was given.
    const std::string plain_password = password.value_or("");

    std::vector<AccountStatement> out;
    // These stay empty for a new role, so everything in the edited state counts as added.
    std::vector<PrivilegeGrant> loaded_grants;
    std::vector<RoleMembership> loaded_memberships;
    std::vector<DefaultPrivilegeRule> loaded_rules;
    if (!loaded) {
        PostgresAccountAttributes defaults;
        // CREATE ROLE gives a role INHERIT unless told otherwise, so the comparison starts from
        // true and NOINHERIT is written only when it is wanted.
        defaults.inherit = true;
        out.push_back(role_statement("CREATE ROLE " + grantee, true,
                                     postgres::role_attribute_clauses(defaults, *now, cockroach),
                                     verifier, plain_password));
    } else {
        const auto* before = std::get_if<PostgresAccountAttributes>(&loaded->attributes);
        if (before == nullptr)
            return std::unexpected(invalid("PostgreSQL role attribute type mismatch"));
        if (before->predefined)
            return std::unexpected(
                invalid("Predefined role " + loaded->name + " cannot be modified"));
        // The rename goes first, because the later statements address the role by its new name.
        if (edited.name != loaded->name) {
            if (cockroach) return std::unexpected(invalid("CockroachDB cannot rename roles"));
            out.push_back(
                plain_statement("ALTER ROLE " + quoted(loaded->name) + " RENAME TO " + grantee));
        }
        auto clauses = postgres::role_attribute_clauses(*before, *now, cockroach);
        if (!clauses.empty() || verifier)
            out.push_back(
                role_statement("ALTER ROLE " + grantee, false, clauses, verifier, plain_password));
        loaded_grants = loaded->privileges;
        loaded_memberships = loaded->memberships;
        loaded_rules = loaded->default_privileges;
    }

    // Applied to both sides alike. If only the edited side were filtered, a loaded privilege
    // outside the lists, such as MAINTAIN on a table, would look removed and be revoked.
    auto managed_grants = [&](const std::vector<PrivilegeGrant>& grants) {
        std::vector<PrivilegeGrant> kept;
        for (const PrivilegeGrant& g : grants)
            if (contains(postgres::managed_privileges(g.scope, cockroach), g.privilege))
                kept.push_back(g);
        return kept;
    };
    // Keyed by object, so the changes to one object share its statements.
    auto scope_changes = diff_entries<PrivilegeScope, ScopeLess>(
        managed_grants(loaded_grants), managed_grants(edited.privileges),
        [](const PrivilegeGrant& g) { return g.scope; });
    for (const auto& [scope, changes] : scope_changes)
        append(out, postgres::privilege_statements("", postgres::object_clause(scope, cockroach),
                                                   grantee, changes));

    // Memberships are matched by role name alone, and a whole membership is revoked only when its
    // role is gone from the edited list. Changed options are handled in the next loop.
    for (const RoleMembership& before : loaded_memberships) {
        if (std::ranges::none_of(edited.memberships,
                                 [&](const RoleMembership& m) { return m.role == before.role; }))
            out.push_back(plain_statement("REVOKE " + quoted(before.role) + " FROM " + grantee));
    }
    for (const RoleMembership& m : edited.memberships) {
        const std::string role = quoted(m.role);
        auto before = std::ranges::find_if(
            loaded_memberships, [&](const RoleMembership& l) { return l.role == m.role; });
        // An existing membership is adjusted option by option without being revoked. If inherit
        // goes off and set goes on for role r and member u, this gives REVOKE INHERIT OPTION FOR r
        // FROM u, then GRANT r TO u WITH SET TRUE.
        if (before != loaded_memberships.end()) {
            struct Option {
                const char* keyword;
                bool was;
                bool is;
            };
            std::vector<Option> options{{"ADMIN", before->admin, m.admin}};
            if (membership_options) {
                options.push_back({"INHERIT", before->inherit, m.inherit});
                options.push_back({"SET", before->set, m.set});
            }
            std::vector<std::string> turned_on;
            for (const Option& option : options) {
                if (option.was && !option.is)
                    out.push_back(plain_statement(fmt::format("REVOKE {} OPTION FOR {} FROM {}",
                                                              option.keyword, role, grantee)));
                if (!option.was && option.is)
                    turned_on.push_back(fmt::format("{} TRUE", option.keyword));
            }
            if (!turned_on.empty()) {
                // Without membership_options the only entry turned_on can hold is ADMIN, so the
                // fixed ADMIN OPTION is the whole change.
                out.push_back(plain_statement(
                    fmt::format("GRANT {} TO {} WITH {}", role, grantee,
                                membership_options ? joined(turned_on, ", ") : "ADMIN OPTION")));
            }
        } else if (membership_options) {
            std::vector<std::string> list;
            if (m.admin) list.emplace_back("ADMIN TRUE");
            // INHERIT is written either way, because when left out it would follow the member
            // role's own INHERIT attribute. SET is on by default and ADMIN is off, so those two
            // are written only when they differ.
            list.emplace_back(m.inherit ? "INHERIT TRUE" : "INHERIT FALSE");
            if (!m.set) list.emplace_back("SET FALSE");
            out.push_back(plain_statement(
                fmt::format("GRANT {} TO {} WITH {}", role, grantee, joined(list, ", "))));
        } else {
            out.push_back(plain_statement(fmt::format("GRANT {} TO {}{}", role, grantee,
                                                      m.admin ? " WITH ADMIN OPTION" : "")));
        }
    }

    // Works as managed_grants does, but the list is chosen by the object type of the rule.
    auto managed_rules = [&](const std::vector<DefaultPrivilegeRule>& rules) {
        std::vector<DefaultPrivilegeRule> kept;
        for (const DefaultPrivilegeRule& r : rules)
            if (contains(postgres::managed_default_privileges(r.object_type, cockroach),
                         r.privilege))
                kept.push_back(r);
        return kept;
    };
    auto group_changes = diff_entries<DefaultGroup, std::less<DefaultGroup>>(
        managed_rules(loaded_rules), managed_rules(edited.default_privileges),
        [](const DefaultPrivilegeRule& r) {
            // An ALTER DEFAULT PRIVILEGES statement here names one owner, at most one schema and
            // one object type, so the three together form the key.
            return DefaultGroup{r.owner, r.schema, r.object_type};
        });
    for (const auto& [group, changes] : group_changes) {
        const auto& [owner, schema, type] = group;
        append(out, postgres::privilege_statements(
                        default_prefix(owner, schema),
                        postgres::default_object_keyword(type, cockroach), grantee, changes));
    }
    // The list is empty when nothing managed here has changed and no password was given.
    return out;
}

}  // namespace velmo::db::sql::users
