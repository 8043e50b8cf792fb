/*
 * Finds the parameter markers in a statement and reports each with its name, style and place in
 * the text. The scanner walks the text once, steps over whatever the lexer recognises as a token
 * of its own, and tries for a marker only at the remaining characters. Which styles count depends
 * on the dialect: ClickHouse has only the braced, typed form, while the others use sigils. Results
 * come in text order and do not overlap, which the binding code relies on when it rewrites the
 * text.
 */
#include "db/sql/param_scan.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/lexer.h"

namespace velmo::db::sql_params {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays whole without being decoded.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool is_name_char(unsigned char c) {
    return is_name_start(c) || is_digit(c);
}

// Past the end this gives 0, which no marker test accepts, so callers can look ahead without
// checking the length first.
unsigned char at(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// A sigil directly after a word does not start a marker: the :b in a:b is passed over.
bool after_identifier(std::uint8_t dialect, std::string_view text, std::size_t p) {
    return p > 0 && sql_split::is_word_byte(dialect, at(text, p - 1));
}

std::size_t name_end(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && is_name_char(at(text, i))) ++i;
    return i;
}

std::size_t digits_end(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && is_digit(at(text, i))) ++i;
    return i;
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// {name:Type}; the type runs to the first closing brace outside parentheses and quotes.
std::optional<SqlParam> clickhouse_marker(std::string_view text, std::size_t p) {
    // A map literal such as {'a': 1} is turned away here, as a quote cannot begin a name.
    if (!is_name_start(at(text, p + 1))) return std::nullopt;
    const std::size_t name_stop = name_end(text, p + 1);
    if (at(text, name_stop) != ':' || name_stop >= text.size()) return std::nullopt;
    std::size_t i = name_stop + 1;
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == ';') return std::nullopt;
        // Quoted parts of the type are skipped, so a brace inside them does not end the marker, as
        // in Enum8('}' = 1). A backslash pair and a doubled quote both stay within the string; a
        // string left open means no marker.
        if (c == '\'') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (text[i] == '\'') {
                    if (at(text, i + 1) == '\'') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            if (i >= text.size()) return std::nullopt;
            ++i;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return std::nullopt;
        if (c == '}' && depth == 0) {
            // For {id: UInt64} at p = 0, name_stop is 3 and i is 11, so the type is trimmed to
            // UInt64 and the marker ends at 12.
            const std::string_view type = trimmed(text.substr(name_stop + 1, i - name_stop - 1));
            if (type.empty()) return std::nullopt;
            return SqlParam{std::string(text.substr(p + 1, name_stop - p - 1)), std::string(type),
                            p, i + 1, ParamKind::Named};
        }
        ++i;
    }
    return std::nullopt;
}

// marker_at advances positional, so it must be called once for each place and in text order, as
// scan does. bracket_depth has to be up to date before the call.
struct Scanner {
    std::uint8_t dialect;
    std::string_view text;
    std::size_t bracket_depth = 0;
    std::size_t positional = 0;

    // The marker starting at p, or none.
    std::optional<SqlParam> marker_at(std::size_t p) {
        const unsigned char c = at(text, p);
        if (dialect == driver::kDialectClickHouse) {
            return c == '{' ? clickhouse_marker(text, p) : std::nullopt;
        }
        const bool pg_like =
            dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb;
        // The name is kept without its sigil, here and for :name, $name and @name, so ${id} and
        // :id in one statement are the same parameter. Numbered markers keep theirs, which is how
        // param_key recognises them.
        if (c == '$' && at(text, p + 1) == '{' && is_name_start(at(text, p + 2))) {
            const std::size_t stop = name_end(text, p + 2);
            if (at(text, stop) == '}' && stop < text.size()) {
                return SqlParam{std::string(text.substr(p + 2, stop - p - 2)), std::nullopt, p,
                                stop + 1, ParamKind::Named};
            }
        }
        if (c == ':') {
            // Inside brackets a colon can separate the bounds of an array slice, as in a[1 :n].
            if (pg_like && bracket_depth > 0) return std::nullopt;
            if (after_identifier(dialect, text, p) || !is_name_start(at(text, p + 1)))
                return std::nullopt;
            const std::size_t stop = name_end(text, p + 1);
            return SqlParam{std::string(text.substr(p + 1, stop - p - 1)), std::nullopt, p, stop,
                            ParamKind::Named};
        }
        if (c == '?' && (dialect == driver::kDialectMySql || dialect == driver::kDialectSqlite)) {
            if (dialect == driver::kDialectSqlite && is_digit(at(text, p + 1))) {
                const std::size_t stop = digits_end(text, p + 1);
                return SqlParam{std::string(text.substr(p, stop - p)), std::nullopt, p, stop,
                                ParamKind::Numbered};
            }
            // A bare ? is named from a running count, so two of them become ?1 and ?2 and are not
            // merged as one parameter.
            return SqlParam{"?" + std::to_string(++positional), std::nullopt, p, p + 1,
                            ParamKind::Positional};
        }
        if (dialect == driver::kDialectSqlite && (c == '$' || c == '@')) {
            if (after_identifier(dialect, text, p) || !is_name_start(at(text, p + 1)))
                return std::nullopt;
            const std::size_t stop = name_end(text, p + 1);
            return SqlParam{std::string(text.substr(p + 1, stop - p - 1)), std::nullopt, p, stop,
                            ParamKind::Named};
        }
        if (pg_like && c == '$') {
            if (after_identifier(dialect, text, p) || !is_digit(at(text, p + 1)))
                return std::nullopt;
            const std::size_t stop = digits_end(text, p + 1);
            return SqlParam{std::string(text.substr(p, stop - p)), std::nullopt, p, stop,
                            ParamKind::Numbered};
        }
        return std::nullopt;
    }

    std::vector<SqlParam> scan() {
        std::vector<SqlParam> found;
        std::size_t p = 0;
        while (p < text.size()) {
            const auto token = sql_split::next_token(dialect, text, p, 0);
            if (token.kind != sql_split::TokenKind::Other) {
                p = std::max(p + 1, token.end);
                continue;
            }
            const char c = text[p];
            // Both colons are passed at once; otherwise the second one in x::int would start a
            // marker named int.
            if (c == ':' && at(text, p + 1) == ':' && dialect != driver::kDialectClickHouse) {
                p += 2;  // a cast, never a marker
                continue;
            }
            if (c == '[') ++bracket_depth;
            if (c == ']' && bracket_depth > 0) --bracket_depth;
            if (auto marker = marker_at(p)) {
                p = marker->end;
                found.push_back(std::move(*marker));
                continue;
            }
            ++p;
        }
        return found;
    }
};

}  // namespace

std::vector<SqlParam> find_params(std::uint8_t dialect, std::string_view sql) {
    return Scanner{dialect, sql}.scan();
}

std::vector<std::pair<std::string, std::optional<std::string>>> distinct_params(
    const std::vector<SqlParam>& params) {
    std::vector<std::pair<std::string, std::optional<std::string>>> names;
    // A name used again with another type keeps its first type. The order matters to
    // bind_parameters, which numbers placeholders by it.
    for (const auto& param : params) {
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const auto& entry) { return entry.first == param.name; });
        if (!seen) names.emplace_back(param.name, param.clickhouse_type);
    }
    return names;
}

}  // namespace velmo::db::sql_params
