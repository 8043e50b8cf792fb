/*
 * Finds where strings, quoted names and comments begin and end under the rules of the given
 * dialect, and builds word lists on top of that. next_token looks at one position, picks a scan
 * helper and returns the end of the hidden stretch, which never lies past the text length.
 * scan_words drives it from offset 0, jumps over what it reports, and handles blanks, parentheses
 * and words itself. words_with_depth and leading_words are two ways into that loop, and
 * top_level_words filters its result. Nothing is remembered between calls, and the words are
 * slices that borrow the statement text.
 */
#include "db/sql_split/lexer.h"

#include <cstring>
#include <limits>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql_split {

namespace {

bool is_ascii_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

unsigned char at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Strings and quoted names: a doubled quote stays inside; with `backslash` a backslash skips the
// next byte.
std::size_t scan_quoted(std::string_view text, std::size_t pos, char quote, bool backslash) {
    // Starts past the opening quote, which would otherwise be taken for the close. In 'it''s' the
    // pair at offsets 3 and 4 is stepped over and the result is 7.
    std::size_t i = pos + 1;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (backslash && c == '\\') {
            // A backslash in the last byte takes i one past n; the loop then ends and n is
            // returned, not i.
            i += 2;
            continue;
        }
        if (c == quote) {
            if (i + 1 < n && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// Inside the name "]]" stands for a bracket, so [a]]b] ends at 6. scan_sqlite_bracket knows no
// doubling and stops at 3 on the same text. Without a close both run to the end of the text.
std::size_t scan_sqlserver_bracket(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    std::size_t i = pos + 1;
    while (i < n) {
        if (text[i] == ']') {
            if (i + 1 < n && text[i + 1] == ']') {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

std::size_t scan_sqlite_bracket(std::string_view text, std::size_t pos) {
    const std::size_t close = text.find(']', pos + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
}

std::size_t scan_flat_block_comment(std::string_view text, std::size_t pos) {
    if (text.size() - pos < 4) return text.size();
    const std::size_t close = text.find("*/", pos + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
}

std::size_t scan_nested_block_comment(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    std::size_t depth = 0;
    std::size_t i = pos;
    while (i + 1 < n) {
        const char a = text[i];
        const char b = text[i + 1];
        if (a == '/' && b == '*') {
            ++depth;
            i += 2;
        } else if (a == '*' && b == '/') {
            if (depth <= 1) return i + 2;
            --depth;
            i += 2;
        } else {
            ++i;
        }
    }
    return n;
}

// E'...' in the PostgreSQL family: the E must start a token inside the current window. The
// server's names continue over letters, digits, "_", "$" and non-ASCII bytes only, so an E after
// "." or "@" starts an escape string there.
bool starts_escape_string(std::string_view text, std::size_t pos, std::size_t window_start) {
    if (pos == 0 || pos <= window_start) return false;
    const std::size_t letter = pos - 1;
    if (text[letter] != 'E' && text[letter] != 'e') return false;
    if (letter < window_start) return false;
    // Nothing before the window belongs to this statement, so an E in its first byte needs no look
    // at the byte before it.
    if (letter == window_start) return true;
    // The E must not be the tail of a longer name: in "nameE'x'" the byte before it is a letter,
    // so the apostrophe opens a plain string.
    const unsigned char before = at(text, letter - 1);
    return before < 0x80 && !is_ascii_letter(before) && !is_digit(before) && before != '_' &&
           before != '$';
}

bool ends_postgres_line(char c) {
    return c == '\n' || c == '\r';
}

// Where a string of the PostgreSQL family goes on after its closing quote at `close - 1`: the
// server joins two literals separated by white space holding a line end (line comments
// included), and the second part keeps the first part's escapes. 0 when it does not go on.
std::size_t string_continuation(std::string_view text, std::size_t close) {
    // The result 0 can mean "does not go on" because close lies past a quote and is therefore
    // above 0.
    const std::size_t n = text.size();
    std::size_t i = close;
    bool line_ended = false;
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\f') {
            ++i;
        } else if (ends_postgres_line(c)) {
            line_ended = true;
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && !ends_postgres_line(text[i])) ++i;
            // A comment that reaches the end of the text leaves no room for a second part.
            // Otherwise its line end is left to the next round, which sets line_ended.
            if (i == n) return 0;
        } else {
            break;
        }
    }
    // Without a line end between them, 'a' 'b' are not joined.
    return line_ended && i < n && text[i] == '\'' ? i : 0;
}

// An escape string with its continuations.
std::size_t scan_escape_string(std::string_view text, std::size_t pos) {
    std::size_t end = scan_quoted(text, pos, '\'', true);
    while (end < text.size()) {
        const std::size_t next = string_continuation(text, end);
        if (next == 0) break;
        // The second part has no E of its own, so next_token alone would read it as a plain
        // string. For E'a', a line feed and 'b\'c', that would end the string at the escaped
        // apostrophe.
        end = scan_quoted(text, next, '\'', true);
    }
    return end;
}

// Returns the end of a dollar quote starting at pos, or 0 when pos does not open one.
std::size_t scan_dollar_quote(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos == 0) {
        if (n < 2) return 0;
    } else {
        // As for escape strings, only what continues a name or number of the server blocks it:
        // "@$$x$$" and "x.$$x$$" open dollar quotes there.
        const unsigned char before = at(text, pos - 1);
        if (before >= 0x80 || is_ascii_letter(before) || is_digit(before) || before == '_' ||
            before == '$')
            return 0;
    }
    std::size_t i = pos + 1;
    // A tag cannot begin with a digit, which keeps the parameter $1 from opening a quote.
    if (i < n && is_digit(at(text, i))) return 0;
    while (i < n) {
        const unsigned char c = at(text, i);
        if (is_ascii_letter(c) || is_digit(c) || c == '_' || c >= 0x80) {
            ++i;
            continue;
        }
        break;
    }
    if (i >= n || text[i] != '$') return 0;
    // The delimiter includes both dollar signs, and the close must match it byte for byte. For
    // "$a$x$a$" it is "$a$", found again at 4, so the end is 7; for "$$" the tag is empty.
    const std::string_view delimiter = text.substr(pos, i + 1 - pos);
    const std::size_t close = text.find(delimiter, i + 1);
    return close == std::string_view::npos ? n : close + delimiter.size();
}

}  // namespace

std::size_t comment_line_end(std::uint8_t dialect, std::string_view text, std::size_t pos) {
    if (dialect != driver::kDialectPostgres && dialect != driver::kDialectDuckDb)
        return line_end(text, pos);
    const std::size_t n = text.size();
    while (pos < n && !ends_postgres_line(text[pos])) ++pos;
    return pos;
}

std::size_t line_end(std::string_view text, std::size_t pos) {
    // Also keeps the length given to memchr from wrapping around when pos lies past the end.
    if (pos >= text.size()) return text.size();
    const void* found = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return found == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Looks only at the byte at pos and its near neighbours, so the caller must never stop inside a
// string or comment: an apostrophe there would be read as an opening one.
Token next_token(std::uint8_t dialect, std::string_view text, std::size_t pos,
                 std::size_t window_start, driver::QuoteReading quotes) {
    const std::size_t n = text.size();
    const char c = text[pos];
    const bool mysql = dialect == driver::kDialectMySql;
    const bool clickhouse = dialect == driver::kDialectClickHouse;
    const bool postgres_like =
        dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb;
    const bool backslash_dialect = mysql || clickhouse;
    // ClickHouse strings take backslash escapes in every case, MySQL ones only when the session
    // says so; for the other dialects the backslash is an ordinary byte.
    const bool string_escapes = clickhouse || (mysql && quotes.backslash_escapes);
    switch (c) {
        case '\'': {
            if (postgres_like && starts_escape_string(text, pos, window_start))
                return {TokenKind::Quoted, scan_escape_string(text, pos)};
            return {TokenKind::Quoted, scan_quoted(text, pos, '\'', string_escapes)};
        }
        case '"':
            // When a MySQL session reads double quotes as names, a backslash inside them escapes
            // nothing, so "a\" ends at its second quote.
            return {TokenKind::Quoted,
                    scan_quoted(text, pos, '"',
                                string_escapes && !(mysql && quotes.double_quoted_names))};
        case '`':
            if (mysql || dialect == driver::kDialectSqlite)
                return {TokenKind::Quoted, scan_quoted(text, pos, '`', false)};
            if (clickhouse) return {TokenKind::Quoted, scan_quoted(text, pos, '`', true)};
            return {TokenKind::Other, pos + 1};
        case '[':
            if (dialect == driver::kDialectSqlite)
                return {TokenKind::Quoted, scan_sqlite_bracket(text, pos)};
            if (dialect == driver::kDialectSqlServer || (mysql && quotes.bracketed_names))
                return {TokenKind::Quoted, scan_sqlserver_bracket(text, pos)};
            return {TokenKind::Other, pos + 1};
        case '#':
            if (backslash_dialect)
                return {TokenKind::Comment, comment_line_end(dialect, text, pos)};
            return {TokenKind::Other, pos + 1};
        case '-':
            if (pos + 1 < n && text[pos + 1] == '-') {
                if (mysql && pos + 2 < n) {
                    const unsigned char after = at(text, pos + 2);
                    // MySQL wants a blank or control byte after the two dashes: "5--3" is
                    // arithmetic, while "-- x" is a comment. Two dashes at the very end of the
                    // text also count as a comment.
                    if (after > 0x20 && after != 0x7F) return {TokenKind::Other, pos + 1};
                }
                return {TokenKind::Comment, comment_line_end(dialect, text, pos)};
            }
            return {TokenKind::Other, pos + 1};
        case '/':
            if (pos + 1 < n && text[pos + 1] == '*') {
                const bool nesting = postgres_like || dialect == driver::kDialectSqlServer;
                return {TokenKind::Comment, nesting ? scan_nested_block_comment(text, pos)
                                                    : scan_flat_block_comment(text, pos)};
            }
            return {TokenKind::Other, pos + 1};
        case '$':
            if (postgres_like) {
                const std::size_t end = scan_dollar_quote(text, pos);
                if (end != 0) return {TokenKind::Quoted, end};
            }
            return {TokenKind::Other, pos + 1};
        default:
            return {TokenKind::Other, pos + 1};
    }
}

bool continues_word(std::uint8_t dialect, std::string_view text, std::size_t pos) {
    if (!is_word_byte(dialect, at(text, pos))) return false;
    // The bytes of a Unicode space are from 0x80 up and so pass the word-byte test above; this
    // check ends the word there.
    if (engine_blank_length_at(dialect, text, pos) > 0) return false;
    if (text[pos] != '$') return true;
    if (dialect != driver::kDialectPostgres && dialect != driver::kDialectDuckDb) return true;
    // In "x.$$y$$" the word stops after "x." because a dollar quote opens there, while in "a$$"
    // the letter before blocks the quote and the word goes on.
    return scan_dollar_quote(text, pos) == 0;
}

namespace {

// The words up to the `most`-th, the text read no further than the last of them.
std::vector<DepthWord> scan_words(std::uint8_t dialect, std::string_view text,
                                  bool backquoted_names, std::size_t most) {
    std::vector<DepthWord> words;
    const std::size_t n = text.size();
    std::size_t depth = 0;
    std::size_t pos = 0;
    while (pos < n && words.size() < most) {
        if (dialect == driver::kDialectMySql) {
            // MySQL runs the body of /*! */ and MariaDB that of /*M! */ as statement text.
            const bool mariadb_only = pos + 3 < n && text[pos + 2] == 'M' && text[pos + 3] == '!';
            if (pos + 2 < n && text[pos] == '/' && text[pos + 1] == '*' &&
                (text[pos + 2] == '!' || mariadb_only)) {
                pos += mariadb_only ? 4 : 3;
                while (pos < n && is_digit(at(text, pos))) ++pos;
                continue;
            }
            if (pos + 1 < n && text[pos] == '*' && text[pos + 1] == '/') {
                pos += 2;
                continue;
            }
        }
        const Token token = next_token(dialect, text, pos, 0);
        // The demand for two bytes keeps the slice length below from wrapping around for a lone
        // backquote. Doubled backquotes stay doubled in the word.
        if (backquoted_names && dialect == driver::kDialectMySql &&
            token.kind == TokenKind::Quoted && text[pos] == '`' && token.end >= pos + 2 &&
            text[token.end - 1] == '`') {
            words.push_back({text.substr(pos + 1, token.end - pos - 2), depth});
        }
        if (token.kind != TokenKind::Other) {
            pos = token.end > pos ? token.end : pos + 1;
            continue;
        }
        const unsigned char c = at(text, pos);
        // Must come before the word branch, since the bytes of a Unicode blank are word bytes too.
        if (const std::size_t blank = engine_blank_length_at(dialect, text, pos); blank > 0) {
            pos += blank;
        } else if (c == '(') {
            ++depth;
            ++pos;
        } else if (c == ')') {
            // A surplus ")" leaves depth at 0; the unsigned count would otherwise wrap to a huge
            // value.
            if (depth > 0) --depth;
            ++pos;
        } else if (is_word_byte(dialect, c)) {
            const std::size_t start = pos;
            ++pos;
            while (pos < n && continues_word(dialect, text, pos)) ++pos;
            words.push_back({text.substr(start, pos - start), depth});
        } else {
            ++pos;
        }
    }
    return words;
}

}  // namespace

std::vector<DepthWord> words_with_depth(std::uint8_t dialect, std::string_view text,
                                        bool backquoted_names) {
    return scan_words(dialect, text, backquoted_names, std::numeric_limits<std::size_t>::max());
}

std::vector<DepthWord> leading_words(std::uint8_t dialect, std::string_view text,
                                     std::size_t most) {
    // Backquoted names are left out here, so they do not use up any of the `most` places.
    return scan_words(dialect, text, false, most);
}

std::vector<std::string_view> top_level_words(const std::vector<DepthWord>& words) {
    std::vector<std::string_view> result;
    if (words.empty()) return result;
    // The level is that of the first word, not 0, so a statement wrapped in parentheses keeps its
    // words: "(SELECT a FROM (SELECT b))" gives SELECT, a, FROM.
    const std::size_t level = words.front().depth;
    for (const DepthWord& word : words) {
        if (word.depth == level) result.push_back(word.text);
    }
    return result;
}

}  // namespace velmo::db::sql_split
