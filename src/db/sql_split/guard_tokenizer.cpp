#include "db/sql_split/guard_tokenizer.h"

#include <string>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"

namespace velmo::db::guard {

namespace {

using sql_split::is_any_keyword;
using sql_split::is_keyword;
using sql_split::is_word_byte;

unsigned char at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool follows_unicode_prefix(std::string_view text, std::size_t pos) {
    if (pos < 2 || text[pos - 1] != '&' || (text[pos - 2] != 'U' && text[pos - 2] != 'u'))
        return false;
    return pos == 2 || !is_word_byte(at(text, pos - 3));
}

// The inner text of a quoted name: the bytes between its first and its last byte. An
// unterminated name loses its last byte all the same, unless that cuts a multi-byte character.
std::string_view quoted_ident_text(std::string_view text, std::size_t start, std::size_t end) {
    if (end - start < 2) return {};
    if (at(text, end - 1) >= 0x80) return {};
    return text.substr(start + 1, end - start - 2);
}

}  // namespace

std::vector<GuardToken> tokenize(std::uint8_t dialect, std::string_view text) {
    std::vector<GuardToken> tokens;
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
        if (dialect == driver::kDialectMySql) {
            // MariaDB runs the body of "/*M!" comments as code too.
            const bool mariadb = pos + 3 < n && text[pos] == '/' && text[pos + 1] == '*' &&
                                 (text[pos + 2] == 'M' || text[pos + 2] == 'm') &&
                                 text[pos + 3] == '!';
            if (mariadb ||
                (pos + 2 < n && text[pos] == '/' && text[pos + 1] == '*' && text[pos + 2] == '!')) {
                pos += mariadb ? 4 : 3;
                while (pos < n && text[pos] >= '0' && text[pos] <= '9') ++pos;
                continue;
            }
            if (pos + 1 < n && text[pos] == '*' && text[pos + 1] == '/') {
                pos += 2;
                continue;
            }
        }
        const sql_split::Token token = sql_split::next_token(dialect, text, pos, 0);
        const std::size_t end = token.end > pos ? token.end : pos + 1;
        if (token.kind == sql_split::TokenKind::Comment) {
            pos = end;
            continue;
        }
        if (token.kind == sql_split::TokenKind::Quoted) {
            const char first = text[pos];
            if (follows_unicode_prefix(text, pos)) {
                tokens.push_back({GuardTokenKind::UnicodeEscapeLiteral, {}});
            } else if (first == '"' || first == '[' || first == '`') {
                tokens.push_back({GuardTokenKind::QuotedIdent, quoted_ident_text(text, pos, end)});
            } else {
                tokens.push_back({GuardTokenKind::StringLiteral, {}});
            }
            pos = end;
            continue;
        }
        const char c = text[pos];
        if (c == '(') {
            tokens.push_back({GuardTokenKind::OpenParen, {}});
            ++pos;
        } else if (c == ')') {
            tokens.push_back({GuardTokenKind::CloseParen, {}});
            ++pos;
        } else if (c == ',') {
            tokens.push_back({GuardTokenKind::Comma, {}});
            ++pos;
        } else if (is_word_byte(at(text, pos))) {
            const std::size_t start = pos;
            while (pos < n && is_word_byte(at(text, pos))) ++pos;
            tokens.push_back({GuardTokenKind::Word, text.substr(start, pos - start)});
        } else if (is_blank(c)) {
            ++pos;
        } else {
            tokens.push_back({GuardTokenKind::Other, text.substr(pos, 1)});
            ++pos;
        }
    }
    return tokens;
}

namespace {

bool is_file_like(std::string_view name) {
    if (name.find_first_of("/:\\") != std::string_view::npos) return true;
    const std::string lower = sql_split::to_ascii_lower(name);
    constexpr std::string_view kSuffixes[] = {".csv",   ".tsv",    ".txt",    ".parquet", ".json",
                                              ".jsonl", ".ndjson", ".xlsx",   ".arrow",   ".avro",
                                              ".db",    ".duckdb", ".sqlite", ".gz",      ".zst"};
    for (const std::string_view suffix : kSuffixes) {
        if (lower.ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace

bool scan_clauses(std::span<const GuardToken> tokens) {
    std::vector<bool> in_from_list{false};
    std::vector<bool> opened_at_table{false};
    const GuardToken* previous = nullptr;
    for (const GuardToken& token : tokens) {
        bool table_expected = false;
        if (previous != nullptr) {
            switch (previous->kind) {
                case GuardTokenKind::Word:
                    // DuckDB also describes a file named right after DESCRIBE or SHOW.
                    table_expected = is_any_keyword(
                        previous->text, {"FROM", "JOIN", "TABLE", "DESCRIBE", "DESC", "SHOW",
                                         "SUMMARIZE"});
                    break;
                case GuardTokenKind::Comma:
                    table_expected = in_from_list.back();
                    break;
                case GuardTokenKind::OpenParen:
                    table_expected = opened_at_table.back();
                    break;
                default:
                    break;
            }
        }
        previous = &token;
        switch (token.kind) {
            case GuardTokenKind::Word:
                if (is_any_keyword(token.text, {"FROM", "JOIN"})) {
                    in_from_list.back() = true;
                } else if (is_any_keyword(
                               token.text,
                               {"ON", "USING", "WHERE", "GROUP", "ORDER", "LIMIT", "UNION",
                                "HAVING", "OFFSET", "WINDOW", "EXCEPT", "SELECT", "SAMPLE", "FETCH",
                                "QUALIFY", "INTERSECT", "RETURNING"})) {
                    in_from_list.back() = false;
                }
                break;
            case GuardTokenKind::StringLiteral:
                if (table_expected) return true;
                break;
            case GuardTokenKind::QuotedIdent:
                if (table_expected && is_file_like(token.text)) return true;
                break;
            case GuardTokenKind::OpenParen:
                in_from_list.push_back(false);
                opened_at_table.push_back(table_expected);
                break;
            case GuardTokenKind::CloseParen:
                if (in_from_list.size() > 1) {
                    in_from_list.pop_back();
                    opened_at_table.pop_back();
                }
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace velmo::db::guard
