/*
 * Builds the SQL that creates an SQLite table together with its indexes, from a description that
 * may hold features of other engines. create_table_statement drives the work: it first settles
 * which column carries an auto-increment key, then writes the columns, the indexes and the foreign
 * keys, and returns CREATE TABLE followed by the CREATE INDEX statements. The other functions each
 * write one fragment and can be used for a single column or index too. A setting checked here that
 * SQLite cannot express ends the build with an error instead of being dropped, and the first error
 * is returned with no partial SQL.
 */
#include "db/sql/sqlite_create_table.h"

#include <algorithm>

#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql {
namespace {

constexpr std::uint8_t sqlite_dialect = 2;

using driver::ColumnDef;
using driver::DbError;
using driver::DefaultValue;
using driver::IndexKind;

// The column that carries the key as INTEGER PRIMARY KEY AUTOINCREMENT, if any; fails when another
// column is marked auto-increment, since SQLite has no such column outside that form.
std::expected<const ColumnDef*, DbError> auto_increment_key_column(
    const std::vector<ColumnDef>& columns, const std::vector<driver::IndexDef>& indexes) {
    // Points into the caller's columns, so it is valid only while that vector is unchanged. It
    // stays null when the key has to be written as a separate PRIMARY KEY constraint, or when
    // there is no key.
    const ColumnDef* key_column = nullptr;
    for (const auto& index : indexes) {
        if (index.kind != IndexKind::Primary) continue;
        const std::string* only = nullptr;
        std::size_t named = 0;
        for (const auto& entry : index.columns) {
            if (!entry.column) continue;
            ++named;
            only = &*entry.column;
        }
        // Only a key naming a single column can be written inline. With a key on (a, b) and a
        // marked auto-increment, named is 2, the pointer stays null and the loop below refuses a.
        if (named == 1) {
            for (const auto& column : columns) {
                if (column.name == *only && column.auto_increment) {
                    key_column = &column;
                    break;
                }
            }
        }
        break;  // only the first primary key counts
    }
    for (const auto& column : columns) {
        if (column.auto_increment && &column != key_column)
            return refuse_invalid(
                "Column '" + column.name +
                "': an SQLite auto-increment column must be the only primary key column "
                "(INTEGER PRIMARY KEY)");
    }
    return key_column;
}

// Writes the entries in index order, which is the key order: a, then b descending, gives both
// quoted names with DESC after the second. The first entry that fails ends the list.
std::expected<std::string, DbError> joined_entries(const driver::IndexDef& index) {
    std::string entries;
    for (const auto& entry : index.columns) {
        auto text = sqlite_index_column(entry);
        if (!text) return std::unexpected(text.error());
        if (!entries.empty()) entries += ", ";
        entries += *text;
    }
    return entries;
}

std::expected<std::string, DbError> foreign_key_constraint(const driver::ForeignKeyDef& key) {
    // Columns pair up with referenced columns by position, so (a, b) against (id) is refused
    // before any text is built.
    if (key.columns.size() != key.referenced_columns.size())
        return refuse_invalid("Foreign key '" + key.name +
                              "' has a different number of columns than its referenced columns");
    auto columns = join_quoted_columns("Foreign key columns", key.columns);
    if (!columns) return std::unexpected(columns.error());
    auto table = required_text("Referenced table", key.referenced_table);
    if (!table) return std::unexpected(table.error());
    auto referenced = join_quoted_columns("Referenced columns", key.referenced_columns);
    if (!referenced) return std::unexpected(referenced.error());
    auto on_delete = fk_action(key.on_delete);
    if (!on_delete) return std::unexpected(on_delete.error());
    auto on_update = fk_action(key.on_update);
    if (!on_update) return std::unexpected(on_update.error());
    // The referenced table is quoted without a schema: SQLite's REFERENCES clause takes none and
    // looks for the parent in the child table's own database.
    return "FOREIGN KEY (" + *columns + ") REFERENCES " + quote_ident(sqlite_dialect, *table) +
           " (" + *referenced + ") ON DELETE " + *on_delete + " ON UPDATE " + *on_update;
}

}  // namespace

// Joins the names in the given order, with the label naming the list in the error. An empty list
// is refused because it would leave "()" in the statement, which SQLite cannot parse.
std::expected<std::string, DbError> join_quoted_columns(std::string_view label,
                                                        const std::vector<std::string>& names) {
    if (names.empty()) return refuse_invalid(std::string(label) + " cannot be empty");
    std::string joined;
    for (const auto& name : names) {
        auto trimmed = required_text(label, name);
        if (!trimmed) return std::unexpected(trimmed.error());
        if (!joined.empty()) joined += ", ";
        joined += quote_ident(sqlite_dialect, *trimmed);
    }
    return joined;
}

// Writes one column as it stands between the parentheses of CREATE TABLE. The caller decides
// is_auto_increment_key, since that depends on the table's primary key and not on the column
// alone.
std::expected<std::string, DbError> sqlite_column_definition(const ColumnDef& column,
                                                             bool is_auto_increment_key,
                                                             bool may_be_typeless) {
    if (column.on_update)
        return refuse_invalid("Column '" + column.name + "': SQLite does not support ON UPDATE");
    if (column.invisible)
        return refuse_invalid("Column '" + column.name + "': SQLite does not support INVISIBLE");
    if (column.charset)
        return refuse_invalid("SQLite columns have no character set; clear this field");
    if (!column.comment.empty())
        return refuse_invalid("SQLite does not support column comments (column '" + column.name +
                              "')");
    auto name = required_text("Column name", column.name);
    if (!name) return std::unexpected(name.error());
    std::string definition = quote_ident(sqlite_dialect, *name);
    // SQLite accepts AUTOINCREMENT only after INTEGER PRIMARY KEY, so this fixed form replaces the
    // declared type and ends the definition.
    if (is_auto_increment_key) return definition + " INTEGER PRIMARY KEY AUTOINCREMENT";

    // A blank type passes only for a column allowed to be typeless, which is then written as a
    // bare name and gets Blob affinity. A type that is present is written in either case.
    if (!may_be_typeless || !sql_split::trim_white_space(column.data_type).empty()) {
        auto type = required_text("Type of column '" + column.name + "'", column.data_type);
        if (!type) return std::unexpected(type.error());
        definition += " " + *type;
    }
    if (column.collation)
        definition += " COLLATE " + quote_ident(sqlite_dialect, *column.collation);
    if (!column.nullable) definition += " NOT NULL";
    switch (column.default_value.kind) {
        case DefaultValue::Kind::None:
            break;
        case DefaultValue::Kind::Literal:
            definition += " DEFAULT " + quote_string_literal(column.default_value.text);
            break;
        // SQLite takes an expression as a default only inside parentheses; without them just
        // literals and a few keywords parse.
        case DefaultValue::Kind::Expression: {
            auto expression = required_text("Default value expression", column.default_value.text);
            if (!expression) return std::unexpected(expression.error());
            definition += " DEFAULT (" + *expression + ")";
            break;
        }
        // Kind::Null writes the default out, while Kind::None leaves the clause off. The
        // contradiction with NOT NULL is caught here, before the table exists.
        case DefaultValue::Kind::Null:
            if (!column.nullable)
                return refuse_invalid("Column '" + column.name +
                                      "' does not allow NULL; default value cannot be NULL");
            definition += " DEFAULT NULL";
            break;
    }
    // A rebuilt table keeps the column's CHECK constraint; dropping it would lose the rule.
    if (column.check && !sql_split::trim_white_space(*column.check).empty())
        definition += " CHECK (" + std::string(sql_split::trim_white_space(*column.check)) + ")";
    return definition;
}

// Writes one index entry, a quoted column name or an expression in parentheses. When both are set
// the column wins; when neither is, the entry is refused.
std::expected<std::string, DbError> sqlite_index_column(const driver::IndexColumnDef& entry) {
    if (entry.prefix_length) return refuse_invalid("SQLite indexes do not support prefix lengths");
    std::string text;
    if (entry.column) {
        auto column = required_text("Index column name", *entry.column);
        if (!column) return std::unexpected(column.error());
        text = quote_ident(sqlite_dialect, *column);
    } else if (entry.expression) {
        auto expression = required_text("Index expression", *entry.expression);
        if (!expression) return std::unexpected(expression.error());
        text = "(" + *expression + ")";
    } else {
        return refuse_invalid("Index column cannot be empty");
    }
    if (entry.descending) text += " DESC";
    return text;
}

// The entries must already be joined and quoted, as joined_entries leaves them, because they go
// between the parentheses unchanged. The schema and table are quoted here and must arrive
// unquoted.
std::expected<driver::SqlWithParams, DbError> sqlite_create_index_statement(
    std::string_view schema, std::string_view table, const driver::IndexDef& index,
    std::string_view entries, bool unique) {
    auto name = required_text("Index name", index.name);
    if (!name) return std::unexpected(name.error());
    // SQLite wants the schema on the index name, not on the table.
    std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                      quote_ident(sqlite_dialect, schema) + "." +
                      quote_ident(sqlite_dialect, *name) + " ON " +
                      quote_ident(sqlite_dialect, table) + " (" + std::string(entries) + ")";
    return driver::SqlWithParams{std::move(sql), {}};
}

std::expected<std::vector<driver::SqlWithParams>, DbError> create_table_statement(
    std::string_view schema, std::string_view table, const std::vector<ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    const std::vector<std::string>& typeless) {
    if (!options.empty())
        return refuse_invalid(
            "SQLite tables have no engine, character set, collation, AUTO_INCREMENT or table "
            "comment");
    auto key_column = auto_increment_key_column(columns, indexes);
    if (!key_column) return std::unexpected(key_column.error());

    const std::string qualified = qualified_name(sqlite_dialect, schema, table);
    std::vector<std::string> definitions;
    for (const auto& column : columns) {
        // The key is recognised by address, not by name, which works because key_column points
        // into this same vector. A null pointer matches no column. Names in typeless must match
        // the column's exactly, case included.
        auto definition = sqlite_column_definition(
            column, &column == *key_column,
            std::find(typeless.begin(), typeless.end(), column.name) != typeless.end());
        if (!definition) return std::unexpected(definition.error());
        definitions.push_back(std::move(*definition));
    }

    std::vector<driver::SqlWithParams> index_statements;
    for (const auto& index : indexes) {
        if (index.columns.empty())
            return refuse_invalid("Index '" + index.name + "' requires at least one column");
        if (!index.comment.empty()) return refuse_invalid("SQLite does not support index comments");
        // Joined for a primary key too, even when the column already carries it, so a faulty entry
        // is still reported.
        auto entries = joined_entries(index);
        if (!entries) return std::unexpected(entries.error());
        switch (index.kind) {
            case IndexKind::Primary:
                // With an inline key this constraint is left out, since SQLite refuses a table
                // with two primary keys.
                if (*key_column == nullptr) definitions.push_back("PRIMARY KEY (" + *entries + ")");
                break;
            case IndexKind::Unique:
                // CREATE INDEX needs a name, so a unique index without one becomes a table
                // constraint. A named one falls through to CREATE UNIQUE INDEX and keeps its name.
                if (sql_split::trim_white_space(index.name).empty()) {
                    definitions.push_back("UNIQUE (" + *entries + ")");
                    break;
                }
                [[fallthrough]];
            case IndexKind::Index: {
                auto statement = sqlite_create_index_statement(schema, table, index, *entries,
                                                               index.kind == IndexKind::Unique);
                if (!statement) return std::unexpected(statement.error());
                index_statements.push_back(std::move(*statement));
                break;
            }
            case IndexKind::Fulltext:
            case IndexKind::Spatial:
                return refuse_invalid(
                    "SQLite has no FULLTEXT / SPATIAL indexes (full-text search needs a separate "
                    "FTS5 "
                    "virtual table)");
        }
    }

    // Foreign keys come last in definitions: SQLite's grammar wants the table constraints after
    // all the columns.
    for (const auto& key : foreign_keys) {
        auto constraint = foreign_key_constraint(key);
        if (!constraint) return std::unexpected(constraint.error());
        definitions.push_back(std::move(*constraint));
    }

    std::string sql = "CREATE TABLE " + qualified + " (\n  ";
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (i > 0) sql += ",\n  ";
        sql += definitions[i];
    }
    sql += "\n)";

    std::vector<driver::SqlWithParams> statements;
    // The table has to come first, since each CREATE INDEX names it; run the statements in the
    // order returned.
    statements.push_back(driver::SqlWithParams{std::move(sql), {}});
    for (auto& statement : index_statements) statements.push_back(std::move(statement));
    return statements;
}

}  // namespace velmo::db::sql
