/*
 * Hands save and drop requests for SQL Server accounts to the statement builder and compares the
 * T-SQL it returns, text by text and in order. The helpers at the top make an account state with
 * or without a login, and save() joins the edited state, the loaded state and a password into one
 * change. A change with no loaded state creates the account, while one with a loaded state yields
 * only the differences. sql_of() reduces a built result to its statement texts, so a case is just
 * a change and a list of strings. Refusals are compared by their display text, and the last test
 * covers the predicate that separates login statements from database user statements.
 */
#include "db/sql/sqlserver_user_statements.h"

#include <gtest/gtest.h>

#include "privilege_scopes.h"

namespace velmo::db::sql::users::sqlserver {
namespace {

using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::RoleMembership;
using driver::SqlServerAccountAttributes;
using driver::UserChange;
using driver::UserState;
using sql::testing::database;
using sql::testing::table;

// The fields left alone keep the defaults of SqlServerAccountAttributes, and the create test shows
// what they lead to: CHECK_POLICY = OFF, no default database and no DISABLE statement. The struct
// is filled first and then assigned whole, because state.attributes is a variant that can hold
// another server's type.
UserState login(std::string name, std::string type = "SQL_LOGIN") {
    UserState state;
    state.name = std::move(name);
    SqlServerAccountAttributes a;
    a.principal_type = std::move(type);
    a.has_login = true;
    state.attributes = a;
    return state;
}

// Starts from login() and then clears has_login, so the two kinds of state differ only in the type
// text and this flag.
UserState user_without_login(std::string name) {
    UserState state = login(std::move(name), "DATABASE_USER");
    std::get<SqlServerAccountAttributes>(state.attributes).has_login = false;
    return state;
}

// Returns a reference into the state's own variant, so an assignment through it edits that state.
// std::get throws std::bad_variant_access if the state holds another server's attributes, so call
// it only on states built by login() or user_without_login().
SqlServerAccountAttributes& attributes(UserState& state) {
    return std::get<SqlServerAccountAttributes>(state.attributes);
}

// The second field decides which statement a membership leads to: "SERVER" gives ALTER SERVER
// ROLE, while the std::nullopt of database_role() gives ALTER ROLE.
RoleMembership server_role(std::string name) {
    return {std::move(name), std::string("SERVER"), false, true, true, false};
}
RoleMembership database_role(std::string name) {
    return {std::move(name), std::nullopt, false, true, true, false};
}

// A loaded state of std::nullopt asks for a new account. A password of std::nullopt means that
// none was given, which is an error for a new SQL login but fine when an existing one is altered.
UserChange save(UserState edited, std::optional<UserState> loaded = std::nullopt,
                std::optional<std::string> password = std::nullopt) {
    return {UserChange::Save{std::move(edited), std::move(loaded), std::move(password)}};
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so don't compile in a
// function that returns a vector. A failed build is therefore recorded as a failure and yields an
// empty list, so even a case that expects no statements cannot pass by accident.
std::vector<std::string> sql_of(const UserChange& change) {
    auto built = sqlserver_user_change_statements(change);
    EXPECT_TRUE(built) << (built ? "" : built.error().display());
    std::vector<std::string> out;
    if (built)
        for (const auto& s : *built) out.push_back(s.sql);
    return out;
}

// The quote in the password is doubled inside the literal, so it's becomes N'it''s'. The preview
// has a fixed mask in place of the literal, which also hides the password's length.
TEST(SqlServerUserStatements, CreatesASqlLoginWithItsUserAndMasksThePassword) {
    auto built = sqlserver_user_change_statements(save(login("app"), std::nullopt, "it's"));
    ASSERT_TRUE(built) << built.error().display();
    // Has to be an ASSERT, since the lines below index both elements.
    ASSERT_EQ(built->size(), 2u);
    EXPECT_EQ((*built)[0].sql, "CREATE LOGIN [app] WITH PASSWORD = N'it''s', CHECK_POLICY = OFF");
    EXPECT_EQ((*built)[0].preview,
              "CREATE LOGIN [app] WITH PASSWORD = '********', CHECK_POLICY = OFF");
    // Both spellings are listed because neither covers the other: the text it's does not occur
    // inside N'it''s', so a search for the raw password alone would miss the escaped one.
    EXPECT_EQ((*built)[0].secrets, (std::vector<std::string>{"it's", "N'it''s'"}));
    EXPECT_EQ((*built)[1].sql, "CREATE USER [app] FOR LOGIN [app]");
    EXPECT_EQ((*built)[1].preview, (*built)[1].sql);
}

// The principal type picks the form of CREATE LOGIN: FROM WINDOWS, FROM EXTERNAL PROVIDER or WITH
// PASSWORD. Only the SQL login carries a password and CHECK_POLICY, and an account without a login
// gets a single CREATE USER.
TEST(SqlServerUserStatements, CreatesEachKindOfAccount) {
    UserState group = login("CORP\\sales", "WINDOWS_GROUP");
    attributes(group).default_database = "sales";
    // Checks bracket quoting: a closing bracket in a name is doubled, so ext]er is written
    // [ext]]er].
    UserState external = login("ext]er", "EXTERNAL_LOGIN");
    UserState disabled = login("off");
    // The disabled flag is no option of the CREATE LOGIN text. It comes out as an ALTER LOGIN of
    // its own, after the user has been created.
    attributes(disabled).disabled = true;
    attributes(disabled).check_policy = true;
    attributes(disabled).default_database = "db";
    const std::vector<std::pair<UserChange, std::vector<std::string>>> cases = {
        {save(group),
         {"CREATE LOGIN [CORP\\sales] FROM WINDOWS WITH DEFAULT_DATABASE = [sales]",
          "CREATE USER [CORP\\sales] FOR LOGIN [CORP\\sales]"}},
        {save(external),
         {"CREATE LOGIN [ext]]er] FROM EXTERNAL PROVIDER",
          "CREATE USER [ext]]er] FOR LOGIN [ext]]er]"}},
        {save(disabled, std::nullopt, "pw"),
         {"CREATE LOGIN [off] WITH PASSWORD = N'pw', DEFAULT_DATABASE = [db], CHECK_POLICY = ON",
          "CREATE USER [off] FOR LOGIN [off]", "ALTER LOGIN [off] DISABLE"}},
        {save(user_without_login("bob")), {"CREATE USER [bob] WITHOUT LOGIN"}},
    };
    for (const auto& [change, expected] : cases) EXPECT_EQ(sql_of(change), expected);
}

// Each edited state is a copy of the loaded one with one field changed, apart from enabled, which
// builds on policy and so differs in two. Login options share one ALTER LOGIN, while ENABLE needs
// a second statement.
TEST(SqlServerUserStatements, AltersOnlyWhatChanged) {
    UserState before = login("x");
    attributes(before).default_database = "sales";
    attributes(before).disabled = true;
    UserState cleared = before;
    // Clearing the default database cannot simply be left out, as the login would keep sales. It
    // is written as a change to master.
    attributes(cleared).default_database.reset();
    UserState policy = before;
    attributes(policy).check_policy = true;
    UserState enabled = policy;
    attributes(enabled).disabled = false;
    const std::vector<std::pair<UserChange, std::vector<std::string>>> cases = {
        {save(before, before), {}},
        {save(cleared, before), {"ALTER LOGIN [x] WITH DEFAULT_DATABASE = [master]"}},
        {save(policy, before, "n3w"),
         {"ALTER LOGIN [x] WITH PASSWORD = N'n3w', CHECK_POLICY = ON"}},
        {save(enabled, before),
         {"ALTER LOGIN [x] WITH CHECK_POLICY = ON", "ALTER LOGIN [x] ENABLE"}},
        {save(user_without_login("bob"), user_without_login("bob")), {}},
    };
    for (const auto& [change, expected] : cases) EXPECT_EQ(sql_of(change), expected);
}

// Privileges and memberships are compared between the two states, and only differences are
// written. DELETE is gone, so it is revoked. SELECT stays but loses its grant option, so only that
// option is revoked.
TEST(SqlServerUserStatements, WritesPermissionsThenMemberships) {
    UserState before = login("app");
    before.privileges = {{"DELETE", table("s", "t"), false}, {"SELECT", table("s", "t"), true}};
    before.memberships = {database_role("db_owner")};
    UserState after = login("app");
    // The last two entries lead to no statement: one privilege is not managed for a database, and
    // the other has global scope. The "(int)" of the function does not reach the SQL either, which
    // names only [dbo].[run].
    after.privileges = {
        {"SELECT", table("s", "t"), false},
        {"INSERT", table("s", "t"), false},
        {"CREATE TABLE", database("shop"), false},
        {"ALTER", database("shop"), true},
        {"EXECUTE", {PrivilegeScope::Function{"dbo", "run", "(int)"}}, false},
        {"IMPERSONATE", database("shop"), false},  // not managed: ignored
        {"SELECT", {PrivilegeScope::Global{}}, false},
    };
    after.memberships = {server_role("sysadmin")};
    // The order is part of the check: database permissions come first, although the edited list
    // has table ones before them, then tables, then functions. Memberships follow, with the new
    // role added before the old one is dropped.
    EXPECT_EQ(sql_of(save(after, before)),
              (std::vector<std::string>{
                  "GRANT CREATE TABLE TO [app]",
                  "GRANT ALTER ON DATABASE::[shop] TO [app] WITH GRANT OPTION",
                  "REVOKE DELETE ON OBJECT::[s].[t] FROM [app]",
                  "REVOKE GRANT OPTION FOR SELECT ON OBJECT::[s].[t] FROM [app]",
                  "GRANT INSERT ON OBJECT::[s].[t] TO [app]",
                  "GRANT EXECUTE ON OBJECT::[dbo].[run] TO [app]",
                  "ALTER SERVER ROLE [sysadmin] ADD MEMBER [app]",
                  "ALTER ROLE [db_owner] DROP MEMBER [app]",
              }));
}

// The name holds both a quote and a closing bracket, because it is written in two ways: as a
// string, o'neil] becomes N'o''neil]', and as an identifier it becomes [o'neil]]]. Each DROP has
// its own existence test, so an account with only a user or only a login still works.
TEST(SqlServerUserStatements, DropsTheUserThenTheLoginWhenEachExists) {
    driver::UserEntry entry{"o'neil]", std::nullopt, SqlServerAccountAttributes{}, false};
    EXPECT_EQ(
        sql_of({UserChange::Drop{entry}}),
        (std::vector<std::string>{"IF USER_ID(N'o''neil]') IS NOT NULL DROP USER [o'neil]]]",
                                  "IF SUSER_ID(N'o''neil]') IS NOT NULL DROP LOGIN [o'neil]]]"}));
}

TEST(SqlServerUserStatements, RefusesWhatCannotBeWritten) {
    UserState windows = login("w", "WINDOWS_LOGIN");
    // Has the same name as the Windows login, so the type is the only difference and the case
    // cannot be refused as a rename.
    UserState other = login("w", "SQL_LOGIN");
    UserState renamed = login("y");
    UserState mysql = login("m");
    mysql.attributes = driver::MySqlAccountAttributes{};
    // Some cases break two rules and so fix the order of the checks. The blank name also has no
    // password, yet the name is reported. A name of only white space counts as empty.
    const std::vector<std::pair<UserChange, std::string>> cases = {
        {save(login(" \t")), "Name cannot be empty"},
        {save(mysql), "SQL Server login attribute type mismatch"},
        {save(login("m"), mysql), "SQL Server login attribute type mismatch"},
        {save(login("app")), "A SQL login needs a password"},
        {save(windows, std::nullopt, "pw"), "Only SQL logins have passwords"},
        {save(windows, windows, "pw"), "Only SQL logins have passwords"},
        {save(login("r", "SERVER_ROLE"), std::nullopt, "pw"),
         "Cannot create a SQL Server login of type SERVER_ROLE"},
        {save(user_without_login("u"), std::nullopt, "pw"),
         "Database users without a login have no password"},
        {save(user_without_login("u"), user_without_login("u"), "pw"),
         "Database users without a login have no password"},
        {save(renamed, login("x")), "SQL Server login names cannot be changed here"},
        {save(other, windows), "Cannot change the type of a SQL Server login"},
        {save(user_without_login("w"), windows), "Cannot change the type of a SQL Server login"},
    };
    for (const auto& [change, message] : cases) {
        auto built = sqlserver_user_change_statements(change);
        ASSERT_FALSE(built) << message;
        EXPECT_EQ(built.error().display(), "Invalid data format: " + message);
    }
}

// LOGIN has to be the word right after the verb, or follow a SUSER_ID guard. CREATE USER [a] FOR
// LOGIN [a] therefore stays at database level. Blanks and tabs are skipped, but the match is
// case-sensitive and takes whole words, so LOGINS does not count.
TEST(SqlServerUserStatements, TellsServerLevelStatements) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"CREATE LOGIN [a] WITH PASSWORD = N'x'", true},
        {"  ALTER\tLOGIN [a] DISABLE", true},
        {"DROP LOGIN [a]", true},
        {"IF SUSER_ID(N'a') IS NOT NULL DROP LOGIN [a]", true},
        {"IF USER_ID(N'a') IS NOT NULL DROP USER [a]", false},
        {"CREATE USER [a] FOR LOGIN [a]", false},
        {"create login [a]", false},
        {"CREATE LOGINS", false},
        {"CREATE", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_server_level_statement(text), expected) << text;
}

}  // namespace
}  // namespace velmo::db::sql::users::sqlserver
