// Texts that only a quoted string may carry (comments, literal defaults, passwords, account
// names) reach the server unchanged whether or not the session has NO_BACKSLASH_ESCAPES.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sql/create_table/mysql_create_table.h"
#include "db/sql/mysql_grants.h"
#include "db/sql/mysql_user_statements.h"
#include "db/sql/privilege_scopes.h"
#include "mariadb_connection.h"

namespace velmo::db::sql {
namespace {

using sql::testing::connect;
using sql::testing::connection_of;
using sql::testing::run;

// Pairs a session's sql_mode with the escape rule that the statement builders must be given for
// it; a mismatch would let a backslash change the text or end the string early.
struct Mode {
    const char* sql_mode;
    MySqlEscapes escapes;
};
const Mode kModes[] = {{"", MySqlEscapes::Backslash},
                       {"NO_BACKSLASH_ESCAPES", MySqlEscapes::NoBackslash}};

// Each text breaks some simpler way of quoting. With backslash escapes on, a trailing backslash
// would swallow the closing quote, and a backslash followed by a quote, with only the quote
// doubled, would end the string after the first of the two quotes.
const std::vector<std::string> kTexts = {"it's",  "C:\\temp",  "ends with \\", "\\'",
                                         "'\\''", "tab\there", "Grüße 東京"};

std::string first_text(MYSQL* c, const std::string& sql) {
    auto result = run(c, sql);
    EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().display());
    if (!result || !result->first_cell()) return "<none>";
    return std::string(result->first_cell()->payload());
}

class MariadbQuotedText : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
        server_ = server;
        admin_ = connect(server, server.native_password.user, server.native_password.password);
        ASSERT_TRUE(admin_);
        // The test texts are UTF-8, so the session must use utf8mb4 or the server would read the
        // non-ASCII ones in another character set.
        ASSERT_TRUE(run(admin_.get(), "SET NAMES utf8mb4"));
    }
    // Switches the session and then confirms that the tested code detects the mode by itself. The
    // check comes first because the tests build their SQL from mode.escapes, and a disagreement
    // would otherwise surface later as a confusing text mismatch.
    void set_mode(const Mode& mode) {
        // The assignment replaces the whole sql_mode, so the empty string also clears a
        // NO_BACKSLASH_ESCAPES left by the previous round.
        ASSERT_TRUE(
            run(admin_.get(), std::string("SET SESSION sql_mode = '") + mode.sql_mode + "'"));
        auto read = mysql_session_escapes(connection_of(admin_));
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, mode.escapes) << mode.sql_mode;
        // The one-statement read of the account pages sees the same mode, and the server.
        auto session = mysql_session(connection_of(admin_));
        ASSERT_TRUE(session) << session.error().display();
        ASSERT_EQ(session->escapes, mode.escapes) << mode.sql_mode;
        ASSERT_EQ(session->flavor, MySqlFlavor::MariaDb);
    }
    test_servers::MariaDbServer server_;
    testing::MysqlHandle admin_;
};

TEST_F(MariadbQuotedText, CommentsAndDefaultsOfANewTableReadBackInBothModes) {
    for (const Mode& mode : kModes) {
        set_mode(mode);
        for (std::size_t i = 0; i < kTexts.size(); ++i) {
            const std::string& text = kTexts[i];
            // The process id keeps parallel runs apart and the index keeps the texts apart. The
            // second mode uses the same names again, which works because each round drops its
            // table at the end.
            const std::string table =
                "velmo_quoted_" + std::to_string(::getpid()) + "_" + std::to_string(i);
            driver::ColumnDef column;
            column.name = "c";
            column.data_type = "varchar(40)";
            column.charset = "utf8mb4";
            column.nullable = true;
            // One text goes into the default and all three comments, so a single CREATE TABLE
            // covers each place where the builder quotes text.
            column.default_value = {driver::DefaultValue::Kind::Literal, text};
            column.comment = text;
            driver::IndexDef index;
            index.kind = driver::IndexKind::Index;
            index.name = "i";
            index.columns = {{"c", {}, {}, false}};
            index.comment = text;
            driver::TableOptions options;
            options.comment = text;
            auto built = create_table_form::mysql_create_table_sql(
                server_.database, table, {column}, {index}, {}, options, mode.escapes);
            ASSERT_TRUE(built) << built.error().display();
            ASSERT_TRUE(run(admin_.get(), built->sql))
                << built->sql << " in mode '" << mode.sql_mode << "'";
            // DATABASE() is the server.database chosen at sign-in, the same schema that the table
            // was built in.
            const std::string where =
                " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table + "'";
            EXPECT_EQ(first_text(admin_.get(),
                                 "SELECT TABLE_COMMENT FROM information_schema.TABLES" + where),
                      text)
                << mode.sql_mode;
            EXPECT_EQ(first_text(admin_.get(),
                                 "SELECT COLUMN_COMMENT FROM information_schema.COLUMNS" + where),
                      text)
                << mode.sql_mode;
            EXPECT_EQ(first_text(admin_.get(),
                                 "SELECT INDEX_COMMENT FROM information_schema.STATISTICS" + where),
                      text)
                << mode.sql_mode;
            // An insert without columns or values stores the default, so the next read shows the
            // text as the server evaluates it and not as the schema prints it.
            ASSERT_TRUE(run(admin_.get(), "INSERT INTO " + table + " () VALUES ()"));
            EXPECT_EQ(first_text(admin_.get(), "SELECT c FROM " + table), text) << mode.sql_mode;
            ASSERT_TRUE(run(admin_.get(), "DROP TABLE " + table));
        }
    }
}

TEST_F(MariadbQuotedText, PasswordsAndGrantsOfAnAccountWorkInBothModes) {
    for (const Mode& mode : kModes) {
        set_mode(mode);
        // The name holds a quote and a backslash, so every statement that names the account has to
        // escape both. The letter b or n keeps the accounts of the two modes apart, as in
        // velmo_q'\b_ followed by the process id.
        const std::string user = std::string("velmo_q'\\") +
                                 (mode.escapes == MySqlEscapes::Backslash ? "b" : "n") + "_" +
                                 std::to_string(::getpid());
        const std::string password = "it's C:\\temp \\' x";
        driver::UserState edited;
        edited.name = user;
        edited.host = "%";
        edited.attributes = driver::MySqlAccountAttributes{};
        edited.privileges = {{"SELECT", testing::database(server_.database), false}};
        // account_name quotes by the session's mode, so the cleanup hits the exact name that the
        // later statements create.
        const auto drop =
            "DROP USER IF EXISTS " +
            users::mysql::account_name(user, std::string("%"), mode.escapes, MySqlFlavor::MariaDb);
        (void)run(admin_.get(), drop);
        // There is no earlier state to compare with (std::nullopt), so the statements must create
        // the account, set its password and grant its privilege.
        auto statements = users::mysql::mysql_user_change_statements(
            MySqlFlavor::MariaDb, mode.escapes, std::nullopt, edited, password);
        ASSERT_TRUE(statements) << statements.error().display();
        // The statements run in the order given, because a grant needs the account to exist. A
        // failure prints the preview, not the SQL that was sent.
        for (const auto& statement : *statements)
            ASSERT_TRUE(run(admin_.get(), statement.sql))
                << statement.preview << " in mode '" << mode.sql_mode << "'";

        // The password signs in, and the grant reads back for the account of that exact name.
        EXPECT_TRUE(connect(server_, user, password)) << mode.sql_mode;
        auto details = users::mysql::user_details(connection_of(admin_), user, "%", mode.escapes);
        ASSERT_TRUE(details) << details.error().display();
        // The privilege is searched for and not compared with the whole list, which may hold
        // further entries.
        EXPECT_NE(std::find(details->privileges.begin(), details->privileges.end(),
                            edited.privileges.front()),
                  details->privileges.end())
            << mode.sql_mode;
        // Read with the session's flavour and mode as the driver does: the same account.
        auto session = mysql_session(connection_of(admin_));
        ASSERT_TRUE(session);
        auto again = users::mysql::user_details(connection_of(admin_), user, "%", *session);
        ASSERT_TRUE(again) << again.error().display();
        // Both overloads must agree on the raw grants as well as on the parsed privileges, so a
        // difference in quoting cannot hide behind equal parsing.
        EXPECT_EQ(again->raw_grants, details->raw_grants) << mode.sql_mode;
        EXPECT_EQ(again->privileges, details->privileges) << mode.sql_mode;

        driver::UserEntry entry;
        entry.name = user;
        entry.host = "%";
        entry.attributes = driver::MySqlAccountAttributes{};
        // Dropping is checked as a statement of its own, built from a list entry that has nothing
        // but name, host and default attributes.
        ASSERT_TRUE(run(
            admin_.get(),
            users::mysql::drop_account_statement(entry, mode.escapes, MySqlFlavor::MariaDb).sql));
        // The same credentials worked above, so a refusal now shows that the drop reached this
        // very account and not one with a differently unescaped name.
        EXPECT_FALSE(connect(server_, user, password)) << mode.sql_mode;
    }
}

}  // namespace
}  // namespace velmo::db::sql
