/*
 * Runs grants through grantable_privileges and checks which ones stay for their scope. Single
 * grants cover the accepted and refused pairs, then a mixed list and an empty one show how whole
 * lists are treated.
 */
#include "db/sql/sqlserver_grantable_privileges.h"

#include <gtest/gtest.h>

namespace velmo::db::sql::users::sqlserver {
namespace {

using driver::PrivilegeGrant;
using driver::PrivilegeScope;

PrivilegeGrant grant(std::string privilege, PrivilegeScope scope) {
    return {std::move(privilege), std::move(scope), false};
}

TEST(SqlServerGrantablePrivileges, KeepsOnlyWhatEachScopeAccepts) {
    const PrivilegeScope server{PrivilegeScope::Global{}};
    const PrivilegeScope database{PrivilegeScope::Database{"shop"}};
    const PrivilegeScope schema{PrivilegeScope::Schema{"dbo"}};
    const PrivilegeScope table{PrivilegeScope::Table{"dbo", "orders"}};
    const PrivilegeScope sequence{PrivilegeScope::Sequence{"dbo", "seq"}};
    const PrivilegeScope function{PrivilegeScope::Function{"dbo", "f", ""}};
    struct Case {
        PrivilegeGrant grant;
        bool kept;
    };
    // The same privilege can pass in one scope and fail in another: EXECUTE stays on a schema or
    // function but not on a table. Names are matched by case, since "select" on a table is dropped
    // while "SELECT" is kept in the mixed list below.
    const Case cases[] = {
        {grant("EXECUTE", table), false},           {grant("EXECUTE", schema), true},
        {grant("EXECUTE", function), true},         {grant("INSERT", sequence), false},
        {grant("UPDATE", sequence), true},          {grant("select", table), false},
        {grant("select", schema), false},           {grant("CREATE TABLE", database), true},
        {grant("CREATE TABLE", schema), false},     {grant("CONTROL", server), false},
        {grant("SELECT", server), false},           {grant("VIEW DEFINITION", function), true},
        {grant("BACKUP DATABASE", database), true},
    };
    for (const auto& c : cases) {
        // One grant per call, so the result size alone tells whether it was kept.
        const auto kept = grantable_privileges({c.grant});
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.grant.privilege;
    }
    std::vector<PrivilegeGrant> mixed = {grant("SELECT", table), grant("EXECUTE", table),
                                         grant("ALTER", sequence)};
    mixed[2].grantable = true;
    // EXECUTE on a table drops out from between the other two, which keep their order.
    EXPECT_EQ(grantable_privileges(mixed), (std::vector<PrivilegeGrant>{mixed[0], mixed[2]}));
    EXPECT_TRUE(grantable_privileges({}).empty());
}

}  // namespace
}  // namespace velmo::db::sql::users::sqlserver
