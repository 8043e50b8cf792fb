// Signing in, the pool and the one date form of every connection.

#include <functional>
#include <thread>

#include "db/sqlserver/session.h"
#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

TEST_F(SqlServerDriverTest, SignInFailuresSayWhy) {
    struct Case {
        const char* name;
        ConnectParams p;
        std::string expected;
    };
    auto wrong = params();
    wrong.credential = SqlLogin{server.user, "not-it"};
    auto nowhere = params("elsewhere");
    auto entra = params();
    entra.tls = TlsMode::Disabled;
    bool token_asked = false;
    entra.credential = TokenSourceLogin{[&]() -> std::expected<std::string, driver::DbError> {
        token_asked = true;
        return "t";
    }};
    auto verify = params();
    verify.tls = TlsMode::VerifyCa;
    auto closed = params();
    closed.port = 1;  // nothing listens there
    const std::vector<Case> cases = {
        {"wrong password", wrong,
         "Connection failed: Login failed for user '" + server.user + "'. (error 18456)"},
        {"unknown database", nowhere,
         "Query failed: Cannot open database \"elsewhere\" requested by the login. The login "
         "failed. (error 4060)"},
        {"Entra without TLS", entra,
         "Connection failed: Microsoft Entra ID sign-in requires an encrypted connection; choose "
         "an SSL mode other "
         "than Disabled"},
        {"verify CA without a file", verify,
         "Connection failed: Verify CA needs a CA certificate file"},
    };
    for (const auto& c : cases) {
        auto driver = SqlServerDriver::connect(c.p);
        ASSERT_FALSE(driver) << c.name;
        EXPECT_EQ(driver.error().display(), c.expected) << c.name;
    }
    EXPECT_FALSE(token_asked);
    auto refused = SqlServerDriver::connect(closed);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_connection()) << refused.error().display();
}

// The test server knows the Windows account VELMO\<user> with the SQL login's password.
TEST_F(SqlServerDriverTest, NtlmSignsInAsTheWindowsAccountOfTheRecord) {
    const std::string refused =
        "Connection failed: Login failed. The login is from an untrusted domain and cannot be used "
        "with Integrated "
        "authentication. (error 18452)";
    struct Case {
        const char* name;
        std::string user, password;
        TlsMode tls;
        bool signs_in;
    };
    const std::vector<Case> cases = {
        {"inside TLS", "VELMO\\" + server.user, server.password, TlsMode::Preferred, true},
        {"the sign-in only in TLS", "VELMO\\" + server.user, server.password, TlsMode::Disabled,
         true},
        {"wrong password", "VELMO\\" + server.user, "not-it", TlsMode::Preferred, false},
        {"wrong password, the sign-in only in TLS", "VELMO\\" + server.user, "not-it",
         TlsMode::Disabled, false},
        // Without a backslash no domain is sent, and this server knows the account only in its
        // domain.
        {"no domain", server.user, server.password, TlsMode::Preferred, false},
        // Only the first backslash splits: the user would be "ops\<user>".
        {"second backslash", "VELMO\\ops\\" + server.user, server.password, TlsMode::Preferred,
         false},
    };
    for (const auto& c : cases) {
        auto p = params();
        p.credential = NtlmLogin{c.user, c.password};
        p.tls = c.tls;
        auto driver = SqlServerDriver::connect(p);
        if (c.signs_in) {
            ASSERT_TRUE(driver) << c.name << ": " << driver.error().display();
            auto rows =
                (*driver)->execute(std::nullopt, "select 1", driver::RunOptions::kNoRowLimit);
            EXPECT_TRUE(rows) << c.name << ": " << (rows ? "" : rows.error().display());
        } else {
            ASSERT_FALSE(driver) << c.name;
            EXPECT_EQ(driver.error().display(), refused) << c.name;
        }
    }
    // Signing in as the current Windows user needs Windows itself.
    auto integrated = params();
    integrated.credential = IntegratedLogin{};
    auto current_user = SqlServerDriver::connect(integrated);
    ASSERT_FALSE(current_user);
    EXPECT_NE(current_user.error().display().find("current user is not available"),
              std::string::npos)
        << current_user.error().display();
}

TEST_F(SqlServerDriverTest, EveryConnectionReadsDatesYearFirst) {
    // A day-month-year login: without SET DATEFORMAT ymd the server reads 2024-03-04 as 3 April.
    const std::string dmy = database + "_dmy";
    auto driver = open(dmy);
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    // Two operations at once: the second opens a connection of its own.
    std::thread other([&] { (void)driver->list_tables("dbo"); });
    (void)driver->list_tables("sales");
    other.join();

    auto edited = driver->apply_row_edits(
        "dbo", "customers",
        {driver::RowEdit::update(
            {{"id", driver::CellValue::from_int(1)}},
            {{"created", driver::CellValue::from_date_time("2024-03-04 10:00:00")}})},
        {});
    ASSERT_TRUE(edited) << edited.error().display();
    auto page = driver->fetch_rows("dbo", "customers", {{}, 10, 0});
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->first_rows()->cell(0, 3).payload(), "2024-03-04 10:00:00");

    // Every session of the log set the date form before anything else it sent.
    std::map<std::int64_t, std::vector<std::string>> by_session;
    for (const auto& [spid, text] : server_log(dmy)) by_session[spid].push_back(text);
    ASSERT_GE(by_session.size(), 3u);
    for (const auto& [spid, sent] : by_session) {
        ASSERT_GE(sent.size(), 2u) << spid;
        EXPECT_EQ(sent[0], "[login]");
        if (sent[1] == "velmo log") continue;
        EXPECT_EQ(sent[1], "SET ARITHABORT ON; SET NOCOUNT OFF; SET DATEFORMAT ymd;") << spid;
    }
}

TEST_F(SqlServerDriverTest, TheUsersTextNeverLeaksIntoLaterOperations) {
    auto driver = open();
    ASSERT_TRUE(driver);
    for (const char* text : {"BEGIN TRAN", "SET IMPLICIT_TRANSACTIONS ON", "USE master"}) {
        auto run = driver->execute(std::nullopt, text, 10);
        ASSERT_TRUE(run) << text << ": " << run.error().display();
        // The same pooled connection comes back, reset: no transaction, the login's database.
        EXPECT_EQ(scalar_text(*driver, "SELECT @@TRANCOUNT"), "0") << text;
        EXPECT_EQ(scalar_text(*driver, "SELECT DB_NAME()"), database) << text;
    }
    // A row edit after the user's BEGIN TRAN commits for real.
    ASSERT_TRUE(driver->execute(std::nullopt, "BEGIN TRAN", 10));
    auto edited = driver->apply_row_edits(
        "dbo", "customers",
        {driver::RowEdit::update({{"id", driver::CellValue::from_int(2)}},
                                 {{"name", driver::CellValue::from_text("G")}})},
        {});
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(scalar_text(*driver, "SELECT @@TRANCOUNT"), "0");
    EXPECT_EQ(driver->pool()->idle_count(), 1u);
    const auto sent = texts(server_log());
    EXPECT_GE(std::count(sent.begin(), sent.end(), "[reset]"), 4);
}

// A row edit or a table tab runs no text of the user's, but a trigger or a view's function may
// leave session state all the same (a session's app lock, an open transaction): the connection is
// reset as it comes back, before it sits idle or serves again.
TEST_F(SqlServerDriverTest, EveryConnectionIsResetBeforeItServesAgain) {
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto resets = [&] {
        const auto sent = texts(server_log());
        return std::count(sent.begin(), sent.end(), "[reset]");
    };
    const std::function<bool()> operations[] = {
        [&] {
            return driver
                ->apply_row_edits(
                    "dbo", "customers",
                    {driver::RowEdit::update({{"id", driver::CellValue::from_int(2)}},
                                             {{"name", driver::CellValue::from_text("G")}})},
                    {})
                .has_value();
        },
        [&] {
            return driver->fetch_rows("dbo", "customers", {{}, 10, 0}).has_value();
        },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        const auto before = resets();
        ASSERT_TRUE(operations[i]()) << i;
        EXPECT_EQ(resets(), before + 1) << i << ": reset once, before the connection sits idle";
        EXPECT_EQ(driver->pool()->idle_count(), 1u) << i;
        const auto sent = texts(server_log());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "[reset]") << i << ": nothing follows the reset while idle";
        ASSERT_TRUE(driver->list_schemas()) << i;
        EXPECT_EQ(resets(), before + 2) << i << ": the next take sends no second one";
    }
}

TEST_F(SqlServerDriverTest, PoolKeepsFiveAndHandsOutTheLastReturned) {
    auto driver = open();
    ASSERT_TRUE(driver);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 10; ++i) {
        auto c = driver->pool()->take();
        ASSERT_TRUE(c) << c.error().display();
        held.push_back(std::move(*c));
    }
    EXPECT_EQ(driver->pool()->idle_count(), 0u);
    std::vector<SqlServerConnection*> order;
    for (auto& c : held) order.push_back(&*c);
    held.clear();
    EXPECT_EQ(driver->pool()->idle_count(), 5u);
    auto again = driver->pool()->take();
    ASSERT_TRUE(again);
    EXPECT_EQ(&**again, order[4]);  // the fifth returned, the last the pool kept
}

TEST_F(SqlServerDriverTest, ServerErrorsKeepTheConnectionAndLostOnesDropIt) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto missing = driver->execute(std::nullopt, "select missing", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "Query failed: Invalid object name 'missing'. (error 208)");
    EXPECT_EQ(driver->pool()->idle_count(), 1u);
    auto torn = driver->execute(std::nullopt, "select torn packet", 10);
    ASSERT_FALSE(torn);
    EXPECT_TRUE(torn.error().is_connection()) << torn.error().display();
    EXPECT_EQ(driver->pool()->idle_count(), 0u);
    EXPECT_EQ(scalar_text(*driver, "select 1"), "1");  // a new connection serves the next call
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
