/*
 * Builds the SQL text of column, index and foreign-key clauses from table definitions, or returns
 * a DbError when a definition cannot be expressed. The functions share no state; the column clause
 * is put together from the type clause and the default value, and an error in the type ends it.
 * Names are trimmed before they are tested and quoted, so a column name made of blanks counts as
 * empty. Type text, default expressions and foreign-key actions go in unquoted, as SQL the caller
 * has already written.
 */
#include "db/sql/duckdb/table_clauses.h"

#include <fmt/format.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/quoting.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::duckdb {

namespace {

using driver::DbError;

std::string quote(std::string_view name) {
    return quote_ident(driver::kDialectDuckDb, name);
}

std::string trimmed(std::string_view text) {
    return std::string(sql_split::trim_white_space(text));
}

// Keeps the order of the names, which foreign keys depend on because their two lists pair up by
// position.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + quote(trimmed(name));
    return text;
}

}  // namespace

std::expected<std::string, DbError> column_type_sql(const driver::ColumnDef& column) {
    std::string type = trimmed(column.data_type);
    if (type.empty())
        return std::unexpected(
            DbError::invalid_data(fmt::format("Type of column '{}' cannot be empty", column.name)));
    // A charset is refused instead of ignored, so a value that was set never drops out of the SQL
    // unnoticed.
    if (column.charset)
        return std::unexpected(
            DbError::invalid_data("PostgreSQL columns have no character set; clear this field"));
    if (column.collation) type += " COLLATE " + quote(*column.collation);
    return type;
}

// Null and None both end in the default branch, so a caller must rule out None first, as
// column_sql does; otherwise a column without a default would get DEFAULT NULL.
std::string default_value_sql(const driver::DefaultValue& value) {
    switch (value.kind) {
        case driver::DefaultValue::Kind::Literal:
            return quote_string_literal(value.text);
        case driver::DefaultValue::Kind::Expression:
            return value.text;
        default:
            return "NULL";
    }
}

// For example, " id " of type INTEGER, not nullable, with the expression default 1+1 gives "id"
// INTEGER DEFAULT 1+1 NOT NULL.
std::expected<std::string, DbError> column_sql(const driver::ColumnDef& column) {
    const std::string name = trimmed(column.name);
    if (name.empty()) return std::unexpected(DbError::invalid_data("Column name cannot be empty"));
    if (column.on_update)
        return std::unexpected(DbError::unsupported(fmt::format(
            "Column '{}': PostgreSQL does not support ON UPDATE (use a trigger instead)", name)));
    if (column.invisible)
        return std::unexpected(DbError::unsupported(
            fmt::format("Column '{}': PostgreSQL does not support INVISIBLE", name)));
    auto type = column_type_sql(column);
    if (!type) return type;
    std::string line = quote(name) + " " + *type;
    if (column.default_value.kind != driver::DefaultValue::Kind::None) {
        // A NULL default on a NOT NULL column contradicts itself, so it is refused before either
        // clause is written.
        if (column.default_value.kind == driver::DefaultValue::Kind::Null && !column.nullable)
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Column '{}' does not allow NULL; default value cannot be NULL", column.name)));
        line += " DEFAULT " + default_value_sql(column.default_value);
    }
    if (!column.nullable) line += " NOT NULL";
    return line;
}

std::expected<std::string, DbError> index_column_sql(const driver::IndexColumnDef& part) {
    if (part.prefix_length)
        return std::unexpected(DbError::invalid_data("PostgreSQL indexes do not support prefix lengths"));
    std::string text;
    // The column wins when both it and an expression are set; the expression is then not looked
    // at.
    if (part.column) {
        const std::string name = trimmed(*part.column);
        if (name.empty())
            return std::unexpected(DbError::invalid_data("Index column name cannot be empty"));
        text = quote(name);
    } else if (part.expression) {
        const std::string expression = trimmed(*part.expression);
        if (expression.empty())
            return std::unexpected(DbError::invalid_data("Index expression cannot be empty"));
        // The added parentheses mark an expression: lower(a) in descending order becomes
        // (lower(a)) DESC.
        text = "(" + expression + ")";
    } else {
        return std::unexpected(DbError::invalid_data("Index column cannot be empty"));
    }
    if (part.descending) text += " DESC";
    return text;
}

std::expected<std::string, DbError> foreign_key_sql(const driver::ForeignKeyDef& key) {
    const std::string label = key.name.empty() ? std::string("(unnamed)") : key.name;
    if (key.columns.empty() || key.referenced_columns.empty() ||
        trimmed(key.referenced_schema).empty() || trimmed(key.referenced_table).empty())
        return std::unexpected(DbError::invalid_data(
            fmt::format("Foreign key '{}' needs columns, a referenced table and referenced columns",
                        label)));
    // Columns are matched by position, the first with the first referenced one, so the counts have
    // to agree.
    if (key.columns.size() != key.referenced_columns.size())
        return std::unexpected(DbError::invalid_data(fmt::format(
            "Foreign key '{}' has a different number of columns than its referenced columns", label)));
    std::string text;
    // A blank name leaves out the CONSTRAINT part, which makes the key an unnamed one.
    if (!trimmed(key.name).empty()) text = "CONSTRAINT " + quote(trimmed(key.name)) + " ";
    text += "FOREIGN KEY (" + quoted_list(key.columns) + ") REFERENCES " +
            quote(trimmed(key.referenced_schema)) + "." + quote(trimmed(key.referenced_table)) + " (" +
            quoted_list(key.referenced_columns) + ") ON DELETE " + key.on_delete + " ON UPDATE " +
            key.on_update;
    return text;
}

bool is_restrict_action(std::string_view action) {
    std::string collapsed;
    bool blank = false;
    for (char c : sql_split::trim_white_space(action)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        // A run of blanks becomes one space, written only when another character follows and
        // something precedes it. So "no \t action" turns into NO ACTION, while "noaction" and an
        // empty text give false.
        if (blank && !collapsed.empty()) collapsed += ' ';
        blank = false;
        collapsed += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return collapsed == "NO ACTION" || collapsed == "RESTRICT";
}

}  // namespace velmo::db::sql::duckdb
