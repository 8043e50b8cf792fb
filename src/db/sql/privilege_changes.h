#pragma once

// The order of privilege objects and the change set between the privileges of an account as
// loaded and as edited, shared by every engine's account-statement writer.

#include <map>
#include <string>
#include <vector>

#include "db/driver/server_admin.h"

namespace velmo::db::sql::users {

// By alternative in declaration order, then field by field, texts byte by byte.
struct PrivilegeObjectLess {
    bool operator()(const driver::PrivilegeScope& a, const driver::PrivilegeScope& b) const;
};

// Each list without duplicates, in the order the names were first met.
struct PrivilegeChanges {
    std::vector<std::string> grant;
    std::vector<std::string> grant_with_option;    // new, or gaining the option
    std::vector<std::string> revoke_grant_option;  // kept, losing the option
    std::vector<std::string> revoke;

    friend bool operator==(const PrivilegeChanges&, const PrivilegeChanges&) = default;
};

using PrivilegeChangeMap = std::map<driver::PrivilegeScope, PrivilegeChanges, PrivilegeObjectLess>;

void add_name_once(std::vector<std::string>& names, const std::string& name);

// The change sets of loaded and edited entries (each with `privilege` and `grantable`) grouped
// by the key `key_of` gives them; a key that an edited entry names is present even when nothing
// of it changed.
template <typename Key, typename Less, typename Entry, typename KeyOf>
std::map<Key, PrivilegeChanges, Less> diff_entries(const std::vector<Entry>& loaded,
                                                   const std::vector<Entry>& edited, KeyOf key_of) {
    std::map<Key, PrivilegeChanges, Less> changes;
    auto same = [&](const Entry& a, const Entry& b) {
        return a.privilege == b.privilege && !Less{}(key_of(a), key_of(b)) &&
               !Less{}(key_of(b), key_of(a));
    };
    auto find_in = [&](const std::vector<Entry>& list, const Entry& entry) -> const Entry* {
        for (const Entry& each : list)
            if (same(each, entry)) return &each;
        return nullptr;
    };
    for (const Entry& now : edited) {
        const Entry* before = find_in(loaded, now);
        PrivilegeChanges& set = changes[key_of(now)];
        if (before == nullptr) {
            add_name_once(now.grantable ? set.grant_with_option : set.grant, now.privilege);
        } else if (now.grantable && !before->grantable) {
            add_name_once(set.grant_with_option, now.privilege);
        } else if (!now.grantable && before->grantable) {
            add_name_once(set.revoke_grant_option, now.privilege);
        }
    }
    for (const Entry& before : loaded)
        if (find_in(edited, before) == nullptr)
            add_name_once(changes[key_of(before)].revoke, before.privilege);
    return changes;
}

// Only objects with at least one change. A privilege is matched by object and name.
PrivilegeChangeMap diff_privileges(const std::vector<driver::PrivilegeGrant>& loaded,
                                   const std::vector<driver::PrivilegeGrant>& edited);

}  // namespace velmo::db::sql::users
