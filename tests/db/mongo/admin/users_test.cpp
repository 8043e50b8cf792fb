// usersInfo read into the users tab's records, the search over them, rolesInfo's role names and
// the user commands with their log texts, on scripted replies (the wire-protocol peer has no
// users).

#include "db/mongo/admin/users.h"

#include <gtest/gtest.h>

#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::admin {
namespace {

using test::ScriptedServer;

// Entries chosen for their irregular parts: a role that is a number, a role without a database, a
// mechanism that is a number, a string where a user document belongs, roles given as a string, and
// a user with neither roles nor mechanisms. The capital in Admin serves both the sort order and
// the search.
constexpr const char* kUsers =
    R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": [
  {"user": "b", "db": "admin", "roles": [{"role": "root", "db": "admin"}], "mechanisms": ["SCRAM-SHA-256"]},
  {"user": "a", "db": "test", "roles": [{"role": "readWrite", "db": "shop"}, 5, {"role": "read"}],
   "mechanisms": ["SCRAM-SHA-1", 3]},
  "odd",
  {"user": "a", "db": "admin", "roles": "none"},
  {"user": "dbadmin", "db": "Admin"}]}}]})";

// Five entries give four users, since the plain string is skipped. The sort compares the database
// first and by bytes, so Admin comes before admin; within admin, user a comes before b.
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
    // Roles that are no array read as an empty list, and the user is still listed.
    EXPECT_TRUE((*users)[1].roles.empty());
    const auto& a = (*users)[3];
    // The number among the roles is dropped, while the role without a database stays with an empty
    // one.
    EXPECT_EQ(a.roles, (std::vector<RoleEntry>{{"readWrite", "shop"}, {"read", ""}}));
    EXPECT_EQ(a.mechanisms, std::vector<std::string>{"SCRAM-SHA-1"});
    // One command sent to admin covers the users of all databases.
    const auto sent = server.commands_with("usersInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("usersInfo": {"forAllDBs": true}, "$db": "admin")"),
              std::string::npos)
        << sent[0];

    // A blank search matches all four users. "scram" finds the two with mechanisms, "ADMIN"
    // ignores case and finds three, and "shop" is found through a role's database.
    // "readWrite@shop" finds nothing, because role and database are not searched as one joined
    // text.
    const std::vector<std::pair<std::string, int>> searches = {
        {"  ", 4}, {"scram", 2}, {"ADMIN", 3}, {"shop", 1}, {"readWrite@shop", 0}, {"nobody", 0}};
    for (const auto& [search, found] : searches) {
        int n = 0;
        for (const auto& user : *users) n += user_matches(search, user) ? 1 : 0;
        EXPECT_EQ(n, found) << search;
    }
}

// The scripted replies form a list used up in order: the first dropUser succeeds and the second is
// refused.
TEST(MongoUsers, DropUserRunsOnTheUsersDatabaseAndItsLogTextNamesIt) {
    ScriptedServer server(R"({"replies": [{"command": "dropUser", "reply": [{"ok": 1},
        {"ok": 0, "code": 11, "codeName": "UserNotFound", "errmsg": "User 'x@shop' not found"}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    // The quote and the trailing blank must reach the server unchanged; a trimmed name would
    // address a different user.
    EXPECT_TRUE(drop_user(**pool, "shop", "it's "));
    const auto sent = server.commands_with("dropUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("dropUser": "it's ", "$db": "shop")"), std::string::npos) << sent[0];
    auto refused = drop_user(**pool, "shop", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Query failed: User 'x@shop' not found (UserNotFound)");
    // The log text starts with a use line because db.dropUser acts on the shell's current
    // database.
    EXPECT_EQ(drop_user_log_text("shop", "bob"), "use shop\ndb.dropUser('bob')");
}

// Six entries give two names: the second b is a duplicate, the role without a database still
// counts, and the number, the entry without a role and the role that is a number are skipped.
TEST(MongoUsers, RoleNamesAreTheRoleStringsSortedWithoutDuplicates) {
    ScriptedServer server(R"({"replies": [
      {"command": "rolesInfo", "db": "shop", "reply": {"ok": 1, "roles": [
        {"role": "b", "db": "shop"}, {"role": "a"}, {"role": "b"}, 5, {"db": "shop"}, {"role": 7}]}},
      {"command": "rolesInfo", "db": "odd", "reply": {"ok": 1, "roles": {"role": "x"}}},
      {"command": "rolesInfo", "db": "gone", "reply": {"ok": 0, "code": 13, "codeName": "Unauthorized",
        "errmsg": "not authorized on gone"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto names = list_role_names(**pool, "shop");
    ASSERT_TRUE(names) << names.error().display();
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
    const auto sent = server.commands_with("rolesInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"({"rolesInfo": 1, "showBuiltinRoles": true, "$db": "shop")"),
              std::string::npos)
        << sent[0];
    // A roles value that is a document and not an array reads as no roles, without an error. A
    // refusal by the server, as for gone below, does come back as an error.
    auto odd = list_role_names(**pool, "odd");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->empty());
    auto refused = list_role_names(**pool, "gone");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Query failed: not authorized on gone (Unauthorized)");
}

TEST(MongoUsers, UserCommandsSendTheirDocumentsInOrderAndLogNoPassword) {
    ScriptedServer server(R"({"replies": [
      {"command": "createUser", "reply": [{"ok": 1},
        {"ok": 0, "code": 51003, "codeName": "Location51003", "errmsg": "User \"alice@admin\" already exists"}]},
      {"command": "updateUser", "reply": {"ok": 1}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    const std::vector<RoleEntry> roles = {{"readWrite", "shop"}, {"read", "admin"}};
    // The user name is trimmed and the password is not: " alice " is sent as alice, while the
    // blanks around the password belong to it.
    ASSERT_TRUE(create_user(**pool, "admin", " alice ", "  s3cret ", roles));
    auto exists = create_user(**pool, "admin", "alice", "x", {});
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().display(),
              "Query failed: User \"alice@admin\" already exists (Location51003)");
    // A blank name is refused here, before anything is sent.
    auto blank = create_user(**pool, "admin", " \u00a0", "x", {});
    // The name is a space followed by a no-break space, so trimming has to know more than ASCII
    // blanks.
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(), "Invalid data format: Username cannot be empty");
    // Three create_user calls, two commands: the blank name did not reach the server.
    const auto created = server.commands_with("createUser");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(
        created[0].find(
            R"({"createUser": "alice", "pwd": "  s3cret ", "roles": [{"role": "readWrite", "db": "shop"}, )"
            R"({"role": "read", "db": "admin"}], "$db": "admin")"),
        std::string::npos)
        << created[0];
    EXPECT_NE(created[1].find(R"("roles": [], "$db": "admin")"), std::string::npos) << created[1];

    // An empty role list is sent as an empty array, which takes all roles away; leaving the field
    // out would keep them. Each of the two updates carries just the field it changes.
    ASSERT_TRUE(update_user_roles(**pool, "shop", "O'Brien", {}));
    ASSERT_TRUE(change_user_password(**pool, "shop", "O'Brien", " new "));
    const auto updated = server.commands_with("updateUser");
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_NE(updated[0].find(R"({"updateUser": "O'Brien", "roles": [], "$db": "shop"})"),
              std::string::npos)
        << updated[0];
    EXPECT_NE(updated[1].find(R"({"updateUser": "O'Brien", "pwd": " new ", "$db": "shop"})"),
              std::string::npos)
        << updated[1];

    EXPECT_EQ(
        create_user_text("admin", "alice", roles),
        "use admin\ndb.createUser({ user: 'alice', roles: [ { role: 'readWrite', db: 'shop' }, "
        "{ role: 'read', db: 'admin' } ] })  // credentials not logged");
    // An empty list keeps the blank on either side of its missing items, hence two spaces between
    // the brackets.
    EXPECT_EQ(roles_text({}), "[  ]");
    EXPECT_EQ(update_roles_text("shop", "O'Brien", {}),
              "use shop\ndb.updateUser('O\\'Brien', { roles: [  ] })");
    EXPECT_EQ(change_password_text("admin", "alice"),
              "use admin\n// Update credentials for user 'alice' (credentials not logged)");
}

}  // namespace
}  // namespace velmo::db::mongo::admin
