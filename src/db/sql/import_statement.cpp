/*
 * Turns an import's columns, conflict policy and batch into one InsertStatement, which
 * render_insert_statement makes into the dialect's SQL. The policy goes through conflict_clause,
 * which checks the keys and builds the on-conflict clause. check_import_policy runs that same
 * function and drops the clause, so an early check and the later INSERT apply the same rules. The
 * two statement functions differ in their row source: cell values in one, a named relation in the
 * other. No state is kept between calls, and refusals come back as DbError values.
 */
#include "db/sql/import_statement.h"

#include <algorithm>

#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/statement_builder.h"

namespace velmo::db::sql {

using driver::ConflictPolicy;
using driver::DbError;

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The imported columns that are not keys, each taking the incoming row's value.
std::vector<OnConflict::Assignment> incoming_updates(const std::vector<std::string>& columns,
                                                     const std::vector<std::string>& keys) {
    std::vector<OnConflict::Assignment> out;
    // An assignment without an expression stands for the incoming row's value. Columns id, name,
    // qty with key id give name and qty. When every imported column is a key the list is empty,
    // and an updating clause then equals a skipping one.
    for (const auto& column : columns)
        if (!contains(keys, column)) out.push_back({column, std::nullopt});
    return out;
}

}  // namespace

std::expected<void, DbError> check_keys_imported(const std::vector<std::string>& columns,
                                                 const std::vector<std::string>& keys) {
    const bool all_imported = std::all_of(
        keys.begin(), keys.end(), [&](const std::string& key) { return contains(columns, key); });
    // all_of is true for an empty list, so the empty case needs its own test.
    if (keys.empty() || !all_imported)
        return std::unexpected(DbError::invalid_data("Conflict key columns must all be imported"));
    return {};
}

std::expected<void, DbError> check_conflict_keys(driver::SqlDialect dialect,
                                                 const std::vector<std::string>& columns,
                                                 const std::vector<std::string>& keys) {
    // Keys are checked before the dialect, so a bad key list is reported as invalid data even
    // where the dialect has no on-conflict clause.
    if (auto imported = check_keys_imported(columns, keys); !imported) return imported;
    // This relies on the numeric order of the dialect constants: every dialect numbered above
    // DuckDB is refused. A new dialect's number therefore decides whether it gets past this line.
    if (dialect > driver::kDialectDuckDb)
        return std::unexpected(DbError::unsupported("Import conflict handling in INSERT"));
    return {};
}

// The result is SQL text, not a value to bind. MySQL's form names the column, PostgreSQL takes the
// bare keyword, and the other dialects get the column's own default expression spelled out, or
// NULL where it has none.
std::string reset_column_value(driver::SqlDialect dialect, const driver::ResetColumn& column) {
    if (dialect == driver::kDialectMySql)
        return "DEFAULT(" + quote_ident(driver::kDialectMySql, column.name) + ")";
    if (dialect == driver::kDialectPostgres) return "DEFAULT";
    return column.default_expression.value_or("NULL");
}

namespace {

// The policy's on-conflict clause; none for a plain insert.
std::expected<std::optional<OnConflict>, DbError> conflict_clause(
    driver::SqlDialect dialect, const std::vector<std::string>& columns,
    const ConflictPolicy& policy) {
    if (const auto* skip = std::get_if<ConflictPolicy::Skip>(&policy.value)) {
        if (auto checked = check_conflict_keys(dialect, columns, skip->key_columns); !checked)
            return std::unexpected(std::move(checked.error()));
        // An empty update list is what marks a conflicting row as skipped.
        return OnConflict{skip->key_columns, {}};
    }
    if (const auto* update = std::get_if<ConflictPolicy::Update>(&policy.value)) {
        if (auto checked = check_conflict_keys(dialect, columns, update->key_columns); !checked)
            return std::unexpected(std::move(checked.error()));
        return OnConflict{update->key_columns, incoming_updates(columns, update->key_columns)};
    }
    const auto* replace = std::get_if<ConflictPolicy::Replace>(&policy.value);
    // A policy that is none of the three is a plain insert. It has no keys to check, so it passes
    // for every dialect.
    if (replace == nullptr) return std::nullopt;
    if (auto checked = check_conflict_keys(dialect, columns, replace->key_columns); !checked)
        return std::unexpected(std::move(checked.error()));
    // A column in both lists would be assigned twice in one clause, once from the incoming row and
    // once to its default.
    for (const auto& reset : replace->reset_columns)
        if (contains(columns, reset.name))
            return std::unexpected(DbError::invalid_data("Reset columns must not be imported"));
    OnConflict clause{replace->key_columns, incoming_updates(columns, replace->key_columns)};
    // Resets follow the imported columns. With key id, imported id and name, and reset column
    // note, the clause sets name from the incoming row and note to its default.
    for (const auto& reset : replace->reset_columns) {
        SqlExpr value;
        value.sql(reset_column_value(dialect, reset));
        clause.updates.push_back({reset.name, std::move(value)});
    }
    return clause;
}

}  // namespace

std::expected<void, DbError> check_import_policy(driver::SqlDialect dialect,
                                                 const std::vector<std::string>& columns,
                                                 const ConflictPolicy& policy) {
    auto clause = conflict_clause(dialect, columns, policy);
    // Only the outer expected decides here: a plain insert yields a success that holds no clause,
    // and that passes too.
    if (!clause) return std::unexpected(std::move(clause.error()));
    return {};
}

std::expected<driver::SqlWithParams, DbError> import_insert_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const std::vector<std::string>& columns, const ConflictPolicy& policy,
    std::span<const std::vector<driver::CellValue>> rows) {
    if (columns.empty() || rows.empty())
        return std::unexpected(DbError::invalid_data("No columns or rows to insert"));
    auto clause = conflict_clause(dialect, columns, policy);
    if (!clause) return std::unexpected(std::move(clause.error()));
    InsertStatement insert{table_ref(schema, table), columns, {}, std::move(*clause), {}, {}};
    insert.rows.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<QueryValue> values;
        values.reserve(columns.size());
        // The loop runs over the columns, not the cells, so every row ends up with the same number
        // of values, as a multi-row VALUES list requires.
        for (std::size_t c = 0; c < columns.size(); ++c)
            values.push_back(c < row.size() ? cell_to_query_value(row[c]) : QueryValue{});
        insert.rows.push_back(std::move(values));
    }
    return render_insert_statement(dialect, insert);
}

std::expected<driver::SqlWithParams, DbError> import_insert_from_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const std::vector<std::string>& columns, const ConflictPolicy& policy,
    std::string_view relation, std::vector<std::optional<std::string>> read_types) {
    if (columns.empty()) return std::unexpected(DbError::invalid_data("No columns to insert"));
    auto clause = conflict_clause(dialect, columns, policy);
    if (!clause) return std::unexpected(std::move(clause.error()));
    // The row list stays empty because the relation supplies the rows.
    return render_insert_statement(dialect, InsertStatement{table_ref(schema, table),
                                                            columns,
                                                            {},
                                                            std::move(*clause),
                                                            std::string(relation),
                                                            std::move(read_types)});
}

}  // namespace velmo::db::sql
