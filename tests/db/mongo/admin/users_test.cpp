// usersInfo read into the users tab's records, the search over them and dropUser, on scripted
// replies (the wire-protocol peer has no users).

#include <gtest/gtest.h>

#include "db/mongo/admin/users.h"
#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::admin {
namespace {

using test::ScriptedServer;

constexpr const char* kUsers = R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": [
  {"user": "b", "db": "admin", "roles": [{"role": "root", "db": "admin"}], "mechanisms": ["SCRAM-SHA-256"]},
  {"user": "a", "db": "test", "roles": [{"role": "readWrite", "db": "shop"}, 5, {"role": "read"}],
   "mechanisms": ["SCRAM-SHA-1", 3]},
  "odd",
  {"user": "a", "db": "admin", "roles": "none"},
  {"user": "dbadmin", "db": "Admin"}]}}]})";

TEST(MongoUsers, ListedSortedByDatabaseThenUserWithOddFieldsAsNone) {
    ScriptedServer server(kUsers);
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto users = list_users(**pool);
    ASSERT_TRUE(users) << users.error().display();
    ASSERT_EQ(users->size(), 4u);
    EXPECT_EQ((*users)[0].db + "/" + (*users)[0].user, "Admin/dbadmin");
    EXPECT_EQ((*users)[1].db + "/" + (*users)[1].user, "admin/a");
    EXPECT_EQ((*users)[2].db + "/" + (*users)[2].user, "admin/b");
    EXPECT_EQ((*users)[3].db + "/" + (*users)[3].user, "test/a");
    EXPECT_TRUE((*users)[1].roles.empty());
    const auto& a = (*users)[3];
    EXPECT_EQ(a.roles, (std::vector<std::pair<std::string, std::string>>{{"readWrite", "shop"}, {"read", ""}}));
    EXPECT_EQ(a.mechanisms, std::vector<std::string>{"SCRAM-SHA-1"});
    const auto sent = server.commands_with("usersInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("usersInfo": {"forAllDBs": true}, "$db": "admin")"), std::string::npos) << sent[0];

    const std::vector<std::pair<std::string, int>> searches = {
        {"  ", 4}, {"scram", 2}, {"ADMIN", 3}, {"shop", 1}, {"readWrite@shop", 0}, {"nobody", 0}};
    for (const auto& [search, found] : searches) {
        int n = 0;
        for (const auto& user : *users) n += user_matches(search, user) ? 1 : 0;
        EXPECT_EQ(n, found) << search;
    }
}

TEST(MongoUsers, DropUserRunsOnTheUsersDatabaseAndItsLogTextNamesIt) {
    ScriptedServer server(R"({"replies": [{"command": "dropUser", "reply": [{"ok": 1},
        {"ok": 0, "code": 11, "codeName": "UserNotFound", "errmsg": "User 'x@shop' not found"}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    EXPECT_TRUE(drop_user(**pool, "shop", "it's "));
    const auto sent = server.commands_with("dropUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("dropUser": "it's ", "$db": "shop")"), std::string::npos) << sent[0];
    auto refused = drop_user(**pool, "shop", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Query failed: User 'x@shop' not found (UserNotFound)");
    EXPECT_EQ(drop_user_log_text("shop", "bob"), "use shop\ndb.dropUser('bob')");
}

}  // namespace
}  // namespace velmo::db::mongo::admin
