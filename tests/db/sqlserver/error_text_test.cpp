// How TDS client errors read to the user.

#include <gtest/gtest.h>

#include "db/sqlserver/errors.h"

namespace velmo::db::sqlserver {
namespace {

// Pins the exact text a user reads when the TDS client fails. compact_error_text folds white space
// and cuts at 240 characters, certificate_hint adds advice on the SSL mode to a text that still
// names a certificate after that cut, and map_tds_error sorts an error into a connection or a
// query failure. breaks_connection answers a separate question, whether the connection can go on
// being used. Whole strings are compared, so any change of wording shows up here.
TEST(SqlServerErrorText, CompactsWhiteSpaceAndCutsLongTexts) {
    EXPECT_EQ(compact_error_text("  a\n\tb   c \r\n"), "a b c");
    EXPECT_EQ(compact_error_text("x\u00a0\u2003y"), "x y");
    // 240 characters is the longest text that comes back uncut.
    const std::string exact(240, 'e');
    EXPECT_EQ(compact_error_text(exact), exact);
    const std::string longer = std::string(239, 'e') + "\u00e9\u00e9";  // 241 characters, 243 bytes
    // The limit counts characters, not bytes. The 240th character is the first é, kept whole
    // before the ellipsis; a cut after 240 bytes would split it.
    EXPECT_EQ(compact_error_text(longer), std::string(239, 'e') + "\u00e9\u2026");
}

TEST(SqlServerErrorText, CertificateHintFollowsTheCut) {
    const std::string hint =
        " (if the server certificate is not trusted, use the Preferred or Required SSL mode)";
    EXPECT_EQ(certificate_hint("bad CERTIFICATE chain"), "bad CERTIFICATE chain" + hint);
    EXPECT_EQ(certificate_hint("connection refused"), "connection refused");
    // A word beyond the cut does not count.
    EXPECT_EQ(certificate_hint(std::string(300, 'x') + " certificate"),
              std::string(240, 'x') + "\u2026");
    // 230 + 12 is 242 characters, so the cut leaves "certifica", which no longer counts as the
    // word.
    EXPECT_EQ(certificate_hint(std::string(230, 'x') + " certificate"),
              std::string(230, 'x') + " certifica\u2026");
    // 228 + 12 is exactly 240, so nothing is cut. The hint comes on top of the limit and is not
    // cut itself.
    EXPECT_EQ(certificate_hint(std::string(228, 'x') + " certificate"),
              std::string(228, 'x') + " certificate" + hint);
}

TEST(SqlServerErrorText, MapsEachKindOfClientError) {
    pernock::TokenError login;
    // 18456 is the server's number for a failed login. It arrives as a server error just like 208
    // below, yet it must read as a connection failure.
    login.code = 18456;
    login.message = "Login failed for user 'x'.";
    auto refused = map_tds_error(pernock::TdsError::from_server(login));
    EXPECT_TRUE(refused.is_connection());
    EXPECT_EQ(refused.display(), "Connection failed: Login failed for user 'x'. (error 18456)");

    pernock::TokenError missing;
    missing.code = 208;
    missing.message = "Invalid object name   'x'.";  // kept as the server wrote it
    EXPECT_EQ(map_tds_error(pernock::TdsError::from_server(missing)).display(),
              "Query failed: Invalid object name   'x'. (error 208)");
    // Where in the batch the server met the error; a called procedure's line is of its own text.
    pernock::TokenError syntax;
    syntax.code = 102;
    syntax.message = "Incorrect syntax near 'oops'.";
    syntax.line = 3;
    const auto at_line = map_tds_error(pernock::TdsError::from_server(syntax));
    EXPECT_EQ(at_line.display(), "Query failed: Incorrect syntax near 'oops'. (error 102)");
    ASSERT_TRUE(at_line.as<driver::DbError::Query>());
    EXPECT_EQ(at_line.as<driver::DbError::Query>()->line, 3u);
    syntax.procedure = "add_customer";
    EXPECT_EQ(
        map_tds_error(pernock::TdsError::from_server(syntax)).as<driver::DbError::Query>()->line,
        0u);

    // Unlike a server message, an I/O message is compacted: the line break and the space after it
    // become one space.
    auto io =
        map_tds_error(pernock::TdsError::io(pernock::IoKind::ConnectionReset, "reset\n by peer"));
    EXPECT_TRUE(io.is_connection());
    EXPECT_EQ(
        io.display(),
        "Connection failed: An error occurred during the attempt of performing I/O: reset by peer");
    EXPECT_EQ(map_tds_error(pernock::TdsError::protocol("bad token")).display(),
              "Query failed: Protocol error: bad token");

    // The display does not tell this: a protocol error reads "Query failed" above and still breaks
    // the connection, while a plain server error leaves it usable.
    EXPECT_TRUE(breaks_connection(pernock::TdsError::protocol("x")));
    EXPECT_TRUE(breaks_connection(pernock::TdsError::tls("x")));
    EXPECT_FALSE(breaks_connection(pernock::TdsError::from_server(missing)));
    EXPECT_FALSE(breaks_connection(pernock::TdsError::conversion("x")));
}

}  // namespace
}  // namespace velmo::db::sqlserver
