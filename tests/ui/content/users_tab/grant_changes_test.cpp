// The per-scope index of grant changes: after each one-scope edit it must give what counting the
// whole lists again gives, and tell when a scope came or went.

#include "ui/content/users_tab/grant_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velmo::ui::content::users_tab {
namespace {

// Drives one index through a chain of edits, each touching a single scope, and after each compares
// its total and its per-scope entries with counts made afresh from the whole loaded and edited
// lists. The edits pile up on one list, so a step starts from what the step before it left and
// their order matters. The list is edited first and the index told of the touched scope
// afterwards. Two full resets close the test: one with the loaded grants reordered, one with no
// loaded list.
PrivilegeScope table(std::string name) {
    return {PrivilegeScope::Table{"public", std::move(name)}};
}

// The page's Clear, on a bare list.
void clear_scope_privileges_of(std::vector<PrivilegeGrant>& grants, const PrivilegeScope& scope) {
    // The page's function works on a UserState, so the list is moved into a temporary one and
    // moved back once the scope is cleared.
    UserState state;
    state.privileges = std::move(grants);
    clear_scope_privileges(state, scope);
    grants = std::move(state.privileges);
}

// The whole-list answers the index must match.
void expect_same_as_whole_lists(const GrantChanges& index,
                                const std::vector<PrivilegeGrant>& loaded,
                                const std::vector<PrivilegeGrant>& edited,
                                const std::vector<PrivilegeScope>& scopes,
                                const std::string& step) {
    EXPECT_EQ(index.total(), grant_change_count(loaded, edited)) << step;
    for (const PrivilegeScope& scope : scopes) {
        // A null entry is accepted and read below as no grants on either side and no difference,
        // so a scope that neither list names passes.
        const GrantChanges::Scope* entry = index.find(scope);
        const bool differs = scope_changed(loaded, edited, scope);
        // Counts list entries, not distinct privileges: the loaded list gives 4 for orders, its
        // repeated SELECT included.
        const auto on = [&](const std::vector<PrivilegeGrant>& list) {
            return static_cast<std::size_t>(
                std::count_if(list.begin(), list.end(),
                              [&](const PrivilegeGrant& g) { return g.scope == scope; }));
        };
        EXPECT_EQ(entry ? entry->edited.size() : 0u, on(edited))
            << step << " " << scope_label(scope);
        EXPECT_EQ(entry ? entry->loaded.size() : 0u, on(loaded))
            << step << " " << scope_label(scope);
        EXPECT_EQ(entry && entry->differs, differs) << step << " " << scope_label(scope);
    }
}

TEST(GrantChanges, EachOneScopeEditCountsAsTheWholeListsDo) {
    const PrivilegeScope orders = table("orders"), items = table("items"), fresh = table("fresh");
    const PrivilegeScope server{PrivilegeScope::Global{}};
    // Two grantors give the same SELECT twice; a grantable and a plain UPDATE both stand.
    const std::vector<PrivilegeGrant> loaded = {
        {"SELECT", orders, false}, {"SELECT", orders, false}, {"UPDATE", orders, true},
        {"UPDATE", orders, false}, {"SELECT", items, false},  {"CONNECT", server, false}};
    std::vector<PrivilegeGrant> edited = loaded;
    GrantChanges index;
    index.reset(&loaded, edited);
    // fresh has no grant at first, so the check before any edit also covers a scope missing from
    // both lists.
    const std::vector<PrivilegeScope> scopes = {orders, items, fresh, server};
    expect_same_as_whole_lists(index, loaded, edited, scopes, "loaded");
    EXPECT_EQ(index.total(), 0u);

    struct Step {
        const char* what;
        PrivilegeScope scope;
        std::function<void(std::vector<PrivilegeGrant>&)> edit;
        // Whether the step makes the scope enter or leave the set named by either list. For fresh
        // the first grant does, the second does not, and clearing it does again.
        bool scope_comes_or_goes;
    };
    const Step steps[] = {
        {"insert ticked", orders,
         [&](auto& g) { set_grant_state(g, orders, "INSERT", GrantState::Granted); }, false},
        {"insert made grantable", orders,
         [&](auto& g) { set_grant_state(g, orders, "INSERT", GrantState::Grantable); }, false},
        {"select unticked", orders,
         [&](auto& g) { set_grant_state(g, orders, "SELECT", GrantState::NotGranted); }, false},
        {"select ticked again", orders,
         [&](auto& g) { set_grant_state(g, orders, "SELECT", GrantState::Granted); }, false},
        {"a new scope's first grant", fresh,
         [&](auto& g) { set_grant_state(g, fresh, "SELECT", GrantState::Granted); }, true},
        {"its second", fresh,
         [&](auto& g) { set_grant_state(g, fresh, "DELETE", GrantState::Granted); }, false},
        // A loaded scope stays listed with none of its grants left.
        {"a loaded scope cleared", items, [&](auto& g) { clear_scope_privileges_of(g, items); },
         false},
        {"the new scope cleared", fresh, [&](auto& g) { clear_scope_privileges_of(g, fresh); },
         true},
        {"a scope nobody named cleared", table("none"),
         [&](auto& g) { clear_scope_privileges_of(g, table("none")); }, false},
        {"the cleared scope ticked back", items,
         [&](auto& g) { set_grant_state(g, items, "SELECT", GrantState::Granted); }, false},
    };
    for (const Step& step : steps) {
        // Read before the edit, since only a difference from the later value is tested, not its
        // size.
        const auto version = index.scopes_version();
        step.edit(edited);
        // Only the edited list and one scope are passed, so step.scope has to name the scope the
        // edit touched.
        index.update(edited, step.scope);
        expect_same_as_whole_lists(index, loaded, edited, scopes, step.what);
        EXPECT_EQ(index.scopes_version() != version, step.scope_comes_or_goes) << step.what;
    }

    // Back to the loaded grants, in another order: nothing is staged.
    edited.assign(loaded.rbegin(), loaded.rend());
    // The assignment above replaces grants of several scopes at once, which a one-scope update
    // does not cover, so the index is rebuilt.
    index.reset(&loaded, edited);
    expect_same_as_whole_lists(index, loaded, edited, scopes, "discarded");
    EXPECT_EQ(index.total(), 0u);

    // A draft: nothing loaded, every grant is new.
    index.reset(nullptr, edited);
    EXPECT_EQ(index.total(), grant_change_count({}, edited));
    // The entry is dereferenced unchecked because edited still holds the four orders grants.
    EXPECT_EQ(index.find(orders)->loaded.size(), 0u);
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
