/*
 * Splits an account's loaded and edited grants by scope and keeps a running total of the staged
 * changes. A full reset builds the map from both lists, while an update refills one scope's edited
 * list and replaces that scope's share of the total. Both go through the same recount.
 */
#include "ui/content/users_tab/grant_changes.h"

#include <set>
#include <string>
#include <utility>

namespace velmo::ui::content::users_tab {

namespace {

// As a set, order and repeats don't count, but the grantable flag does: (SELECT, false) against
// (SELECT, true) is a difference.
std::set<std::pair<std::string, bool>> grant_set(const std::vector<PrivilegeGrant>& grants) {
    std::set<std::pair<std::string, bool>> out;
    for (const PrivilegeGrant& g : grants) out.emplace(g.privilege, g.grantable);
    return out;
}

}  // namespace

void GrantChanges::recount(Scope& scope) {
    scope.changes = grant_change_count(scope.loaded, scope.edited);
    scope.differs = grant_set(scope.loaded) != grant_set(scope.edited);
}

void GrantChanges::reset(const std::vector<PrivilegeGrant>* loaded,
                         const std::vector<PrivilegeGrant>& edited) {
    scopes_.clear();
    total_ = 0;
    // Moves even if the same scopes return, because clearing the map ended every pointer that
    // `find` gave out.
    ++scopes_version_;
    if (loaded)
        for (const PrivilegeGrant& g : *loaded) scopes_[g.scope].loaded.push_back(g);
    for (const PrivilegeGrant& g : edited) scopes_[g.scope].edited.push_back(g);
    for (auto& [scope, entry] : scopes_) {
        recount(entry);
        total_ += entry.changes;
    }
}

void GrantChanges::update(const std::vector<PrivilegeGrant>& edited, const PrivilegeScope& scope) {
    Scope& entry = scopes_[scope];
    // Taken before the edited list is cleared, or the comparison at the end would miss a scope
    // losing its last grant.
    const bool was_named = named(entry);
    // The old share leaves before the recount overwrites it: with a total of 5, a scope going from
    // 2 changes to 1 gives 5 - 2 + 1 = 4.
    total_ -= entry.changes;
    entry.edited.clear();
    for (const PrivilegeGrant& g : edited)
        if (g.scope == scope) entry.edited.push_back(g);
    recount(entry);
    total_ += entry.changes;
    if (named(entry) != was_named) ++scopes_version_;
}

const GrantChanges::Scope* GrantChanges::find(const PrivilegeScope& scope) const {
    const auto found = scopes_.find(scope);
    return found == scopes_.end() ? nullptr : &found->second;
}

}  // namespace velmo::ui::content::users_tab
