#include "transfer/backup/source_readers.h"

#include <cstdint>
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

// A word, quoted name, string literal or mark of a statement, outside comments.
struct Unit {
    std::string_view text;
    bool quoted = false;
    bool literal = false;  // a string literal: a dictionary's source names its DB in one
    bool mark = false;     // one byte of punctuation, such as "(" "," "." or "|"
};

// At most `limit` units of `text`.
std::vector<Unit> units_of(std::string_view text, std::size_t limit) {
    std::vector<Unit> units;
    for (std::size_t pos = 0; pos < text.size() && units.size() < limit;) {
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
            const char c = text[pos];
            pos = end;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            unit.mark = true;
            --pos;
        }
        unit.text = text.substr(pos, end - pos);
        units.push_back(unit);
        pos = end;
    }
    return units;
}

bool is_mark(const Unit& unit, char c) {
    return unit.mark && unit.text[0] == c;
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
    return !unit.quoted && !unit.literal && !unit.mark && lib::ascii_iequal(unit.text, word);
}

bool is_name(const Unit& unit) {
    return !unit.literal && !unit.mark;
}

bool may_be(const Unit& unit, std::string_view database) {
    return unit.quoted || unit.literal ? quoted_may_be(unit.text, database) : unit.text == database;
}

// A string literal that may name a table of `database`, as joinGet('db.t', ...) does.
bool literal_may_qualify(const Unit& unit, std::string_view database) {
    if (!unit.literal || unit.text.size() < 2) return false;
    const std::string_view inside = unit.text.substr(1, unit.text.size() - 2);
    if (inside.find('\\') != std::string_view::npos || inside.find('\'') != std::string_view::npos)
        return true;
    return inside.starts_with(database) && inside.substr(database.size()).starts_with('.');
}

// Which argument of an engine or function names a database, and how.
enum class DatabaseArgument : std::uint8_t {
    None,
    Name,           // a name or a string: Buffer(db, ...), Merge(db, ...), Distributed(c, db, ...)
    NameOrTable,    // likewise, or 'db.t': remote('h', db, t), remote('h', 'db.t')
    QualifiedText,  // a string 'db.x': dictGet('db.d', ...), joinGet('db.t', ...)
};

struct DatabasePosition {
    std::size_t index = 0;
    DatabaseArgument reading = DatabaseArgument::None;
};

DatabasePosition database_position(std::string_view function) {
    using enum DatabaseArgument;
    if (lib::ascii_iequal(function, "Buffer") || lib::ascii_iequal(function, "Merge"))
        return {0, Name};
    if (lib::ascii_iequal(function, "Distributed")) return {1, Name};
    for (const std::string_view remote :
         {"remote", "remoteSecure", "cluster", "clusterAllReplicas"})
        if (lib::ascii_iequal(function, remote)) return {1, NameOrTable};
    if (function.size() >= 4 &&
        (lib::ascii_iequal(function.substr(0, 4), "dict") ||
         (function.size() >= 7 && lib::ascii_iequal(function.substr(0, 7), "joinGet"))))
        return {0, QualifiedText};
    return {};
}

// Whether the argument units [from, to) may name `database` in the way `reading` reads them:
// one name or string is read; anything else (a call, an operator) cannot be, and counts.
bool argument_may_name(const std::vector<Unit>& units, std::size_t from, std::size_t to,
                       DatabaseArgument reading, std::string_view database) {
    if (to == from + 3 && is_name(units[from]) && is_mark(units[from + 1], '.') &&
        is_name(units[from + 2]))
        return false;  // db.t: its qualifier is looked at on its own
    if (to != from + 1) return true;
    const Unit& unit = units[from];
    if (unit.mark) return true;
    if (reading == DatabaseArgument::QualifiedText) return literal_may_qualify(unit, database);
    if (reading == DatabaseArgument::NameOrTable && literal_may_qualify(unit, database))
        return true;
    return may_be(unit, database);
}

// Whether the call whose "(" is units[open] names `database` in its database argument.
bool call_may_name(const std::vector<Unit>& units, std::size_t open, DatabasePosition position,
                   std::string_view database) {
    std::size_t depth = 0;
    std::size_t index = 0;
    std::size_t from = open + 1;
    for (std::size_t i = open + 1; i < units.size(); ++i) {
        const Unit& unit = units[i];
        if (is_mark(unit, '(') || is_mark(unit, '[')) ++depth;
        const bool closes = is_mark(unit, ')') || is_mark(unit, ']');
        if (closes && depth > 0) {
            --depth;
            continue;
        }
        if (depth > 0 || (!closes && !is_mark(unit, ','))) continue;
        if (index == position.index)
            return argument_may_name(units, from, i, position.reading, database);
        if (closes) return false;
        ++index;
        from = i + 1;
    }
    // An unclosed call is not read with certainty.
    return true;
}

}  // namespace

std::optional<std::string> clickhouse_backup_source(std::string_view head) {
    // The heading is the second line; a line break in the name goes on in a line of its own,
    // after "-- | ", as every comment naming something writes it.
    constexpr std::string_view kGoesOn = "-- | ";
    const std::size_t first_end = head.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    std::string line;
    bool ended = false;
    for (std::size_t i = first_end + 1; i < head.size(); ++i) {
        const char c = head[i];
        const bool goes_on = (c == '\n' || c == '\r') && head.substr(i + 1).starts_with(kGoesOn);
        if (!goes_on && (c == '\n' || (c == '\r' && head.substr(i + 1).starts_with('\n')))) {
            ended = true;
            break;
        }
        line += c;
        if (goes_on) i += kGoesOn.size();
    }
    if (!ended || !line.starts_with(kHeading)) return std::nullopt;
    const std::string_view quoted = std::string_view(line).substr(kHeading.size());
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
    // Its first words tell its kind: the rows' INSERTs are passed over without reading them on.
    constexpr std::size_t kLeading = 8;
    std::vector<Unit> units = units_of(statement, kLeading);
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
    word("TEMPORARY");
    if (!word("MATERIALIZED")) word("LIVE");
    if (!word("VIEW") && !word("DICTIONARY") && !word("TABLE")) return std::nullopt;
    if (word("IF") && !(word("NOT") && word("EXISTS"))) return std::nullopt;
    if (at >= units.size()) return std::nullopt;
    std::string name(units[at].text);
    // A name the server may print with escapes of its own cannot be looked for with certainty.
    for (const char c : database)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return name;
    units = units_of(statement, std::string_view::npos);
    for (std::size_t i = at; i < units.size(); ++i) {
        const Unit& unit = units[i];
        // A qualifier, read bare or quoted as the server reads it; a dictionary's DB.
        const bool qualifier = is_name(unit) && i + 1 < units.size() && is_mark(units[i + 1], '.');
        const bool after_db = i > 0 && is_word(units[i - 1], "DB") && !unit.mark;
        if ((qualifier || after_db) && may_be(unit, database)) return name;
        // The database argument of an engine or table function.
        if (!unit.quoted && !unit.literal && !unit.mark && i + 1 < units.size() &&
            is_mark(units[i + 1], '(')) {
            const DatabasePosition position = database_position(unit.text);
            if (position.reading != DatabaseArgument::None &&
                call_may_name(units, i + 1, position, database))
                return name;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::transfer::backup
