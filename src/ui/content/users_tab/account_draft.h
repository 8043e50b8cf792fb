#pragma once

// The edited copy of an account (its draft) and the three changes its pages' buttons make to it:
// a role membership removed, every privilege on one object cleared, a default privilege granted,
// granted with grant option or taken back. Texts compare byte for byte; an absent optional text
// never equals a present empty one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::content::users_tab {

// An object of the tree: kind 0 has no name, 1 and 2 one, 3 and 4 two, 5 three.
struct ObjectRef {
    std::uint8_t kind = 0;
    std::vector<std::string> names;

    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

struct PrivilegeEntry {
    std::string privilege;
    ObjectRef object;
    bool grant_option = false;

    friend bool operator==(const PrivilegeEntry&, const PrivilegeEntry&) = default;
};

struct MembershipEntry {
    std::string role;
    std::optional<std::string> host;
    std::uint32_t options = 0;  // the engine's membership flags, kept as they are

    friend bool operator==(const MembershipEntry&, const MembershipEntry&) = default;
};

struct DefaultPrivilegeEntry {
    std::string owner;
    std::string privilege;
    std::optional<std::string> schema;
    std::uint8_t grant_option = 0;  // 0 or 1
    std::uint8_t object_kind = 0;

    friend bool operator==(const DefaultPrivilegeEntry&, const DefaultPrivilegeEntry&) = default;
};

// One group of the Defaults page.
struct DefaultPrivilegeKey {
    std::string owner;
    std::optional<std::string> schema;
    std::uint8_t object_kind = 0;
};

// Granted (0), granted with grant option (1), not granted (2).
enum class GrantState : std::uint8_t { Granted = 0, GrantedWithOption = 1, NotGranted = 2 };

struct AccountDraft {
    std::vector<PrivilegeEntry> privileges;
    std::vector<MembershipEntry> memberships;
    std::vector<DefaultPrivilegeEntry> default_privileges;
};

// Every membership of that role and host, whatever its flags; the rest keep their order.
void remove_membership(AccountDraft& draft, const std::string& role, const std::optional<std::string>& host);
// Every privilege on that object, whatever its name and grant option.
void clear_object_privileges(AccountDraft& draft, const ObjectRef& object);
// The privilege of that group is dropped, then (unless NotGranted) appended anew at the end.
void set_default_privilege(std::vector<DefaultPrivilegeEntry>& entries, const DefaultPrivilegeKey& key,
                           const std::string& privilege, GrantState state);

// What a default-privilege row's two checkboxes ask for when ticked or unticked.
GrantState granted_box_state(bool checked);
GrantState grantable_box_state(bool checked);

}  // namespace velmo::ui::content::users_tab
