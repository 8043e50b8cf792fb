/*
 * Rewrites finished SQL text by scanning it once from left to right, copying quoted runs untouched
 * so that a marker inside a literal or a name is never replaced. The steps depend on each other:
 * tsql_parameters creates the @P numbers, tsql_keep_spatial_srids finds its values by those
 * numbers, and tsql_inline_params removes the markers, so it has to come last. Spatial values make
 * a round trip: tsql_column_select_expression reads them as SRID and text, tsql_spatial_cell
 * splits that, and tsql_keep_spatial_srids puts the SRID back on writing.
 */
#include "db/sql/sqlserver_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {

namespace {

constexpr std::uint8_t sqlserver = 5;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// End of the quoted run opened at i ('...', "..." or [...]); a doubled closing character stays
// inside.
std::size_t quoted_run_end(std::string_view text, std::size_t i) {
    const char close = text[i] == '[' ? ']' : text[i];
    std::size_t j = i + 1;
    while (j < text.size()) {
        if (text[j] == close) {
            // Two closing characters in a row are one escaped character, so both are skipped:
            // 'it''s' is a single run and not two.
            if (j + 1 < text.size() && text[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    // A run that is never closed reaches to the end of the text, so nothing after its opening
    // character is replaced.
    return text.size();
}

bool opens_quote(char c) {
    return c == '\'' || c == '"' || c == '[';
}

// The number after a marker prefix at i, with the index after its digits.
std::optional<std::pair<std::size_t, std::size_t>> number_at(std::string_view text, std::size_t i) {
    std::size_t j = i;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j == i) return std::nullopt;
    std::size_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, n);
    // Digits that overflow size_t give no number, just as no digits do; callers then treat the
    // text as no marker they know.
    if (ec != std::errc() || ptr != text.data() + j) return std::nullopt;
    return std::make_pair(n, j);
}

}  // namespace

// With two non-null values, "a = $2 AND b = $1 AND c = $2" becomes "a = @P1 AND b = @P2 AND c =
// @P1", and params holds the second value, then the first.
driver::SqlWithParams tsql_parameters(std::string_view pg_text,
                                      const std::vector<driver::CellValue>& values) {
    driver::SqlWithParams out;
    out.sql.reserve(pg_text.size() + 8);
    std::vector<std::size_t> first_use;  // value index per @P number
    std::size_t i = 0;
    while (i < pg_text.size()) {
        const char c = pg_text[i];
        if (opens_quote(c)) {
            const std::size_t end = quoted_run_end(pg_text, i);
            out.sql += pg_text.substr(i, end - i);
            i = end;
            continue;
        }
        if (c == '$') {
            const auto number = number_at(pg_text, i + 1);
            if (number && number->first >= 1 && number->first <= values.size()) {
                const std::size_t index = number->first - 1;
                // A null uses up no number, so later markers move down: for the values 5, NULL, 7
                // the text "$1, $2, $3" becomes "@P1, NULL, @P2".
                if (values[index].is_null()) {
                    out.sql += "NULL";
                } else {
                    // first_use and params grow together, so a value's position in first_use plus
                    // one is its marker number. A placeholder used again finds its old position
                    // and passes no second value.
                    auto found = std::find(first_use.begin(), first_use.end(), index);
                    if (found == first_use.end()) {
                        first_use.push_back(index);
                        out.params.push_back(values[index]);
                        // push_back may move the vector's storage, so the iterator is taken
                        // afresh.
                        found = first_use.end() - 1;
                    }
                    out.sql += "@P" + std::to_string(found - first_use.begin() + 1);
                }
                i = number->second;
                continue;
            }
            // Out of range (0, past the values, or too long to read): a marker the server rejects,
            // with the digits as written.
            std::size_t end = i + 1;
            while (end < pg_text.size() && is_digit(pg_text[end])) ++end;
            // A $ with no digit after it is ordinary text and is copied below.
            if (end > i + 1) {
                out.sql += "@P";
                out.sql += pg_text.substr(i + 1, end - i - 1);
                i = end;
                continue;
            }
        }
        out.sql += c;
        ++i;
    }
    return out;
}

// The match is exact, in capitals and at the very start. Any other statement, such as an INSERT,
// comes back unchanged, and the parameters are not touched.
driver::SqlWithParams tsql_limit_one_row(driver::SqlWithParams statement) {
    constexpr std::string_view update = "UPDATE ";
    constexpr std::string_view delete_from = "DELETE FROM ";
    if (statement.sql.starts_with(update)) {
        statement.sql = "UPDATE TOP (1) " + statement.sql.substr(update.size());
    } else if (statement.sql.starts_with(delete_from)) {
        statement.sql = "DELETE TOP (1) FROM " + statement.sql.substr(delete_from.size());
    }
    return statement;
}

std::string tsql_qualified_name(std::string_view schema, std::string_view table) {
    return qualified_name(sqlserver, schema, table);
}

std::string tsql_column_select_expression(std::string_view column, std::string_view data_type,
                                          bool for_script) {
    const std::string type = lib::ascii_lower(data_type);
    std::string c = quote_ident(sqlserver, column);
    // This has to come before the next test, which matches the same two types and would give a
    // script the text form.
    if (for_script && (type == "geometry" || type == "geography"))
        return "CAST(" + c + " AS varbinary(max)) AS " + c;
    // nvarchar(11) holds the longest 32-bit integer, -2147483648. A NULL value makes the whole
    // concatenation NULL, so it is still read as NULL.
    if (type == "geometry" || type == "geography")
        return "CAST(" + c + ".STSrid AS nvarchar(11)) + N';' + " + c + ".ToString() AS " + c;
    if (type == "hierarchyid") return c + ".ToString() AS " + c;
    // Style 2 keeps all four decimals; the default style would round 1.2345 to 1.23.
    if (type == "money" || type == "smallmoney")
        return "CONVERT(nvarchar(40), " + c + ", 2) AS " + c;
    return c;
}

// Also serves in this file as the test for a spatial type, so check whether there is a result, not
// its number: geometry gives 0.
std::optional<std::int32_t> tsql_default_srid(std::string_view data_type) {
    const std::string type = lib::ascii_lower(data_type);
    if (type == "geometry") return 0;
    if (type == "geography") return 4326;
    return std::nullopt;
}

driver::CellValue tsql_spatial_cell(const driver::CellValue& read) {
    if (read.kind() != driver::CellKind::Text) return read;
    const std::string_view text = read.payload();
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return read;
    std::int32_t srid = 0;
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the end is given beside it
    const auto [end, ec] = std::from_chars(text.data(), text.data() + semicolon, srid);
    // The number must fill everything before the first semicolon. "3857;POINT (1 2)" gives 3857
    // and "POINT (1 2)", while ";POINT (1 2)" or "38x;POINT (1 2)" is returned as read.
    if (ec != std::errc() || end != text.data() + semicolon) return read;
    return driver::CellValue::from_spatial_text(text.substr(semicolon + 1), srid);
}

// Works out each value's marker number by counting instead of reading the SQL, so the statement
// must list the values in the edit's order. If an update sets a name, a NULL note and a shape with
// SRID 3857, the shape is marker 2, and @P2 becomes geometry::STGeomFromText(@P2, 3857).
void tsql_keep_spatial_srids(driver::SqlWithParams& statement, const driver::RowEdit& edit,
                             std::span<const std::pair<std::string, std::string>> column_types) {
    const std::vector<driver::ColumnValue>* values = nullptr;
    if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value))
        values = &insert->values;
    else if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value))
        values = &update->changes;
    // An edit that writes no values has nothing to wrap.
    if (values == nullptr) return;
    // (marker number, the expression that replaces it)
    std::vector<std::pair<std::size_t, std::string>> wrapped;
    std::size_t marker = 0;
    for (const auto& value : *values) {
        // Nulls are skipped before the count because they stand inline without a marker. Values
        // without an SRID are skipped only after it, since they do have one.
        if (value.value.is_null()) continue;
        ++marker;
        const auto srid = value.value.srid();
        if (!srid) continue;
        const auto typed = std::ranges::find_if(
            column_types, [&](const auto& column) { return column.first == value.column; });
        // A column missing from column_types, or one that is not spatial, keeps its plain marker.
        if (typed == column_types.end() || !tsql_default_srid(typed->second)) continue;
        wrapped.emplace_back(marker, lib::ascii_lower(typed->second) + "::STGeomFromText(@P" +
                                         std::to_string(marker) + ", " + std::to_string(*srid) +
                                         ")");
    }
    if (wrapped.empty()) return;
    const std::string_view text = statement.sql;
    std::string out;
    out.reserve(text.size() + 40 * wrapped.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (opens_quote(text[i])) {
            const std::size_t end = quoted_run_end(text, i);
            out += text.substr(i, end - i);
            i = end;
            continue;
        }
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == 'P') {
            // The whole number is read before comparing, so a wrapped @P1 does not match the start
            // of @P12.
            const auto number = number_at(text, i + 2);
            const auto found = number
                                   ? std::ranges::find(wrapped, number->first,
                                                       &std::pair<std::size_t, std::string>::first)
                                   : wrapped.end();
            if (number && found != wrapped.end()) {
                out += found->second;
                i = number->second;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    statement.sql = std::move(out);
}

namespace {

// The types SQL Server has no = for: the spatial ones, xml, and the old large types.
bool without_equality(std::string_view type) {
    if (tsql_default_srid(type)) return true;
    for (const std::string_view name : {"xml", "text", "ntext", "image"})
        if (lib::ascii_iequal(type, name)) return true;
    return false;
}

}  // namespace

// Reports the first key column that cannot be compared. A column whose type is not listed in
// column_types is let through.
std::optional<driver::DbError> tsql_uncomparable_key_refusal(
    const driver::RowEdit& edit,
    std::span<const std::pair<std::string, std::string>> column_types) {
    const auto* key = edit.key();
    if (key == nullptr) return std::nullopt;
    for (const auto& value : *key) {
        if (value.value.is_null()) continue;
        const auto typed = std::ranges::find_if(
            column_types, [&](const auto& column) { return column.first == value.column; });
        if (typed == column_types.end() || !without_equality(typed->second)) continue;
        const std::string type = lib::ascii_lower(typed->second);
        // Said as letters or a word: "an xml", "an ntext", "an image", "a text", "a geometry".
        const bool an = type == "xml" || type == "ntext" || type == "image";
        return driver::DbError::invalid_data(
            "Column " + quote_ident(sqlserver, value.column) + " holds " + (an ? "an " : "a ") +
            type +
            " value, which SQL Server cannot compare with =: a row of a table without key "
            "cannot be told apart by it, so it is not changed");
    }
    return std::nullopt;
}

// Literals go straight to the output and are not scanned again, so a value that itself contains
// @P1 stays as it is.
std::string tsql_inline_params(const driver::SqlWithParams& statement) {
    const std::string_view text = statement.sql;
    std::string out;
    out.reserve(text.size() + 16 * statement.params.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (opens_quote(c)) {
            const std::size_t end = quoted_run_end(text, i);
            out += text.substr(i, end - i);
            i = end;
            continue;
        }
        if (c == '@' && i + 1 < text.size() && text[i + 1] == 'P') {
            const auto number = number_at(text, i + 2);
            // A letter or underscore after the digits makes it a longer name, such as @P1_old,
            // which is not a marker.
            const bool word_follows =
                number && number->second < text.size() &&
                (std::isalpha(static_cast<unsigned char>(text[number->second])) ||
                 text[number->second] == '_');
            // A number with no matching parameter, such as @P0 or @P3 with two parameters, is left
            // in the text.
            if (number && !word_follows && number->first >= 1 &&
                number->first <= statement.params.size()) {
                sql_literal(sqlserver, statement.params[number->first - 1], out);
                i = number->second;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace velmo::db::sql
