#include "db/sql/structure_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

#include "db/sql/quoting.h"

namespace velmo::db::sql {

namespace {

// ASCII letters and digits, the underscore, and every character Unicode calls alphabetic or
// numeric.
bool identifier_char(UChar32 c) {
    if (c < 0x80)
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// True when one maximal run of identifier characters equals the column byte for byte.
bool has_identifier_word(std::string_view text, std::string_view word) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    std::int32_t start = -1;
    while (at <= length) {
        UChar32 c = -1;
        const std::int32_t here = at;
        if (at < length) {
            // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's own macro
            U8_NEXT(bytes, at, length, c);
        } else {
            ++at;
        }
        const bool inside = c >= 0 && identifier_char(c);
        if (inside && start < 0) start = here;
        if (!inside && start >= 0) {
            if (text.substr(static_cast<std::size_t>(start),
                            static_cast<std::size_t>(here - start)) == word)
                return true;
            start = -1;
        }
    }
    return false;
}

bool expression_refers_to(std::string_view expression, const std::string& column) {
    if (expression.find("\"" + column + "\"") != std::string_view::npos) return true;
    return !column.empty() && has_identifier_word(expression, column);
}

}  // namespace

std::string alter_table_statement(const std::string& table, std::vector<std::string> clauses) {
    std::string out = "ALTER TABLE " + table + "\n  ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0) out += ",\n  ";
        out += clauses[i];
    }
    return out;
}

std::expected<std::vector<std::pair<std::string, bool>>, driver::DbError> sqlserver_index_columns(
    const std::vector<driver::IndexColumnDef>& columns) {
    std::vector<std::pair<std::string, bool>> out;
    out.reserve(columns.size());
    for (const auto& c : columns) {
        if (!c.column || c.expression || c.prefix_length)
            return std::unexpected(
                driver::DbError::unsupported("SQL Server indexes support plain columns only (no "
                                             "expressions or prefix lengths)"));
        out.emplace_back(*c.column, c.descending);
    }
    return out;
}

std::vector<std::string> sqlserver_index_column_list(
    const std::vector<std::pair<std::string, bool>>& columns) {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const auto& [name, descending] : columns)
        out.push_back(quote_ident(5, name) + (descending ? " DESC" : " ASC"));
    return out;
}

bool index_references_columns(const driver::IndexInfo& index,
                              const std::vector<std::string>& columns) {
    for (const auto& part : index.columns) {
        if (part.column) {
            for (const auto& column : columns)
                if (*part.column == column) return true;
        } else if (part.expression) {
            for (const auto& column : columns)
                if (expression_refers_to(*part.expression, column)) return true;
        }
    }
    return false;
}

driver::IndexDef index_draft_from_info(const driver::IndexInfo& index) {
    driver::IndexDef out;
    out.name = index.name;
    out.comment = index.comment;
    for (const auto& part : index.columns)
        out.columns.push_back(
            {part.column, part.expression, part.prefix_length, part.descending.value_or(false)});
    if (index.primary) {
        out.kind = driver::IndexKind::Primary;
    } else if (index.method == "SPATIAL") {
        out.kind = driver::IndexKind::Spatial;
    } else if (index.method == "FULLTEXT") {
        out.kind = driver::IndexKind::Fulltext;
    } else {
        out.kind = index.unique ? driver::IndexKind::Unique : driver::IndexKind::Index;
    }
    return out;
}

}  // namespace velmo::db::sql
