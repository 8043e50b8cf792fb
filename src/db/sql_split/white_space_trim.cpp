#include "db/sql_split/white_space_trim.h"

#include "db/driver/sql_dialect.h"
#include "lib/utf8.h"

namespace velmo::db::sql_split {

namespace {

// The Unicode spaces DuckDB's parser replaces by blanks before it reads a statement: no-break
// space, U+2000 to U+200A, narrow no-break, medium mathematical and ideographic space. It reads
// U+0085, U+1680, U+2028 and U+2029 as part of a name.
bool is_duckdb_space(char32_t cp) {
    return cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

bool is_server_blank(std::uint8_t dialect, char c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    if (c == '\f') return dialect != driver::kDialectSqlServer;
    if (c == '\v') return dialect == driver::kDialectMySql || dialect == driver::kDialectClickHouse;
    return false;
}

ByteRange trim_range(std::uint8_t dialect, std::string_view text, std::size_t start,
                     std::size_t end) {
    while (start < end && is_server_blank(dialect, text[start])) ++start;
    while (end > start && is_server_blank(dialect, text[end - 1])) --end;
    return {start, end};
}

std::string_view trim_statement(std::uint8_t dialect, std::string_view text) {
    const ByteRange range = trim_range(dialect, text, 0, text.size());
    return text.substr(range.start, range.end - range.start);
}

bool is_engine_blank(std::uint8_t dialect, std::string_view text) {
    while (!text.empty()) {
        if (is_server_blank(dialect, text.front())) {
            text.remove_prefix(1);
            continue;
        }
        if (dialect != driver::kDialectDuckDb) return false;
        const auto character = lib::utf8_character_at(text);
        if (!character || !is_duckdb_space(character->code_point)) return false;
        text.remove_prefix(character->length);
    }
    return true;
}

}  // namespace velmo::db::sql_split
