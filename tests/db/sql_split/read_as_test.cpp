// Statements read as each server reads them, as its own tokenizer was seen to on the test
// servers: where a line comment ends (carriage return, vertical tab, form feed), which block
// comments nest, which strings take backslash escapes, dollar quotes, MySQL's "#" and "-- ", and
// executable comments.

#include "db/sql_split/read_as.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace velmo::db::sql_split {
namespace {

constexpr ReadAs C = ReadAs::Code, K = ReadAs::Comment, S = ReadAs::String, Q = ReadAs::QuotedName;

// Dialects in this order: MySQL, PostgreSQL, SQLite, DuckDB, ClickHouse, SQL Server.
constexpr std::array<std::uint8_t, 6> kDialects = {0, 1, 2, 3, 4, 5};

struct Case {
    std::string text;
    std::string probe;  // every byte of its first occurrence reads as the dialect's entry
    std::array<ReadAs, 6> read;
};

TEST(ReadAs, EachServerEndsCommentsAndQuotesWhereItsTokenizerDoes) {
    const std::string where = "UPDATE t SET v = 1 WHERE id = 5 --";
    const Case cases[] = {
        // PostgreSQL and DuckDB end a line comment at a carriage return; SQL Server is read so.
        {where + "\r OR id > 0", " OR id > 0", {K, C, K, C, K, C}},
        {where + "\r\n OR id > 0", " OR id > 0", {C, C, C, C, C, C}},
        {where + "\n OR id > 0", " OR id > 0", {C, C, C, C, C, C}},
        {where + " x\v OR id > 0", " OR id > 0", {K, K, K, K, K, K}},
        {where + " x\f OR id > 0", " OR id > 0", {K, K, K, K, K, K}},
        // MySQL wants a blank or a control character after "--".
        {"SELECT 1 --x, 2", "x, 2", {C, K, K, K, K, K}},
        {"SELECT 1 --\t, 2", ", 2", {K, K, K, K, K, K}},
        {"SELECT 1 # c\n, 2", " c", {K, C, C, C, K, C}},
        // Only the PostgreSQL family and SQL Server nest block comments.
        {"SELECT 1 /* a /* b */ , 2 */ , 3", " , 2 ", {C, K, C, K, C, K}},
        {"SELECT 1 /* a /* b */ , 2 */ , 3", ", 3", {C, C, C, C, C, C}},
        // Backslash escapes: MySQL and ClickHouse strings, PostgreSQL's E strings.
        {"SELECT 'a\\' -- ', 2", ", 2", {C, K, K, K, C, K}},
        {"SELECT E'a\\' -- ', 2", ", 2", {C, C, K, C, C, K}},
        {"SELECT E'a\\' -- ', 2", "-- '", {S, S, K, S, S, K}},
        {"SELECT \"a\\\" -- \", 2", ", 2", {C, K, K, K, C, K}},
        {"SELECT `a\\` -- `, 2", ", 2", {K, K, K, K, C, K}},
        {"SELECT [a -- ], 2", ", 2", {K, K, C, K, K, C}},
        // Dollar quotes in the PostgreSQL family only.
        {"SELECT $x$ -- $x$, 2", ", 2", {K, C, K, C, K, K}},
        {"SELECT $$ -- $$, 2", "-- $$", {K, S, K, S, K, K}},
        // An executable comment's body runs on MySQL and MariaDB, whatever its version.
        {"SELECT 1 /*! , 2 */", " , 2 ", {C, K, K, K, K, K}},
        {"SELECT 1 /*M! , 2 */", " , 2 ", {C, K, K, K, K, K}},
        {"SELECT 1 /*!99999 , 2 */", " , 2 ", {C, K, K, K, K, K}},
        {"SELECT 1 /*!99999 , 2 */", "99999", {K, K, K, K, K, K}},
    };
    for (const Case& c : cases) {
        const auto at = c.text.find(c.probe);
        ASSERT_NE(at, std::string::npos) << c.text;
        for (std::size_t d = 0; d < kDialects.size(); ++d) {
            const auto read = read_as(kDialects[d], c.text);
            ASSERT_EQ(read.size(), c.text.size());
            for (std::size_t i = at; i < at + c.probe.size(); ++i)
                EXPECT_EQ(read[i], c.read[d])
                    << "dialect " << int(kDialects[d]) << ": \"" << c.text << "\" at byte " << i;
        }
    }
}

TEST(ReadAs, QuotedNamesAndStringsKeepTheirKinds) {
    const auto read = read_as(1, "SELECT \"n\", 'v'");
    EXPECT_EQ(read[7], Q);
    EXPECT_EQ(read[12], S);
    EXPECT_EQ(read_as(0, "SELECT \"v\"")[8], S) << "a double-quoted MySQL text is a string";
    EXPECT_TRUE(read_as(1, "").empty());
}

}  // namespace
}  // namespace velmo::db::sql_split
