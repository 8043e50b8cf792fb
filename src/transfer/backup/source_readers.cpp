#include "transfer/backup/source_readers.h"

#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql_split/lexer.h"
#include "lib/ascii_case.h"

namespace velmo::transfer::backup {

namespace {

using db::driver::kDialectClickHouse;

constexpr std::string_view kHeading = "-- Velmo backup: database ";

bool is_name_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
           u >= 0x80;
}

// A word or a quoted name of a statement, outside strings and comments.
struct Unit {
    std::string_view text;
    bool quoted = false;
    bool literal = false;    // a string literal: a dictionary's source names its DB in one
    bool qualifies = false;  // a "." follows it: it names a database or a table
};

std::vector<Unit> units_of(std::string_view text) {
    std::vector<Unit> units;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto token = db::sql_split::next_token(kDialectClickHouse, text, pos, pos);
        std::size_t end = pos + 1;
        if (token.kind == db::sql_split::TokenKind::Comment) {
            pos = token.end;
            continue;
        }
        Unit unit;
        if (token.kind == db::sql_split::TokenKind::Quoted) {
            end = token.end;
            unit.literal = text[pos] == '\'';
            unit.quoted = !unit.literal;
        } else if (is_name_byte(text[pos])) {
            while (end < text.size() && is_name_byte(text[end])) ++end;
        } else {
            pos = end;
            continue;
        }
        unit.text = text.substr(pos, end - pos);
        std::size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' ||
                                      text[next] == '\r' || text[next] == '\n'))
            ++next;
        unit.qualifies = next < text.size() && text[next] == '.';
        units.push_back(unit);
        pos = end;
    }
    return units;
}

// Whether a quoted name may be `database`: its quotes taken off, doubled quotes and escaped
// quotes and backslashes read back; another escape may stand for anything.
bool quoted_may_be(std::string_view quoted, std::string_view database) {
    if (quoted.size() < 2) return true;
    const char quote = quoted.front();
    std::string_view inside = quoted.substr(1, quoted.size() - 2);
    std::string name;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == '\\' && i + 1 < inside.size()) {
            const char next = inside[++i];
            if (next != '\\' && next != '`' && next != '"' && next != '\'') return true;
            name += next;
        } else if (inside[i] == quote && i + 1 < inside.size() && inside[i + 1] == quote) {
            name += quote;
            ++i;
        } else {
            name += inside[i];
        }
    }
    return name == database;
}

bool is_word(const Unit& unit, std::string_view word) {
    return !unit.quoted && !unit.literal && lib::ascii_iequal(unit.text, word);
}

}  // namespace

std::optional<std::string> clickhouse_backup_source(std::string_view head) {
    // The heading is the second line.
    const std::size_t first_end = head.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    std::string_view line = head.substr(first_end + 1);
    const std::size_t end = line.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    line = line.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kHeading)) return std::nullopt;
    const std::string_view quoted = line.substr(kHeading.size());
    if (quoted.size() < 2 || quoted.front() != '`' || quoted.back() != '`') return std::nullopt;
    std::string name;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        name += quoted[i];
    }
    // Read back only what the writer would have written so: one name, no list.
    if (db::sql::quote_ident(kDialectClickHouse, name) != quoted) return std::nullopt;
    return name;
}

std::optional<std::string> definition_reading(std::string_view statement,
                                              std::string_view database) {
    const std::vector<Unit> units = units_of(statement);
    std::size_t at = 0;
    const auto word = [&](std::string_view w) {
        if (at < units.size() && is_word(units[at], w)) {
            ++at;
            return true;
        }
        return false;
    };
    if (!word("CREATE") && !word("ATTACH")) return std::nullopt;
    if (word("OR") && !word("REPLACE")) return std::nullopt;
    if (!word("MATERIALIZED")) word("LIVE");
    if (!word("VIEW") && !word("DICTIONARY")) return std::nullopt;
    if (word("IF") && !(word("NOT") && word("EXISTS"))) return std::nullopt;
    if (at >= units.size()) return std::nullopt;
    const std::string name(units[at].text);
    // A name the server may print with escapes of its own cannot be looked for with certainty.
    for (const char c : database)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return name;
    for (std::size_t i = at; i < units.size(); ++i) {
        const Unit& unit = units[i];
        if (unit.literal) {
            if (i > 0 && is_word(units[i - 1], "DB") && quoted_may_be(unit.text, database))
                return name;
        } else if (unit.qualifies &&
                   (unit.quoted ? quoted_may_be(unit.text, database) : unit.text == database)) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::transfer::backup
