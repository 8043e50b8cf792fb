/*
 * Scans SQL once from left to right and turns it into tokens that record where they end, with text
 * kept for words alone. The dialect decides whether a quoted run becomes a word or a literal, what
 * starts a comment and whether dollar quotes exist. Blanks and comments leave no token. When a
 * quoted run, comment or dollar body has no end, the scan stops there and returns the tokens
 * gathered so far with the unterminated flag set.
 */
#include "db/sql/completion/lexer.h"

#include "db/sql/completion/char_class.h"

namespace velmo::db::sql::completion {

namespace {

enum class QuoteRole : std::uint8_t { String, Identifier, Punct };

struct QuoteRule {
    QuoteRole role = QuoteRole::Punct;
    bool backslash = false;
};

// The same character can mean different things: a double quote opens a string with backslash
// escapes in MySQL and an identifier in the other dialects. The backslash flag says whether a
// backslash can keep the closing quote from ending the run.
QuoteRule quote_rule(SqlDialect dialect, char quote) {
    using R = QuoteRole;
    switch (dialect) {
        case driver::kDialectMySql:
            if (quote == '`') return {R::Identifier, false};
            if (quote == '[') return {R::Punct, false};
            return {R::String, true};
        case driver::kDialectSqlite:
            if (quote == '\'') return {R::String, false};
            return {R::Identifier, false};
        case driver::kDialectClickHouse:
            if (quote == '[') return {R::Punct, false};
            if (quote == '\'') return {R::String, true};
            return {R::Identifier, true};
        case driver::kDialectSqlServer:
            if (quote == '"' || quote == '[') return {R::Identifier, false};
            return {R::String, false};
        default:  // PostgreSQL family and DuckDB (E-strings are decided by the caller)
            if (quote == '"') return {R::Identifier, false};
            if (quote == '[') return {R::Punct, false};
            return {R::String, false};
    }
}

bool is_white_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_tag_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

}  // namespace

// The length counts both dollar signs: 2 for "$$", 6 for "$body$". A digit after the first dollar
// is refused, so "$1" opens no body. A tag character or dollar just before `pos` is refused too,
// because in "a$$" the dollars continue the word before them.
std::optional<std::size_t> dollar_quote_tag(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != '$') return std::nullopt;
    if (pos > 0) {
        const char before = text[pos - 1];
        if (is_tag_char(before) || before == '$') return std::nullopt;
    }
    std::size_t i = pos + 1;
    if (i < text.size() && is_ascii_digit(text[i])) return std::nullopt;
    while (i < text.size() && is_tag_char(text[i])) ++i;
    if (i >= text.size() || text[i] != '$') return std::nullopt;
    return i + 1 - pos;
}

LexResult tokenize(SqlDialect dialect, std::string_view text) {
    LexResult result;
    auto& tokens = result.tokens;
    const bool mysql = dialect == driver::kDialectMySql;
    const bool postgres = dialect == driver::kDialectPostgres;
    const bool e_strings = postgres || dialect == driver::kDialectDuckDb;
    const bool brackets = dialect == driver::kDialectSqlite || dialect == driver::kDialectSqlServer;
    const std::size_t size = text.size();
    std::size_t p = 0;

    auto punct = [&](char c, std::size_t end) {
        Token t;
        t.kind = TokenKind::Punct;
        t.punct = c;
        t.end = end;
        tokens.push_back(std::move(t));
    };
    auto stop_unterminated = [&]() {
        result.unterminated = true;
        return result;
    };

    while (p < size) {
        const char c = text[p];
        if (is_white_space(c)) {
            ++p;
            continue;
        }
        if (c == '"' || c == '`' || c == '\'' || (c == '[' && brackets)) {
            auto rule = quote_rule(dialect, c);
            if (rule.role == QuoteRole::Punct) {
                punct(c, p + 1);
                ++p;
                continue;
            }
            // In E'it\'s' the E has already been pushed as a word, so the prefix is recognised by
            // a last token that ends exactly at the quote. With a blank between them, E is an
            // ordinary word and the backslash stays plain.
            if (c == '\'' && e_strings && !tokens.empty()) {
                const auto& last = tokens.back();
                if (last.is_bare_word() && last.end == p && (last.text == "e" || last.text == "E"))
                    rule.backslash = true;
            }
            const char close = c == '[' ? ']' : c;
            std::string content;
            std::size_t i = p + 1;
            bool closed = false;
            while (i < size) {
                const char d = text[i];
                // The backslash and the byte after it are taken as a pair, so an escaped quote
                // cannot close the run. A backslash as the very last byte leaves the run open.
                if (rule.backslash && d == '\\') {
                    if (i + 1 >= size) break;
                    content += text.substr(i, 2);
                    i += 2;
                    continue;
                }
                if (d == close) {
                    // A doubled closing character stands for one of itself: 'it''s' is a single
                    // literal, and [a]]b] gives the name a]b. This has to be tested before the run
                    // is closed.
                    if (i + 1 < size && text[i + 1] == close) {
                        content += close;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                content += d;
                ++i;
            }
            if (!closed) return stop_unterminated();
            Token t;
            t.end = i;
            if (rule.role == QuoteRole::Identifier) {
                t.kind = TokenKind::Word;
                t.quoted = true;
                t.text = std::move(content);
            } else {
                t.kind = TokenKind::Literal;
            }
            tokens.push_back(std::move(t));
            p = i;
            continue;
        }
        bool line_comment = false;
        if (c == '-') {
            if (p + 1 < size && text[p + 1] == '-') {
                // MySQL takes "--" as a comment when a blank, a control character or the end of
                // the text follows. So "1--2" gives a literal, two minus signs and a literal
                // there, while in other dialects the comment starts after the 1.
                if (mysql) {
                    const auto after = p + 2 < size ? static_cast<unsigned char>(text[p + 2]) : 0;
                    line_comment = p + 2 >= size || after < 0x20 || after == 0x7F || after == ' ';
                } else {
                    line_comment = true;
                }
            }
            if (!line_comment) {
                punct('-', p + 1);
                ++p;
                continue;
            }
        } else if (c == '#' && mysql) {
            line_comment = true;
        }
        if (line_comment) {
            const auto newline = text.find('\n', p);
            // Without a newline the comment runs to the end of the text, so text cut at a cursor
            // inside a line comment is reported as unterminated.
            if (newline == std::string_view::npos) return stop_unterminated();
            p = newline;
            continue;
        }
        if (c == '/') {
            if (p + 1 < size && text[p + 1] == '*') {
                const auto close = text.find("*/", p + 2);
                if (close == std::string_view::npos) return stop_unterminated();
                p = close + 2;
                continue;
            }
            punct('/', p + 1);
            ++p;
            continue;
        }
        // The body ends at the next exact copy of its tag, so "$$" inside a "$body$" body does not
        // end it. A dollar that opens no tag falls through to the word branch below.
        if (c == '$' && postgres) {
            if (const auto tag_length = dollar_quote_tag(text, p)) {
                const auto tag = text.substr(p, *tag_length);
                const auto close = text.find(tag, p + *tag_length);
                if (close == std::string_view::npos) return stop_unterminated();
                Token t;
                t.kind = TokenKind::Literal;
                t.end = close + tag.size();
                tokens.push_back(std::move(t));
                p = close + tag.size();
                continue;
            }
        }
        // Letters and dots are taken in as well, so "1.5" and "0xFF" are single literals and the
        // dot is not mistaken for the one after a qualifier. A sign ends the run: "1e-5" becomes a
        // literal, a minus and a literal.
        if (is_ascii_digit(c)) {
            std::size_t i = p + 1;
            while (i < size &&
                   (is_ascii_letter(text[i]) || is_ascii_digit(text[i]) || text[i] == '.'))
                ++i;
            Token t;
            t.kind = TokenKind::Literal;
            t.end = i;
            tokens.push_back(std::move(t));
            p = i;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // A non-ASCII character that is no word character becomes a word token by itself instead
        // of starting a run. The scan moves on by the decoded length, so it relies on that length
        // not being zero, even for invalid bytes.
        if (is_ascii_letter(c) || c == '_' || c == '@' || c == '$' || byte >= 0x80) {
            const auto first = decode_at(text, p);
            std::size_t i = p + first.length;
            if (byte < 0x80 || (first.valid && is_lexer_word_char(first.code))) {
                while (i < size) {
                    const auto next = decode_at(text, i);
                    if (!next.valid || !is_lexer_word_char(next.code)) break;
                    i += next.length;
                }
            }
            Token t;
            t.kind = TokenKind::Word;
            t.text = std::string(text.substr(p, i - p));
            t.end = i;
            tokens.push_back(std::move(t));
            p = i;
            continue;
        }
        // Operators are cut into single characters: "<=" gives "<" and then "=".
        punct(c, p + 1);
        ++p;
    }
    return result;
}

}  // namespace velmo::db::sql::completion
