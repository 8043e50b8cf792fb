#pragma once

// The order of privilege objects and the change set between the privileges of an account as
// loaded and as edited, shared by every engine's account-statement writer.

#include <map>
#include <string>
#include <utility>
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
    // Entries are found by (key, privilege) in an index, not by a walk of the other list: a role
    // with thousands of grants has its one-privilege change built at once.
    struct IndexLess {
        bool operator()(const std::pair<Key, std::string>& a,
                        const std::pair<Key, std::string>& b) const {
            if (Less{}(a.first, b.first)) return true;
            if (Less{}(b.first, a.first)) return false;
            return a.second < b.second;
        }
    };
    using Index = std::map<std::pair<Key, std::string>, const Entry*, IndexLess>;
    auto index_of = [&](const std::vector<Entry>& list) {
        Index index;
        for (const Entry& each : list)
            index.emplace(std::pair<Key, std::string>(key_of(each), each.privilege), &each);
        return index;  // the first of equal entries, as a walk would find it
    };
    const Index loaded_index = index_of(loaded);
    const Index edited_index = index_of(edited);
    auto find_in = [&](const Index& index, const Entry& entry) -> const Entry* {
        const auto found = index.find(std::pair<Key, std::string>(key_of(entry), entry.privilege));
        return found == index.end() ? nullptr : found->second;
    };
    for (const Entry& now : edited) {
        const Entry* before = find_in(loaded_index, now);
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
        if (find_in(edited_index, before) == nullptr)
            add_name_once(changes[key_of(before)].revoke, before.privilege);
    return changes;
}

// Only objects with at least one change. A privilege is matched by object and name.
PrivilegeChangeMap diff_privileges(const std::vector<driver::PrivilegeGrant>& loaded,
                                   const std::vector<driver::PrivilegeGrant>& edited);

}  // namespace velmo::db::sql::users
