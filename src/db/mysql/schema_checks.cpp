/*
 * Turns what MySQL and MariaDB servers say of a table's defaults, indexes, checks and next
 * auto-increment value into shared records, without sending anything to a server. Index rows are
 * read through helpers that look a cell up by column name and give an empty optional for a missing
 * column as for NULL, while check rows are read by position. Default normalization first sorts out
 * NULL and quoted text, then tests what is left against the forms that count as literal. No state
 * is kept between calls; the one argument changed in place is the caller's `extra` text.
 */
#include "db/mysql/schema_checks.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "db/sql/mysql_connection.h"
#include "lib/ascii_case.h"

namespace velmo::db::mysql::schema {

using driver::CellValue;
using driver::ResultSet;

namespace {

bool starts_with_at_least(std::string_view lowered, std::string_view prefix, std::size_t length) {
    return lowered.size() >= length && lowered.starts_with(prefix);
}

// Optional sign, digits, fraction and exponent, or inf / infinity / nan in any case.
bool parses_as_float(std::string_view text) {
    // One sign is taken off here because from_chars accepts no leading "+". A second sign is
    // refused, since from_chars would otherwise read the "-5" left of "+-5".
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return false;
    const std::string lowered = lib::ascii_lower(rest);
    if (lowered == "inf" || lowered == "infinity" || lowered == "nan") return true;
    // Keeps out spellings from_chars itself would take, such as "nan(1)".
    if (lowered.find_first_not_of("0123456789.e+-") != std::string::npos) return false;
    double value = 0;
    const auto [end, error] = std::from_chars(lowered.data(), lowered.data() + lowered.size(),
                                              value, std::chars_format::general);
    // The number must reach the end of the text: "1.5" passes, "1.5.2" stops at the second point
    // and fails. A value too large for a double, such as "1e999", is still a number in form, so
    // out of range counts as parsed.
    return end == lowered.data() + lowered.size() &&
           (error == std::errc{} || error == std::errc::result_out_of_range);
}

// Prefixes are compared in lower case, so a precision or parentheses may follow:
// "CURRENT_TIMESTAMP(6)" matches, and "localtimestamp" does through "localtime".
bool is_literal_default(std::string_view value) {
    const std::string lowered = lib::ascii_lower(value);
    return starts_with_at_least(lowered, "current_timestamp", 17) ||
           starts_with_at_least(lowered, "now(", 4) ||
           starts_with_at_least(lowered, "localtime", 9) ||
           starts_with_at_least(lowered, "b'", 2) || parses_as_float(value);
}

// Takes the text between the outer quotes and undoes both ways of escaping, doubled quotes and
// backslashes: `it''s` and `it\'s` both give `it's`.
std::string unquote_literal(std::string_view inner) {
    std::string value;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '\'') {
            value += '\'';
            // Skips the second quote of a doubled pair.
            ++i;
            continue;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and is kept; reading on would pass the
        // end of the view.
        if (i + 1 == inner.size()) {
            value += '\\';
            break;
        }
        const char next = inner[++i];
        switch (next) {
            case '0':
                value += '\0';
                break;
            case 'b':
                value += '\b';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'Z':
                value += '\x1A';
                break;
            case '%':
            case '_':
                // `\%` and `\_` keep their backslash, as MySQL does in string literals, so `50\%`
                // comes out unchanged.
                value += '\\';
                value += next;
                break;
            default:
                value += next;
                break;
        }
    }
    return value;
}

// Compares names exactly, case included. A null pointer means the result has no such column, which
// differs from a cell that holds NULL; the two readers below turn both into nullopt.
const CellValue* named_cell(const ResultSet& rows, std::size_t row, std::string_view name) {
    const auto& columns = rows.columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return &rows.cell(row, i);
    return nullptr;
}

std::optional<std::string> named_text(const ResultSet& rows, std::size_t row,
                                      std::string_view name) {
    const CellValue* cell = named_cell(rows, row, name);
    if (cell == nullptr || cell->is_null()) return std::nullopt;
    return sql::mysql_cell_text(*cell);
}

std::optional<std::int64_t> named_integer(const ResultSet& rows, std::size_t row,
                                          std::string_view name) {
    const CellValue* cell = named_cell(rows, row, name);
    if (cell == nullptr || cell->is_null()) return std::nullopt;
    return sql::mysql_cell_integer(*cell);
}

}  // namespace

std::optional<std::string> normalize_mariadb_default(const std::optional<std::string>& value,
                                                     std::string& extra) {
    if (!value) return std::nullopt;
    // Only the bare word means no default. The quoted `'NULL'` fails this test and becomes the
    // four-letter text in the next step.
    if (*value == "NULL") return std::nullopt;
    // The size test keeps a lone quote, which is both front and back, from being cut as a pair.
    if (value->size() >= 2 && value->front() == '\'' && value->back() == '\'')
        return unquote_literal(std::string_view(*value).substr(1, value->size() - 2));
    // `extra` is changed on this path alone, with the marker put in front: "on update
    // current_timestamp()" becomes "DEFAULT_GENERATED on update current_timestamp()". The
    // default's own text is returned as it came.
    if (!is_literal_default(*value))
        extra = extra.empty() ? "DEFAULT_GENERATED" : "DEFAULT_GENERATED " + extra;
    return value;
}

// Compares whole space-separated words, so "VIRTUAL GENERATED" matches at its second word while
// "DEFAULT_GENERATED" is a single, different word.
bool is_generated_column(std::string_view extra) {
    std::size_t start = 0;
    while (start <= extra.size()) {
        const std::size_t end = std::min(extra.find(' ', start), extra.size());
        if (extra.substr(start, end - start) == "GENERATED") return true;
        // After the last word this lands one past the size and ends the loop.
        start = end + 1;
    }
    return false;
}

// Each row is one key part. Rows of one index must be adjacent and in key order, because a row is
// compared only with the index added last and parts are appended as they come.
std::vector<driver::IndexInfo> indexes_from_show_index(const ResultSet& rows) {
    std::vector<driver::IndexInfo> indexes;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        const std::string name = named_text(rows, i, "Key_name").value_or("");
        driver::IndexColumnInfo part;
        part.expression = named_text(rows, i, "Expression");
        if (!part.expression) part.column = named_text(rows, i, "Column_name");
        // A length that is NULL, negative or beyond 32 bits leaves `prefix_length` unset by this
        // row rather than cut to fit.
        if (auto prefix = named_integer(rows, i, "Sub_part");
            prefix && *prefix >= 0 && *prefix <= std::numeric_limits<std::uint32_t>::max())
            part.prefix_length = static_cast<std::uint32_t>(*prefix);
        if (auto collation = named_text(rows, i, "Collation")) part.descending = *collation == "D";
        // Index-wide fields come from the first row of each index; later rows add only their part.
        if (indexes.empty() || indexes.back().name != name) {
            driver::IndexInfo index;
            index.name = name;
            index.method = lib::ascii_upper(named_text(rows, i, "Index_type").value_or(""));
            index.comment = named_text(rows, i, "Index_comment").value_or("");
            index.primary = name == "PRIMARY";
            // An empty optional never equals 0, so an index whose Non_unique is missing or NULL is
            // not taken for unique.
            index.unique = named_integer(rows, i, "Non_unique") == 0;
            // MariaDB says Ignored, MySQL Visible; a re-made index would be used again.
            if (named_text(rows, i, "Ignored") == "YES") index.fuller_definition = "IGNORED";
            if (named_text(rows, i, "Visible") == "NO") index.fuller_definition = "INVISIBLE";
            indexes.push_back(std::move(index));
        }
        indexes.back().columns.push_back(std::move(part));
    }
    return indexes;
}

// Expects the constraint name in column 0 and the clause in column 1. Names must match a column
// exactly, and the result keeps the order in which the names first appear.
std::vector<driver::CheckInfo> column_checks(const std::vector<driver::ColumnDescription>& columns,
                                             const ResultSet& rows) {
    std::vector<driver::CheckInfo> checks;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        const std::string name = sql::mysql_cell_text(rows.cell(i, 0));
        const bool names_column = std::any_of(columns.begin(), columns.end(),
                                              [&](const auto& c) { return c.name == name; });
        if (!names_column) continue;
        const std::string clause = sql::mysql_cell_text(rows.cell(i, 1));
        // A later row for the same column replaces the earlier one.
        auto known = std::find_if(checks.begin(), checks.end(),
                                  [&](const auto& check) { return check.name == name; });
        if (known != checks.end())
            known->expression = clause;
        else
            checks.push_back({name, clause});
    }
    return checks;
}

std::optional<std::uint64_t> auto_increment_from_ddl(std::string_view ddl) {
    // Searching from the end passes over the column list, so `AUTO_INCREMENT=` inside a column's
    // comment is not taken for the table option.
    const std::size_t close = ddl.rfind("\n)");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view options = ddl.substr(close + 2);
    constexpr std::string_view kKey = "AUTO_INCREMENT=";
    const std::size_t at = options.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = options.substr(at + kKey.size());
    std::uint64_t value = 0;
    // Reading stops at the first non-digit: "\n) ENGINE=InnoDB AUTO_INCREMENT=42 DEFAULT
    // CHARSET=utf8mb4" gives 42.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end == digits.data()) return std::nullopt;
    return value;
}

}  // namespace velmo::db::mysql::schema
