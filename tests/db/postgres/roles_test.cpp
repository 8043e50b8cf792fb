#include "db/postgres/roles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue_fixture.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

const driver::PostgresAccountAttributes& attributes_of(const driver::UserEntry& entry) {
    return std::get<driver::PostgresAccountAttributes>(entry.attributes);
}

class RolesTest : public CatalogueTest {
  protected:
    std::string role(const std::string& stem) {
        std::string name = "pgcat_" + stem + "_" + std::to_string(getpid());
        exec_quiet("DROP ROLE IF EXISTS " + quoted(name));
        on_teardown("DROP ROLE IF EXISTS " + quoted(name));
        return name;
    }
};

TEST_F(RolesTest, ListsAccountsWithTheirAttributes) {
    std::string forever = role("forever");
    std::string limited = role("limited");
    exec("CREATE ROLE " + quoted(forever) +
         " LOGIN CREATEDB VALID UNTIL 'infinity' CONNECTION LIMIT 0");
    exec("CREATE ROLE " + quoted(limited) + " NOINHERIT VALID UNTIL '2030-01-01 00:00:00+00'");
    auto list = list_users(connection, false);
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_FALSE(list->server_16_or_later);  // the test server runs 15
    EXPECT_FALSE(list->is_cockroach);
    EXPECT_TRUE(std::ranges::is_sorted(list->accounts, {}, &driver::UserEntry::name));

    auto find = [&](const std::string& name) {
        auto it = std::ranges::find(list->accounts, name, &driver::UserEntry::name);
        EXPECT_NE(it, list->accounts.end()) << name;
        return *it;
    };
    auto a = attributes_of(find(forever));
    EXPECT_TRUE(a.login);
    EXPECT_TRUE(a.createdb);
    EXPECT_FALSE(a.valid_until);
    EXPECT_EQ(a.connection_limit, std::optional<std::int32_t>(0));
    auto b = attributes_of(find(limited));
    EXPECT_FALSE(b.inherit);
    EXPECT_FALSE(b.login);
    EXPECT_FALSE(b.connection_limit);
    EXPECT_TRUE(b.valid_until);
    EXPECT_TRUE(attributes_of(find("pg_monitor")).predefined);
    EXPECT_FALSE(b.predefined);
    auto me = find(scalar("SELECT current_user"));
    EXPECT_TRUE(me.is_current);
}

TEST(SystemRole, PgRolesAndCockroachOwnRoles) {
    EXPECT_TRUE(is_system_role("pg_monitor", true, false));
    EXPECT_FALSE(is_system_role("root", false, false));
    for (const char* name : {"root", "node", "admin"})
        EXPECT_TRUE(is_system_role(name, false, true));
    EXPECT_FALSE(is_system_role("Admin", false, true));
}

TEST(DropRoleStatement, QuotesTheName) {
    auto statement = drop_role_statement("Sales Team");
    EXPECT_EQ(statement.sql, "DROP ROLE \"Sales Team\"");
    EXPECT_EQ(statement.preview, statement.sql);
    EXPECT_TRUE(statement.secrets.empty());
}

TEST(RedactSecrets, MasksLongestSecretFirst) {
    AccountStatement statement{"x", "x", {"abc", "abcdef", ""}};
    auto masked = redact_secrets(statement, driver::DbError::query("bad abcdef and abc"));
    EXPECT_EQ(masked.display(), "Query failed: bad ******** and ********");
    AccountStatement plain{"x", "x", {}};
    EXPECT_EQ(redact_secrets(plain, driver::DbError::query("q")).display(), "Query failed: q");
}

TEST_F(RolesTest, StatementsRunAllOrNothingAndHideSecrets) {
    std::string created = role("created");
    std::string password = "s3cret-pw";
    auto verifier = scram_verifier(connection, created, password);
    ASSERT_TRUE(verifier) << verifier.error().display();
    EXPECT_TRUE(verifier->starts_with("SCRAM-SHA-256$"));

    std::string bad = "ALTER ROLE " + quoted(created) + " PASSWORD '" + password + "' NOSUCHOPTION";
    std::vector<AccountStatement> statements{
        {"CREATE ROLE " + quoted(created), "CREATE ROLE " + quoted(created), {}},
        {bad, "ALTER ROLE ... PASSWORD '********' NOSUCHOPTION", {password}},
        {"COMMENT ON ROLE " + quoted(created) + " IS 'x'", "", {}}};
    auto applied = apply_account_statements(connection, statements, false);
    ASSERT_FALSE(applied);
    std::string text = applied.error().display();
    EXPECT_TRUE(text.starts_with("Change 2 failed: ")) << text;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + created + "'"), "0");
    EXPECT_EQ(PQtransactionStatus(connection), PQTRANS_IDLE);

    std::vector<AccountStatement> good{
        {"CREATE ROLE " + quoted(created) + " LOGIN", "", {}},
        {"ALTER ROLE " + quoted(created) + " PASSWORD '" + *verifier + "'",
         "",
         {password, *verifier}}};
    ASSERT_TRUE(apply_account_statements(connection, good, false));
    EXPECT_EQ(scalar("SELECT rolpassword = '" + *verifier + "' FROM pg_authid WHERE rolname = '" +
                     created + "'"),
              "t");
    ASSERT_TRUE(apply_account_statements(connection, {drop_role_statement(created)}, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + created + "'"), "0");
    EXPECT_TRUE(apply_account_statements(connection, {}, false));
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
