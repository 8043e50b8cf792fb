/*
 * Cuts server-specific pieces out of CREATE texts by plain scanning, without parsing the SQL. Both
 * functions take a view and return a new string, and a text lacking the piece comes back as an
 * equal copy. One cuts a single clause from wherever its marker first stands; the other looks only
 * at the text from the last line that starts with a closing parenthesis.
 */
#include "db/sql/ddl_cleanup.h"

#include <utility>
#include <vector>

#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sql {

using sql_split::white_space_length_at;
using sql_split::white_space_length_before;

std::string strip_definer(std::string_view ddl) {
    // The leading blank is part of the cut and the white space ending the account stays, so
    // "CREATE DEFINER=`a`@`%` VIEW v" becomes "CREATE VIEW v" with one blank.
    constexpr std::string_view marker = " DEFINER=";
    const std::size_t at = ddl.find(marker);
    if (at == std::string_view::npos) return std::string(ddl);

    bool in_backticks = false;
    std::size_t pos = at + marker.size();
    while (pos < ddl.size()) {
        const char c = ddl[pos];
        if (c == '`') {
            if (!in_backticks) {
                in_backticks = true;
            } else if (pos + 1 < ddl.size() && ddl[pos + 1] == '`') {
                ++pos;  // escaped backtick, still inside
            } else {
                in_backticks = false;
            }
            ++pos;
            continue;
        }
        // White space inside backticks belongs to the account name, as in `my user`@`%`; only
        // white space outside them ends the clause.
        if (!in_backticks && white_space_length_at(ddl, pos) > 0) break;
        ++pos;
    }
    std::string out(ddl.substr(0, at));
    out.append(ddl.substr(pos));
    return out;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t digits_from(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end;
}

}  // namespace

std::string strip_tidb_auto_random_base(std::string_view create_table) {
    const std::size_t tail_start = create_table.rfind("\n)");
    if (tail_start == std::string_view::npos) return std::string(create_table);
    const std::string_view tail = create_table.substr(tail_start);

    constexpr std::string_view auto_increment = " AUTO_INCREMENT=";
    constexpr std::string_view random_base = " /*T![auto_rand_base] AUTO_RANDOM_BASE=";
    constexpr std::string_view comment_end = " */";

    // Half-open offsets into the tail. The scan only moves forward, so they are ascending and
    // disjoint, which the copy loop below relies on.
    std::vector<std::pair<std::size_t, std::size_t>> removed;
    char quote = 0;
    for (std::size_t pos = 0; pos < tail.size();) {
        const char c = tail[pos];
        if (quote != 0) {
            if (c == '\\') {
                // May step past the end when the backslash is the last character; the loop
                // condition then ends the scan.
                pos += 2;
            } else {
                if (c == quote) quote = 0;
                ++pos;
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            ++pos;
            continue;
        }
        if (tail.substr(pos, auto_increment.size()) == auto_increment) {
            const std::size_t digits = pos + auto_increment.size();
            const std::size_t end = digits_from(tail, digits);
            if (end > digits) {
                removed.emplace_back(pos, end);
                pos = end;
                continue;
            }
        } else if (tail.substr(pos, random_base.size()) == random_base) {
            const std::size_t digits = pos + random_base.size();
            const std::size_t end = digits_from(tail, digits);
            // The comment goes only when digits are followed directly by its end; otherwise it
            // stays whole.
            if (end > digits && tail.substr(end, comment_end.size()) == comment_end) {
                removed.emplace_back(pos, end + comment_end.size());
                pos = end + comment_end.size();
                continue;
            }
        }
        ++pos;
    }

    std::string out(create_table.substr(0, tail_start));
    std::size_t copied = 0;
    for (const auto& [from, to] : removed) {
        // Copies the stretch between two cuts: " AUTO_INCREMENT=42 COMMENT='x'" leaves "
        // COMMENT='x'".
        out.append(tail.substr(copied, from - copied));
        copied = to;
    }
    out.append(tail.substr(copied));
    return out;
}

}  // namespace velmo::db::sql
