#include "db/sql_split/white_space_trim.h"

#include "db/driver/sql_dialect.h"
#include "lib/utf8.h"

namespace velmo::db::sql_split {

namespace {

// The Unicode spaces DuckDB's parser replaces by blanks before it reads a statement: no-break
// space, U+2000 to U+200A, narrow no-break, medium mathematical and ideographic space. U+0085,
// U+1680, U+2028 and U+2029 it reads as part of a name, at a statement's ends too.
bool is_duckdb_space(char32_t cp) {
    return cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// DuckDB drops a vertical tab at a statement's ends, though it refuses one between tokens.
bool is_end_blank(std::uint8_t dialect, char c) {
    return is_server_blank(dialect, c) || (dialect == driver::kDialectDuckDb && c == '\v');
}

}  // namespace

bool is_server_blank(std::uint8_t dialect, char c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    if (c == '\f') return dialect != driver::kDialectSqlServer;
    if (c == '\v') return dialect == driver::kDialectMySql || dialect == driver::kDialectClickHouse;
    return false;
}

std::size_t engine_blank_length_at(std::uint8_t dialect, std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    if (is_server_blank(dialect, text[pos])) return 1;
    if (dialect != driver::kDialectDuckDb) return 0;
    const auto character = lib::utf8_character_at(text.substr(pos));
    return character && is_duckdb_space(character->code_point) ? character->length : 0;
}

ByteRange trim_range(std::uint8_t dialect, std::string_view text, std::size_t start,
                     std::size_t end) {
    while (start < end && is_end_blank(dialect, text[start])) ++start;
    while (end > start && is_end_blank(dialect, text[end - 1])) --end;
    return {start, end};
}

std::string_view trim_statement(std::uint8_t dialect, std::string_view text) {
    const ByteRange range = trim_range(dialect, text, 0, text.size());
    return text.substr(range.start, range.end - range.start);
}

bool is_engine_blank(std::uint8_t dialect, std::string_view text) {
    if (dialect != driver::kDialectDuckDb) {
        for (const char c : text)
            if (!is_server_blank(dialect, c)) return false;
        return true;
    }
    return lib::is_blank(text);
}

}  // namespace velmo::db::sql_split
