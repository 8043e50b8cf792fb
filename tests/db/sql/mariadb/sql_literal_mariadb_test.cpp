/*
 * Sends the literals made by sql_literal_text to a real server and checks that they keep their
 * value in both escape modes. One test selects each literal and compares the returned bytes, the
 * other compares a literal with stored column text. sql_literal_text is not told the session's
 * mode, so the same literal has to work in both.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/sql/sql_literal.h"
#include "mariadb_connection.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;
using sql::testing::connect;
using sql::testing::run;

// Every text the grid may copy as a literal reads back unchanged from the server, whether or not
// the session has NO_BACKSLASH_ESCAPES.
TEST(MariadbSqlLiteral, TextsReadBackInBothEscapeModes) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto c = connect(server, server.native_password.user, server.native_password.password);
    ASSERT_TRUE(c);
    ASSERT_TRUE(run(c.get(), "SET NAMES utf8mb4"));
    // The text with a NUL is given its length of 8, because a plain C string would end after
    // "nul". The empty text checks that it comes back as a cell with no characters.
    const std::string texts[] = {
        "plain",
        "O'Brien",
        "\\",
        "a\\b",
        "\\'",
        "'\\",
        "ends with \\",
        "\\n is two characters",
        "line\nfeed",
        "tab\there",
        "cr\rhere",
        "ctrl\x1az",
        std::string("nul\0byte", 8),
        "Grüße 東京 🎉",
        "''",
        "",
        "%_ wildcards",
        "\\\\double",
    };
    for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        ASSERT_TRUE(run(c.get(), std::string("SET SESSION sql_mode = '") + mode + "'"));
        for (const auto& text : texts) {
            const std::string literal =
                sql_literal_text(driver::kDialectMySql, CellValue::from_text(text));
            // Without a table the server just evaluates the literal, so any change to the text
            // comes from quoting or the connection.
            auto result = run(c.get(), "SELECT " + literal);
            ASSERT_TRUE(result) << literal << " in mode '" << mode
                                << "': " << result.error().display();
            const auto* cell = result->first_cell();
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->payload(), text) << literal << " in mode '" << mode << "'";
        }
    }
}

// A literal compares equal to the stored text of a utf8mb4 column in both modes (the hex form
// must be a character string, not bytes).
TEST(MariadbSqlLiteral, HexFormMatchesStoredText) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto c = connect(server, server.native_password.user, server.native_password.password);
    ASSERT_TRUE(c);
    ASSERT_TRUE(run(c.get(), "SET NAMES utf8mb4"));
    // A temporary table vanishes with its connection, so no cleanup is needed even when an
    // assertion stops the test.
    const std::string table = "velmo_literal_" + std::to_string(::getpid());
    ASSERT_TRUE(
        run(c.get(), "CREATE TEMPORARY TABLE " + table +
                         " (t VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)"));
    // This must run before the mode changes. The server receives 'a\\b' and stores a\b with one
    // backslash; under NO_BACKSLASH_ESCAPES it would store two and the count below would be 0.
    ASSERT_TRUE(run(c.get(), "INSERT INTO " + table + " VALUES ('a\\\\b'), ('plain')"));
    // Built once outside the loop, so both modes are asked with identical SQL.
    const std::string literal =
        sql_literal_text(driver::kDialectMySql, CellValue::from_text("a\\b"));
    for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        ASSERT_TRUE(run(c.get(), std::string("SET SESSION sql_mode = '") + mode + "'"));
        auto result =
            run(c.get(), "SELECT COUNT(*) FROM " + table + " WHERE t IN (" + literal + ")");
        ASSERT_TRUE(result) << result.error().display();
        // Exactly one of the two rows may match: 0 would mean that the literal compares
        // differently from the stored text.
        EXPECT_EQ(result->first_cell()->payload(), "1") << mode;
    }
}

}  // namespace
}  // namespace velmo::db::sql
