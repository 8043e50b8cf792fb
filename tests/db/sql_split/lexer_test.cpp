/*
 * Checks the lexer that decides where quoted text and comments end in each dialect, and the word
 * lists built for telling statements apart. The first tests call next_token at one byte offset and
 * compare the kind and end of the token found there; an end that is off would expose hidden text
 * as code, or hide code as text. Later tests cover line_end, words_with_depth, leading_words and
 * top_level_words, the last of which works on the output of words_with_depth. Offsets count bytes,
 * not characters.
 */
#include "db/sql_split/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmo::db::sql_split {
namespace {

// Handed to the lexer as they are, so the values have to agree with its own dialect numbering.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;

// One call of next_token. The token starts at pos, and window_start is the earliest byte the lexer
// may look back to. With E'a\'b' and pos 1, a window from 0 sees the E and the string ends at 7; a
// window from 1 does not, so the backslash is plain and the string ends at 5.
struct TokenCase {
    std::uint8_t dialect;
    std::string_view text;
    std::size_t pos;
    std::size_t window_start;
    TokenKind kind;
    std::size_t end;  // checked for comments and quoted tokens only
};

// Stands for the length of the row's text, which is where an unterminated token ends. Only the
// loop of the first test translates it, so rows of other tests must give the real number.
constexpr std::size_t kToEnd = static_cast<std::size_t>(-1);

TEST(NextToken, RecognisesQuotingAndCommentsPerDialect) {
    const TokenCase cases[] = {
        // Backslash escapes: MySQL and ClickHouse strings end at the last quote.
        {kMySql, R"('a\'b')", 0, 0, TokenKind::Quoted, 6},
        {kClickHouse, R"('a\'b')", 0, 0, TokenKind::Quoted, 6},
        {kPostgres, R"('a\'b')", 0, 0, TokenKind::Quoted, 4},
        {kSqlite, R"('a\'b')", 0, 0, TokenKind::Quoted, 4},
        {kDuckDb, R"('a\'b')", 0, 0, TokenKind::Quoted, 4},
        {kSqlServer, R"('a\'b')", 0, 0, TokenKind::Quoted, 4},
        // Doubled quotes stay inside.
        {kPostgres, "'it''s' x", 0, 0, TokenKind::Quoted, 7},
        {kSqlServer, "\"a\"\"b\" x", 0, 0, TokenKind::Quoted, 6},
        // Escape strings of the PostgreSQL family.
        {kPostgres, R"(E'a\'b')", 1, 0, TokenKind::Quoted, 7},
        {kPostgres, R"( e'a\'b')", 2, 0, TokenKind::Quoted, 8},
        {kDuckDb, R"(E'a\'b')", 1, 0, TokenKind::Quoted, 7},
        {kPostgres, R"(xE'a\'b')", 2, 0, TokenKind::Quoted, 6},
        {kPostgres,
         "\xC3\xA9"
         R"(E'a\'b')",
         3, 0, TokenKind::Quoted, 7},
        // The E lies before the window start: an ordinary string.
        {kPostgres, R"(E'a\'b')", 1, 1, TokenKind::Quoted, 5},
        {kPostgres, R"(;E'a\'b')", 2, 1, TokenKind::Quoted, 8},
        // Double quotes: backslash escapes in MySQL and ClickHouse only.
        {kMySql, R"("a\"b")", 0, 0, TokenKind::Quoted, 6},
        {kPostgres, R"("a\"b")", 0, 0, TokenKind::Quoted, 4},
        // Backticks.
        {kMySql, "`a``b` x", 0, 0, TokenKind::Quoted, 6},
        {kSqlite, "`ab` x", 0, 0, TokenKind::Quoted, 4},
        {kClickHouse, R"(`a\`b` x)", 0, 0, TokenKind::Quoted, 6},
        {kPostgres, "`ab`", 0, 0, TokenKind::Other, 0},
        {kDuckDb, "`ab`", 0, 0, TokenKind::Other, 0},
        {kSqlServer, "`ab`", 0, 0, TokenKind::Other, 0},
        // Brackets: SQL Server doubles the closing bracket, SQLite ends at the first.
        {kSqlServer, "[a]]b] x", 0, 0, TokenKind::Quoted, 6},
        {kSqlite, "[a]]b] x", 0, 0, TokenKind::Quoted, 3},
        {kMySql, "[a]", 0, 0, TokenKind::Other, 0},
        {kPostgres, "[a]", 0, 0, TokenKind::Other, 0},
        // Number sign comments.
        {kMySql, "# c\nx", 0, 0, TokenKind::Comment, 3},
        {kClickHouse, "# c\nx", 0, 0, TokenKind::Comment, 3},
        {kPostgres, "# c\nx", 0, 0, TokenKind::Other, 0},
        {kSqlServer, "# c\nx", 0, 0, TokenKind::Other, 0},
        // Two dashes: MySQL wants a blank or control byte after them, or the end of the text.
        {kMySql, "-- c\r\nx", 0, 0, TokenKind::Comment, 5},
        {kMySql, "--\tc\nx", 0, 0, TokenKind::Comment, 4},
        {kMySql, "--", 0, 0, TokenKind::Comment, 2},
        {kMySql, "--x", 0, 0, TokenKind::Other, 0},
        {kMySql, "--\x7F", 0, 0, TokenKind::Comment, 3},
        {kPostgres, "--x\ny", 0, 0, TokenKind::Comment, 3},
        {kClickHouse, "--x", 0, 0, TokenKind::Comment, 3},
        {kSqlite, "-1", 0, 0, TokenKind::Other, 0},
        // Block comments: nesting in PostgreSQL, DuckDB and SQL Server only.
        {kPostgres, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 17},
        {kDuckDb, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 17},
        {kSqlServer, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 17},
        {kMySql, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 12},
        {kSqlite, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 12},
        {kClickHouse, "/* a /* b */ c */ d", 0, 0, TokenKind::Comment, 12},
        {kMySql, "/*/ x */", 0, 0, TokenKind::Comment, 8},
        {kMySql, "/**/x", 0, 0, TokenKind::Comment, 4},
        {kMySql, "/*/", 0, 0, TokenKind::Comment, 3},
        {kPostgres, "/* a /* b */", 0, 0, TokenKind::Comment, kToEnd},
        // Dollar quotes.
        {kPostgres, "$a$ x; y $a$ z", 0, 0, TokenKind::Quoted, 12},
        {kDuckDb, "$$x$$", 0, 0, TokenKind::Quoted, 5},
        {kPostgres, " $a$ x $A$ y", 1, 0, TokenKind::Quoted, kToEnd},
        {kPostgres, "$1", 0, 0, TokenKind::Other, 0},
        {kPostgres, "a$b$ c $b$", 1, 0, TokenKind::Other, 0},
        {kPostgres, "$a b$", 0, 0, TokenKind::Other, 0},
        {kPostgres, "$\xC3\xA9$ x $\xC3\xA9$", 0, 0, TokenKind::Quoted, 11},
        {kPostgres, "$", 0, 0, TokenKind::Other, 0},
        {kMySql, "$$x$$", 0, 0, TokenKind::Other, 0},
        // Unterminated tokens run to the end of the text.
        {kMySql, "'abc", 0, 0, TokenKind::Quoted, kToEnd},
        {kMySql, R"('abc\')", 0, 0, TokenKind::Quoted, kToEnd},
        {kSqlServer, "[abc", 0, 0, TokenKind::Quoted, kToEnd},
        {kPostgres, "$t$ abc", 0, 0, TokenKind::Quoted, kToEnd},
        {kPostgres, "x", 0, 0, TokenKind::Other, 0},
    };
    for (const TokenCase& c : cases) {
        const Token token = next_token(c.dialect, c.text, c.pos, c.window_start);
        SCOPED_TRACE(testing::Message()
                     << "dialect " << int(c.dialect) << " text [" << c.text << "] pos " << c.pos);
        EXPECT_EQ(token.kind, c.kind);
        // Rows of kind Other carry 0 as a filler end, so their end must not be compared.
        if (c.kind != TokenKind::Other) {
            EXPECT_EQ(token.end, c.end == kToEnd ? c.text.size() : c.end);
        }
    }
}

// Covers the places where a near miss shifts all that follows. For "-- a\rb\nc" PostgreSQL stops
// at 4, before the carriage return, and b is code again; MySQL goes on to 6, before the line feed.
// In "E'a' \n '\'' , 1" the second literal belongs to the escape string, which ends at 11. Read as
// a plain string, its last two quotes would be a doubled quote and it would swallow ", 1". With
// only a blank between the literals, or without the E, the first one ends alone.
TEST(NextToken, EndsCommentsAndStringsWhereTheServerDoes) {
    const TokenCase cases[] = {
        // A carriage return ends a line comment on PostgreSQL and DuckDB only.
        {kPostgres, "-- a\rb\nc", 0, 0, TokenKind::Comment, 4},
        {kDuckDb, "-- a\rb\nc", 0, 0, TokenKind::Comment, 4},
        {kPostgres, "-- a\r\nb", 0, 0, TokenKind::Comment, 4},
        {kPostgres, "-- a\v\fb\nc", 0, 0, TokenKind::Comment, 7},
        {kMySql, "-- a\rb\nc", 0, 0, TokenKind::Comment, 6},
        {kMySql, "# a\rb\nc", 0, 0, TokenKind::Comment, 5},
        {kSqlite, "-- a\rb\nc", 0, 0, TokenKind::Comment, 6},
        {kClickHouse, "-- a\rb\nc", 0, 0, TokenKind::Comment, 6},
        {kSqlServer, "-- a\rb\nc", 0, 0, TokenKind::Comment, 6},
        // An E after "." or "@" starts an escape string: the server's names do not take them.
        {kPostgres, "@E'a\\'b' x", 2, 0, TokenKind::Quoted, 8},
        {kPostgres, "x.E'a\\'b'", 3, 0, TokenKind::Quoted, 9},
        {kDuckDb, "@E'a\\'b'", 2, 0, TokenKind::Quoted, 8},
        {kPostgres, "xE'a\\'b'", 2, 0, TokenKind::Quoted, 6},
        {kPostgres, "$E'a\\'b'", 2, 0, TokenKind::Quoted, 6},
        // A dollar quote after an operator character, as the server reads it.
        {kPostgres, "@$$'$$, x -- '", 1, 0, TokenKind::Quoted, 6},
        {kDuckDb, "-.$q$'$q$", 2, 0, TokenKind::Quoted, 9},
        {kPostgres, "a$$'$$", 1, 0, TokenKind::Other, 2},
        // An escape string goes on past a line end (and line comments) into the next literal,
        // which keeps its escapes.
        {kPostgres, "E'a' \n '\\'' , 1", 1, 0, TokenKind::Quoted, 11},
        {kPostgres, "E'a' -- c\r '\\''", 1, 0, TokenKind::Quoted, 15},
        {kDuckDb, "E'a'\n\n'\\''", 1, 0, TokenKind::Quoted, 10},
        {kPostgres, "E'a' '\\'' ", 1, 0, TokenKind::Quoted, 4},
        {kPostgres, "'a' \n '\\'", 0, 0, TokenKind::Quoted, 3},
    };
    for (const TokenCase& c : cases) {
        const Token token = next_token(c.dialect, c.text, c.pos, c.window_start);
        SCOPED_TRACE(testing::Message()
                     << "dialect " << int(c.dialect) << " text [" << c.text << "]");
        EXPECT_EQ(token.kind, c.kind);
        // Checked for Other too, unlike in the first test: the refused dollar quote in "a$$'$$" at
        // 1 has to end at 2, so that lexing resumes on the very next byte.
        EXPECT_EQ(token.end, c.end);
    }
}

// Under NO_BACKSLASH_ESCAPES and ANSI_QUOTES a MySQL backslash is plain where the server reads it
// so, and MariaDB's MSSQL mode reads [x] as a name; backquotes and ClickHouse strings keep their
// own rules.
TEST(NextToken, FollowsTheSessionsQuoteReading) {
    // Turns the backslash into an ordinary character in both quote styles: 'a\'b' then ends at 4
    // instead of 6. A doubled quote still stays inside the string.
    const driver::QuoteReading plain{
        .backslash_escapes = false, .double_quoted_names = false, .bracketed_names = false};
    // Double quotes now hold a name, where a backslash is plain although escapes are on, so "a\"b"
    // ends at 4. Single-quoted strings keep their escapes and still end at 6.
    const driver::QuoteReading names{
        .backslash_escapes = true, .double_quoted_names = true, .bracketed_names = false};
    // Adds bracketed names to the previous reading. In "[a]]b'\] x" the doubled bracket stays
    // inside, and neither the quote nor the backslash means anything, so the name ends at 8.
    const driver::QuoteReading brackets{
        .backslash_escapes = true, .double_quoted_names = true, .bracketed_names = true};
    // Every text starts with its token, so a row needs no offset. Empty braces for quotes take the
    // default reading, in which MySQL backslashes escape.
    struct Case {
        std::uint8_t dialect;
        driver::QuoteReading quotes;
        std::string_view text;
        std::size_t end;
    };
    const Case cases[] = {
        {kMySql, {}, "'a\\'b' x", 6},          {kMySql, plain, "'a\\'b' x", 4},
        {kMySql, {}, "\"a\\\"b\" x", 6},       {kMySql, plain, "\"a\\\"b\" x", 4},
        {kMySql, names, "\"a\\\"b\" x", 4},    {kMySql, names, "'a\\'b' x", 6},
        {kMySql, plain, "'a''b' x", 6},        {kMySql, plain, "`a\\`b` x", 4},
        {kClickHouse, plain, "'a\\'b' x", 6},  {kMySql, brackets, "[a]]b'\\] x", 8},
        {kMySql, brackets, "\"a\\\"b\" x", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "dialect " << int(c.dialect) << " text [" << c.text << "]");
        // The reading is the optional last argument; the tests above leave it out and get the
        // default.
        const Token token = next_token(c.dialect, c.text, 0, 0, c.quotes);
        EXPECT_EQ(token.kind, TokenKind::Quoted);
        EXPECT_EQ(token.end, c.end);
    }
}

// The answer is the offset of the line feed itself, not the one after it.
TEST(LineEnd, FindsTheNextLineFeed) {
    EXPECT_EQ(line_end("ab\ncd", 0), 2u);
    // Asked at a line feed, it returns that same offset, so a caller that walks line by line has
    // to step over it or it would never move on.
    EXPECT_EQ(line_end("ab\ncd", 2), 2u);
    // Without a further line feed the end of the text counts as the line end, here 5; an empty
    // text gives 0.
    EXPECT_EQ(line_end("ab\ncd", 3), 5u);
    EXPECT_EQ(line_end("", 0), 0u);
}

// A statement and the words expected from it in order, each with the number of parentheses open
// around it.
struct WordsCase {
    std::uint8_t dialect;
    std::string_view text;
    std::vector<std::pair<std::string, std::size_t>> words;
};

TEST(WordsWithDepth, SkipsWhatHidesCodeAndKeepsDepth) {
    const WordsCase cases[] = {
        {kPostgres,
         "SELECT a, f(b, (c)) FROM s.t",
         {{"SELECT", 0}, {"a", 0}, {"f", 0}, {"b", 1}, {"c", 2}, {"FROM", 0}, {"s.t", 0}}},
        {kPostgres,
         "select 'DELETE' , \"UPDATE\" -- DROP\n/* INSERT */ x",
         {{"select", 0}, {"x", 0}}},
        {kMySql,
         "SELECT /*!50000 SLEEP(1) */ 1",
         {{"SELECT", 0}, {"SLEEP", 0}, {"1", 1}, {"1", 0}}},
        {kPostgres, "SELECT /*!50000 SLEEP(1) */ 1", {{"SELECT", 0}, {"1", 0}}},
        {kSqlServer, "SELECT [DROP] FROM @t", {{"SELECT", 0}, {"FROM", 0}, {"@t", 0}}},
        {kPostgres, "))a((b", {{"a", 0}, {"b", 2}}},
        {kPostgres,
         "SELECT $1, @@x, 1.5, $q$ DROP $q$, \xC3\xA9t\xC3\xA9",
         {{"SELECT", 0}, {"$1", 0}, {"x", 0}, {"1.5", 0}, {"\xC3\xA9t\xC3\xA9", 0}}},
        {kMySql, "SELECT @@x, @v", {{"SELECT", 0}, {"@@x", 0}, {"@v", 0}}},
        {kMySql, "", {}},
    };
    for (const WordsCase& c : cases) {
        std::vector<std::pair<std::string, std::size_t>> got;
        // Copied into plain pairs so that the whole list compares with the row at once and a
        // mismatch prints both.
        for (const DepthWord& word : words_with_depth(c.dialect, c.text))
            got.emplace_back(std::string(word.text), word.depth);
        EXPECT_EQ(got, c.words) << c.text;
        // The leading words, read only as far as they reach, are the same words.
        for (std::size_t most = 0; most <= c.words.size() + 1; ++most) {
            // The limit runs from 0 to one more than the number of words, so the cases of no
            // words, a cut in the middle, an exact fit and a limit beyond the end are all covered
            // for each row.
            std::vector<std::pair<std::string, std::size_t>> leading;
            for (const DepthWord& word : leading_words(c.dialect, c.text, most))
                leading.emplace_back(std::string(word.text), word.depth);
            // The min keeps the last round, where the limit exceeds the list, from building a
            // range past its end; that round expects all words.
            const auto expected = std::vector(
                c.words.begin(),
                c.words.begin() + static_cast<std::ptrdiff_t>(std::min(most, c.words.size())));
            EXPECT_EQ(leading, expected) << c.text << " (" << most << " words)";
        }
    }
}

// The level is that of the first word, not depth 0. Here the first SELECT stands at 1, so a, FROM
// and x are kept, the inner SELECT b at 2 is dropped, and so is UNION SELECT c at 0.
TEST(TopLevelWords, TakesTheDepthOfTheFirstWord) {
    const auto words = words_with_depth(kPostgres, "(SELECT a FROM (SELECT b) x) UNION SELECT c");
    const std::vector<std::string_view> expected = {"SELECT", "a", "FROM", "x"};
    EXPECT_EQ(top_level_words(words), expected);
    // With no first word there is no level to take, and the result has to be empty.
    EXPECT_TRUE(top_level_words({}).empty());
}

}  // namespace
}  // namespace velmo::db::sql_split
