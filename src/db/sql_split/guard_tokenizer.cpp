#include "db/sql_split/guard_tokenizer.h"

#include <string>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "lib/ascii_case.h"

namespace velmo::db::guard {

namespace {

using sql_split::is_any_keyword;
using sql_split::is_keyword;
using sql_split::is_word_byte;

unsigned char at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// A form feed separates words on every server whose reading was checked; SQL Server's is not
// known, so there it stays a control character.
bool is_blank(std::uint8_t dialect, char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
           (c == '\f' && dialect != driver::kDialectSqlServer);
}

bool follows_unicode_prefix(std::uint8_t dialect, std::string_view text, std::size_t pos) {
    if (pos < 2 || text[pos - 1] != '&' || (text[pos - 2] != 'U' && text[pos - 2] != 'u'))
        return false;
    return pos == 2 || !is_word_byte(dialect, at(text, pos - 3));
}

// The inner text of a quoted name: the bytes between its first and its last byte. An
// unterminated name loses its last byte all the same, unless that cuts a multi-byte character.
std::string_view quoted_ident_text(std::string_view text, std::size_t start, std::size_t end) {
    if (end - start < 2) return {};
    if (at(text, end - 1) >= 0x80) return {};
    return text.substr(start + 1, end - start - 2);
}

constexpr std::string_view kNulByte = "a NUL byte";
constexpr std::string_view kControl = "a control character outside a string or comment";
constexpr std::string_view kCommentLineEnd =
    "a line end inside a line comment that servers do not all read as one";
constexpr std::string_view kExecutableComment = "an executable comment (/*! ... */)";
constexpr std::string_view kNestedComment = "a comment opened inside a comment";
constexpr std::string_view kDollar = "a dollar sign outside a string";
constexpr std::string_view kNameEscape = "an escape in a quoted name that cannot be read";
constexpr std::string_view kNonAscii = "a non-ASCII character outside a string or quoted name";
constexpr std::string_view kBracketedParameter = "a parameter with a bracketed suffix";
constexpr std::string_view kHashComment = "a # comment, which ClickHouse servers read differently";
constexpr std::string_view kOpenComment = "a comment that does not end";

// Whether the block comment at [pos, end) runs to the end of the text without its close: the
// same scan over it with one more byte takes that byte too.
bool comment_left_open(std::uint8_t dialect, std::string_view text, std::size_t pos,
                       std::size_t end) {
    if (end < text.size()) return false;
    std::string probe(text.substr(pos));
    probe += '\n';
    return sql_split::next_token(dialect, probe, 0, 0).end == probe.size();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ClickHouse reads the escapes of quoted names as it reads those of strings.
std::optional<std::string> clickhouse_unescape(std::string_view raw, char quote) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == quote && i + 1 < raw.size() && raw[i + 1] == quote) {
            out.push_back(quote);
            ++i;
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= raw.size()) return std::nullopt;
        const char e = raw[++i];
        switch (e) {
            case '\\':
            case '\'':
            case '"':
            case '`':
                out.push_back(e);
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '0':
                out.push_back('\0');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'e':
                out.push_back('\x1b');
                break;
            case 'x': {
                const int high = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
                const int low = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
                if (high < 0 || low < 0) return std::nullopt;
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string undouble(std::string_view raw, char close) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        out.push_back(raw[i]);
        if (raw[i] == close && i + 1 < raw.size() && raw[i + 1] == close) ++i;
    }
    return out;
}

// The name a quoted name stands for on the server, or none when it cannot be read for certain.
std::optional<std::string> quoted_name(std::uint8_t dialect, char quote, std::string_view raw) {
    if (dialect == driver::kDialectClickHouse) return clickhouse_unescape(raw, quote);
    if (quote == '[') {
        if (dialect == driver::kDialectSqlServer) return undouble(raw, ']');
        return std::string(raw);
    }
    if (dialect == driver::kDialectMySql && quote == '"') {
        // A string there: its escapes stand for the byte after the backslash or a control byte,
        // never for a letter of a name.
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                out.push_back(raw[++i]);
            } else {
                out.push_back(raw[i]);
                if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
            }
        }
        return out;
    }
    return undouble(raw, quote);
}

bool is_multibyte_line_end(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return k < text.size() ? at(text, k) : 0; };
    if (b(i) == 0xC2 && b(i + 1) == 0x85) return true;                                  // NEL
    return b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9);  // LS, PS
}

// A line comment whose text holds a byte that some server or version may take as its end.
bool line_comment_in_doubt(std::string_view text, std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
        const unsigned char c = at(text, i);
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            return true;
        }
        if ((c < 0x20 && c != '\t') || is_multibyte_line_end(text, i)) return true;
    }
    return false;
}

bool is_sqlite_id_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// SQLite reads "$name(...)" up to a blank or ")" as one parameter, quotes and comment marks
// included.
bool sqlite_bracketed_parameter(std::string_view text, std::size_t pos) {
    std::size_t i = pos + 1;
    std::size_t letters = 0;
    while (i < text.size()) {
        if (is_sqlite_id_byte(at(text, i))) {
            ++letters;
            ++i;
        } else if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            i += 2;
        } else {
            break;
        }
    }
    return letters > 0 && i < text.size() && text[i] == '(';
}

bool non_ascii_is_code(std::uint8_t dialect) {
    // These servers take some non-ASCII characters as white space (or refuse them); the others
    // read every non-ASCII byte as part of a name.
    return dialect == driver::kDialectPostgres || dialect == driver::kDialectMySql ||
           dialect == driver::kDialectSqlite;
}

}  // namespace

// Whether both server families run the body of the executable comment at `pos`: "/*!" without
// a version, or with one before 5.7.0 (MariaDB skips 5.7 to 9.x versions that MySQL runs).
bool executable_body_is_certain(std::string_view text, std::size_t pos) {
    if (text[pos + 2] != '!') return false;  // "/*M!": MariaDB only
    std::size_t digits = 0;
    while (pos + 3 + digits < text.size() && text[pos + 3 + digits] >= '0' &&
           text[pos + 3 + digits] <= '9')
        ++digits;
    if (digits == 0) return true;
    if (digits != 5) return false;
    return text.substr(pos + 3, 5) < "50700";
}

std::vector<GuardToken> tokenize(std::uint8_t dialect, std::string_view text) {
    std::vector<GuardToken> tokens;
    // Kept apart and put last, so that they never split two tokens that the checks pair.
    std::vector<GuardToken> doubts;
    const std::size_t n = text.size();
    if (text.find('\0') != std::string_view::npos)
        doubts.push_back({GuardTokenKind::Unreadable, kNulByte});
    std::size_t pos = 0;
    while (pos < n) {
        if (dialect == driver::kDialectMySql) {
            // MariaDB runs the body of "/*M!" comments as code too.
            const bool mariadb = pos + 3 < n && text[pos] == '/' && text[pos + 1] == '*' &&
                                 (text[pos + 2] == 'M' || text[pos + 2] == 'm') &&
                                 text[pos + 3] == '!';
            if (mariadb ||
                (pos + 2 < n && text[pos] == '/' && text[pos + 1] == '*' && text[pos + 2] == '!')) {
                // Read as code; where servers differ on running it, refused as well.
                if (!executable_body_is_certain(text, pos))
                    doubts.push_back({GuardTokenKind::Unreadable, kExecutableComment});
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
            if (dialect == driver::kDialectClickHouse && text[pos] == '#') {
                // Older servers have no # comments; newer ones only "# " and "#!", so "#x; ..."
                // hides a statement end from this reading that they see.
                doubts.push_back({GuardTokenKind::Unreadable, kHashComment});
            } else if (text[pos] != '/') {
                if (line_comment_in_doubt(text, pos, end))
                    doubts.push_back({GuardTokenKind::Unreadable, kCommentLineEnd});
            } else if (comment_left_open(dialect, text, pos, end)) {
                // Servers refuse it, or end it where this reading does not: after it may come a
                // statement this reading cannot see.
                doubts.push_back({GuardTokenKind::Unreadable, kOpenComment});
            } else if (dialect == driver::kDialectClickHouse &&
                       text.substr(pos + 2, end - pos - 2).find("/*") != std::string_view::npos) {
                // Newer servers nest comments, older ones do not.
                doubts.push_back({GuardTokenKind::Unreadable, kNestedComment});
            }
            pos = end;
            continue;
        }
        if (token.kind == sql_split::TokenKind::Quoted) {
            const char first = text[pos];
            if (follows_unicode_prefix(dialect, text, pos)) {
                tokens.push_back({GuardTokenKind::UnicodeEscapeLiteral, {}});
            } else if (first == '"' || first == '[' || first == '`') {
                const std::string_view raw = quoted_ident_text(text, pos, end);
                if (auto name = quoted_name(dialect, first, raw))
                    tokens.push_back({GuardTokenKind::QuotedIdent, raw, std::move(*name)});
                else
                    doubts.push_back({GuardTokenKind::Unreadable, kNameEscape});
            } else {
                tokens.push_back({GuardTokenKind::StringLiteral, {}});
            }
            pos = end;
            continue;
        }
        const char c = text[pos];
        const unsigned char byte = at(text, pos);
        if (c == '(') {
            tokens.push_back({GuardTokenKind::OpenParen, {}});
            ++pos;
        } else if (c == ')') {
            tokens.push_back({GuardTokenKind::CloseParen, {}});
            ++pos;
        } else if (c == ',') {
            tokens.push_back({GuardTokenKind::Comma, {}});
            ++pos;
        } else if (is_blank(dialect, c)) {
            ++pos;
        } else if (byte < 0x20 || byte == 0x7F) {
            if (byte != 0) doubts.push_back({GuardTokenKind::Unreadable, kControl});
            ++pos;
        } else if (byte >= 0x80 && !non_ascii_is_code(dialect)) {
            doubts.push_back({GuardTokenKind::Unreadable, kNonAscii});
            ++pos;
        } else if (c == '$' && dialect == driver::kDialectClickHouse) {
            // Newer servers read $$ ... $$ and $tag$ ... $tag$ as strings, older ones do not.
            doubts.push_back({GuardTokenKind::Unreadable, kDollar});
            ++pos;
        } else if (dialect == driver::kDialectSqlite &&
                   (c == '$' || c == '@' || c == ':' || c == '#') &&
                   sqlite_bracketed_parameter(text, pos)) {
            doubts.push_back({GuardTokenKind::Unreadable, kBracketedParameter});
            ++pos;
        } else if (is_word_byte(dialect, byte)) {
            const std::size_t start = pos;
            ++pos;
            while (pos < n && sql_split::continues_word(dialect, text, pos)) {
                if (at(text, pos) >= 0x80 && !non_ascii_is_code(dialect)) break;
                if (at(text, pos) == '$' && dialect == driver::kDialectClickHouse) break;
                ++pos;
            }
            tokens.push_back({GuardTokenKind::Word, text.substr(start, pos - start)});
        } else {
            tokens.push_back({GuardTokenKind::Other, text.substr(pos, 1)});
            ++pos;
        }
    }
    tokens.insert(tokens.end(), doubts.begin(), doubts.end());
    return tokens;
}

std::optional<std::string_view> unreadable_reason(std::span<const GuardToken> tokens) {
    for (const GuardToken& token : tokens)
        if (token.kind == GuardTokenKind::Unreadable) return token.text;
    return std::nullopt;
}

bool is_file_like(std::string_view name) {
    if (name.find_first_of("/:\\") != std::string_view::npos) return true;
    const std::string lower = lib::ascii_lower(name);
    constexpr std::string_view kSuffixes[] = {
        ".csv",  ".tsv", ".txt",    ".parquet", ".json", ".jsonl", ".ndjson", ".xlsx", ".arrow",
        ".avro", ".db",  ".duckdb", ".sqlite",  ".gz",   ".zst",   ".shp",    ".gpkg", ".fgb"};
    for (const std::string_view suffix : kSuffixes) {
        if (lower.ends_with(suffix)) return true;
    }
    // A query after the suffix still picks the reader.
    for (const std::string_view part : {".parquet?", ".json?", ".jsonl?", ".ndjson?"}) {
        if (lower.find(part) != std::string::npos) return true;
    }
    return false;
}

std::size_t dotted_name_end(std::span<const GuardToken> tokens, std::size_t first) {
    std::size_t at = first;
    for (; at < tokens.size(); ++at) {
        const GuardToken& token = tokens[at];
        if (token.kind != GuardTokenKind::Word && token.kind != GuardTokenKind::QuotedIdent) break;
        if (at == first) continue;
        const bool joined =
            (tokens[at - 1].kind == GuardTokenKind::Word && tokens[at - 1].text.ends_with('.')) ||
            (token.kind == GuardTokenKind::Word && token.text.starts_with('.'));
        if (!joined) break;
    }
    return at;
}

namespace {

// The dotted name that begins at `first`: DuckDB looks for a file of that whole name when no
// table has it ("secret"."csv" reads secret.csv).
std::string dotted_name(std::span<const GuardToken> tokens, std::size_t first) {
    std::string name;
    const std::size_t end = dotted_name_end(tokens, first);
    for (std::size_t i = first; i < end; ++i) name += token_name(tokens[i]);
    return name;
}

}  // namespace

bool scan_clauses(std::span<const GuardToken> tokens) {
    std::vector<bool> in_from_list{false};
    std::vector<bool> opened_at_table{false};
    const GuardToken* previous = nullptr;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const GuardToken& token = tokens[index];
        bool table_expected = false;
        if (previous != nullptr) {
            switch (previous->kind) {
                case GuardTokenKind::Word:
                    // DuckDB also reads a file named right after DESCRIBE, SHOW, SUMMARIZE,
                    // the pivot statements and a USING list.
                    table_expected =
                        is_any_keyword(previous->text, {"FROM", "JOIN", "TABLE", "DESCRIBE", "DESC",
                                                        "SHOW", "SUMMARIZE", "PIVOT", "UNPIVOT",
                                                        "PIVOT_WIDER", "PIVOT_LONGER", "USING"});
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
                if (table_expected && is_file_like(dotted_name(tokens, index))) return true;
                // A prefixed string there is a path too: E'/data/x.csv'. A subquery's SELECT
                // starts its list (FROM (SELECT 'a') s).
                if (table_expected && index + 1 < tokens.size() &&
                    tokens[index + 1].kind == GuardTokenKind::StringLiteral &&
                    !is_any_keyword(token.text, {"SELECT"}))
                    return true;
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
                if (table_expected &&
                    (is_file_like(token.name) || is_file_like(dotted_name(tokens, index))))
                    return true;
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
