/*
 * Covers the writing side: the difference between a loaded and an edited account state becomes an
 * ordered list of SQL statements. Without a loaded state the account is created; otherwise it is
 * renamed or altered, then its privileges and roles are brought in line, and two equal states
 * without a new password give no statements. Each statement carries the SQL, a preview with the
 * password masked, and the secret texts it contains. A change that the flavour cannot express
 * returns an error and no statements. The last tests cover dropping accounts and the privilege
 * differences whose scope order the statements follow.
 */
#include "db/sql/mysql_user_statements.h"

#include <gtest/gtest.h>

#include "db/sql/privilege_changes.h"
#include "privilege_scopes.h"

namespace velmo::db::sql::users::mysql {
namespace {

using driver::MySqlAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::UserState;
using sql::MySqlEscapes;

using sql::testing::database;
using sql::testing::global;
using sql::testing::table;

// The defaults give 'app'@'%' with unset limits, so a test states just what it changes.
UserState account(std::string name = "app", std::optional<std::string> host = "%") {
    UserState state;
    state.name = std::move(name);
    state.host = std::move(host);
    // The variant has to hold the MySQL alternative before attributes() is used, because std::get
    // throws on another one.
    state.attributes = MySqlAccountAttributes{};
    return state;
}

// Returns a reference into the given state, so writing through it edits that state; it must not
// outlive it.
MySqlAccountAttributes& attributes(UserState& state) {
    return std::get<MySqlAccountAttributes>(state.attributes);
}

// The host is fixed at '%', which is why expected role names read 'r1'@'%'.
RoleMembership role(std::string name, bool admin = false, bool is_default = false) {
    return {std::move(name), std::string("%"), admin, true, true, is_default};
}

// Keeps the order of the statements, which the comparisons depend on.
std::vector<std::string> sql_of(const std::vector<AccountStatement>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) out.push_back(s.sql);
    return out;
}

TEST(MySqlUserChanges, StatementsForEachKindOfChange) {
    struct Case {
        const char* name;
        MySqlFlavor flavor;
        // No value means that the account does not exist yet.
        std::optional<UserState> loaded;
        UserState edited;
        // No value leaves the password alone, which differs from an empty string.
        std::optional<std::string> password;
        std::vector<std::string> want;
    };
    std::vector<Case> cases;
    {
        UserState same = account();
        same.privileges = {{"SELECT", database("shop"), false}};
        // The same state on both sides must produce nothing, even though it holds a privilege.
        cases.push_back({"unchanged draft", MySqlFlavor::MySql8, same, same, std::nullopt, {}});
    }
    {
        UserState fresh = account();
        attributes(fresh).max_user_connections = 5;
        attributes(fresh).account_locked = true;
        // Password, limit and lock go into one CREATE USER, with the limit before the lock, so the
        // account never exists unlocked in between.
        cases.push_back({"new user with a limit, locked",
                         MySqlFlavor::MySql8,
                         std::nullopt,
                         fresh,
                         "pw",
                         {"CREATE USER 'app'@'%' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 5 "
                          "ACCOUNT LOCK"}});
        // The limit is left out without an error on TiDB, while the lock is still written.
        cases.push_back({"TiDB writes no limits",
                         MySqlFlavor::TiDb,
                         std::nullopt,
                         fresh,
                         "pw",
                         {"CREATE USER 'app'@'%' IDENTIFIED BY 'pw' ACCOUNT LOCK"}});
    }
    {
        UserState moved = account("app", "10.0.0.%");
        moved.privileges = {{"SELECT", database("shop"), false}};
        UserState before = account();
        // Equal privileges on both sides leave the rename as the sole difference. RENAME USER
        // carries the existing grants over to the new name, so they are not granted again.
        before.privileges = moved.privileges;
        cases.push_back({"host change renames only",
                         MySqlFlavor::MySql8,
                         before,
                         moved,
                         std::nullopt,
                         {"RENAME USER 'app'@'%' TO 'app'@'10.0.0.%'"}});
    }
    {
        UserState before = account();
        attributes(before).max_queries_per_hour = 100;
        attributes(before).account_locked = true;
        UserState after = account();
        // Going from 100 back to the default has to be written as 0, which MySQL reads as no
        // limit; leaving the clause out would keep 100. Both changes share one ALTER USER.
        cases.push_back({"lifted limit and unlock",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         std::nullopt,
                         {"ALTER USER 'app'@'%' WITH MAX_QUERIES_PER_HOUR 0 ACCOUNT UNLOCK"}});
    }
    {
        UserState before = account();
        attributes(before).password_expired = true;
        UserState after = account();
        // No separate clause is written for the expiry, because setting a password clears it. The
        // same edit without a password is refused further down.
        cases.push_back({"expiry cleared with a new password",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         "new",
                         {"ALTER USER 'app'@'%' IDENTIFIED BY 'new'"}});
    }
    {
        UserState before = account();
        before.privileges = {{"UPDATE", database("shop"), false},
                             {"DELETE", table("shop", "t"), false}};
        UserState after = account();
        // UPDATE on shop is on both sides and so stays out of the SQL. BACKUP_ADMIN yields no
        // statement either.
        after.privileges = {
            {"UPDATE", database("shop"), false}, {"SELECT", database("shop"), false},
            {"INSERT", database("shop"), false}, {"INSERT", table("shop", "t"), false},
            {"GRANT OPTION", global(), false},   {"BACKUP_ADMIN", global(), false},
            {"USAGE", global(), false}};
        // Statements go from the global scope to the database and then the table, and within one
        // object the revoke comes first: DELETE is taken from shop.t before INSERT is given. GRANT
        // OPTION is written as a WITH clause on a grant of USAGE, which conveys no right of its
        // own.
        cases.push_back({"privileges in object order, revoke before grant",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         std::nullopt,
                         {"GRANT USAGE ON *.* TO 'app'@'%' WITH GRANT OPTION",
                          "GRANT SELECT, INSERT ON `shop`.* TO 'app'@'%'",
                          "REVOKE DELETE ON `shop`.`t` FROM 'app'@'%'",
                          "GRANT INSERT ON `shop`.`t` TO 'app'@'%'"}});
    }
    {
        UserState before = account();
        before.privileges = {{"SELECT", database("shop"), false},
                             {"GRANT OPTION", database("shop"), false}};
        UserState after = account();
        after.privileges = {{"SELECT", database("shop"), false}};
        // Granting it uses a WITH clause, but revoking names it like a privilege. SELECT is
        // unchanged and is not revoked along with it.
        cases.push_back({"removing GRANT OPTION revokes it by name",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         std::nullopt,
                         {"REVOKE GRANT OPTION ON `shop`.* FROM 'app'@'%'"}});
    }
    {
        UserState fresh = account("reader", std::nullopt);
        attributes(fresh).is_role = true;
        // is_role switches the statement to CREATE ROLE, which takes neither a host nor a
        // password.
        cases.push_back({"MariaDB role",
                         MySqlFlavor::MariaDb,
                         std::nullopt,
                         fresh,
                         std::nullopt,
                         {"CREATE ROLE 'reader'"}});
        // MariaDB keeps its roles under host '': they are named alone.
        UserState granted = account("reader", "");
        attributes(granted).is_role = true;
        // The copy is taken before the privilege is added, so the two states differ by exactly
        // that one grant.
        UserState loaded = granted;
        granted.privileges = {{"SELECT", database("shop"), false}};
        cases.push_back({"MariaDB role of host ''",
                         MySqlFlavor::MariaDb,
                         loaded,
                         granted,
                         std::nullopt,
                         {"GRANT SELECT ON `shop`.* TO 'reader'"}});
    }
    {
        // A bare name is host '%' to MySQL: another account.
        UserState before = account("app", "");
        UserState after = account("app", "");
        after.privileges = {{"SELECT", database("shop"), false}};
        // The account is altered before its privileges are granted, and both statements must write
        // the empty host out.
        cases.push_back(
            {"MySQL account of host ''",
             MySqlFlavor::MySql8,
             before,
             after,
             "pw",
             {"ALTER USER 'app'@'' IDENTIFIED BY 'pw'", "GRANT SELECT ON `shop`.* TO 'app'@''"}});
    }
    {
        UserState before = account();
        before.memberships = {role("r1", true), role("r2")};
        UserState after = account();
        // Three changes at once: r1 loses its admin option and becomes the default, r2 goes away
        // and r3 is new.
        after.memberships = {role("r1", false, true), role("r3")};
        // MariaDB can withdraw the admin option by itself, so r1 stays granted throughout. Revokes
        // precede grants, and the default role comes last because a role has to be granted before
        // it can be the default.
        cases.push_back(
            {"roles on MariaDB",
             MySqlFlavor::MariaDb,
             before,
             after,
             std::nullopt,
             {"REVOKE 'r2'@'%' FROM 'app'@'%'", "REVOKE ADMIN OPTION FOR 'r1'@'%' FROM 'app'@'%'",
              "GRANT 'r3'@'%' TO 'app'@'%'", "SET DEFAULT ROLE 'r1'@'%' FOR 'app'@'%'"}});
        // Here the admin option is not withdrawn separately: r1 is revoked whole and granted again
        // without it. The default role clause also uses TO where MariaDB uses FOR.
        cases.push_back({"roles on MySQL 8",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         std::nullopt,
                         {"REVOKE 'r2'@'%' FROM 'app'@'%'", "REVOKE 'r1'@'%' FROM 'app'@'%'",
                          "GRANT 'r1'@'%' TO 'app'@'%'", "GRANT 'r3'@'%' TO 'app'@'%'",
                          "SET DEFAULT ROLE 'r1'@'%' TO 'app'@'%'"}});
    }
    {
        UserState before = account();
        before.memberships = {role("r1", false, true)};
        UserState after = account();
        after.memberships = {role("r1")};
        // The membership itself is unchanged, so r1 is neither revoked nor granted; an empty set
        // of defaults is written as NONE.
        cases.push_back({"clearing default roles on MySQL 8",
                         MySqlFlavor::MySql8,
                         before,
                         after,
                         std::nullopt,
                         {"SET DEFAULT ROLE NONE TO 'app'@'%'"}});
        // With equal memberships a differing default mark is passed over on 5.7. Adding a role
        // there is an error instead, as the refusal cases show.
        cases.push_back({"default roles alone on MySQL 5.7",
                         MySqlFlavor::MySql57,
                         before,
                         after,
                         std::nullopt,
                         {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = mysql_user_change_statements(c.flavor, MySqlEscapes::Backslash, c.loaded,
                                                  c.edited, c.password);
        ASSERT_TRUE(built) << built.error().display();
        // Whole lists are compared, so an extra statement or a wrong order fails the case.
        EXPECT_EQ(sql_of(*built), c.want);
    }
}

TEST(MySqlUserChanges, PasswordsAreMaskedAndKeptAsSecrets) {
    UserState fresh = account();
    auto built = mysql_user_change_statements(MySqlFlavor::MySql8, MySqlEscapes::Backslash,
                                              std::nullopt, fresh, std::string("it's"));
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ(built->front().sql, "CREATE USER 'app'@'%' IDENTIFIED BY 'it''s'");
    // The mask has a fixed width: eight stars for a password of four characters, so the preview
    // does not give away its length.
    EXPECT_EQ(built->front().preview, "CREATE USER 'app'@'%' IDENTIFIED BY '********'");
    // Both spellings are kept because neither contains the other: a search for it's finds nothing
    // in it''s, which is the form that appears in the SQL.
    EXPECT_EQ(built->front().secrets, (std::vector<std::string>{"it's", "it''s"}));
    // An existing MariaDB account's password goes through SET PASSWORD, masked the same way.
    UserState ed25519 = fresh;
    attributes(ed25519).auth_plugin = "ed25519";
    UserState limited = ed25519;
    // Adding a limit shows that the password and the other attributes become separate statements
    // here, with the password first.
    attributes(limited).max_user_connections = 3;
    auto changed = mysql_user_change_statements(MySqlFlavor::MariaDb, MySqlEscapes::Backslash,
                                                ed25519, limited, std::string("it's"));
    ASSERT_TRUE(changed) << changed.error().display();
    ASSERT_EQ(changed->size(), 2u);
    EXPECT_EQ(changed->front().sql, "SET PASSWORD FOR 'app'@'%' = PASSWORD('it''s')");
    EXPECT_EQ(changed->front().preview, "SET PASSWORD FOR 'app'@'%' = PASSWORD('********')");
    EXPECT_EQ(changed->front().secrets, (std::vector<std::string>{"it's", "it''s"}));
    EXPECT_EQ(changed->back().sql, "ALTER USER 'app'@'%' WITH MAX_USER_CONNECTIONS 3");
    // The second statement contains no password, so it has nothing to hide.
    EXPECT_TRUE(changed->back().secrets.empty());
    // Whose plugin the listing could not read keeps IDENTIFIED BY.
    auto unread = mysql_user_change_statements(MySqlFlavor::MariaDb, MySqlEscapes::Backslash, fresh,
                                               fresh, std::string("it's"));
    ASSERT_TRUE(unread) << unread.error().display();
    ASSERT_EQ(unread->size(), 1u);
    // Loaded and edited states are the same object here, so the new password alone causes the
    // statement.
    EXPECT_EQ(unread->front().sql, "ALTER USER 'app'@'%' IDENTIFIED BY 'it''s'");
    // An empty password is still a password: the clause is written with '' instead of being left
    // out.
    auto empty = mysql_user_change_statements(MySqlFlavor::MySql8, MySqlEscapes::Backslash,
                                              std::nullopt, fresh, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->front().sql, "CREATE USER 'app'@'%' IDENTIFIED BY ''");
}

TEST(MySqlUserChanges, RefusalsReturnNoStatements) {
    struct Case {
        const char* name;
        MySqlFlavor flavor;
        std::optional<UserState> loaded;
        UserState edited;
        std::optional<std::string> password;
        // Holds the text after the common "Invalid data format: " prefix, which the check below
        // puts in front.
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty name", MySqlFlavor::MySql8, std::nullopt, account(""), std::nullopt,
                     "Username cannot be empty"});
    {
        UserState other = account();
        other.attributes = driver::PostgresAccountAttributes{};
        cases.push_back({"attributes of another engine", MySqlFlavor::MySql8, std::nullopt, other,
                         std::nullopt, "MySQL account attribute type mismatch"});
        // The loaded state is checked as well as the edited one, since both have their attributes
        // read as MySQL ones.
        cases.push_back({"loaded attributes of another engine", MySqlFlavor::MySql8, other,
                         account(), std::nullopt, "MySQL account attribute type mismatch"});
    }
    {
        // The loaded account is expired and the edited one is not, with no password to go with the
        // change.
        UserState before = account();
        attributes(before).password_expired = true;
        cases.push_back({"expiry cleared without a password", MySqlFlavor::MySql8, before,
                         account(), std::nullopt,
                         "Clearing password expiry requires setting a new password at the same "
                         "time"});
    }
    {
        UserState before = account();
        attributes(before).is_role = true;
        // Copied from the role, so the lock is the one difference and the state remains a role.
        UserState after = before;
        attributes(after).account_locked = true;
        cases.push_back({"MariaDB role locked", MySqlFlavor::MariaDb, before, after, std::nullopt,
                         "MariaDB roles have no password or account attributes"});
    }
    {
        UserState chain = account();
        attributes(chain).auth_plugin = "mysql_native_password";
        // This flag, not the plugin name, leads to the refusal: both states are equal and the
        // password is the whole request.
        attributes(chain).several_plugins = true;
        cases.push_back({"MariaDB password for a chain of plugins", MySqlFlavor::MariaDb, chain,
                         chain, std::string("pw"),
                         "This account signs in through several plugins; a new password would "
                         "reach only the first of them. Change it with ALTER USER ... IDENTIFIED "
                         "VIA"});
    }
    {
        UserState after = account();
        // The scope is what gets refused, since GRANT OPTION is a valid name on the scopes that
        // MySQL has.
        after.privileges = {{"GRANT OPTION", {PrivilegeScope::Schema{"s"}}, false}};
        cases.push_back({"scope the family lacks", MySqlFlavor::MySql8, account(), after,
                         std::nullopt, "MySQL only supports global, database and table scopes"});
    }
    {
        UserState after = account();
        after.memberships = {role("r1", true)};
        cases.push_back({"TiDB admin option", MySqlFlavor::TiDb, account(), after, std::nullopt,
                         "TiDB does not support WITH ADMIN OPTION on roles"});
        // Each membership is valid by itself; the limit applies to how many of them are marked as
        // default.
        UserState two = account();
        two.memberships = {role("r1", false, true), role("r2", false, true)};
        cases.push_back({"two MariaDB default roles", MySqlFlavor::MariaDb, account(), two,
                         std::nullopt, "MariaDB allows only one default role"});
        // The role carries neither the admin option nor the default mark, so plain membership is
        // enough to be refused on 5.7.
        UserState granted = account();
        granted.memberships = {role("r1")};
        cases.push_back({"roles on MySQL 5.7", MySqlFlavor::MySql57, account(), granted,
                         std::nullopt, "MySQL 5.7 has no roles"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = mysql_user_change_statements(c.flavor, MySqlEscapes::Backslash, c.loaded,
                                                  c.edited, c.password);
        // The result holds either statements or an error, so a refused change leaves nothing that
        // could be run in part.
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().display(), std::string("Invalid data format: ") + c.message);
    }
}

TEST(MySqlUserChanges, DropStatementsForUsersAndRoles) {
    driver::UserEntry user{"app", std::string("%"), MySqlAccountAttributes{}, false};
    EXPECT_EQ(drop_account_statement(user, MySqlEscapes::Backslash, MySqlFlavor::MySql8).sql,
              "DROP USER 'app'@'%'");
    // The empty host has to appear in the SQL: a bare 'app' means 'app'@'%' to MySQL, and the
    // statement would drop a different account.
    driver::UserEntry anywhere{"app", std::string(""), MySqlAccountAttributes{}, false};
    EXPECT_EQ(drop_account_statement(anywhere, MySqlEscapes::Backslash, MySqlFlavor::MySql8).sql,
              "DROP USER 'app'@''");
    MySqlAccountAttributes role_attributes;
    // The attribute, not the missing host, marks the entry as a role and turns DROP USER into DROP
    // ROLE.
    role_attributes.is_role = true;
    driver::UserEntry role_entry{"reader", std::nullopt, role_attributes, false};
    const AccountStatement dropped =
        drop_account_statement(role_entry, MySqlEscapes::Backslash, MySqlFlavor::MariaDb);
    EXPECT_EQ(dropped.sql, "DROP ROLE 'reader'");
    // Dropping involves no password, so there is nothing to mask and the preview equals the SQL.
    EXPECT_EQ(dropped.preview, dropped.sql);
    EXPECT_TRUE(dropped.secrets.empty());
}

TEST(PrivilegeChanges, ChangeSetsAndObjectOrder) {
    const std::vector<PrivilegeGrant> same = {{"SELECT", table("s", "t"), false}};
    // Unchanged objects get no entry at all, rather than an entry with empty lists.
    EXPECT_TRUE(diff_privileges(same, same).empty());

    auto gained = diff_privileges(same, {{"SELECT", table("s", "t"), true}});
    ASSERT_EQ(gained.size(), 1u);
    // The privilege is held on both sides and only its grantable flag changes. Gaining the flag
    // fills the second list, losing it the third, and the other lists stay empty.
    EXPECT_EQ(gained.begin()->second, (PrivilegeChanges{{}, {"SELECT"}, {}, {}}));
    auto lost = diff_privileges({{"SELECT", table("s", "t"), true}}, same);
    EXPECT_EQ(lost.begin()->second, (PrivilegeChanges{{}, {}, {"SELECT"}, {}}));

    // The grants are given out of order on purpose, with one scope of each kind and a second
    // table.
    auto spread = diff_privileges({}, {{"SELECT", table("s", "u"), false},
                                       {"SELECT", table("s", "t"), false},
                                       {"USAGE", {PrivilegeScope::Schema{"a"}}, false},
                                       {"CONNECT", database("z"), false},
                                       {"X", global(), false}});
    std::vector<PrivilegeScope> order;
    for (const auto& [scope, changes] : spread) order.push_back(scope);
    // The kind of scope is compared before the name: database z precedes schema a, although a
    // sorts first. Names decide within one kind, so table t comes before u whatever the input
    // order.
    EXPECT_EQ(order, (std::vector<PrivilegeScope>{global(),
                                                  database("z"),
                                                  {PrivilegeScope::Schema{"a"}},
                                                  table("s", "t"),
                                                  table("s", "u")}));
}

}  // namespace
}  // namespace velmo::db::sql::users::mysql
