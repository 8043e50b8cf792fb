/*
 * Turns a column as the catalogue reports it into an editable ColumnDef, or into an error that
 * names what stands in the way. column_definition picks the path by dialect: ClickHouse's extra
 * text holds segments, of which the first decides, while elsewhere it is read word by word. In the
 * second path the words come before the default, since one of them changes how the default's text
 * is classified. The functions share no state, and a refusal drops whatever had been filled in so
 * far.
 */
#include "db/sql/column_definition.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/sql/ascii_text.h"
#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

using driver::ColumnDef;
using driver::DbError;
using driver::DefaultValue;

std::unexpected<DbError> refuse(const driver::ColumnDescription& column, std::string_view reason) {
    return std::unexpected(DbError::invalid_data(
        fmt::format("Column '{}' {}, changing it is not supported yet", column.name, reason)));
}

// The value of a text that is exactly one single-quoted literal (inner quotes doubled).
std::optional<std::string> single_literal(std::string_view text) {
    // A lone quote is both front and back, so without the length test it would pass as a literal
    // and size() - 2 would wrap around.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
    const std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\'') {
            out += inner[i];
        } else if (i + 1 < inner.size() && inner[i + 1] == '\'') {
            // Skips the second quote of the pair: 'it''s' gives it's.
            out += '\'';
            ++i;
        } else {
            return std::nullopt;  // 'a' || 'b': more than one literal
        }
    }
    return out;
}

// The MySQL family reports a literal default as its bare value and marks an expression default
// DEFAULT_GENERATED; a few expressions it reports without the mark.
DefaultValue mysql_default(const driver::ColumnDescription& column, const std::string& text,
                           bool generated) {
    // The upper-case copy serves the comparisons only; the default keeps its own spelling. This
    // test precedes the one for `generated`, so a marked CURRENT_TIMESTAMP stays without
    // parentheses.
    const std::string caps = lib::ascii_upper(text);
    if (caps.starts_with("CURRENT_TIMESTAMP") || caps.starts_with("NOW(") ||
        caps.starts_with("LOCALTIME"))
        return DefaultValue::expression(text);
    if (column.data_type == "bit" && caps.starts_with("B'")) return DefaultValue::expression(text);
    // MySQL takes a general expression as a default only in parentheses: uuid() becomes (uuid()).
    if (generated) return DefaultValue::expression("(" + text + ")");
    return DefaultValue::literal(text);
}

// Elsewhere the catalogue keeps the default as SQL; a driver that unquoted a constant says so.
DefaultValue sql_default(const driver::ColumnDescription& column, const std::string& text) {
    // Has to come first: an unquoted constant whose value is the text NULL would otherwise turn
    // into the NULL default.
    if (column.default_literal) return DefaultValue::literal(text);
    if (lib::ascii_upper(text) == "NULL") return DefaultValue::null();
    if (auto literal = single_literal(text)) return DefaultValue::literal(std::move(*literal));
    return DefaultValue::expression(text);
}

}  // namespace

// Each recognized word ends in `continue`; whatever falls through reaches the refusal at the
// loop's end, so a new attribute needs its own branch that continues. Words match in any case and
// any order.
std::expected<ColumnDef, DbError> parse_mysql_extra(const driver::ColumnDescription& column,
                                                    driver::SqlDialect dialect) {
    ColumnDef out;
    bool generated = false;
    const std::vector<std::string> list = white_space_words(column.extra);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string word = lib::ascii_lower(list[i]);
        // An "on" without "update" after it falls through and is refused.
        if (word == "on") {
            if (i + 1 < list.size() && lib::ascii_lower(list[i + 1]) == "update") {
                if (i + 2 >= list.size())
                    return refuse(column, "has an unrecognized ON UPDATE clause");
                // Takes exactly one word as the expression. For "DEFAULT_GENERATED on update
                // CURRENT_TIMESTAMP", i is 1 here, the expression is word 2, and the loop goes on
                // at 3.
                out.on_update = std::string(list[i + 2]);
                i += 2;
                continue;
            }
        } else if (word == "stored" || word == "virtual") {
            return refuse(column, "is a generated column");
        } else if (word == "invisible") {
            out.invisible = true;
            continue;
        } else if (word == "auto_increment" ||
                   (word == "identity" && dialect == driver::kDialectSqlServer)) {
            out.auto_increment = true;
            continue;
        } else if (word == "default_generated") {
            generated = true;
            continue;
        }
        return refuse(column, fmt::format("has an unrecognized attribute '{}'", column.extra));
    }
    // Read only after the whole list, because the mark that sets `generated` may stand anywhere in
    // it. A column without a default keeps ColumnDef's initial value.
    if (const auto& text = column.default_value) {
        out.default_value = dialect == driver::kDialectMySql
                                ? mysql_default(column, *text, generated)
                                : sql_default(column, *text);
    }
    // DuckDB's auto-increment column is its sequence default, which the flag stands for.
    if (dialect == driver::kDialectDuckDb && out.auto_increment)
        out.default_value = DefaultValue::none();
    out.name = column.name;
    // The definition's type comes from column_type; the description's data_type serves only the
    // "bit" test above.
    out.data_type = column.column_type;
    out.nullable = column.nullable;
    out.charset = column.charset;
    out.collation = column.collation;
    out.comment = column.comment;
    out.check = column.check;
    return out;
}

std::expected<ColumnDef, DbError> clickhouse_column_def(const driver::ColumnDescription& column) {
    const std::string_view dot = "\u00b7";
    // Without a dot, find gives npos and substr takes the whole text. "DEFAULT · sorting key"
    // gives the kind DEFAULT once trimmed.
    const std::size_t cut = column.extra.find(dot);
    const std::string kind(lib::trim_white_space(std::string_view(column.extra).substr(0, cut)));
    ColumnDef out;
    if (kind == "DEFAULT") {
        // Only the exact text NULL is the null default. Anything else stays an expression, a
        // quoted text included, since it is already SQL.
        if (column.default_value)
            out.default_value = *column.default_value == "NULL"
                                    ? DefaultValue::null()
                                    : DefaultValue::expression(*column.default_value);
    } else if (!kind.empty() && kind != "sorting key" && kind != "primary key" &&
               kind != "partition key") {
        // A plain or key column passes with no default set; another kind, such as MATERIALIZED,
        // ends here.
        return std::unexpected(DbError::invalid_data(fmt::format(
            "Column {} is a {} column, changing it is not supported yet", column.name, kind)));
    }
    out.name = column.name;
    out.data_type = column.column_type;
    out.nullable = column.nullable;
    out.comment = column.comment;
    return out;
}

std::expected<ColumnDef, DbError> column_definition(const driver::ColumnDescription& column,
                                                    driver::SqlDialect dialect) {
    if (dialect == driver::kDialectClickHouse) return clickhouse_column_def(column);
    return parse_mysql_extra(column, dialect);
}

}  // namespace velmo::db::sql
