/*
 * Tests how accounts are read from MySQL, TiDB and MariaDB without a server, by recording an
 * answer for each exact statement text. A statement's key must therefore equal what the tested
 * code sends, which is why the tests build keys with account_query and the shared query constants.
 * The cases follow list_accounts along its path: first version and current user, then either the
 * mysql.user columns and rows or MariaDB's JSON documents, with fallbacks when access is refused.
 */
#include "db/sql/mysql_accounts.h"

#include <gtest/gtest.h>

#include "recorded_mysql_answers.h"

namespace velmo::db::sql::users::mysql {
namespace {

using sql::testing::RecordedAnswer;
using sql::testing::RecordedServer;

// The column order is fixed by the query and not by the order in which the server lists its
// columns.
const std::string full_query =
    "SELECT User, Host, plugin, account_locked, password_expired, max_questions, max_updates, "
    "max_connections, max_user_connections, is_role FROM mysql.user ORDER BY User, Host";

// The same names in the same order as the query above, used as the header of a recorded answer.
const std::vector<std::string> account_columns = {
    "User",          "Host",        "plugin",          "account_locked",       "password_expired",
    "max_questions", "max_updates", "max_connections", "max_user_connections", "is_role"};

const driver::MySqlAccountAttributes& attributes(const driver::UserEntry& entry) {
    return std::get<driver::MySqlAccountAttributes>(entry.attributes);
}

TEST(MysqlAccounts, AccountQueryReadsMissingColumnsAsDefaults) {
    // Column names are matched without regard to case: PLUGIN and Password_Expired count as
    // present, yet the query spells them in lower case.
    EXPECT_EQ(account_query({"Host", "User", "PLUGIN", "account_locked", "Password_Expired",
                             "max_questions", "max_updates", "max_connections",
                             "max_user_connections", "is_role"}),
              full_query);
    // A missing column is replaced by a constant under the same name, 'N' for a flag and 0 for a
    // limit, so the rows have one shape on each server version.
    EXPECT_EQ(
        account_query({"Host", "User", "plugin", "max_questions"}),
        "SELECT User, Host, plugin, 'N' AS account_locked, 'N' AS password_expired, max_questions, "
        "0 AS max_updates, 0 AS max_connections, 0 AS max_user_connections, 'N' AS is_role "
        "FROM mysql.user ORDER BY User, Host");
    // User and Host are selected even when no column is known. Later tests use this form as the
    // key for a server that reports no columns.
    EXPECT_EQ(account_query({}),
              "SELECT User, Host, '' AS plugin, 'N' AS account_locked, 'N' AS password_expired, 0 "
              "AS max_questions, "
              "0 AS max_updates, 0 AS max_connections, 0 AS max_user_connections, 'N' AS is_role "
              "FROM mysql.user ORDER BY User, Host");
}

TEST(MysqlAccounts, CurrentAccountSplitsAtTheLastAt) {
    struct Case {
        const char* answer;
        const char* user;
        const char* host;
    };
    const Case cases[] = {{"app@%", "app", "%"},
                          {"a@b@10.0.0.1", "a@b", "10.0.0.1"},
                          {"root", "root", ""},
                          {nullptr, "", ""},
                          {"@", "", ""}};
    for (const auto& c : cases) {
        RecordedServer server;
        server.answers["SELECT CURRENT_USER()"] = {{"CURRENT_USER()"}, {{c.answer}}};
        auto account = current_account(server.connection());
        ASSERT_TRUE(account);
        EXPECT_EQ(account->user, c.user);
        EXPECT_EQ(account->host, c.host);
    }
}

TEST(MysqlAccounts, TidbReadsRowsAndNeverAsksGlobalPriv) {
    RecordedServer server;
    // The version starts with 8.0.11 but also names TiDB, and the name has to win over the number
    // when the flavor is chosen.
    server.answers[identity_query] = {{"VERSION()", "CURRENT_USER()"},
                                      {{"8.0.11-TiDB-v7.5.0", "root@%"}}};
    server.answers["SHOW COLUMNS FROM mysql.user"] = {
        {"Field"}, {{"Host"}, {"User"}, {"plugin"}, {"account_locked"}}};
    // The key is built from the same four columns that SHOW COLUMNS reports, so the other six
    // selected values are constants in the query. The rows deliberately hold odd values that such
    // constants would not produce.
    server.answers[account_query({"Host", "User", "plugin", "account_locked"})] = {
        {"User", "Host", "plugin", "account_locked", "password_expired", "max_questions",
         "max_updates", "max_connections", "max_user_connections", "is_role"},
        {{"app", "10.%", nullptr, "y", "N", "-5", nullptr, "12", "3", "YES"},
         {"root", "%", "mysql_native_password", "N", "N", "0", "0", "0", "0", "N"}}};
    auto list = list_accounts(server.connection());
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_EQ(list->flavor, MySqlFlavor::TiDb);
    EXPECT_FALSE(list->limited);
    ASSERT_EQ(list->accounts.size(), 2u);
    const auto& app = list->accounts[0];
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.host, "10.%");
    // The session is root@%, so app at 10.% must not be marked as current.
    EXPECT_FALSE(app.is_current);
    EXPECT_EQ(attributes(app).auth_plugin, "");
    EXPECT_TRUE(attributes(app).account_locked) << "one character y";
    EXPECT_FALSE(attributes(app).is_role) << "only one character counts";
    EXPECT_EQ(attributes(app).max_queries_per_hour, 0u) << "negative gives 0";
    EXPECT_EQ(attributes(app).max_updates_per_hour, 0u) << "NULL gives 0";
    EXPECT_EQ(attributes(app).max_connections_per_hour, 12u);
    EXPECT_EQ(attributes(app).max_user_connections, 3u);
    EXPECT_TRUE(list->accounts[1].is_current);
    // mysql.global_priv belongs to MariaDB, so not even a failed attempt to read it may appear
    // among the statements sent.
    for (const auto& sql : server.asked) EXPECT_EQ(sql.find("global_priv"), std::string::npos);
}

TEST(MysqlAccounts, RefusedAccountTableListsOnlyTheSignedInAccount) {
    // Both codes have to count as a refusal, at whichever of the two reads of mysql.user they
    // appear.
    for (std::uint16_t refusal : {std::uint16_t{1142}, std::uint16_t{1044}}) {
        for (bool at_columns : {true, false}) {
            RecordedServer server;
            server.answers[identity_query] = {{"VERSION()", "CURRENT_USER()"},
                                              {{"8.0.36", "app@localhost"}}};
            if (at_columns) {
                server.answers["SHOW COLUMNS FROM mysql.user"] = {{}, {}, refusal};
            } else {
                // The column list succeeds but is empty, so the code goes on to account_query({}),
                // and the refusal comes from there.
                server.answers["SHOW COLUMNS FROM mysql.user"] = {{"Field"}, {}};
                server.answers[account_query({})] = {{}, {}, refusal};
            }
            auto list = list_accounts(server.connection());
            ASSERT_TRUE(list) << list.error().display();
            EXPECT_TRUE(list->limited);
            EXPECT_EQ(list->flavor, MySqlFlavor::MySql8);
            ASSERT_EQ(list->accounts.size(), 1u);
            // The one entry is put together from CURRENT_USER(): app@localhost gives the name and
            // the host, it is marked as current, and the attributes stay at their defaults.
            EXPECT_EQ(
                list->accounts[0],
                (driver::UserEntry{"app", "localhost", driver::MySqlAccountAttributes{}, true}));
        }
    }
}

TEST(MysqlAccounts, OtherFailuresAreReturned) {
    struct Case {
        const char* what;
        const char* version;
        const char* failing;
        std::uint16_t code;
    };
    // Code 1142 leads to the limited list when mysql.user answers with it, but here it comes from
    // the very first statement. Without the current user there is nothing to fall back to, so it
    // must be returned as an error.
    const Case cases[] = {
        {"version and current user", "8.0.36", identity_query, 1142},
        {"columns", "8.0.36", "SHOW COLUMNS FROM mysql.user", 1146},
        {"accounts", "8.0.36", nullptr, 1064},
        {"global_priv", "10.11.6-MariaDB", mariadb_account_query, 1146},
    };
    for (const auto& c : cases) {
        RecordedServer server;
        server.answers[identity_query] = {{"VERSION()", "CURRENT_USER()"}, {{c.version, "root@%"}}};
        // Each case starts with working answers for the mysql.user path, and the line that records
        // c.code then replaces the one that is to fail. A null failing stands for the account
        // query, whose text is built at run time.
        server.answers["SHOW COLUMNS FROM mysql.user"] = {{"Field"}, {}};
        server.answers[account_query({})] = {{}, {}};
        server.answers[c.failing ? c.failing : account_query({})] = {{}, {}, c.code};
        auto list = list_accounts(server.connection());
        ASSERT_FALSE(list) << c.what;
        // The server's code must arrive unchanged. In the MariaDB case this also shows that 1146
        // does not lead to the view, although answers for it are recorded.
        EXPECT_EQ(mysql_server_error_code(list.error()), c.code) << c.what;
    }
}

// MariaDB's documents are read in one statement and parsed here, as the server's own
// mysql.user view reads them; the view is asked only by an account refused the documents. The
// server gives them in its key's order (host, then user); the list is by user, then host.
TEST(MysqlAccounts, MariadbAttributesFromGlobalPrivDocuments) {
    RecordedServer server;
    server.answers[identity_query] = {{"VERSION()", "CURRENT_USER()"},
                                      {{"10.11.6-MariaDB-0+deb12u1", "b@%"}}};
    // The rows come by host and then user, so c with its empty host is first, ahead of a and b at
    // '%'. The documents cover normal values as well as numbers used as flags, nested arrays,
    // plain text, NULL and a missing closing brace.
    server.answers[mariadb_account_query] = {
        {"User", "Host", "Priv"},
        {{"c", "", R"({"access":0,"version_id":101119,"is_role":true})"},
         {"a", "%",
          R"({"access":18446744073709551615,"plugin":"ed25519","authentication_string":"x",)"
          R"("account_locked":true,"password_last_changed":0,"max_questions":7,"max_updates":1,)"
          R"("max_connections":2,"max_user_connections":3})"},
         {"b", "%",
          R"({"access":0,"plugin":"mysql_native_password","password_last_changed":1798466424,)"
          R"("account_locked":false,"max_user_connections":-1})"},
         {"d", "h", "not a document"},
         {"e", "h", nullptr},
         {"f", "h", R"({"is_role":1,"account_locked":0,"max_questions":"9"})"},
         {"g", "h",
          R"({ "access" : 18446744073709551615, "plugin" : "mysql_native_password",)"
          R"( "authentication_string":"in\"}],valid", "auth_or":[{},{"plugin":"unix_socket","x":[1,"]"]}],)"
          R"( "account_locked" : true })"},
         {"h", "h", R"({"plugin":"ed25519","account_locked":true)"}}};
    auto list = list_accounts(server.connection());
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_EQ(list->flavor, MySqlFlavor::MariaDb);
    EXPECT_FALSE(list->limited);
    ASSERT_EQ(list->accounts.size(), 8u);
    // The expiry is not a field of its own in this document: password_last_changed is 0, and that
    // reads as expired. The access value is the largest unsigned 64-bit number and must not stop
    // the parser.
    driver::MySqlAccountAttributes a;
    a.auth_plugin = "ed25519";
    a.account_locked = true;
    a.password_expired = true;
    a.max_queries_per_hour = 7;
    a.max_updates_per_hour = 1;
    a.max_connections_per_hour = 2;
    a.max_user_connections = 3;
    EXPECT_EQ(list->accounts[0], (driver::UserEntry{"a", "%", a, false}));
    // A nonzero password_last_changed means not expired, and the limit of -1 becomes 0. This entry
    // is the current one because the session is b@%.
    driver::MySqlAccountAttributes b;
    b.auth_plugin = "mysql_native_password";
    EXPECT_EQ(list->accounts[1], (driver::UserEntry{"b", "%", b, true}))
        << "a negative limit is none";
    driver::MySqlAccountAttributes role;
    role.is_role = true;
    // A document without password_last_changed is not taken as expired; only an explicit 0 is.
    EXPECT_EQ(list->accounts[2], (driver::UserEntry{"c", "", role, false}));
    EXPECT_EQ(list->accounts[3],
              (driver::UserEntry{"d", "h", driver::MySqlAccountAttributes{}, false}))
        << "a document that does not parse keeps the account, with defaults";
    EXPECT_EQ(list->accounts[4],
              (driver::UserEntry{"e", "h", driver::MySqlAccountAttributes{}, false}));
    // The 1 in is_role counts as true and the 0 in account_locked as false, while the quoted "9"
    // is no number and leaves the limit at 0. The result therefore equals the plain role's
    // attributes.
    EXPECT_EQ(list->accounts[5], (driver::UserEntry{"f", "h", role, false}))
        << "numbers as flags, text as no limit";
    // The string in\"}],valid contains an escaped quote and closing brackets, and auth_or holds
    // nested objects and arrays. A parser that lost its place there would miss account_locked,
    // which comes after them. The auth_or list is also what sets several_plugins.
    driver::MySqlAccountAttributes g;
    g.auth_plugin = "mysql_native_password";
    g.account_locked = true;
    g.several_plugins = true;
    EXPECT_EQ(list->accounts[6], (driver::UserEntry{"g", "h", g, false}))
        << "nested values and quoted brackets are skipped whole";
    // The plugin and the lock appear before the cut, but a document without its closing brace is
    // dropped as a whole, so neither is kept.
    EXPECT_EQ(list->accounts[7],
              (driver::UserEntry{"h", "h", driver::MySqlAccountAttributes{}, false}))
        << "a cut document is not half read";
    // The two statements are the identity query and the document query.
    EXPECT_EQ(server.asked.size(), 2u) << "no view, no column list";
}

TEST(MysqlAccounts, MariadbAccountRefusedTheDocumentsReadsTheView) {
    for (std::uint16_t refusal : {std::uint16_t{1142}, std::uint16_t{1044}}) {
        RecordedServer server;
        server.answers[identity_query] = {{"VERSION()", "CURRENT_USER()"},
                                          {{"10.11.6-MariaDB-0+deb12u1", "root@localhost"}}};
        // The refusal applies to the documents alone; the view's column list and rows are still
        // answered, and they must be asked for next.
        server.answers[mariadb_account_query] = {{}, {}, refusal};
        server.answers["SHOW COLUMNS FROM mysql.user"] = {{"Field"},
                                                          {{"User"}, {"Host"}, {"max_questions"}}};
        // The view reports three columns, so the key is the query with constants for the rest,
        // while the recorded row still has all ten values.
        server.answers[account_query({"User", "Host", "max_questions"})] = {
            account_columns, {{"a", "%", "", "N", "N", "4", "0", "0", "0", "N"}}};
        auto list = list_accounts(server.connection());
        ASSERT_TRUE(list) << list.error().display();
        // The view gives a complete list, so limited stays false, unlike when mysql.user itself is
        // refused.
        EXPECT_FALSE(list->limited);
        ASSERT_EQ(list->accounts.size(), 1u);
        // The 4 can only come from the view's row, which shows that the fallback was really read.
        EXPECT_EQ(attributes(list->accounts[0]).max_queries_per_hour, 4u);
    }
}

}  // namespace
}  // namespace velmo::db::sql::users::mysql
