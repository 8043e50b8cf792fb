/*
 * Rewrites stored definitions so that they no longer name their own database. Two functions scan
 * from left to right and copy everything but the qualifier into a new string; the third only
 * compares the beginning of a CREATE text with a few fixed shapes. For the two scanners the
 * qualifier is the quoted database name and a dot, so a name written without quotes stays as it
 * is.
 */
#include "db/sql/definition_qualifiers.h"

#include <cstddef>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {
namespace {

bool ascii_iequals_at(std::string_view text, std::size_t pos, std::string_view word) {
    // The position check comes first because substr throws when its start lies beyond the end; a
    // length reaching past the end is merely cut short.
    return pos <= text.size() && lib::ascii_iequal(text.substr(pos, word.size()), word);
}

std::string mysql_qualifier(std::string_view database) {
    return quote_ident(0, database) + ".";
}

// End of a quoted run opened at `pos` by `quote`: a doubled quote stays inside, and in literals a
// backslash takes the next character with it. Unclosed runs end with the text.
std::size_t quoted_end(std::string_view text, std::size_t pos, char quote, bool backslash_escapes) {
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (backslash_escapes && text[i] == '\\') {
            // Can step past the end when the backslash is the last character; the loop then stops
            // and the text's size is returned.
            i += 2;
            continue;
        }
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

std::size_t line_end_from(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf;
}

}  // namespace

std::string strip_database_qualifier(std::string_view sql, std::string_view database) {
    const std::string qualifier = mysql_qualifier(database);
    std::string out;
    out.reserve(sql.size());
    std::size_t pos = 0;
    while (pos < sql.size()) {
        const char c = sql[pos];
        std::size_t end = pos + 1;
        if (c == '`') {
            // Tested at the opening backtick, before the whole name is skipped, so a match cannot
            // begin at a closing one. With database shop, `shop`.`t` becomes `t`.
            if (ascii_iequals_at(sql, pos, qualifier)) {
                pos += qualifier.size();
                continue;
            }
            end = quoted_end(sql, pos, '`', false);
        } else if (c == '\'' || c == '"') {
            end = quoted_end(sql, pos, c, true);
        } else if (c == '#' || sql.substr(pos, 3) == "-- ") {
            end = line_end_from(sql, pos);
        } else if (sql.substr(pos, 2) == "/*") {
            const bool executable =
                pos + 2 < sql.size() && (sql[pos + 2] == '!' || sql[pos + 2] == '+');
            if (executable || sql.substr(pos, 4) == "/*T!") {
                end = pos + 2;  // its inside is read as code
            } else {
                const std::size_t close = sql.find("*/", pos + 2);
                end = close == std::string_view::npos ? sql.size() : close + 2;
            }
        }
        out.append(sql.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

std::string strip_sequence_qualifier(std::string_view sql, std::string_view database) {
    const std::string qualifier = mysql_qualifier(database);
    std::string out;
    out.reserve(sql.size());
    std::size_t pos = 0;
    while (pos < sql.size()) {
        if (ascii_iequals_at(sql, pos, "nextval(") || ascii_iequals_at(sql, pos, "lastval(")) {
            // Both function names are 8 characters long with their parenthesis, and they are
            // copied in the letter case found. "nextval(`shop`.`s1`)" becomes "nextval(`s1`)".
            out.append(sql.substr(pos, 8));
            pos += 8;
            if (sql.substr(pos, qualifier.size()) == qualifier) pos += qualifier.size();
            continue;
        }
        out.push_back(sql[pos]);
        ++pos;
    }
    return out;
}

std::string without_own_database(std::string_view create, std::string_view database) {
    const std::string prefixes[] = {std::string(database) + ".",
                                    quote_ident(driver::kDialectClickHouse, database) + "."};
    for (std::string_view keyword : {"CREATE TABLE ", "CREATE MATERIALIZED VIEW ", "CREATE VIEW ",
                                     "CREATE DICTIONARY ", "CREATE LIVE VIEW "}) {
        // The keyword must match exactly, letter case and blanks included; a text that begins
        // otherwise is returned unchanged.
        if (!create.starts_with(keyword)) continue;
        const std::string_view rest = create.substr(keyword.size());
        for (const std::string& prefix : prefixes) {
            if (rest.starts_with(prefix))
                return std::string(keyword) + std::string(rest.substr(prefix.size()));
        }
    }
    return std::string(create);
}

}  // namespace velmo::db::sql
