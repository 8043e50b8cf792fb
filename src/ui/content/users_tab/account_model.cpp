/*
 * Compares an account as loaded from the server with its edited copy, and derives from the two
 * what the users tab shows: change counts, changed groups, warnings, labels and grid rows. Edits
 * go through small setters that drop the matching entries and append one anew, so a list's order
 * carries no meaning and the comparisons ignore it. Nothing here keeps state between calls; the
 * loaded state, the edited state and the dialect come in as arguments. The dialect decides which
 * pages, privileges and role candidates exist, while the account's attribute variant decides its
 * badges and whether it may be edited.
 */
#include "ui/content/users_tab/account_model.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "db/postgres/role_statements.h"
#include "db/sql/clickhouse/users.h"
#include "db/sql/mysql_grants.h"
#include "db/sql/privilege_changes.h"
#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"

namespace velmo::ui::content::users_tab {

namespace {

using lib::i18n::translate;

using GrantKey = std::pair<std::string, bool>;  // privilege, grantable

// Reduces the matching entries to a set of privilege and grant option, so two lists compare equal
// whatever their order or duplicates. Works for grants and default-privilege rules alike, as both
// have the privilege and grantable fields it reads.
template <typename Entry, typename Match>
std::set<GrantKey> grant_set(const std::vector<Entry>& list, Match match) {
    std::set<GrantKey> out;
    for (const Entry& each : list)
        if (match(each)) out.emplace(each.privilege, each.grantable);
    return out;
}

bool same_scope(const PrivilegeScope& a, const PrivilegeScope& b) {
    return a == b;
}

// Yields 0 for a dialect other than MySQL too, which is also a real flavor value, so callers test
// is_mysql first before they trust a comparison with 0.
std::uint8_t flavor_of(const UserDialect& dialect) {
    const auto* mysql = std::get_if<UserDialect::MySql>(&dialect.value);
    return mysql ? mysql->flavor : 0;
}

// False for plain Postgres and for the other dialects, so it can be called without checking the
// dialect beforehand.
bool cockroach(const UserDialect& dialect) {
    const auto* pg = std::get_if<UserDialect::Postgres>(&dialect.value);
    return pg && pg->cockroach;
}

// Copies the elements into strings of their own, so the result does not depend on the storage
// behind the range.
std::vector<std::string> strings_of(const auto& views) {
    return {views.begin(), views.end()};
}

// Counts the entries of `from` that `other` has no equal of under `less`; each entry is looked up
// on its own, by binary search over pointers (thousands of grants stay fast, nothing is copied).
template <typename Entry, typename Less>
std::size_t unmatched(const std::vector<Entry>& from, const std::vector<Entry>& other, Less less) {
    std::vector<const Entry*> sorted;
    sorted.reserve(other.size());
    for (const Entry& each : other) sorted.push_back(&each);
    // Orders the pointers by what they point to, not by address; the same comparison must serve
    // the sort and the search, or the binary search could miss entries.
    const auto by = [&](const Entry* a, const Entry* b) { return less(*a, *b); };
    std::sort(sorted.begin(), sorted.end(), by);
    std::size_t count = 0;
    for (const Entry& each : from)
        if (!std::binary_search(sorted.begin(), sorted.end(), &each, by)) ++count;
    return count;
}

// The grants of `from` that `other` lacks, matched on scope and privilege and (when asked) the
// grant option; through a hash index, as a role may hold thousands.
std::size_t unmatched_grants(const std::vector<PrivilegeGrant>& from,
                             const std::vector<PrivilegeGrant>& other, bool with_option) {
    // Hash and equality must agree on with_option: grants that count as the same must hash alike,
    // so the grant option enters the hash just when the equality test looks at it as well.
    const auto hash = [with_option](const PrivilegeGrant* g) {
        std::size_t h = ScopeHash{}(g->scope) ^ (std::hash<std::string>{}(g->privilege) * 31);
        return with_option ? h ^ (g->grantable ? 0x9e3779b97f4a7c15ULL : 0) : h;
    };
    const auto same = [with_option](const PrivilegeGrant* a, const PrivilegeGrant* b) {
        return a->privilege == b->privilege && a->scope == b->scope &&
               (!with_option || a->grantable == b->grantable);
    };
    // Over twice as many buckets as entries, so filling the index needs no rehash; the added 1
    // keeps the request above zero for an empty list. The index holds pointers into `other`, which
    // has to stay unchanged while it is in use.
    std::unordered_set<const PrivilegeGrant*, decltype(hash), decltype(same)> index(
        other.size() * 2 + 1, hash, same);
    for (const PrivilegeGrant& each : other) index.insert(&each);
    std::size_t count = 0;
    for (const PrivilegeGrant& each : from)
        if (!index.contains(&each)) ++count;
    return count;
}

// Counts one change per differing field, so a new connection limit together with a new expiry
// counts 2. Fields that are not listed in a branch do not count, so a newly editable attribute has
// to be added here to show up in the pending changes.
std::size_t attribute_changes(const db::driver::AccountAttributes& loaded,
                              const db::driver::AccountAttributes& edited) {
    // Different alternatives have no fields to compare one by one and count as a single change.
    // This also guarantees that the std::get below finds the type it asks for instead of throwing.
    if (loaded.index() != edited.index()) return 1;
    return std::visit(
        [&](const auto& before) -> std::size_t {
            using T = std::decay_t<decltype(before)>;
            const auto& after = std::get<T>(edited);
            std::size_t n = 0;
            auto count = [&](const auto& a, const auto& b) { n += a == b ? 0 : 1; };
            if constexpr (std::is_same_v<T, db::driver::MySqlAccountAttributes>) {
                count(before.max_queries_per_hour, after.max_queries_per_hour);
                count(before.max_updates_per_hour, after.max_updates_per_hour);
                count(before.max_connections_per_hour, after.max_connections_per_hour);
                count(before.max_user_connections, after.max_user_connections);
                count(before.account_locked, after.account_locked);
                count(before.password_expired, after.password_expired);
            } else if constexpr (std::is_same_v<T, db::driver::PostgresAccountAttributes>) {
                count(before.superuser, after.superuser);
                count(before.login, after.login);
                count(before.inherit, after.inherit);
                count(before.createdb, after.createdb);
                count(before.createrole, after.createrole);
                count(before.replication, after.replication);
                count(before.bypassrls, after.bypassrls);
                count(before.connection_limit, after.connection_limit);
                count(before.valid_until, after.valid_until);
            } else if constexpr (std::is_same_v<T, db::driver::SqlServerAccountAttributes>) {
                count(before.default_database, after.default_database);
                count(before.disabled, after.disabled);
                count(before.check_policy, after.check_policy);
            }
            // ClickHouse attributes enter none of the branches above and so give 0.
            return n;
        },
        loaded);
}

}  // namespace

std::size_t ScopeHash::operator()(const PrivilegeScope& scope) const {
    // Starting from the alternative's index sets apart scopes that carry the same text, such as a
    // database "shop" and a schema "shop". The global scope has no text and hashes to its index
    // alone.
    std::size_t h = scope.value.index();
    const auto mix = [&h](const std::string& text) {
        // Multiplying before mixing in the next text makes the order count, so schema "a" with
        // table "b" generally hashes differently from schema "b" with table "a".
        h = h * 1000003 ^ std::hash<std::string>{}(text);
    };
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PrivilegeScope::Database>) {
                mix(s.database);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Schema>) {
                mix(s.schema);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Table>) {
                mix(s.schema);
                mix(s.table);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Sequence>) {
                // The parts mixed here must be ones that scope equality compares too; a part that
                // equality ignored would let equal scopes hash apart and be missed in the index of
                // unmatched_grants.
                mix(s.schema);
                mix(s.sequence);
            } else if constexpr (std::is_same_v<T, PrivilegeScope::Function>) {
                mix(s.schema);
                mix(s.name);
                mix(s.args);
            }
        },
        scope.value);
    return h;
}

AccountKey key_of(const UserEntry& entry) {
    return {entry.name, entry.host};
}

AccountKey key_of(const UserState& state) {
    return {state.name, state.host};
}

// Gives "root@localhost" for name root and host localhost, and the bare name when the host is
// absent or empty, so no label ends in a dangling "@".
std::string account_label(const std::string& name, const std::optional<std::string>& host) {
    if (host && !host->empty()) return name + "@" + *host;
    return name;
}

// The group a rule belongs to: its owner, schema and object type, without the privilege and grant
// option. Rules that share this key form one group in default_privilege_groups.
DefaultPrivilegeKey key_of(const DefaultPrivilegeRule& rule) {
    return {rule.owner, rule.schema, rule.object_type};
}

// Unticking the granted box drops the grant option along with the privilege, since NotGranted
// leaves no entry behind.
GrantState granted_box_state(bool checked) {
    return checked ? GrantState::Granted : GrantState::NotGranted;
}

// Ticking the option also grants the privilege if it was missing, while unticking falls back to a
// plain grant and does not revoke it.
GrantState grantable_box_state(bool checked) {
    return checked ? GrantState::Grantable : GrantState::Granted;
}

// Points into the caller's membership, so a write through the pointer changes that entry; it is
// valid as long as the entry stays where it is. A value outside the enumerators gives null.
bool* membership_flag(RoleMembership& membership, MembershipFlag flag) {
    switch (flag) {
        case MembershipFlag::Admin:
            return &membership.admin;
        case MembershipFlag::Inherit:
            return &membership.inherit;
        case MembershipFlag::Set:
            return &membership.set;
        case MembershipFlag::Default:
            return &membership.is_default;
    }
    return nullptr;
}

// Absent and empty hosts differ here, as the optionals are compared directly, although
// role_candidates treats them alike. The arguments must not refer into state.memberships, whose
// entries move while the test still reads them.
void remove_membership(UserState& state, const std::string& role,
                       const std::optional<std::string>& host) {
    std::erase_if(state.memberships,
                  [&](const RoleMembership& m) { return m.role == role && m.host == host; });
}

// Drops both plain and grantable entries of the scope. The scope passed in must not be one that
// lives inside state.privileges, because erasing moves those entries during the comparison.
void clear_scope_privileges(UserState& state, const PrivilegeScope& scope) {
    std::erase_if(state.privileges,
                  [&](const PrivilegeGrant& g) { return same_scope(g.scope, scope); });
}

GrantState grant_state(const std::vector<PrivilegeGrant>& grants, const PrivilegeScope& scope,
                       const std::string& privilege) {
    // A grantable duplicate wins over a plain one, whatever their order.
    std::optional<GrantState> state;
    for (const PrivilegeGrant& g : grants) {
        // Skips grants for another privilege or scope; a grant on a larger scope has no say here
        // and is handled by inherited_privileges.
        if (g.privilege != privilege || !same_scope(g.scope, scope)) continue;
        if (g.grantable) return GrantState::Grantable;
        // Goes on looking after a plain grant, because a grantable one may still follow; that one
        // returns at once, as nothing can outrank it.
        state = GrantState::Granted;
    }
    return state.value_or(GrantState::NotGranted);
}

// Leaves at most one entry for the scope and privilege, so it also folds duplicates together.
// Setting Grantable where a plain and a grantable entry exist removes both and appends a single
// grantable one. The arguments must not refer into the list, as they are read again after the
// erase.
void set_grant_state(std::vector<PrivilegeGrant>& grants, const PrivilegeScope& scope,
                     const std::string& privilege, GrantState state) {
    std::erase_if(grants, [&](const PrivilegeGrant& g) {
        return g.privilege == privilege && same_scope(g.scope, scope);
    });
    if (state == GrantState::NotGranted) return;
    grants.push_back({privilege, scope, state == GrantState::Grantable});
}

// Same rule as grant_state, applied to one group: a grantable rule wins over a plain duplicate,
// and no match at all means NotGranted. Owner, schema and object type must all equal the key's.
GrantState default_privilege_state(const std::vector<DefaultPrivilegeRule>& rules,
                                   const DefaultPrivilegeKey& key, const std::string& privilege) {
    std::optional<GrantState> state;
    for (const DefaultPrivilegeRule& r : rules) {
        if (r.privilege != privilege || key_of(r) != key) continue;
        if (r.grantable) return GrantState::Grantable;
        state = GrantState::Granted;
    }
    return state.value_or(GrantState::NotGranted);
}

// Removes the old rules before appending, so repeated clicks do not pile up duplicates. Neither
// key nor privilege may refer to a rule in the list, since both are used again once the erase has
// moved the entries.
void set_default_privilege(std::vector<DefaultPrivilegeRule>& rules, const DefaultPrivilegeKey& key,
                           const std::string& privilege, GrantState state) {
    std::erase_if(rules, [&](const DefaultPrivilegeRule& r) {
        return r.privilege == privilege && key_of(r) == key;
    });
    if (state == GrantState::NotGranted) return;
    rules.push_back(
        {key.owner, privilege, key.schema, state == GrantState::Grantable, key.object_type});
}

// Compares the scope's privileges as sets, so untick and tick again reads as unchanged although
// the entry moved to the end. SELECT going from plain to grantable changes the pair from (SELECT,
// false) to (SELECT, true) and counts as a change.
bool scope_changed(const std::vector<PrivilegeGrant>& loaded,
                   const std::vector<PrivilegeGrant>& edited, const PrivilegeScope& scope) {
    auto on_scope = [&](const PrivilegeGrant& g) { return same_scope(g.scope, scope); };
    return grant_set(loaded, on_scope) != grant_set(edited, on_scope);
}

// The set comparison of scope_changed, narrowed to one group of default privileges. A group
// missing from both lists gives two empty sets and so no change.
bool default_group_changed(const std::vector<DefaultPrivilegeRule>& loaded,
                           const std::vector<DefaultPrivilegeRule>& edited,
                           const DefaultPrivilegeKey& key) {
    auto in_group = [&](const DefaultPrivilegeRule& r) { return key_of(r) == key; };
    return grant_set(loaded, in_group) != grant_set(edited, in_group);
}

// Looks for an equal loaded membership, so a new one and one with a switched flag both report
// true. A removed membership has no edited entry to pass in and shows up in the change count
// instead.
bool membership_changed(const std::vector<RoleMembership>& loaded, const RoleMembership& edited) {
    return std::find(loaded.begin(), loaded.end(), edited) == loaded.end();
}

bool account_editable(const EditContext& context, const std::optional<UserState>& loaded,
                      const std::optional<UserState>& edited) {
    // These conditions lock the form whatever the account is, so they come before the checks on
    // its attributes.
    if (context.read_only || context.restricted || context.executing) return false;
    if (edited) {
        const auto* pg = std::get_if<db::driver::PostgresAccountAttributes>(&edited->attributes);
        if (pg && pg->predefined) return false;
    }
    // Without a loaded state the account is still being created, so no storage can forbid the
    // edit.
    if (!loaded) return true;
    const auto* ch = std::get_if<db::driver::ClickHouseAccountAttributes>(&loaded->attributes);
    if (!ch) return true;
    // ClickHouse accounts are editable when their storage is unknown or is the local directory.
    // For another storage status_badges shows the config file badge, so the two conditions have to
    // stay in step.
    return ch->storage.empty() || ch->storage == "local_directory";
}

std::size_t grant_change_count(const std::vector<PrivilegeGrant>& loaded,
                               const std::vector<PrivilegeGrant>& edited) {
    // A revoked grant or a switched grant option counts in the first pass, a new grant in the
    // second.
    return unmatched_grants(loaded, edited, true) + unmatched_grants(edited, loaded, false);
}

// An absent edited state means nothing is pending.
std::size_t pending_change_count(const std::optional<UserState>& loaded,
                                 const std::optional<UserState>& edited,
                                 const std::string& password) {
    if (!edited) return 0;
    // For a new account, the creation itself is 1 and its entries are added on top: two privileges
    // and one membership give 1 + 2 + 1 = 4. Password and attributes belong to the creation and
    // are not counted apart.
    if (!loaded)
        return 1 + edited->privileges.size() + edited->memberships.size() +
               edited->default_privileges.size();
    return change_count_besides_grants(*loaded, *edited, password) +
           grant_change_count(loaded->privileges, edited->privileges);
}

// Kept apart from the grants, so the two parts can be counted separately; pending_change_count
// adds them up.
std::size_t change_count_besides_grants(const UserState& loaded, const UserState& edited,
                                        const std::string& password) {
    std::size_t count = 0;
    // Name and host form one identity, so changing both is a single rename and counts 1.
    if (loaded.name != edited.name || loaded.host != edited.host) ++count;
    // The loaded state offers no password to compare with, so a typed one counts as a change and
    // an empty field means it is kept.
    if (!password.empty()) ++count;
    count += attribute_changes(loaded.attributes, edited.attributes);
    // Loaded against edited with the flags included: finds memberships that were removed or had a
    // flag switched.
    count +=
        unmatched(loaded.memberships, edited.memberships,
                  [](const RoleMembership& a, const RoleMembership& b) {
                      return std::tie(a.role, a.host, a.admin, a.inherit, a.set, a.is_default) <
                             std::tie(b.role, b.host, b.admin, b.inherit, b.set, b.is_default);
                  });
    // Edited against loaded by role and host alone, so just the new ones are found. A membership
    // whose admin flag was switched already counted 1 above and adds 0 here. A flag added to the
    // type belongs in the first comparison, not in this one.
    count += unmatched(edited.memberships, loaded.memberships,
                       [](const RoleMembership& a, const RoleMembership& b) {
                           return std::tie(a.role, a.host) < std::tie(b.role, b.host);
                       });
    // The same two passes as for memberships: here removed rules and switched grant options, below
    // the rules whose group and privilege are new.
    count +=
        unmatched(loaded.default_privileges, edited.default_privileges,
                  [](const DefaultPrivilegeRule& a, const DefaultPrivilegeRule& b) {
                      return std::tie(a.owner, a.schema, a.object_type, a.privilege, a.grantable) <
                             std::tie(b.owner, b.schema, b.object_type, b.privilege, b.grantable);
                  });
    count += unmatched(edited.default_privileges, loaded.default_privileges,
                       [](const DefaultPrivilegeRule& a, const DefaultPrivilegeRule& b) {
                           return std::tie(a.owner, a.schema, a.object_type, a.privilege) <
                                  std::tie(b.owner, b.schema, b.object_type, b.privilege);
                       });
    return count;
}

// The starting values of a new account. The attribute variant must fit the dialect, since later
// code tells the engines apart by it, for example in status_badges and attribute_changes.
UserState new_account(const UserDialect& dialect) {
    UserState state;
    std::visit(
        [&](const auto& which) {
            using T = std::decay_t<decltype(which)>;
            if constexpr (std::is_same_v<T, UserDialect::MySql>) {
                // In MySQL the host "%" lets the account connect from any host.
                state.host = "%";
                state.attributes = db::driver::MySqlAccountAttributes{};
            } else if constexpr (std::is_same_v<T, UserDialect::Postgres>) {
                db::driver::PostgresAccountAttributes pg;
                // A new Postgres role can log in, so the form starts out as a user rather than a
                // bare group role.
                pg.login = true;
                pg.inherit = true;
                state.attributes = pg;
            } else if constexpr (std::is_same_v<T, UserDialect::ClickHouse>) {
                state.attributes = db::driver::ClickHouseAccountAttributes{};
            } else {
                db::driver::SqlServerAccountAttributes ss;
                // Describes a SQL login with its server login present; has_login also keeps the
                // badge for a missing login away.
                ss.principal_type = "SQL_LOGIN";
                ss.has_login = true;
                ss.check_policy = true;
                state.attributes = ss;
            }
        },
        dialect.value);
    return state;
}

bool is_mysql(const UserDialect& dialect) {
    return std::holds_alternative<UserDialect::MySql>(dialect.value);
}

// Flavor 2 is MariaDB here. When true, the database name in a grant is a pattern that may cover
// several databases, and inherited_privileges matches it as such instead of comparing names.
bool database_grants_are_patterns(const UserDialect& dialect) {
    return is_mysql(dialect) && flavor_of(dialect) == 2;
}

bool is_postgres(const UserDialect& dialect) {
    return std::holds_alternative<UserDialect::Postgres>(dialect.value);
}

// With no dialect known yet this is false, so pane_title then falls back to the user wording
// unless the attributes say otherwise.
bool roles_only(const std::optional<UserDialect>& dialect) {
    return dialect && is_postgres(*dialect);
}

// True for a ClickHouse connection whose access_control is off. An unknown dialect gives false, so
// nothing is hidden before the dialect is known.
bool without_user_management(const std::optional<UserDialect>& dialect) {
    const auto* ch = dialect ? std::get_if<UserDialect::ClickHouse>(&dialect->value) : nullptr;
    return ch && !ch->access_control;
}

// Returns a translation key, not the text; the caller has to translate it.
const char* cannot_manage_key(const std::optional<UserDialect>& dialect) {
    return without_user_management(dialect) ? "admin.users_tab.no_user_management"
                                            : "admin.users_tab.cannot_manage_users";
}

// The order of the pushes is the order of the pages. General is present in each case, even without
// user management, and the raw grants come last when there are any.
std::vector<UserPage> pages_for(const UserDialect& dialect, bool has_raw_grants) {
    std::vector<UserPage> pages{UserPage::General};
    if (!without_user_management(dialect)) {
        pages.push_back(UserPage::Privileges);
        // MySQL 5.7 has no roles.
        if (!(is_mysql(dialect) && flavor_of(dialect) == 0)) pages.push_back(UserPage::Membership);
        if (is_postgres(dialect)) pages.push_back(UserPage::Defaults);
    }
    if (has_raw_grants) pages.push_back(UserPage::RawGrants);
    return pages;
}

std::vector<AccountKey> role_candidates(const UserDialect& dialect,
                                        const std::vector<UserEntry>& accounts,
                                        const AccountKey& self,
                                        const std::vector<RoleMembership>& memberships) {
    // Held already: a membership of that name without a host (an empty one reads the same), or
    // with the candidate's host.
    const auto held = [&](const AccountKey& candidate) {
        // A membership in "app" without a host hides app@% and app@localhost alike, whereas one in
        // app@% hides app@% and leaves app@localhost on offer.
        return std::any_of(memberships.begin(), memberships.end(), [&](const RoleMembership& m) {
            return m.role == candidate.name &&
                   (!m.host || m.host->empty() || (candidate.host && m.host == candidate.host));
        });
    };
    std::vector<AccountKey> out;
    if (std::holds_alternative<UserDialect::SqlServer>(dialect.value)) {
        // The fixed roles: the server's, marked by the host "SERVER", then the database's.
        static constexpr const char* kServerRoles[] = {
            "sysadmin",   "serveradmin", "securityadmin", "processadmin",
            "setupadmin", "bulkadmin",   "diskadmin",     "dbcreator"};
        static constexpr const char* kDatabaseRoles[] = {
            "db_owner",      "db_accessadmin",    "db_securityadmin",
            "db_ddladmin",   "db_backupoperator", "db_datareader",
            "db_datawriter", "db_denydatareader", "db_denydatawriter"};
        for (const char* role : kServerRoles) {
            // A server role counts as held just with the host "SERVER", and a database role below
            // just without a host, so a membership of one kind does not hide a role of the other.
            const bool member =
                std::any_of(memberships.begin(), memberships.end(), [&](const RoleMembership& m) {
                    return m.role == role && m.host == std::optional<std::string>("SERVER");
                });
            if (!member) out.push_back({role, std::string("SERVER")});
        }
        for (const char* role : kDatabaseRoles) {
            const bool member =
                std::any_of(memberships.begin(), memberships.end(),
                            [&](const RoleMembership& m) { return m.role == role && !m.host; });
            if (!member) out.push_back({role, std::nullopt});
        }
        // The account list plays no part for SQL Server; the candidates are the fixed roles that
        // are not held yet.
        return out;
    }
    // MariaDB grants roles only, and a role has no host there.
    const bool roles_alone = is_mysql(dialect) && flavor_of(dialect) == 2;
    for (const UserEntry& entry : accounts) {
        // Compares name and host before MariaDB's host is cleared below; after that, the account's
        // own key might no longer match.
        if (key_of(entry) == self) continue;
        AccountKey candidate = key_of(entry);
        if (roles_alone) {
            const auto* my = std::get_if<db::driver::MySqlAccountAttributes>(&entry.attributes);
            // Drops plain users, and also entries that carry no MySQL attributes and so cannot be
            // recognised as roles.
            if (!my || !my->is_role) continue;
            // Without a host, the candidate can be held just by a membership whose host is absent
            // or empty, as the test in `held` then has nothing else to match.
            candidate.host.reset();
        }
        if (!held(candidate)) out.push_back(std::move(candidate));
    }
    return out;
}

// Warns when an edit could shut out the account that is signed in, and returns the translation key
// of the first reason that applies: locking, then losing the login right, then a rename. One
// warning is returned even if several apply.
std::optional<std::string> lockout_warning(const std::vector<UserEntry>& accounts,
                                           const UserState& loaded, const UserState& edited) {
    // Looks up the loaded name and host, because the edited ones may already differ and would then
    // not be found in the list.
    const bool own = std::any_of(accounts.begin(), accounts.end(), [&](const UserEntry& e) {
        return e.is_current && e.name == loaded.name && e.host == loaded.host;
    });
    if (!own) return std::nullopt;
    const auto* my_before = std::get_if<db::driver::MySqlAccountAttributes>(&loaded.attributes);
    const auto* my_after = std::get_if<db::driver::MySqlAccountAttributes>(&edited.attributes);
    // Reacts to the step from unlocked to locked, so an account that was locked when loaded raises
    // no warning again.
    if (my_before && my_after && !my_before->account_locked && my_after->account_locked)
        return "admin.users_tab.lockout_locked";
    const auto* pg_before = std::get_if<db::driver::PostgresAccountAttributes>(&loaded.attributes);
    const auto* pg_after = std::get_if<db::driver::PostgresAccountAttributes>(&edited.attributes);
    if (pg_before && pg_after && pg_before->login && !pg_after->login)
        return "admin.users_tab.lockout_revoke_login";
    if (loaded.name != edited.name || loaded.host != edited.host)
        return "admin.users_tab.lockout_rename";
    return std::nullopt;
}

// Badges appear in the order they are added, the signed-in account's first. Their texts are
// already translated, which account_matches relies on when it searches them.
std::vector<StatusBadge> status_badges(const UserEntry& entry) {
    std::vector<StatusBadge> out;
    auto add = [&](const char* key, int tone) { out.push_back({translate(key), tone}); };
    if (entry.is_current) add("admin.users_tab.status_current_login", 0);
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, db::driver::MySqlAccountAttributes>) {
                if (a.is_role) add("admin.users_tab.status_role", 1);
                if (a.account_locked) add("admin.users_tab.status_locked", 4);
                if (a.password_expired) add("admin.users_tab.status_expired", 1);
            } else if constexpr (std::is_same_v<T, db::driver::PostgresAccountAttributes>) {
                if (a.predefined) add("admin.users_tab.status_predefined", 1);
                if (a.superuser) add("admin.users_tab.status_superuser", 1);
                if (!a.login) add("admin.users_tab.status_cannot_login", 1);
            } else if constexpr (std::is_same_v<T, db::driver::ClickHouseAccountAttributes>) {
                if (a.is_role) add("admin.users_tab.status_role", 1);
                if (!a.storage.empty() && a.storage != "local_directory")
                    add("admin.users_tab.status_config_file", 1);
            } else {
                // This branch serves SQL Server, the one attribute type left over; a new
                // alternative in the variant would land here too and would need these two fields
                // to compile.
                if (!a.has_login) add("admin.users_tab.status_no_login", 1);
                if (a.disabled) add("admin.users_tab.status_locked", 4);
            }
        },
        entry.attributes);
    return out;
}

// Trims the typed text, then folds it. For "  Bob " the first kept position is 2 and the last is
// 4, so 4 - 2 + 1 = 3 characters go to the folding. Blank input gives an empty query.
std::string search_query(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = typed.find_last_not_of(" \t\r\n");
    return lib::search_fold(typed.substr(first, last - first + 1));
}

bool account_matches(const std::string& query, const UserEntry& entry) {
    // An empty query matches every account, so clearing the search field brings the whole list
    // back.
    if (query.empty()) return true;
    if (lib::search_holds(entry.name, query)) return true;
    if (entry.host && lib::search_holds(*entry.host, query)) return true;
    // The badge texts are joined into one string with the separator between them, so a query can
    // match a badge word, or run across two neighbouring badges if it includes the separator.
    std::string badges;
    for (const StatusBadge& badge : status_badges(entry)) {
        if (!badges.empty()) badges += " \u00b7 ";
        badges += badge.text;
    }
    return lib::search_holds(badges, query);
}

// Names the scope without saying its kind: "public.orders" for a table, "public.total(integer)"
// for a function with that argument text. The parts are joined as they are, without quoting, so
// the result is for display and not for building SQL.
std::string scope_label(const PrivilegeScope& scope) {
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PrivilegeScope::Global>)
                return translate("admin.model.global_scope");
            else if constexpr (std::is_same_v<T, PrivilegeScope::Database>)
                return s.database;
            else if constexpr (std::is_same_v<T, PrivilegeScope::Schema>)
                return s.schema;
            else if constexpr (std::is_same_v<T, PrivilegeScope::Table>)
                return s.schema + "." + s.table;
            else if constexpr (std::is_same_v<T, PrivilegeScope::Sequence>)
                return s.schema + "." + s.sequence;
            else
                return s.schema + "." + s.name + "(" + s.args + ")";
        },
        scope.value);
}

std::string scope_kind_label(const PrivilegeScope& scope, const UserDialect& dialect) {
    // The cases are positions in the scope variant: global, database, schema, table, sequence, and
    // function as the default. Reordering the alternatives would silently change the labels here
    // and the privilege lists in grid_privileges.
    switch (scope.value.index()) {
        case 0:
            return translate("admin.users_tab.scope_global");
        case 1:
            return translate(is_mysql(dialect) ||
                                     std::holds_alternative<UserDialect::ClickHouse>(dialect.value)
                                 ? "admin.users_tab.scope_database_short"
                                 : "admin.users_tab.scope_database");
        case 2:
            return "Schema";
        case 3:
            return translate("admin.users_tab.scope_table");
        case 4:
            return translate("admin.users_tab.scope_sequence");
        default:
            return translate("admin.users_tab.scope_function");
    }
}

std::string scope_heading(const PrivilegeScope& scope, const UserDialect& dialect) {
    return scope_kind_label(scope, dialect) + " " + scope_label(scope);
}

// The privileges that the grid offers for a scope. An empty list means the scope has nothing to
// offer in this dialect, as with the global scope on SQL Server.
std::vector<std::string> grid_privileges(const UserDialect& dialect, const PrivilegeScope& scope) {
    if (const auto* mysql = std::get_if<UserDialect::MySql>(&dialect.value)) {
        auto names = strings_of(db::sql::users::mysql::privilege_names(
            scope, static_cast<db::sql::MySqlFlavor>(mysql->flavor)));
        // MySQL treats the grant option as a row of its own, appended after the real privileges. A
        // scope without privileges stays empty instead of offering a lone GRANT OPTION.
        if (!names.empty()) names.emplace_back("GRANT OPTION");
        return names;
    }
    if (is_postgres(dialect))
        return db::postgres::catalog::managed_privileges(scope, cockroach(dialect));
    if (std::holds_alternative<UserDialect::ClickHouse>(dialect.value))
        return strings_of(db::sql::users::clickhouse::grid_privileges(scope));
    // SQL Server
    switch (scope.value.index()) {
        case 1:
            return {"CONTROL",         "ALTER",         "VIEW DEFINITION",
                    "CREATE TABLE",    "CREATE VIEW",   "CREATE PROCEDURE",
                    "CREATE FUNCTION", "CREATE SCHEMA", "BACKUP DATABASE"};
        case 2:
            return {"SELECT",     "INSERT", "UPDATE",  "DELETE",         "EXECUTE",
                    "REFERENCES", "ALTER",  "CONTROL", "VIEW DEFINITION"};
        case 3:
            return {"SELECT",     "INSERT", "UPDATE",  "DELETE",
                    "REFERENCES", "ALTER",  "CONTROL", "VIEW DEFINITION"};
        case 4:
            return {"SELECT", "UPDATE", "ALTER", "CONTROL", "VIEW DEFINITION"};
        case 5:
            return {"EXECUTE", "ALTER", "CONTROL", "VIEW DEFINITION"};
        default:
            return {};
    }
}

// The scopes listed on the privileges page, without duplicates and in the order that
// PrivilegeObjectLess gives.
std::vector<PrivilegeScope> privilege_scopes(const UserDialect& dialect,
                                             const std::optional<UserState>& loaded,
                                             const std::vector<PrivilegeGrant>& edited,
                                             const std::vector<PrivilegeScope>& added) {
    std::set<PrivilegeScope, db::sql::users::PrivilegeObjectLess> scopes;
    // Loaded scopes stay in even when the edited list has lost their grants, so a scope that was
    // just cleared does not vanish before saving.
    if (loaded)
        for (const PrivilegeGrant& g : loaded->privileges) scopes.insert(g.scope);
    for (const PrivilegeGrant& g : edited) scopes.insert(g.scope);
    scopes.insert(added.begin(), added.end());
    // MySQL lists the global scope even if nothing is granted there, so global privileges can be
    // ticked without adding the scope first.
    if (is_mysql(dialect)) scopes.insert(PrivilegeScope{PrivilegeScope::Global{}});
    return {scopes.begin(), scopes.end()};
}

// Finds which of the given names the account already holds through a larger scope, taken from the
// edited grants so that unsaved changes count. The result is sorted and free of duplicates.
std::vector<std::string> inherited_privileges(const UserDialect& dialect,
                                              const std::vector<PrivilegeGrant>& edited,
                                              const PrivilegeScope& scope,
                                              const std::vector<std::string>& names) {
    const auto* table = std::get_if<PrivilegeScope::Table>(&scope.value);
    // Just tables and databases inherit here; for another scope the answer is empty.
    if (!table && !std::holds_alternative<PrivilegeScope::Database>(scope.value)) return {};
    // A table takes what every database grant whose pattern covers its database gives.
    const bool patterns = database_grants_are_patterns(dialect);
    const auto larger = [table, patterns](const PrivilegeScope& granted) {
        if (std::holds_alternative<PrivilegeScope::Global>(granted.value)) return true;
        const auto* database = std::get_if<PrivilegeScope::Database>(&granted.value);
        // For a database scope `table` is null, so a database grant does not count and just global
        // grants are inherited. For the table shop.orders, a global grant and one on the database
        // shop both count.
        if (!table || !database) return false;
        return patterns ? db::sql::users::mysql::database_pattern_covers(database->database,
                                                                         table->schema)
                        : database->database == table->schema;
    };
    std::set<std::string> out;
    for (const PrivilegeGrant& g : edited) {
        if (!larger(g.scope)) continue;
        // GRANT OPTION passes even when the names leave it out, while other privileges need a row
        // in the grid to be reported.
        if (g.privilege == "GRANT OPTION" ||
            std::find(names.begin(), names.end(), g.privilege) != names.end())
            out.insert(g.privilege);
    }
    return {out.begin(), out.end()};
}

// Asks the Postgres catalog whatever the dialect is; pages_for offers the Defaults page to
// Postgres connections alone, so other dialects have no use for it.
std::vector<std::string> default_grid_privileges(const UserDialect& dialect,
                                                 DefaultObjectType type) {
    return db::postgres::catalog::managed_default_privileges(type, cockroach(dialect));
}

// The union of the groups added by hand, loaded and edited, each once and in key order. Added
// groups appear although they hold no rule yet, and loaded ones remain after their last rule is
// removed.
std::vector<DefaultPrivilegeKey> default_privilege_groups(
    const std::optional<UserState>& loaded, const std::vector<DefaultPrivilegeRule>& edited,
    const std::vector<DefaultPrivilegeKey>& added) {
    std::set<DefaultPrivilegeKey> keys(added.begin(), added.end());
    if (loaded)
        for (const DefaultPrivilegeRule& r : loaded->default_privileges) keys.insert(key_of(r));
    for (const DefaultPrivilegeRule& r : edited) keys.insert(key_of(r));
    return {keys.begin(), keys.end()};
}

std::string object_type_label(DefaultObjectType type) {
    switch (type) {
        case DefaultObjectType::Table:
            return translate("admin.users_tab.object_type_table");
        case DefaultObjectType::Sequence:
            return translate("admin.users_tab.object_type_sequence");
        case DefaultObjectType::Function:
            return translate("admin.users_tab.object_type_function");
        case DefaultObjectType::Type:
            return translate("admin.users_tab.object_type_type");
        case DefaultObjectType::Schema:
            return "Schema";
    }
    return {};
}

// Ends each line with a semicolon and puts a line break between lines but not after the last, so
// "a" and "b" become "a;", a break, then "b;". As the semicolon is added each time, even an empty
// first line is followed by a break.
std::string raw_grants_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
        out += ';';
    }
    return out;
}

std::string pane_title(bool draft, const std::optional<UserDialect>& dialect,
                       const std::optional<UserState>& loaded, const UserState& edited) {
    if (draft) {
        const auto* ch = std::get_if<db::driver::ClickHouseAccountAttributes>(&edited.attributes);
        // Postgres connections speak of roles throughout; on ClickHouse it depends on whether the
        // draft was made as a role.
        const bool role = roles_only(dialect) || (ch && ch->is_role);
        return translate(role ? "admin.pages.new_role_title" : "admin.pages.new_user_title");
    }
    // Shows the loaded name while one exists, so the title keeps naming the account on the server
    // while a new name is being typed.
    const UserState& named = loaded ? *loaded : edited;
    return account_label(named.name, named.host);
}

// Saving changes names the account as it was loaded, so a rename is confirmed under the old name;
// a new account has just its edited name to show.
std::string confirm_save_title(const std::optional<UserState>& loaded, const UserState& edited) {
    if (loaded)
        return translate("admin.users_tab.confirm_save_changes",
                         {{"label", account_label(loaded->name, loaded->host)}});
    return translate("admin.users_tab.confirm_create_account",
                     {{"label", account_label(edited.name, edited.host)}});
}

std::string confirm_delete_title(const std::optional<UserDialect>& dialect,
                                 const UserEntry& account) {
    // Postgres is asked for by role name alone, under the placeholder "name", while the other
    // dialects fill "label" with name and host. Each translated text must use the placeholder it
    // is given here.
    if (dialect && is_postgres(*dialect))
        return translate("admin.users_tab.confirm_delete_role", {{"name", account.name}});
    return translate("admin.users_tab.confirm_delete_user",
                     {{"label", account_label(account.name, account.host)}});
}

}  // namespace velmo::ui::content::users_tab
