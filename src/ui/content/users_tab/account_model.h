#pragma once

// The users tab's model of one account, free of widgets: the loaded and the edited copy
// (`UserState`), the edits its pages make, the count of staged changes, whether the account may be
// edited, the lock-out warning, and the texts and lists the pages draw. Lists compare as sets: the
// order of grants, memberships and default privileges never makes a change.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/server_admin.h"

namespace velmo::ui::content::users_tab {

using db::driver::DefaultObjectType;
using db::driver::DefaultPrivilegeRule;
using db::driver::PrivilegeGrant;
using db::driver::PrivilegeScope;
using db::driver::RoleMembership;
using db::driver::UserDialect;
using db::driver::UserEntry;
using db::driver::UserState;

// An account's identity in the list: hosts equal when both absent or both present and equal.
struct AccountKey {
    std::string name;
    std::optional<std::string> host;
    friend bool operator==(const AccountKey&, const AccountKey&) = default;
};
AccountKey key_of(const UserEntry& entry);
AccountKey key_of(const UserState& state);
// The name, then "@" and the host when there is a non-empty host.
std::string account_label(const std::string& name, const std::optional<std::string>& host);

// Scopes hashed field by field: large grant lists are matched by hash, not by ordered walks.
struct ScopeHash {
    std::size_t operator()(const PrivilegeScope& scope) const;
};

// One group of the Defaults page: by owner, then absent schema first, then object type; texts byte
// by byte (the member order gives exactly that).
struct DefaultPrivilegeKey {
    std::string owner;
    std::optional<std::string> schema;
    DefaultObjectType object_type = DefaultObjectType::Table;
    friend bool operator==(const DefaultPrivilegeKey&, const DefaultPrivilegeKey&) = default;
    friend auto operator<=>(const DefaultPrivilegeKey&, const DefaultPrivilegeKey&) = default;
};
DefaultPrivilegeKey key_of(const DefaultPrivilegeRule& rule);

// Granted (0), granted with grant option (1), not granted (2).
enum class GrantState : std::uint8_t { Granted = 0, Grantable = 1, NotGranted = 2 };
GrantState granted_box_state(bool checked);
GrantState grantable_box_state(bool checked);

enum class UserPage : std::uint8_t {
    General = 0,
    Privileges = 1,
    Membership = 2,
    Defaults = 3,
    RawGrants = 4
};

// --- Edits of the edited copy.
// One flag of one engine's attributes; null while the account is of another engine.
using AttributeFlag = std::function<bool*(db::driver::AccountAttributes&)>;
// The options of one membership that the Membership page ticks.
enum class MembershipFlag : std::uint8_t { Admin, Inherit, Set, Default };
// The membership's field for the option; null for a value that names no option.
bool* membership_flag(RoleMembership& membership, MembershipFlag flag);
// Every membership of that role and host, whatever its flags; the rest keep their order.
void remove_membership(UserState& state, const std::string& role,
                       const std::optional<std::string>& host);
// Every grant on that scope, whatever its privilege and grant option.
void clear_scope_privileges(UserState& state, const PrivilegeScope& scope);
GrantState grant_state(const std::vector<PrivilegeGrant>& grants, const PrivilegeScope& scope,
                       const std::string& privilege);
// Drops the privilege's grants on the scope, then (unless NotGranted) appends one.
void set_grant_state(std::vector<PrivilegeGrant>& grants, const PrivilegeScope& scope,
                     const std::string& privilege, GrantState state);
GrantState default_privilege_state(const std::vector<DefaultPrivilegeRule>& rules,
                                   const DefaultPrivilegeKey& key, const std::string& privilege);
void set_default_privilege(std::vector<DefaultPrivilegeRule>& rules, const DefaultPrivilegeKey& key,
                           const std::string& privilege, GrantState state);

// Whether the two lists hold different grants on the scope (privilege and grantable, as sets).
bool scope_changed(const std::vector<PrivilegeGrant>& loaded,
                   const std::vector<PrivilegeGrant>& edited, const PrivilegeScope& scope);
// Whether the group's rules differ between the two lists (privilege and grantable, as sets).
bool default_group_changed(const std::vector<DefaultPrivilegeRule>& loaded,
                           const std::vector<DefaultPrivilegeRule>& edited,
                           const DefaultPrivilegeKey& key);
// A membership of `edited` is changed when `loaded` has none of that role and host with its flags.
bool membership_changed(const std::vector<RoleMembership>& loaded, const RoleMembership& edited);

// --- The tab's rules.
struct EditContext {
    bool read_only = false;   // the connection's write protection is read-only
    bool restricted = false;  // the connection's account cannot manage users
    bool executing = false;
};
bool account_editable(const EditContext& context, const std::optional<UserState>& loaded,
                      const std::optional<UserState>& edited);
// The staged changes: a draft counts 1 plus its grants, memberships and defaults; an existing
// account its identity, password, each changed attribute and each unmatched list entry.
std::size_t pending_change_count(const std::optional<UserState>& loaded,
                                 const std::optional<UserState>& edited,
                                 const std::string& password);
// The staged grant changes alone (the grants of one scope, or of all).
std::size_t grant_change_count(const std::vector<PrivilegeGrant>& loaded,
                               const std::vector<PrivilegeGrant>& edited);
// An existing account's staged changes but its grants.
std::size_t change_count_besides_grants(const UserState& loaded, const UserState& edited,
                                        const std::string& password);
// A new account's defaults for the server's engine.
UserState new_account(const UserDialect& dialect);
// The pages of the account pane for the engine, in tab order; Raw Grants only for an account that
// has grant lines.
std::vector<UserPage> pages_for(const UserDialect& dialect, bool has_raw_grants);
bool roles_only(const std::optional<UserDialect>& dialect);
// A server with no SQL user management at all (ClickHouse before 20.1, users in config files).
bool without_user_management(const std::optional<UserDialect>& dialect);
// The text key of why the accounts cannot be managed from a restricted listing.
const char* cannot_manage_key(const std::optional<UserDialect>& dialect);
bool is_mysql(const UserDialect& dialect);
// MariaDB reads "_" and "%" of a database grant as wildcards always; MySQL 8 only while
// partial_revokes is off, a mode not read here, so its names are taken as they come.
bool database_grants_are_patterns(const UserDialect& dialect);
bool is_postgres(const UserDialect& dialect);

// What Add Role offers the account `self` (as loaded, or the draft), in order: on SQL Server its
// fixed roles; elsewhere every other account it is not yet a member of, on MariaDB only roles,
// since its server refuses to grant a user to a user.
std::vector<AccountKey> role_candidates(const UserDialect& dialect,
                                        const std::vector<UserEntry>& accounts,
                                        const AccountKey& self,
                                        const std::vector<RoleMembership>& memberships);

// The text key of the warning for a change of the connection's own account, if any: locking it,
// taking its LOGIN, or renaming it.
std::optional<std::string> lockout_warning(const std::vector<UserEntry>& accounts,
                                           const UserState& loaded, const UserState& edited);

// --- List texts.
struct StatusBadge {
    std::string text;
    int tone = 1;  // 0 primary, 1 muted, 4 warning
    friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
};
std::vector<StatusBadge> status_badges(const UserEntry& entry);
// `query` trimmed and lower-cased already.
bool account_matches(const std::string& query, const UserEntry& entry);
// Lower case of a UTF-8 text, trimmed.
std::string search_query(const std::string& typed);

// --- Privileges page.
std::string scope_label(const PrivilegeScope& scope);
std::string scope_kind_label(const PrivilegeScope& scope, const UserDialect& dialect);
// The grid's heading: kind, a blank, title.
std::string scope_heading(const PrivilegeScope& scope, const UserDialect& dialect);
std::vector<std::string> grid_privileges(const UserDialect& dialect, const PrivilegeScope& scope);
// Loaded and edited grants' scopes and the added ones, sorted, without repeats; Global first on
// the MySQL family.
std::vector<PrivilegeScope> privilege_scopes(const UserDialect& dialect,
                                             const std::optional<UserState>& loaded,
                                             const std::vector<PrivilegeGrant>& edited,
                                             const std::vector<PrivilegeScope>& added);
// MySQL family: what `scope` inherits from the larger scopes the edited grants name.
std::vector<std::string> inherited_privileges(const UserDialect& dialect,
                                              const std::vector<PrivilegeGrant>& edited,
                                              const PrivilegeScope& scope,
                                              const std::vector<std::string>& names);

// --- Defaults page.
std::vector<std::string> default_grid_privileges(const UserDialect& dialect,
                                                 DefaultObjectType type);
std::vector<DefaultPrivilegeKey> default_privilege_groups(
    const std::optional<UserState>& loaded, const std::vector<DefaultPrivilegeRule>& edited,
    const std::vector<DefaultPrivilegeKey>& added);
std::string object_type_label(DefaultObjectType type);

// --- Raw Grants page: the lines as read, each followed by ";", one a line.
std::string raw_grants_text(const std::vector<std::string>& lines);

// The account pane's title: a draft's kind (a ClickHouse draft ticked as a role is a role), else
// the account as loaded, which a rename being typed does not change.
std::string pane_title(bool draft, const std::optional<UserDialect>& dialect,
                       const std::optional<UserState>& loaded, const UserState& edited);

// --- The execute flow's confirmation title.
std::string confirm_save_title(const std::optional<UserState>& loaded, const UserState& edited);
std::string confirm_delete_title(const std::optional<UserDialect>& dialect,
                                 const UserEntry& account);

}  // namespace velmo::ui::content::users_tab
