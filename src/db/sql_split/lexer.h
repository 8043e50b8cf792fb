#pragma once

// The one lexer step that every scanner of statement text uses, so that quoting and comment rules
// are the same everywhere. It only recognises what hides code (strings, quoted names, comments);
// every other byte is left to the caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql_split {

enum class TokenKind : std::uint8_t {
    Comment = 0,  // a line or block comment starts here
    Quoted = 1,   // a string literal, quoted identifier or dollar quote starts here
    Other = 2,    // nothing special: the caller handles the byte itself
};

struct Token {
    TokenKind kind;
    // First byte after the token; an unterminated token ends at the text length. Meaningless for
    // `Other`.
    std::size_t end;
};

// Requires pos < text.size(). `window_start` is where the current statement begins; it only
// decides whether an E before an apostrophe starts a PostgreSQL escape string; `quotes` how a
// MySQL-family session reads its strings. Never fails.
Token next_token(std::uint8_t dialect, std::string_view text, std::size_t pos,
                 std::size_t window_start, driver::QuoteReading quotes = {});

// Position of the next line feed at or after `pos`, or the text length.
std::size_t line_end(std::string_view text, std::size_t pos);

// Where a line comment starting at `pos` ends, as the dialect's server ends it: at a line feed,
// and in the PostgreSQL family and DuckDB also at a carriage return.
std::size_t comment_line_end(std::uint8_t dialect, std::string_view text, std::size_t pos);

namespace lexer_detail {
constexpr std::array<bool, 256> word_byte_table() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '$' || c == '.' || c == '@' || c == '_' || c >= 0x80;
    }
    return table;
}
inline constexpr std::array<bool, 256> kWordBytes = word_byte_table();
}  // namespace lexer_detail

// ASCII letter or digit, "$", ".", "@", "_" or any non-ASCII byte.
constexpr bool is_word_byte(unsigned char c) {
    return lexer_detail::kWordBytes[c];
}

// Space, tab, line feed, carriage return, form feed or vertical tab: C's isspace in the C locale,
// without its dependence on the locale.
constexpr bool is_ascii_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The same as the dialect's server reads it: in the PostgreSQL family and DuckDB "@" is an
// operator character wherever it stands (1@~@2, @f(1)), never part of a name, number or parameter.
constexpr bool is_word_byte(std::uint8_t dialect, unsigned char c) {
    if (c == '@' && (dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb))
        return false;
    return is_word_byte(c);
}

// Whether the word byte at `pos` continues the word that runs up to it: not where a dollar quote
// opens (PostgreSQL and DuckDB read "@$$x$$" as an operator and a string), nor at a Unicode space
// the engine reads as a blank.
bool continues_word(std::uint8_t dialect, std::string_view text, std::size_t pos);

struct DepthWord {
    std::string_view text;  // slice of the statement text, letter case unchanged
    std::size_t depth;      // parenthesis depth at the word
};

// The words of a statement outside strings and comments, with their parenthesis depth, split at
// the blanks the engine skips. In the MySQL family the inside of a versioned comment
// (/*!50000 ... */) is read as code. `backquoted_names`: a MySQL-family `name` is a word too, its
// text the inside of the quotes.
std::vector<DepthWord> words_with_depth(std::uint8_t dialect, std::string_view text,
                                        bool backquoted_names = false);

// The first `most` of those words (all, in a text with fewer), the text read no further than they
// reach: a long statement's leading keywords without a pass over the whole of it.
std::vector<DepthWord> leading_words(std::uint8_t dialect, std::string_view text, std::size_t most);

// The same list under the name the classifier's callers use.
inline std::vector<DepthWord> statement_words(std::uint8_t dialect, std::string_view text) {
    return words_with_depth(dialect, text);
}

// The words at the depth of the first word, in order; empty for an empty list.
std::vector<std::string_view> top_level_words(const std::vector<DepthWord>& words);

}  // namespace velmo::db::sql_split
