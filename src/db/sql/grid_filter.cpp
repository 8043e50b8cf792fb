#include "db/sql/grid_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/driver/row_edit.h"
#include "db/sql/bit_literal.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"
#include "db/sql/unicode_case.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

// Whether the text ends inside a block comment: SQLite reads one that is never closed as running
// to the end of the statement, over what follows the filter. Nested comments count as closed at
// the first "*/", which the engines that nest refuse themselves.
bool leaves_block_comment_open(driver::SqlDialect dialect, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const sql_split::Token token = sql_split::next_token(dialect, text, pos, 0);
        if (token.kind == sql_split::TokenKind::Other) {
            ++pos;
            continue;
        }
        if (token.kind == sql_split::TokenKind::Comment && text.compare(pos, 2, "/*") == 0 &&
            text.find("*/", pos + 2) == std::string_view::npos)
            return true;
        pos = std::max(token.end, pos + 1);
    }
    return false;
}

using driver::FilterCondition;
using driver::FilterOperator;

std::string value_text(const driver::CellValue& value) {
    if (value.holds_text()) return std::string(value.payload());
    return driver::cell_display_text(value);
}

bool value_count_fits(FilterOperator op, std::size_t count) {
    switch (op) {
        case FilterOperator::IsNull:
        case FilterOperator::IsNotNull:
            return count == 0;
        case FilterOperator::Between:
            return count == 2;
        case FilterOperator::In:
            return count >= 1;
        default:
            return count == 1;
    }
}

bool casts_to_text(driver::SqlDialect dialect) {
    return dialect != driver::kDialectMySql && dialect != driver::kDialectSqlite &&
           dialect != driver::kDialectSqlServer;
}

// The type a compared value is cast to on a single-precision column, whose floats a double never
// equals: the engines whose every version casts to it; empty for other columns and engines.
std::string_view single_precision_cast(driver::SqlDialect dialect, std::string_view type) {
    if (!is_single_precision_type(dialect, type)) return {};
    if (dialect == driver::kDialectPostgres) return "real";
    return dialect == driver::kDialectDuckDb ? "FLOAT" : "";
}

// A text as the number the MySQL family reads it as where it meets a float: white space around it
// aside; none for a text that is not only a number.
std::optional<double> mysql_float_number(std::string_view text) {
    text = lib::trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A value compared with a column of `type`: a MySQL BIT value typed as a number or a bit literal
// as its number, which the server compares with the bits (a text it compares as a text); a float
// of a single-precision column as the double the column widens to, and so a number typed on one
// of the MySQL family, whose older versions cast to no single-precision type.
driver::CellValue compared_filter_value(driver::SqlDialect dialect, const driver::CellValue& value,
                                        std::string_view type) {
    if (value.kind() == driver::CellKind::Text && is_mysql_bit_type(dialect, type))
        if (const auto number = mysql_bit_number(value.payload()))
            return driver::CellValue::from_uint(*number);
    if (!is_single_precision_type(dialect, type)) return value;
    if (value.kind() == driver::CellKind::Text && dialect == driver::kDialectMySql)
        if (const auto number = mysql_float_number(value.payload()))
            return driver::single_precision_key(driver::CellValue::from_float(*number));
    return driver::single_precision_key(value);
}

std::expected<SqlExpr, driver::DbError> condition_expr(driver::SqlDialect dialect,
                                                       const FilterCondition& c) {
    SqlExpr e;
    const auto column = [&] { e.ident(c.column); };
    // A BIT value is matched as the number shown, not as its bytes.
    const bool bits = is_mysql_bit_type(dialect, c.column_type);
    const auto column_as_text = [&] {
        if (bits) {
            e.sql("(").ident(c.column).sql(" + 0)");
        } else if (casts_to_text(dialect)) {
            e.sql("CAST(").ident(c.column).sql(" AS TEXT)");
        } else {
            column();
        }
    };
    const std::string_view single = single_precision_cast(dialect, c.column_type);
    const auto bound = [&](std::size_t i) {
        const QueryValue value =
            cell_to_query_value(compared_filter_value(dialect, c.values[i], c.column_type));
        if (single.empty()) {
            e.value(value);
            return;
        }
        e.sql("CAST(").value(value).sql(" AS ").sql(single).sql(")");
    };
    const auto comparison = [&](std::string_view op) {
        column();
        e.sql(op);
        bound(0);
    };
    switch (c.op) {
        case FilterOperator::Eq:
            comparison(" = ");
            break;
        case FilterOperator::Ne:
            comparison(" <> ");
            break;
        case FilterOperator::Lt:
            comparison(" < ");
            break;
        case FilterOperator::Le:
            comparison(" <= ");
            break;
        case FilterOperator::Gt:
            comparison(" > ");
            break;
        case FilterOperator::Ge:
            comparison(" >= ");
            break;
        case FilterOperator::Contains:
            if (casts_to_text(dialect)) {
                e.sql("LOWER(CAST(").ident(c.column).sql(" AS TEXT))");
                e.sql(" LIKE ").value(
                    contains_pattern(dialect, unicode_lower(value_text(c.values[0]))));
            } else {
                column_as_text();
                e.sql(" LIKE ").value(contains_pattern(dialect, value_text(c.values[0])));
            }
            e.sql(" ESCAPE '!'");
            break;
        case FilterOperator::Like:
            column_as_text();
            e.sql(" LIKE ").value(value_text(c.values[0]));
            break;
        case FilterOperator::NotLike:
            column_as_text();
            e.sql(" NOT LIKE ").value(value_text(c.values[0]));
            break;
        case FilterOperator::In:
            column();
            e.sql(" IN (");
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                if (i > 0) e.sql(", ");
                bound(i);
            }
            e.sql(")");
            break;
        case FilterOperator::IsNull:
            column();
            e.sql(" IS NULL");
            break;
        case FilterOperator::IsNotNull:
            column();
            e.sql(" IS NOT NULL");
            break;
        case FilterOperator::Between:
            column();
            e.sql(" BETWEEN ");
            bound(0);
            e.sql(" AND ");
            bound(1);
            break;
        case FilterOperator::Raw: {
            // The filter bar's raw condition is SQL typed by the user and runs as written.
            const std::string text = value_text(c.values[0]);
            const std::string_view trimmed = sql_split::trim_white_space(text);
            if (trimmed.empty()) {
                return std::unexpected(driver::DbError::invalid_data("Raw SQL condition is empty"));
            }
            if (leaves_block_comment_open(dialect, trimmed))
                return std::unexpected(driver::DbError::invalid_data(
                    "Raw SQL condition ends inside a /* comment that is never closed"));
            e.sql(trimmed);
            // A text that may close with a line comment ends on a line of its own, or the
            // comment would swallow what follows it (a closing parenthesis, ORDER BY, LIMIT).
            if (may_hold_line_comment(trimmed)) e.sql("\n");
            break;
        }
    }
    return e;
}

}  // namespace

driver::FilterCondition condition_of_type(driver::SqlDialect dialect,
                                          driver::FilterCondition condition, std::string type) {
    if (is_single_precision_type(dialect, condition.column_type) &&
        !is_single_precision_type(dialect, type))
        for (auto& value : condition.values)
            value = compared_value(dialect, value, condition.column_type);
    condition.column_type = std::move(type);
    return condition;
}

bool may_hold_line_comment(std::string_view raw) {
    return raw.find("--") != std::string_view::npos || raw.find('#') != std::string_view::npos;
}

std::string contains_pattern(driver::SqlDialect dialect, std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_' ||
            (c == '[' && dialect == driver::kDialectSqlServer)) {
            pattern += '!';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::expected<std::optional<SqlCondition>, driver::DbError> build_filter(
    driver::SqlDialect dialect, const std::vector<FilterCondition>& conditions) {
    SqlCondition all;
    for (const auto& c : conditions) {
        if (!value_count_fits(c.op, c.values.size())) {
            return std::unexpected(driver::DbError::invalid_data(
                fmt::format("Filter condition {} has an incorrect number of values: {}",
                            driver::filter_operator_name(c.op), c.values.size())));
        }
        if (dialect == driver::kDialectClickHouse) {
            return std::unexpected(unsupported_by(dialect, "generic filter statements"));
        }
        auto expr = condition_expr(dialect, c);
        if (!expr) return std::unexpected(std::move(expr.error()));
        const bool grouped = c.op == FilterOperator::Between || c.op == FilterOperator::Raw;
        all.add(std::move(*expr), grouped);
    }
    if (all.empty()) return std::optional<SqlCondition>{};
    return std::optional<SqlCondition>{std::move(all)};
}

std::expected<SelectStatement, driver::DbError> filtered_select(driver::SqlDialect dialect,
                                                                std::string_view schema,
                                                                std::string_view table,
                                                                const driver::GridQuery& query) {
    auto filter = build_filter(dialect, query.conditions);
    if (!filter) return std::unexpected(std::move(filter.error()));
    SelectStatement s;
    s.from = table_ref(schema, table);
    s.only = query.own_rows_only && dialect == driver::kDialectPostgres;
    s.where = std::move(*filter);
    if (query.sort) {
        s.order_by =
            OrderBy{query.sort->column, query.sort->direction == driver::SortDirection::Descending};
    }
    return s;
}

std::expected<driver::SqlWithParams, driver::DbError> build_page_sql(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::GridQuery& query, std::uint64_t limit, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            driver::DbError::query(fmt::format("Offset is too large: {}", offset)));
    }
    auto select = filtered_select(dialect, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    select->limit = QueryValue{limit};
    select->offset = QueryValue{offset};
    return render_statement(dialect, *select);
}

std::expected<driver::SqlWithParams, driver::DbError> build_count_sql(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::GridQuery& query) {
    auto filter = build_filter(dialect, query.conditions);
    if (!filter) return std::unexpected(std::move(filter.error()));
    SelectStatement s;
    s.columns.push_back(SqlExpr{}.sql("COUNT(*)"));
    s.from = table_ref(schema, table);
    s.where = std::move(*filter);
    return render_statement(dialect, s);
}

}  // namespace velmo::db::sql
