/*
 * Checks read_user_details and effective_privileges against a live PostgreSQL server. SetUp
 * creates a database named after the process id, connects to it and makes that connection the
 * current one, so the statements that follow act there; TearDown puts the first connection back
 * before the base class cleans up. Tests take their role names from role(), which also registers
 * the cleanup, and must still create the role themselves. They grant through SQL and compare the
 * structured lists with the expected ones, and raw_grants, the same facts as statements, line by
 * line. The order counts in both, so a change of sorting in the reader shows up here.
 */
#include "db/postgres/users_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace velmo::db::postgres::catalog {
namespace {

using driver::DefaultObjectType;
using driver::PrivilegeScope;
using testing::CatalogueTest;

// Runs in a database of its own: the reader scans every object of the database, and other
// tests drop theirs at any moment.
class UsersReaderTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // A fatal failure or a skip in the base SetUp does not stop this override by itself, so it
        // has to look before it uses the connection.
        if (connection == nullptr || HasFatalFailure() || IsSkipped()) return;
        std::string database = "pgusers_db_" + std::to_string(getpid());
        // A run that died may have left a database under the same process id. FORCE ends sessions
        // still connected to it, which would otherwise block the drop.
        exec_quiet("DROP DATABASE IF EXISTS " + quoted(database) + " WITH (FORCE)");
        exec("CREATE DATABASE " + quoted(database));
        on_teardown("DROP DATABASE IF EXISTS " + quoted(database) + " WITH (FORCE)");
        PGconn* own = second_connection(database);
        ASSERT_EQ(PQstatus(own), CONNECTION_OK) << PQerrorMessage(own);
        // The swap comes after the status check: if the new connection failed, shared_ stays null
        // and TearDown leaves the base connection alone. From here on, the schema and the search
        // path belong to the new database.
        shared_ = connection;
        connection = own;
        exec("CREATE SCHEMA " + quoted(schema));
        exec("SET search_path TO " + quoted(schema));
    }

    // PostgreSQL refuses to drop the database a session is connected to, so the test's own
    // connection is closed and the first one restored before the base class does its teardown.
    void TearDown() override {
        if (shared_ != nullptr) {
            PQfinish(connection);
            connection = shared_;
        }
        CatalogueTest::TearDown();
    }

    // Roles are cluster-wide and tests run in parallel: the process id keeps names apart.
    std::string role(const std::string& stem) {
        std::string name = "pgusers_" + stem + "_" + std::to_string(getpid());
        // This clears a role left by an earlier run with the same process id. The role is not
        // created here, because tests want different options, such as NOINHERIT.
        exec_quiet("DROP ROLE IF EXISTS " + quoted(name));
        on_teardown("DROP OWNED BY " + quoted(name));  // grants on shared objects
        on_teardown("DROP ROLE IF EXISTS " + quoted(name));
        return name;
    }

  private:
    PGconn* shared_ = nullptr;
};

// The name is built by hand rather than with role(), as nothing is created and so nothing needs
// cleaning up. An unknown role must give an error, not the empty details of a role without grants.
TEST_F(UsersReaderTest, MissingRoleIsAQueryError) {
    std::string name = "pgusers_missing_" + std::to_string(getpid());
    auto details = read_user_details(connection, name, false);
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error().display(), "Query failed: Role " + name + " does not exist");
}

TEST_F(UsersReaderTest, RoleWithoutGrantsHasEmptyLists) {
    std::string name = role("bare");
    exec("CREATE ROLE " + quoted(name));
    auto details = read_user_details(connection, name, false);
    ASSERT_TRUE(details) << details.error().display();
    // Comparing with a default UserDetails covers the lists at once. What the role may do through
    // PUBLIC, such as connecting to a new database, must therefore not be reported as its own.
    EXPECT_EQ(*details, driver::UserDetails{});
}

// The expected order is database, schema, table, sequence, function, and by privilege name within
// one object: INSERT comes before SELECT although the GRANT names SELECT first.
TEST_F(UsersReaderTest, ReadsObjectGrantsInScopeOrder) {
    std::string name = role("objects");
    std::string q = quoted(name);
    std::string s = quoted(schema);
    std::string database = scalar("SELECT current_database()");
    exec("CREATE ROLE " + q);
    exec("CREATE TABLE t (id int)");
    exec("CREATE SEQUENCE seq");
    exec("CREATE FUNCTION f(a integer, b text) RETURNS int LANGUAGE sql AS 'SELECT 1'");
    exec("GRANT SELECT, INSERT ON t TO " + q);
    exec("GRANT USAGE ON SEQUENCE seq TO " + q + " WITH GRANT OPTION");
    // GRANT finds the function by its argument types alone, while the expected scope and statement
    // also carry the argument names, "a integer, b text".
    exec("GRANT EXECUTE ON FUNCTION f(integer, text) TO " + q);
    exec("GRANT USAGE ON SCHEMA " + s + " TO " + q);
    exec("GRANT CONNECT ON DATABASE " + quoted(database) + " TO " + q);

    auto details = read_user_details(connection, name, false);
    ASSERT_TRUE(details) << details.error().display();
    std::vector<driver::PrivilegeGrant> want{
        {"CONNECT", {PrivilegeScope::Database{database}}, false},
        {"USAGE", {PrivilegeScope::Schema{schema}}, false},
        {"INSERT", {PrivilegeScope::Table{schema, "t"}}, false},
        {"SELECT", {PrivilegeScope::Table{schema, "t"}}, false},
        {"USAGE", {PrivilegeScope::Sequence{schema, "seq"}}, true},
        {"EXECUTE", {PrivilegeScope::Function{schema, "f", "a integer, b text"}}, false},
    };
    EXPECT_EQ(details->privileges, want);
    // Six grants make five lines, because the two privileges on the table share one statement. The
    // grant option stays on the sequence's line.
    std::vector<std::string> lines{
        "GRANT CONNECT ON DATABASE " + quoted(database) + " TO " + q,
        "GRANT USAGE ON SCHEMA " + s + " TO " + q,
        "GRANT INSERT, SELECT ON TABLE " + s + ".\"t\" TO " + q,
        "GRANT USAGE ON SEQUENCE " + s + ".\"seq\" TO " + q + " WITH GRANT OPTION",
        "GRANT EXECUTE ON ROUTINE " + s + ".\"f\"(a integer, b text) TO " + q,
    };
    EXPECT_EQ(details->raw_grants, lines);
}

// These grants go straight to the role, so they would be listed if the reader did not filter the
// objects out.
TEST_F(UsersReaderTest, TemplatesSystemSchemasAndExtensionObjectsAreLeftOut) {
    std::string name = role("hidden");
    std::string q = quoted(name);
    exec("CREATE ROLE " + q);
    exec("GRANT CONNECT ON DATABASE template1 TO " + q);
    exec("GRANT USAGE ON SCHEMA information_schema TO " + q);
    exec("GRANT SELECT ON pg_catalog.pg_class TO " + q);
    // The extension's functions land in the test's own schema, where a filter on schema names
    // would let them through; they have to be recognised as members of an extension.
    exec("CREATE EXTENSION seg SCHEMA " + quoted(schema));
    exec("GRANT EXECUTE ON FUNCTION seg_size(seg) TO " + q);
    auto details = read_user_details(connection, name, false);
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_TRUE(details->privileges.empty());
    EXPECT_TRUE(details->raw_grants.empty());
    // template1 outlives the test's database, so the grant on it is taken back explicitly.
    exec("REVOKE CONNECT ON DATABASE template1 FROM " + q);
    exec("REVOKE USAGE ON SCHEMA information_schema FROM " + q);
    exec("REVOKE SELECT ON pg_catalog.pg_class FROM " + q);
}

TEST_F(UsersReaderTest, ReadsMembershipsAndDefaultPrivileges) {
    std::string name = role("member");
    std::string group = role("group");
    std::string q = quoted(name);
    std::string s = quoted(schema);
    // An owner of the test's own: the rules of a shared owner would reach other tests' tables.
    std::string owner = role("owner");
    std::string o = quoted(owner);
    exec("CREATE ROLE " + o);
    // NOINHERIT makes the expected inherit flag false on both sides of version 16: later servers
    // take the option's default from this attribute when the GRANT does not name it.
    exec("CREATE ROLE " + q + " NOINHERIT");
    exec("CREATE ROLE " + quoted(group));
    exec("GRANT " + quoted(group) + " TO " + q + " WITH ADMIN OPTION");
    std::string alter = "ALTER DEFAULT PRIVILEGES FOR ROLE " + o;
    exec(alter + " IN SCHEMA " + s + " GRANT USAGE ON SEQUENCES TO " + q);
    exec(alter + " GRANT SELECT ON TABLES TO " + q + " WITH GRANT OPTION");
    exec(alter + " IN SCHEMA " + s + " GRANT SELECT ON TABLES TO " + q);

    auto details = read_user_details(connection, name, false);
    ASSERT_TRUE(details) << details.error().display();
    // Before 16 the inherit option is the member's own attribute and SET is always on.
    std::vector<driver::RoleMembership> memberships{
        {group, std::nullopt, true, false, true, false}};
    EXPECT_EQ(details->memberships, memberships);
    // The rules were created with the sequence rule first, yet the rule without a schema is
    // expected at the head and tables before sequences. A rule for the whole database has no
    // schema, hence std::nullopt.
    std::vector<driver::DefaultPrivilegeRule> rules{
        {owner, "SELECT", std::nullopt, true, DefaultObjectType::Table},
        {owner, "SELECT", schema, false, DefaultObjectType::Table},
        {owner, "USAGE", schema, false, DefaultObjectType::Sequence},
    };
    EXPECT_EQ(details->default_privileges, rules);
    std::string prefix = "ALTER DEFAULT PRIVILEGES FOR ROLE " + quoted(owner) + " ";
    std::vector<std::string> lines{
        "GRANT " + quoted(group) + " TO " + q + " WITH ADMIN OPTION",
        prefix + "GRANT SELECT ON TABLES TO " + q + " WITH GRANT OPTION",
        prefix + "IN SCHEMA " + s + " GRANT SELECT ON TABLES TO " + q,
        prefix + "IN SCHEMA " + s + " GRANT USAGE ON SEQUENCES TO " + q,
    };
    // The membership statement comes first, followed by the default privileges in the same order
    // as the rules above.
    EXPECT_EQ(details->raw_grants, lines);
}

TEST_F(UsersReaderTest, EffectivePrivilegesFollowMemberships) {
    std::string name = role("effective");
    std::string group = role("effgroup");
    exec("CREATE ROLE " + quoted(name));
    exec("CREATE ROLE " + quoted(group));
    exec("GRANT " + quoted(group) + " TO " + quoted(name));
    // A dot and capitals in the name show that the lookup quotes it: unquoted, Odd.Name would be
    // read as table "name" in schema "odd".
    exec("CREATE TABLE \"Odd.Name\" (id int)");
    exec("GRANT SELECT, TRIGGER ON \"Odd.Name\" TO " + quoted(group));
    exec("CREATE FUNCTION g(x integer) RETURNS int LANGUAGE sql AS 'SELECT 1'");
    // New functions are executable by PUBLIC. Without this REVOKE the role would hold EXECUTE
    // anyway, and the direct grant below would prove nothing.
    exec("REVOKE EXECUTE ON FUNCTION g(integer) FROM PUBLIC");
    exec("GRANT EXECUTE ON FUNCTION g(integer) TO " + quoted(name));

    struct Case {
        const char* name;
        PrivilegeScope scope;
        std::vector<std::string> want;
    };
    std::vector<Case> cases{
        {"inherited table grants",
         {PrivilegeScope::Table{schema, "Odd.Name"}},
         {"SELECT", "TRIGGER"}},
        {"function", {PrivilegeScope::Function{schema, "g", "x integer"}}, {"EXECUTE"}},
        {"no such function", {PrivilegeScope::Function{schema, "g", "text"}}, {}},
        {"global", {PrivilegeScope::Global{}}, {}},
    };
    // The table's privileges reach the role through its group alone. A signature that matches no
    // function gives an empty list, not an error.
    for (const Case& c : cases) {
        auto held = effective_privileges(connection, name, c.scope, false);
        ASSERT_TRUE(held) << c.name << ": " << held.error().display();
        EXPECT_EQ(*held, c.want) << c.name;
    }
    // A missing table, unlike a missing function, is reported as an error.
    auto missing =
        effective_privileges(connection, name, {PrivilegeScope::Table{schema, "nope"}}, false);
    EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
