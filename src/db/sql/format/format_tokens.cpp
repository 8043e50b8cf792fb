/*
 * Cuts SQL text into a flat run of tokens in one pass from left to right. Each round looks at the
 * character at p and the one after it, and the first branch that fits takes its piece through
 * push, which also moves p on. The order of the branches matters: comments are tried before
 * operators, and parameters before words. White space gives no token and survives just as the
 * spaced flag of the token after it.
 */
#include "db/sql/format/format_tokens.h"

#include <array>

namespace velmo::db::sql::format {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Bytes from 0x80 up count as well, which keeps a UTF-8 letter of several bytes inside one word.
// The cast is needed where char is signed.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted piece that opened at `start`: a doubled closing character stands for one.
std::size_t quoted_end(std::string_view text, std::size_t start, char close, bool backslash) {
    std::size_t i = start + 1;
    while (i < text.size()) {
        // The escaped character is skipped with its backslash, so \' does not close the piece. If
        // the backslash is the last byte, i passes the end and the text's size is returned, as for
        // a piece that is never closed.
        if (backslash && text[i] == '\\') {
            i += 2;
            continue;
        }
        if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

// The first entry that fits is taken, so ->> must stand before ->. An operator not listed is cut
// up: #>> gives #> and then > with spaced false, from which the printer knows to join them.
constexpr std::array<std::string_view, 14> kOperators = {"->>", "::", "<=", ">=", "<>", "!=", "||",
                                                         "->",  ":=", "=>", "<<", ">>", "&&", "#>"};

}  // namespace

std::vector<FormatToken> format_tokens(driver::SqlDialect dialect, std::string_view text) {
    using K = FormatTokenKind;
    const bool postgres = dialect == driver::kDialectPostgres;
    const bool sql_server = dialect == driver::kDialectSqlServer;
    std::vector<FormatToken> out;
    std::size_t p = 0;
    bool spaced = true;
    auto push = [&](K kind, std::size_t end) {
        out.push_back({kind, std::string(text.substr(p, end - p)), spaced});
        spaced = false;
        p = end;
    };
    while (p < text.size()) {
        const char c = text[p];
        const char next = p + 1 < text.size() ? text[p + 1] : '\0';
        if (is_space(c)) {
            ++p;
            spaced = true;
            continue;
        }
        if (c == '-' && next == '-') {
            const auto end = text.find('\n', p);
            // With CRLF line ends the carriage return would otherwise become part of the comment.
            std::size_t stop = end == std::string_view::npos ? text.size() : end;
            while (stop > p && text[stop - 1] == '\r') --stop;
            push(K::LineComment, stop);
            continue;
        }
        if (c == '#' && dialect == driver::kDialectMySql) {
            const auto end = text.find('\n', p);
            push(K::LineComment, end == std::string_view::npos ? text.size() : end);
            continue;
        }
        if (c == '/' && next == '*') {
            const auto end = text.find("*/", p + 2);
            push(K::BlockComment, end == std::string_view::npos ? text.size() : end + 2);
            continue;
        }
        if (c == '\'') {
            bool backslash = !postgres && !sql_server;
            // PostgreSQL reads backslash escapes in E'..' strings. The E must be a word of its own
            // and touch the quote: in E 'a' the character before the quote is a space.
            if (postgres && !out.empty() && out.back().kind == K::Word &&
                (out.back().text == "E" || out.back().text == "e") && p > 0 &&
                text[p - 1] == out.back().text[0]) {
                backslash = true;
            }
            push(K::String, quoted_end(text, p, '\'', backslash));
            continue;
        }
        if (c == '"') {
            push(dialect == driver::kDialectMySql ? K::String : K::Quoted,
                 quoted_end(text, p, '"', dialect == driver::kDialectMySql));
            continue;
        }
        if (c == '`') {
            push(K::Quoted, quoted_end(text, p, '`', false));
            continue;
        }
        if (c == '[' && sql_server) {
            push(K::Quoted, quoted_end(text, p, ']', false));
            continue;
        }
        // A leading dot needs a digit behind it, so .5 is a number while the dot in t.id is not.
        // Letters are taken along, which keeps 0xFF and 1e5 whole.
        if (is_digit(c) || (c == '.' && is_digit(next))) {
            std::size_t i = p + 1;
            while (i < text.size() && (is_word_char(text[i]) || text[i] == '.')) ++i;
            push(K::Number, i);
            continue;
        }
        if (c == '?' || ((c == '$' || c == ':' || c == '@') && is_word_char(next) && next != '$' &&
                         !(c == ':' && next == ':'))) {
            std::size_t i = p + 1;
            while (i < text.size() && (is_word_char(text[i]) || text[i] == '@')) ++i;
            // A $ before a letter falls through to the word branch: $1 is a parameter, $abc a
            // word.
            if (c == '@' || c == ':' || c == '?' || (c == '$' && is_digit(next))) {
                push(K::Parameter, i);
                continue;
            }
        }
        if (is_word_char(c) || c == '@') {
            std::size_t i = p + 1;
            while (i < text.size() && is_word_char(text[i])) ++i;
            push(K::Word, i);
            continue;
        }
        switch (c) {
            case '(':
                push(K::Open, p + 1);
                continue;
            case ')':
                push(K::Close, p + 1);
                continue;
            case ',':
                push(K::Comma, p + 1);
                continue;
            case '.':
                push(K::Dot, p + 1);
                continue;
            case ';':
                push(K::Semicolon, p + 1);
                continue;
            default:
                break;
        }
        bool matched = false;
        for (auto op : kOperators) {
            if (text.substr(p).starts_with(op)) {
                push(K::Operator, p + op.size());
                matched = true;
                break;
            }
        }
        // An unlisted character becomes an operator of its own, so it is not lost and p still
        // moves on.
        if (!matched) push(K::Operator, p + 1);
    }
    return out;
}

}  // namespace velmo::db::sql::format
