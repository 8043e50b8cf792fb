/*
 * Quotes identifiers and string literals and builds comment lines for generated SQL. Identifier
 * quoting depends on the dialect number; string literals and comments are written the same way for
 * every dialect.
 */
#include "db/sql/quoting.h"

namespace velmo::db::sql {

namespace {

constexpr std::uint8_t mysql_family = 0;
constexpr std::uint8_t clickhouse = 4;
constexpr std::uint8_t sqlserver = 5;

// Only the closing character needs doubling, as it alone could end the name early: a]b in square
// brackets becomes [a]]b].
std::string doubled(std::string_view name, char open, char close) {
    std::string out;
    out.reserve(name.size() + 2);
    out += open;
    for (char c : name) {
        out += c;
        if (c == close) out += c;
    }
    out += close;
    return out;
}

// Backslashes are doubled first so that the one put before a backtick is not doubled again.
std::string clickhouse_quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    for (char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '`') {
            out += "\\`";
        } else {
            out += c;
        }
    }
    out += '`';
    return out;
}

}  // namespace

std::string quote_ident(std::uint8_t dialect, std::string_view name) {
    switch (dialect) {
        case mysql_family:
            return doubled(name, '`', '`');
        case clickhouse:
            return clickhouse_quoted(name);
        case sqlserver:
            return doubled(name, '[', ']');
        default:
            return doubled(name, '"', '"');
    }
}

// Each part is quoted separately, so a dot inside a name stays part of it. An empty schema still
// yields an empty quoted name and the dot.
std::string qualified_name(std::uint8_t dialect, std::string_view schema, std::string_view name) {
    return quote_ident(dialect, schema) + "." + quote_ident(dialect, name);
}

std::string quote_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_string_literal(text, out);
    return out;
}

void append_string_literal(std::string_view text, std::string& out) {
    // Copied in runs up to each quote: a backup writes millions of these.
    out.push_back('\'');
    // For it's, the first run copies it' and the added quote doubles it; the remaining s follows
    // the loop, giving 'it''s'. Backslashes pass through unchanged.
    for (std::size_t quote; (quote = text.find('\'')) != std::string_view::npos;) {
        out.append(text.substr(0, quote + 1));
        out.push_back('\'');
        text.remove_prefix(quote + 1);
    }
    out.append(text);
    out.push_back('\'');
}

std::string line_comment(std::string_view text) {
    std::string out = "-- ";
    for (const char c : text) {
        out += c;
        // Without a new marker after each line break, the rest of the text would be read as SQL. A
        // \r\n pair gets two markers, one after each character.
        if (c == '\n' || c == '\r') out += "-- | ";
    }
    out += '\n';
    return out;
}

TableRef table_ref(std::string_view schema, std::string_view table) {
    return TableRef{std::string(schema), std::string(table)};
}

}  // namespace velmo::db::sql
