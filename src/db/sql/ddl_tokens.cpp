/*
 * Cuts DDL text into tokens and finds an object's name among them. The tokenizer makes one pass in
 * which each step yields a token of at least one character, starting where the last one ended. The
 * name search then works on token indexes, so words inside comments or quotes cannot pass for
 * keywords. Token texts are views, so the input must outlive them.
 */
#include "db/sql/ddl_tokens.h"

#include "lib/ascii_case.h"

namespace velmo::db::sql {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_word_char(char c) {
    // char may be signed, hence the cast. Bytes from 0x80 up count as word characters, which keeps
    // a multi-byte UTF-8 letter within one word.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
           c == '$' || u >= 0x80;
}

// End of a quoted run opened at pos; with `doubling` a doubled closing character stays inside.
std::size_t quoted_end(std::string_view text, std::size_t pos, char close, bool doubling) {
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] == close) {
            // For "a""b" opened at 0, the pair at offset 2 is stepped over and the result is 6,
            // just past the last quote.
            if (doubling && i + 1 < text.size() && text[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

std::size_t skip_space(const std::vector<DdlToken>& tokens, std::size_t i) {
    while (i < tokens.size() && tokens[i].kind == DdlTokenKind::Space) ++i;
    return i;
}

bool is_name(const DdlToken& token) {
    return token.kind == DdlTokenKind::Word || token.kind == DdlTokenKind::QuotedName;
}

}  // namespace

bool ddl_word_is(const DdlToken& token, std::string_view word) {
    return token.kind == DdlTokenKind::Word && lib::ascii_iequal(token.text, word);
}

std::vector<DdlToken> tokenize_ddl(std::string_view text) {
    std::vector<DdlToken> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // One character of kind Other is the fallback, so the scan advances on input that no
        // branch below claims.
        std::size_t end = i + 1;
        DdlTokenKind kind = DdlTokenKind::Other;
        if (is_space(c)) {
            while (end < n && is_space(text[end])) ++end;
            kind = DdlTokenKind::Space;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            const std::size_t lf = text.find('\n', i);
            // The line feed is left for the next token, so two Space tokens can stand side by
            // side; skip_space loops for that reason.
            end = lf == std::string_view::npos ? n : lf;
            kind = DdlTokenKind::Space;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            end = close == std::string_view::npos ? n : close + 2;
            kind = DdlTokenKind::Space;
        } else if (c == '"' || c == '`') {
            end = quoted_end(text, i, c, true);
            kind = DdlTokenKind::QuotedName;
        } else if (c == '[') {
            end = quoted_end(text, i, ']', false);
            kind = DdlTokenKind::QuotedName;
        } else if (c == '\'') {
            end = quoted_end(text, i, '\'', true);
            kind = DdlTokenKind::String;
        } else if (is_word_char(c)) {
            while (end < n && is_word_char(text[end])) ++end;
            kind = DdlTokenKind::Word;
        }
        tokens.push_back(DdlToken{kind, text.substr(i, end - i)});
        i = end;
    }
    return tokens;
}

std::optional<TokenRange> find_definition_name(const std::vector<DdlToken>& tokens,
                                               std::string_view keyword) {
    std::size_t i = 0;
    while (i < tokens.size() && !ddl_word_is(tokens[i], keyword)) ++i;
    if (i == tokens.size()) return std::nullopt;
    i = skip_space(tokens, i + 1);
    // A bare IF must lead into NOT EXISTS or there is no result. A quoted "IF" is not a Word and
    // is taken as the name.
    if (i < tokens.size() && ddl_word_is(tokens[i], "IF")) {
        i = skip_space(tokens, i + 1);
        if (i >= tokens.size() || !ddl_word_is(tokens[i], "NOT")) return std::nullopt;
        i = skip_space(tokens, i + 1);
        if (i >= tokens.size() || !ddl_word_is(tokens[i], "EXISTS")) return std::nullopt;
        i = skip_space(tokens, i + 1);
    }
    if (i >= tokens.size() || !is_name(tokens[i])) return std::nullopt;
    if (i + 2 < tokens.size() && tokens[i + 1].kind == DdlTokenKind::Other &&
        tokens[i + 1].text == "." && is_name(tokens[i + 2])) {
        // In "CREATE TABLE main.t(" the name tokens are main, the dot and t at indexes 4 to 6,
        // giving {4, 7}.
        return TokenRange{i, i + 3};
    }
    return TokenRange{i, i + 1};
}

}  // namespace velmo::db::sql
