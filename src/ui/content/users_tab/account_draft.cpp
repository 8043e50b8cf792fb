/*
 * Edits the draft's lists in place by dropping the entries that match, and turns a checkbox's new
 * value into the state that set_default_privilege then stores.
 */
#include "ui/content/users_tab/account_draft.h"

#include <algorithm>

namespace velmo::ui::content::users_tab {

void remove_membership(AccountDraft& draft, const std::string& role, const std::optional<std::string>& host) {
    // The test reads role and host while erase_if shifts entries, so neither may refer into this
    // list.
    std::erase_if(draft.memberships, [&](const MembershipEntry& entry) { return entry.role == role && entry.host == host; });
}

void clear_object_privileges(AccountDraft& draft, const ObjectRef& object) {
    std::erase_if(draft.privileges, [&](const PrivilegeEntry& entry) { return entry.object == object; });
}

void set_default_privilege(std::vector<DefaultPrivilegeEntry>& entries, const DefaultPrivilegeKey& key,
                           const std::string& privilege, GrantState state) {
    std::erase_if(entries, [&](const DefaultPrivilegeEntry& entry) {
        return entry.owner == key.owner && entry.schema == key.schema && entry.object_kind == key.object_kind &&
               entry.privilege == privilege;
    });
    if (state == GrantState::NotGranted) return;
    // NotGranted has returned by now, so the cast stores 0 for Granted or 1 for GrantedWithOption.
    entries.push_back({key.owner, privilege, key.schema, static_cast<std::uint8_t>(state), key.object_kind});
}

GrantState granted_box_state(bool checked) {
    return checked ? GrantState::Granted : GrantState::NotGranted;
}

// Unticking yields Granted: the option goes, the privilege stays.
GrantState grantable_box_state(bool checked) {
    return checked ? GrantState::GrantedWithOption : GrantState::Granted;
}

}  // namespace velmo::ui::content::users_tab
