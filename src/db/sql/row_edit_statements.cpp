/*
 * Builds the SQL that applies one staged insert, update or delete, and the count of rows a key
 * matches. Cells become builder values, keys become conditions, row_edit_query assembles a
 * statement from them and row_edit_statement renders it. The limit to one row is applied in one of
 * three ways: a row-identity subquery in the condition, a limit field for MySQL, or a rewrite of
 * the rendered text for SQL Server. The DuckDB step takes a rendered statement and relies on the
 * parameter order these builders produce.
 */
#include "db/sql/row_edit_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/sqlserver_text.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {

namespace {

using driver::CellKind;

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

QueryValue cell_to_query_value(const driver::CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return std::monostate{};
        case CellKind::Int:
            return cell.as_int();
        case CellKind::UInt:
            return cell.as_uint();
        case CellKind::Float:
            return cell.as_float();
        case CellKind::Bytes:
            return QueryBytes{std::string(cell.payload())};
        // A date-time or BSON cell goes on as plain text; to_cell_value later passes it to
        // from_text, so its own kind is not carried into the parameter.
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            return std::string(cell.payload());
    }
    return std::monostate{};
}

SqlCondition row_key_condition(const std::vector<driver::ColumnValue>& key) {
    SqlCondition condition;
    for (const auto& pair : key) {
        SqlExpr term;
        term.ident(pair.column);
        // In SQL, column = NULL is true for no row, so a null key value needs IS NULL. It binds no
        // parameter, which row_edit_value_columns has to mirror.
        if (pair.value.is_null()) {
            term.sql(" IS NULL");
        } else {
            term.sql(" = ").value(cell_to_query_value(pair.value));
        }
        condition.add(std::move(term));
    }
    return condition;
}

SqlCondition row_match_condition(driver::SqlDialect dialect, std::string_view schema,
                                 std::string_view table,
                                 const std::vector<driver::ColumnValue>& key, bool limit_one_row,
                                 const std::optional<std::string>& row_id_column) {
    // PostgreSQL has no LIMIT on UPDATE or DELETE, so the limit goes into a subquery that picks
    // the row first. On SQLite, key id = 7 gives rowid IN (SELECT rowid FROM the table WHERE id =
    // 7 LIMIT 1), with 7 and 1 as bound values.
    const bool subquery =
        limit_one_row && (dialect == driver::kDialectPostgres ||
                          dialect == driver::kDialectSqlite || dialect == driver::kDialectDuckDb);
    if (!subquery) return row_key_condition(key);
    // Only PostgreSQL takes the caller's identity column, with ctid as the fallback; SQLite and
    // DuckDB use rowid whatever row_id_column holds.
    const std::string row_id =
        dialect == driver::kDialectPostgres ? row_id_column.value_or("ctid") : std::string("rowid");
    const SqlCondition inner = row_key_condition(key);
    SqlExpr term;
    term.ident(row_id)
        .sql(" IN (SELECT ")
        .ident(row_id)
        .sql(" FROM ")
        .table(table_ref(schema, table));
    // An empty key has no terms, and WHERE with nothing behind it would not parse.
    if (!inner.empty()) term.sql(" WHERE ").append(inner.joined());
    term.sql(" LIMIT ").value(std::uint64_t{1}).sql(")");
    SqlCondition condition;
    condition.add(std::move(term));
    return condition;
}

Statement row_edit_query(driver::SqlDialect dialect, std::string_view schema,
                         std::string_view table, const driver::RowEdit& edit, bool limit_one_row,
                         const std::optional<std::string>& row_id_column) {
    const TableRef ref = table_ref(schema, table);
    const bool mysql_limit = limit_one_row && dialect == driver::kDialectMySql;
    if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value)) {
        InsertStatement s{ref, {}, {}, {}, {}, {}};
        std::vector<QueryValue> row;
        for (const auto& pair : insert->values) {
            s.columns.push_back(pair.column);
            row.push_back(cell_to_query_value(pair.value));
        }
        // No values means no row at all, not one empty row; row_edit_statement lets that case
        // through for MySQL only.
        if (!row.empty()) s.rows.push_back(std::move(row));
        return s;
    }
    if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value)) {
        UpdateStatement s{ref, {}, {}, {}};
        if (mysql_limit) s.limit = QueryValue{std::uint64_t{1}};
        for (const auto& pair : update->changes) {
            s.set.emplace_back(pair.column, cell_to_query_value(pair.value));
        }
        s.where =
            row_match_condition(dialect, schema, table, update->key, limit_one_row, row_id_column);
        return s;
    }
    const auto& remove = std::get<driver::RowEdit::Delete>(edit.value);
    DeleteStatement s{
        ref,
        row_match_condition(dialect, schema, table, remove.key, limit_one_row, row_id_column),
        {}};
    if (mysql_limit) s.limit = QueryValue{std::uint64_t{1}};
    return s;
}

driver::SqlWithParams count_key_matches_statement(driver::SqlDialect dialect,
                                                  std::string_view schema, std::string_view table,
                                                  const std::vector<driver::ColumnValue>& key) {
    SelectStatement s;
    s.columns.push_back(SqlExpr{}.sql("COUNT(*)"));
    s.from = table_ref(schema, table);
    // The plain key condition is used without a limit, so duplicates show: two rows with the same
    // key count as 2.
    s.where = row_key_condition(key);
    return render_statement(dialect, s);
}

std::expected<driver::SqlWithParams, driver::DbError> row_edit_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::RowEdit& edit, bool limit_one_row,
    const std::optional<std::string>& row_id_column) {
    const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value);
    // MySQL has no DEFAULT VALUES form, so there an insert without values goes on to the builder.
    if (insert && insert->values.empty() && dialect != driver::kDialectMySql) {
        return driver::SqlWithParams{
            "INSERT INTO " + qualified_name(dialect, schema, table) + " DEFAULT VALUES", {}};
    }
    driver::SqlWithParams rendered = render_statement(
        dialect, row_edit_query(dialect, schema, table, edit, limit_one_row, row_id_column));
    if (dialect == driver::kDialectSqlServer && limit_one_row) {
        return tsql_limit_one_row(std::move(rendered));
    }
    return rendered;
}

namespace {

// The column of each value row_edit_statement binds, in order, with no limit to one row: an
// insert's values; an update's changes, then its key's values that are not NULL; a delete's key's.
std::vector<std::string> row_edit_value_columns(const driver::RowEdit& edit) {
    // This order must follow the builders above: an update that sets name, with key id = 7 and
    // code null, gives name, id.
    std::vector<std::string> columns;
    const auto add_key = [&](const std::vector<driver::ColumnValue>& key) {
        for (const auto& pair : key)
            if (!pair.value.is_null()) columns.push_back(pair.column);
    };
    if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value)) {
        for (const auto& pair : insert->values) columns.push_back(pair.column);
    } else if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value)) {
        for (const auto& pair : update->changes) columns.push_back(pair.column);
        add_key(update->key);
    } else {
        add_key(std::get<driver::RowEdit::Delete>(edit.value).key);
    }
    return columns;
}

}  // namespace

driver::SqlWithParams duckdb_edit_read_types(
    const driver::SqlWithParams& statement, const driver::RowEdit& edit,
    std::span<const std::pair<std::string, std::string>> column_types) {
    const std::vector<std::string> columns = row_edit_value_columns(edit);
    // Types are matched to parameters by position, so a differing count leaves the statement as it
    // is. A DuckDB delete limited to one row on key id = 7 has two parameters, 7 and the limit,
    // against one column.
    if (columns.size() != statement.params.size()) return statement;
    std::vector<std::pair<std::string, std::string>> types;
    for (const std::string& name : columns) {
        const auto column =
            std::ranges::find(column_types, name, &std::pair<std::string, std::string>::first);
        // A column that is not found still gets an entry, or each later type would shift to the
        // wrong parameter.
        types.emplace_back(name, column == column_types.end() ? "" : column->second);
    }
    return sql_params::cast_duckdb_read_types(statement, types);
}

std::expected<std::string, driver::DbError> fk_action(std::string_view rule) {
    std::string normal;
    std::size_t i = 0;
    while (i < rule.size()) {
        while (i < rule.size() && is_ascii_space(rule[i])) ++i;
        // Trailing space ends here, before a separator is added, so " set   null " becomes "SET
        // NULL" with no blank behind it.
        if (i == rule.size()) break;
        if (!normal.empty()) normal += ' ';
        while (i < rule.size() && !is_ascii_space(rule[i])) normal += lib::ascii_upper(rule[i++]);
    }
    static constexpr std::array<std::string_view, 5> keywords = {"CASCADE", "RESTRICT", "SET NULL",
                                                                 "NO ACTION", "SET DEFAULT"};
    for (const auto keyword : keywords) {
        if (normal == keyword) return std::string(keyword);
    }
    // An empty or blank rule also ends here. The message quotes the rule as it was given, not its
    // normalised form.
    return std::unexpected(
        driver::DbError::invalid_data(fmt::format("Foreign key rule '{}' is invalid", rule)));
}

}  // namespace velmo::db::sql
