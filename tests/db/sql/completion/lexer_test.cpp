/*
 * Checks how SQL text is split into tokens under each dialect's rules for comments, strings,
 * quoted names and dollar quotes. Most cases compare one printed line per input, in which W is a
 * word, Q a quoted name with its quotes removed, L a literal and P a single punctuation character.
 * Further tests cover token ends in multi-byte text and the recognition of dollar-quote tags.
 */
#include "db/sql/completion/lexer.h"

#include <gtest/gtest.h>

#include "db/sql/completion/token_text.h"

namespace velmo::db::sql::completion {
namespace {

using testing::token_text;
constexpr SqlDialect My = 0, Pg = 1, Lite = 2, Duck = 3, Ch = 4, Ms = 5;

TEST(CompletionLexer, TokensPerDialect) {
    struct Case {
        SqlDialect dialect;
        std::string_view sql;
        std::string_view tokens;  // "~" marks an unterminated end
    };
    const Case cases[] = {
        {Pg, "", ""},
        {Pg, "SELECT 'abc", "W:SELECT ~"},
        {Pg, "SELECT \"", "W:SELECT ~"},
        {My, "-- x\nA", "W:A"},
        {My, "--x", "P:- P:- W:x"},
        {My, "a --", "W:a ~"},
        {Pg, "a --x\nb", "W:a W:b"},
        {My, "# c\nb", "W:b"},
        {Pg, "#tmp", "P:# W:tmp"},
        {Ms, "#tmp", "P:# W:tmp"},
        {My, "\"a\" `a`", "L Q:a"},
        {Pg, "\"a\" `a`", "Q:a L"},
        {Ms, "[a]]b]", "Q:a]b"},
        {Lite, "[a]]b]", "Q:a]b"},
        {Pg, "[a]", "P:[ W:a P:]"},
        {Ch, "'it\\'s'", "L"},
        {Lite, "'it\\'s'", "L W:s ~"},
        {Pg, "E'a\\'b'", "W:E L"},
        {Duck, "e'a\\'b'", "W:e L"},
        {Pg, "x'a\\'", "W:x L"},
        {Pg, "$$ a ; b $$", "L"},
        {Pg, "$fn$ x $$ y $fn$ z", "L W:z"},
        {Pg, "$1", "W:$1"},
        {Pg, "a$b$", "W:a$b$"},
        {Pg, "$$ open", "~"},
        {Duck, "$$", "W:$$"},
        {Pg, "/**/ a", "W:a"},
        {Pg, "/*/ a", "~"},
        {Pg, "1.5e3 0x1F 1e+5", "L L L P:+ L"},
        {My, "@@version @var", "W:@@version W:@var"},
        {Pg, "\"A\"\"B\" x", "Q:A\"B W:x"},
        {My, "`a``b`", "Q:a`b"},
        {Ch, "`a\\`b`", "Q:a\\`b"},
        {Pg,
         "caf\xC3\xA9 stra\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC",
         "W:café W:straße W:日本"},
        {Pg,
         "a\xC2\xA0"
         "b",
         "W:a W:\xC2\xA0 W:b"},
        {Pg, "\xE2\x82\xAC\xE2\x80\x9C", "W:€ W:“"},
        {Pg, "a.b(c)=*,;", "W:a P:. W:b P:( W:c P:) P:= P:* P:, P:;"},
        {Pg, "a\vb", "W:a P:\v W:b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_text(tokenize(c.dialect, c.sql)), c.tokens)
            << "dialect " << int(c.dialect) << ": " << c.sql;
}

TEST(CompletionLexer, EndsLieOnCharacterBoundaries) {
    const std::string sql = "SELECT caf\xC3\xA9, \"\xE6\x97\xA5\" FROM t\xC2\xA0x -- \xC3\xA9\n";
    const auto lexed = tokenize(Pg, sql);
    ASSERT_FALSE(lexed.unterminated);
    for (const auto& token : lexed.tokens) {
        ASSERT_LE(token.end, sql.size());
        // An end equal to the text's length has no byte behind it to inspect.
        if (token.end < sql.size()) {
            // UTF-8 continuation bytes have 10 as their top two bits, so a match would mean that
            // the token ends inside a character.
            EXPECT_NE(static_cast<unsigned char>(sql[token.end]) & 0xC0, 0x80) << token.end;
        }
    }
    // The trailing comment yields no token, so the last end is that of the word before it.
    EXPECT_EQ(lexed.tokens.back().end, sql.find(" --"));
}

TEST(CompletionLexer, DollarQuoteTags) {
    struct Case {
        std::string_view text;
        std::size_t pos;
        std::optional<std::size_t> length;
    };
    // The length counts both dollar signs, so "$body$" gives 6. A tag cannot begin with a digit,
    // and a dollar sign right after a word character belongs to that word: "a$b$" at 1 gives
    // nothing, "($$" at 1 gives 2.
    const Case cases[] = {
        {"$$", 0, 2},
        {"$body$ x", 0, 6},
        {"$_a1$", 0, 5},
        {"$1$", 0, std::nullopt},
        {"$ $", 0, std::nullopt},
        {"a$b$", 1, std::nullopt},
        {"($$", 1, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(dollar_quote_tag(c.text, c.pos), c.length) << c.text;
}

}  // namespace
}  // namespace velmo::db::sql::completion
