// Logins and database users.

#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

TEST_F(SqlServerDriverTest, ListsLoginsByNameAndUsersWithoutALogin) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto users = driver->list_users();
    ASSERT_TRUE(users) << users.error().display();
    EXPECT_EQ(users->dialect, (driver::UserDialect{driver::UserDialect::SqlServer{}}));
    EXPECT_FALSE(users->restricted);
    std::vector<std::string> names;
    for (const auto& u : users->accounts) names.push_back(u.name);
    // Named by their names, not their types; velmo's database user is its login's other side.
    EXPECT_EQ(names, (std::vector<std::string>{"CORP\\ops", "app_reader", "sa", "velmo"}));
    const auto& sa = std::get<driver::SqlServerAccountAttributes>(users->accounts[2].attributes);
    EXPECT_EQ(sa.principal_type, "SQL_LOGIN");
    EXPECT_TRUE(sa.disabled);
    EXPECT_TRUE(sa.check_policy);
    EXPECT_EQ(sa.default_database, "master");
    EXPECT_EQ(
        std::get<driver::SqlServerAccountAttributes>(users->accounts[1].attributes).principal_type,
        "DATABASE_USER");
    EXPECT_FALSE(
        std::get<driver::SqlServerAccountAttributes>(users->accounts[0].attributes).check_policy);
    EXPECT_TRUE(users->accounts[3].is_current);

    auto details = driver->user_details("velmo", std::nullopt);
    ASSERT_TRUE(details) << details.error().display();
    ASSERT_EQ(details->memberships.size(), 1u);
    EXPECT_EQ(details->memberships[0].role, "db_datareader");
    const std::vector<std::string> raw = {
        "GRANT CREATE TABLE ON DATABASE::[" + database + "] TO [velmo]",
        "GRANT SELECT ON OBJECT::[dbo].[orders] TO [velmo] WITH GRANT OPTION",
        "GRANT SELECT ON OBJECT::[dbo].[orders] TO [velmo]",
        "GRANT SELECT ON OBJECT::[dbo].[orders] TO [velmo]",
        "DENY DELETE ON OBJECT::[dbo].[orders] TO [velmo]",
        "GRANT UPDATE ON OBJECT::[dbo].[orders] TO [velmo]",  // a column's, shown on its object
        "GRANT IMPERSONATE ON (server) TO [velmo]",
    };
    EXPECT_EQ(details->raw_grants, raw);
    // Denials, column grants and unmanaged permissions are raw lines only; duplicates fold.
    ASSERT_EQ(details->privileges.size(), 3u);
    EXPECT_EQ(details->privileges[0].privilege, "CREATE TABLE");
    EXPECT_EQ(details->privileges[1].privilege, "SELECT");
    EXPECT_FALSE(details->privileges[1].grantable);
    EXPECT_TRUE(details->privileges[2].grantable);
    auto admin = driver->user_details("sa", std::nullopt);
    ASSERT_TRUE(admin);
    ASSERT_EQ(admin->memberships.size(), 1u);
    EXPECT_EQ(admin->memberships[0].host, "SERVER");
}

// A statement that fails after a committed group or login names the first one that did not take
// effect: the users tab then shows its partial-change hint and reloads instead of keeping a created
// login as a draft. When nothing took effect the server's own error comes back without a position,
// so the tab keeps the staged edits.
TEST_F(SqlServerDriverTest, AFailingStatementGivesAPositionOnlyWhenEarlierOnesTookEffect) {
    auto driver = open();
    ASSERT_TRUE(driver);
    struct Case {
        std::vector<std::string> sql;
        std::optional<std::uint64_t> position;
    };
    const Case cases[] = {
        {{"SET NOCOUNT OFF", "select missing"}, std::nullopt},
        {{"select missing"}, std::nullopt},
        {{"CREATE LOGIN [sa] WITH PASSWORD = N'x'", "SET NOCOUNT OFF"}, std::nullopt},
        {{"SET NOCOUNT OFF", "ALTER LOGIN [ann] DISABLE", "SET NOCOUNT ON", "select missing"}, 2},
        {{"ALTER LOGIN [ann] DISABLE", "SET NOCOUNT OFF", "CREATE LOGIN [sa] WITH PASSWORD = N'x'"},
         2},
    };
    for (const auto& c : cases) {
        std::vector<driver::AccountStatement> statements;
        for (const auto& sql : c.sql) statements.push_back({sql, sql, {}});
        auto applied = driver->apply_user_changes(statements);
        ASSERT_FALSE(applied) << c.sql.back();
        const auto* change = applied.error().as<driver::DbError::Change>();
        const auto display = applied.error().display();
        if (!c.position) {
            EXPECT_EQ(change, nullptr) << display;
            EXPECT_TRUE(display.starts_with("Query failed: ")) << display;
            continue;
        }
        ASSERT_NE(change, nullptr) << display;
        EXPECT_EQ(change->index, *c.position) << display;
        EXPECT_TRUE(display.starts_with("Change " + std::to_string(*c.position + 1) + " failed: "))
            << display;
    }
}

TEST_F(SqlServerDriverTest, LoginStatementsRunAloneAndTheRestInOneTransaction) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const std::vector<driver::AccountStatement> statements = {
        {"CREATE LOGIN [ann] WITH PASSWORD = N's3cret'",
         "CREATE LOGIN [ann] WITH PASSWORD = N'********'",
         {"s3cret"}},
        {"SET NOCOUNT OFF", "", {}},
        {"ALTER LOGIN [ann] DISABLE", "", {}},
        {"UPDATE [dbo].[audited] SET [value] = N's3cret' WHERE [id] = 99", "", {"s3cret"}},
        {"select missing", "", {"missing"}},
    };
    auto applied = driver->apply_user_changes(statements);
    ASSERT_FALSE(applied);
    // The failing statement's secret never reaches the message, and the position is that of the
    // first statement that did not take effect: the failed group's first, rolled back with it,
    // while the login statements and the group before stay applied.
    EXPECT_EQ(applied.error().display(),
              "Change 4 failed: Query failed: Invalid object name '********'. (error 208)");
    const auto* change = applied.error().as<driver::DbError::Change>();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->index, 3u);
    const auto sent = texts(server_log());
    const std::vector<std::string> expected = {
        "CREATE LOGIN [ann] WITH PASSWORD = N's3cret'",
        "SET XACT_ABORT ON; BEGIN TRANSACTION;",
        "SET NOCOUNT OFF",
        "COMMIT TRANSACTION; SET XACT_ABORT OFF;",
        "ALTER LOGIN [ann] DISABLE",
        "SET XACT_ABORT ON; BEGIN TRANSACTION;",
        "UPDATE [dbo].[audited] SET [value] = N's3cret' WHERE [id] = 99",
        "select missing",
        "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF;",
    };
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                       sent.end()),
              expected);
}

// The users tab's road: the driver writes the statements of a drop and of a new login, and runs
// them.
TEST_F(SqlServerDriverTest, DropsAndCreatesAccountsThroughTheirStatements) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto users = driver->list_users();
    ASSERT_TRUE(users) << users.error().display();
    ASSERT_EQ(users->accounts[1].name, "app_reader");
    auto drop = driver->account_change_statements({driver::UserChange::Drop{users->accounts[1]}});
    ASSERT_TRUE(drop) << drop.error().display();
    ASSERT_TRUE(driver->apply_user_changes(*drop));

    driver::UserState ann;
    ann.name = "ann";
    driver::SqlServerAccountAttributes a;
    a.principal_type = "SQL_LOGIN";
    a.has_login = true;
    ann.attributes = a;
    ann.memberships = {{"db_datareader", std::nullopt, false, true, true, false}};
    auto create = driver->account_change_statements(
        {driver::UserChange::Save{ann, std::nullopt, std::string("pa55word")}});
    ASSERT_TRUE(create) << create.error().display();
    ASSERT_EQ(create->size(), 3u);
    EXPECT_EQ((*create)[0].preview,
              "CREATE LOGIN [ann] WITH PASSWORD = '********', CHECK_POLICY = OFF");
    ASSERT_TRUE(driver->apply_user_changes(*create));

    const auto sent = texts(server_log());
    const std::vector<std::string> expected = {
        "SET XACT_ABORT ON; BEGIN TRANSACTION;",
        "IF USER_ID(N'app_reader') IS NOT NULL DROP USER [app_reader]",
        "COMMIT TRANSACTION; SET XACT_ABORT OFF;",
        "IF SUSER_ID(N'app_reader') IS NOT NULL DROP LOGIN [app_reader]",
        "CREATE LOGIN [ann] WITH PASSWORD = N'pa55word', CHECK_POLICY = OFF",
        "SET XACT_ABORT ON; BEGIN TRANSACTION;",
        "CREATE USER [ann] FOR LOGIN [ann]",
        "ALTER ROLE [db_datareader] ADD MEMBER [ann]",
        "COMMIT TRANSACTION; SET XACT_ABORT OFF;",
    };
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                       sent.end()),
              expected);
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
