#pragma once

// The differences between an account's loaded and edited grants, kept scope by scope. A role may
// hold thousands of grants; a tick on one scope counts that scope again and leaves the others,
// so the change count, the scope list's marks and the grid never walk the whole list per edit.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/content/users_tab/account_model.h"

namespace velmo::ui::content::users_tab {

class GrantChanges {
  public:
    struct Scope {
        std::vector<PrivilegeGrant> loaded;
        std::vector<PrivilegeGrant> edited;
        // The staged changes on the scope, as `grant_change_count` counts them.
        std::size_t changes = 0;
        // The two lists hold different (privilege, grantable) sets.
        bool differs = false;
    };

    // Every scope again: after a load, a discard, or an edit of many scopes.
    void reset(const std::vector<PrivilegeGrant>* loaded,
               const std::vector<PrivilegeGrant>& edited);
    // After an edit of `edited` that touched only the grants on `scope`.
    void update(const std::vector<PrivilegeGrant>& edited, const PrivilegeScope& scope);

    std::size_t total() const { return total_; }
    // None for a scope that no grant of either list names and no edit touched.
    const Scope* find(const PrivilegeScope& scope) const;
    // Moves when a scope gains its first grant or loses its last one, so a list of the scopes
    // with grants is drawn again only then. Entries found stay valid until it moves.
    std::uint64_t scopes_version() const { return scopes_version_; }

  private:
    static bool named(const Scope& scope) { return !scope.loaded.empty() || !scope.edited.empty(); }
    static void recount(Scope& scope);

    std::unordered_map<PrivilegeScope, Scope, ScopeHash> scopes_;
    std::size_t total_ = 0;
    std::uint64_t scopes_version_ = 0;
};

}  // namespace velmo::ui::content::users_tab
