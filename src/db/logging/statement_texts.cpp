/*
 * Builds display text for the statement log; nothing here runs a statement. A row edit is first
 * built as a parameterised statement and then has its values written in by the same inlining that
 * serves other bound statements, while an import gets a text assembled by hand from its table and
 * column names.
 */
#include "db/logging/statement_texts.h"

#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edit_statements.h"

namespace velmo::db::logging {

std::string inlined_text(driver::SqlDialect dialect, const driver::SqlWithParams& statement) {
    return sql_params::inline_params(dialect, statement);
}

std::string import_summary_text(driver::SqlDialect dialect, std::string_view schema,
                                std::string_view table, const std::vector<std::string>& columns) {
    std::string text = "-- batched import\nINSERT INTO ";
    text += sql::qualified_name(dialect, schema, table);
    text += " (";
    // Each name is quoted on its own, so columns a and b give two quoted identifiers with one
    // comma between them; an empty list gives "()".
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) text += ", ";
        text += sql::quote_ident(dialect, columns[i]);
    }
    text += ") VALUES \u2026";
    return text;
}

std::optional<std::string> row_edit_text(driver::SqlDialect dialect, std::string_view schema,
                                         std::string_view table, const driver::RowEdit& edit,
                                         const driver::TableKeyInfo& key) {
    auto statement = sql::row_edit_statement(dialect, schema, table, edit, key.limit_to_one_row,
                                             key.row_id_column);
    if (!statement) return std::nullopt;
    return inlined_text(dialect, *statement);
}

}  // namespace velmo::db::logging
