/*
 * Turns one row of kSequenceQuery into a CREATE SEQUENCE statement, reading the cells by their
 * position in that query's select list. The sequence's values arrive as text, become 128-bit
 * integers in parse_number so that the next value can be worked out exactly, and are written back
 * by number_text. A required number that is missing or unreadable ends the work with an error, so
 * no partial statement is returned.
 */
#include "db/sqlserver/sequences.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "db/sql/sqlserver_types.h"
#include "db/sqlserver/driver.h"

namespace velmo::db::sqlserver {

using driver::DbError;

namespace {

using Int128 = __int128;

// Accepts an optional sign followed by decimal digits and nothing else: an empty text, a lone
// sign, a blank or "12.0" gives no value.
std::optional<Int128> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t at = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size()) return std::nullopt;
    unsigned __int128 magnitude = 0;
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 127)
                                             : (static_cast<unsigned __int128>(1) << 127) - 1;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    // The negation is done while still unsigned, because 2^127 has no positive Int128 form.
    return negative ? static_cast<Int128>(0 - magnitude) : static_cast<Int128>(magnitude);
}

std::string number_text(Int128 v) {
    const bool negative = v < 0;
    // Taking the magnitude as unsigned lets the lowest Int128 value through without signed
    // overflow.
    unsigned __int128 m =
        negative ? 0 - static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    // Digits come out last first: -120 is collected as "021-" and then reversed. The body runs at
    // least once, so 0 yields "0".
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

DbResult<std::string> sequence_statement(std::string_view schema, std::string_view name,
                                         const std::vector<driver::CellValue>& row) {
    auto number = [&](std::size_t cell) -> DbResult<Int128> {
        auto v = parse_number(cell_text(row, cell));
        if (!cell_has_text(row, cell) || !v)
            return std::unexpected(
                DbError::query(fmt::format("Unexpected sequence value in column {}", cell)));
        return *v;
    };
    auto optional_number = [&](std::size_t cell) -> DbResult<std::optional<Int128>> {
        // An absent or NULL cell is a valid answer here; one that holds unreadable text is still
        // an error.
        if (cell >= row.size() || row[cell].is_null()) return std::optional<Int128>{};
        auto v = number(cell);
        if (!v) return std::unexpected(std::move(v.error()));
        return std::optional<Int128>(*v);
    };
    // Precision and scale are capped before the narrowing cast, which would otherwise turn 256
    // into 0.
    const std::string type = sql::sqlserver_column_type_text(
        cell_text(row, 0), cell_int(row, 1),
        static_cast<std::uint8_t>(std::min<std::uint64_t>(cell_count(row, 2), 255)),
        static_cast<std::uint8_t>(std::min<std::uint64_t>(cell_count(row, 3), 255)));
    auto start = number(4), increment = number(5), minimum = number(6), maximum = number(7);
    // With several bad cells, the leftmost one is reported.
    for (auto* v : {&start, &increment, &minimum, &maximum})
        if (!*v) return std::unexpected(std::move(v->error()));
    const bool cycling = cell_flag(row, 8);
    auto cache = optional_number(9);
    if (!cache) return std::unexpected(std::move(cache.error()));
    auto last_used = optional_number(10);
    if (!last_used) return std::unexpected(std::move(last_used.error()));
    const bool cached = cell_flag(row, 11);

    Int128 begin = *start;
    if (*last_used) {
        // With a last value of 11 and an increment of 5, the new sequence starts with 16. If the
        // maximum is 15, a cycling one starts again at its minimum, not at its original start
        // value; a descending one wraps to its maximum. Without cycling there is no value left to
        // start with, hence the error.
        const Int128 next = **last_used + *increment;
        if (next >= *minimum && next <= *maximum)
            begin = next;
        else if (cycling)
            begin = *increment > 0 ? *minimum : *maximum;
        else
            return std::unexpected(DbError::query(
                fmt::format("Sequence {} is exhausted and cannot be rebuilt", name)));
    }
    std::string cache_text = "NO CACHE";
    // A cached sequence without a recorded size gets a bare CACHE, which leaves the size to the
    // server; a size on an uncached one is ignored.
    if (cached) cache_text = *cache ? "CACHE " + number_text(**cache) : "CACHE";
    return fmt::format(
        "CREATE SEQUENCE {} AS {} START WITH {} INCREMENT BY {} MINVALUE {} MAXVALUE {} {} {}",
        qualified_name(schema, name), type, number_text(begin), number_text(*increment),
        number_text(*minimum), number_text(*maximum), cycling ? "CYCLE" : "NO CYCLE", cache_text);
}

}  // namespace velmo::db::sqlserver
