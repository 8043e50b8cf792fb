// The draft changes of the users tab's buttons: memberships, object privileges and default
// privileges.

#include "ui/content/users_tab/account_draft.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::users_tab {
namespace {

// Role and host together pick the entries; the trailing number takes no part in the match.
TEST(AccountDraft, RemovingAMembershipTakesEveryDuplicateOfThatRoleAndHostOnly) {
    AccountDraft draft;
    // Two entries are admin without a host, with the numbers 0 and 3. Comparing whole entries
    // would remove at most one of them.
    draft.memberships = {{"admin", std::nullopt, 0}, {"admin", std::string(), 0}, {"reader", std::nullopt, 0},
                         {"admin", std::nullopt, 3}};
    remove_membership(draft, "admin", std::nullopt);
    // An absent host is not an empty one; other flags go too.
    EXPECT_EQ(draft.memberships,
              (std::vector<MembershipEntry>{{"admin", std::string(), 0}, {"reader", std::nullopt, 0}}));
    // Passing an empty string now takes the entry that the absent host left behind, so both forms
    // can be removed, each by its own value.
    remove_membership(draft, "admin", std::string());
    EXPECT_EQ(draft.memberships, (std::vector<MembershipEntry>{{"reader", std::nullopt, 0}}));
}

TEST(AccountDraft, ClearingAnObjectsPrivilegesKeepsTheOthersInOrder) {
    const ObjectRef server{0, {}};
    const ObjectRef orders{2, {"orders"}};
    const ObjectRef shop_orders{3, {"shop", "orders"}};
    AccountDraft draft;
    // Server and orders entries are interleaved, so a removal that disturbed the order of the
    // survivors would show in the comparisons.
    draft.privileges = {{"SELECT", orders, false}, {"USAGE", server, true}, {"INSERT", shop_orders, false},
                        {"CONNECT", server, false}, {"UPDATE", orders, true}};
    clear_object_privileges(draft, server);
    EXPECT_EQ(draft.privileges, (std::vector<PrivilegeEntry>{{"SELECT", orders, false}, {"INSERT", shop_orders, false},
                                                             {"UPDATE", orders, true}}));
    // The table of two path parts stays although its last part is also "orders": the whole
    // reference has to match, not just the name.
    clear_object_privileges(draft, orders);
    EXPECT_EQ(draft.privileges, (std::vector<PrivilegeEntry>{{"INSERT", shop_orders, false}}));
}

// Each change drops the old entry of that privilege in the group and, unless the box state is not
// granted, appends a new one. Position therefore carries no meaning.
TEST(AccountDraft, DefaultPrivilegeCheckboxesMoveTheEntryToTheEnd) {
    const DefaultPrivilegeKey key{"owner", std::string("public"), 1};
    std::vector<DefaultPrivilegeEntry> entries = {{"owner", "SELECT", std::string("public"), 1, 1},
                                                  {"owner", "INSERT", std::string("public"), 0, 1},
                                                  // Same privilege, no schema: another group.
                                                  {"owner", "SELECT", std::nullopt, 0, 1}};
    set_default_privilege(entries, key, "SELECT", granted_box_state(false));
    EXPECT_EQ(entries, (std::vector<DefaultPrivilegeEntry>{{"owner", "INSERT", std::string("public"), 0, 1},
                                                           {"owner", "SELECT", std::nullopt, 0, 1}}));
    // SELECT began with the grant option (1) but comes back with 0, because ticking the granted
    // box does not bring back the earlier option.
    set_default_privilege(entries, key, "SELECT", granted_box_state(true));
    EXPECT_EQ(entries.back(), (DefaultPrivilegeEntry{"owner", "SELECT", std::string("public"), 0, 1}));
    set_default_privilege(entries, key, "INSERT", grantable_box_state(true));
    EXPECT_EQ(entries.back(), (DefaultPrivilegeEntry{"owner", "INSERT", std::string("public"), 1, 1}));
    // Clearing the grantable box falls back to a plain grant and does not revoke, so the list
    // still has three entries.
    set_default_privilege(entries, key, "INSERT", grantable_box_state(false));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back(), (DefaultPrivilegeEntry{"owner", "INSERT", std::string("public"), 0, 1}));
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
