// Logins and database users.

#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

TEST_F(SqlServerDriverTest, ListsLoginsByNameAndUsersWithoutALogin) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto users = driver->list_users();
    ASSERT_TRUE(users) << users.error().display();
    std::vector<std::string> names;
    for (const auto& u : *users) names.push_back(u.name);
    // Named by their names, not their types; velmo's database user is its login's other side.
    EXPECT_EQ(names, (std::vector<std::string>{"CORP\\ops", "app_reader", "sa", "velmo"}));
    const auto& sa = std::get<driver::SqlServerAccountAttributes>((*users)[2].attributes);
    EXPECT_EQ(sa.principal_type, "SQL_LOGIN");
    EXPECT_TRUE(sa.disabled);
    EXPECT_TRUE(sa.check_policy);
    EXPECT_EQ(sa.default_database, "master");
    EXPECT_EQ(std::get<driver::SqlServerAccountAttributes>((*users)[1].attributes).principal_type, "DATABASE_USER");
    EXPECT_FALSE(std::get<driver::SqlServerAccountAttributes>((*users)[0].attributes).check_policy);
    EXPECT_TRUE((*users)[3].is_current);

    auto details = driver->user_details("velmo", std::nullopt);
    ASSERT_TRUE(details) << details.error().display();
    ASSERT_EQ(details->memberships.size(), 1u);
    EXPECT_EQ(details->memberships[0].role, "db_datareader");
    auto admin = driver->user_details("sa", std::nullopt);
    ASSERT_TRUE(admin);
    ASSERT_EQ(admin->memberships.size(), 1u);
    EXPECT_EQ(admin->memberships[0].host, "SERVER");
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
