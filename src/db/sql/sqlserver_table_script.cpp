/*
 * Turns the table records into T-SQL text without talking to a server.
 * sqlserver_create_table_script drives the rest: it gathers the column, key, check and foreign-key
 * clauses into one CREATE TABLE, then appends statements for the other indexes, the descriptions
 * and the triggers. For a copy, sqlserver_spec_for_copy must change the records first, since the
 * names go into the text as the records hold them. Names are quoted here, but types, expressions,
 * collations and filters are pasted in unchanged, so they must already be valid T-SQL.
 */
#include "db/sql/sqlserver_table_script.h"

#include <algorithm>

#include "db/sql/quoting.h"
#include "db/sql/structure_text.h"
#include "db/sql/table_copy_ddl.h"

namespace velmo::db::sql {

namespace {

std::string q(std::string_view name) {
    return quote_ident(5, name);
}
std::string qualified(std::string_view schema, std::string_view name) {
    return q(schema) + "." + q(name);
}

// The entries come from sqlserver_index_column_list as finished text, so unlike name_list this
// does no quoting of its own.
std::string key_list(const std::vector<std::pair<std::string, bool>>& columns) {
    std::string out;
    for (const auto& text : sqlserver_index_column_list(columns)) {
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

std::string name_list(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += q(n);
    }
    return out;
}

}  // namespace

std::string sqlserver_literal(std::string_view text) {
    std::string out = "N'";
    for (char c : text) {
        // The extra quote goes in before the original one: O'Brien becomes N'O''Brien'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Whatever is not a primary key is written as UNIQUE, so callers pass only indexes that back a key
// or a unique constraint.
std::string sqlserver_key_constraint_clause(const SqlServerIndexSpec& index) {
    return "CONSTRAINT " + q(index.name) + (index.is_primary_key ? " PRIMARY KEY " : " UNIQUE ") +
           index.kind + " (" + key_list(index.key_columns) + ")";
}

std::string sqlserver_foreign_key_clause(const SqlServerForeignKeySpec& key) {
    std::string out = "CONSTRAINT " + q(key.name) + " FOREIGN KEY (" + name_list(key.columns) +
                      ") REFERENCES " + qualified(key.referenced_schema, key.referenced_table) +
                      " (" + name_list(key.referenced_columns) + ")";
    // NO ACTION is what the server assumes when the clause is absent, so only other actions are
    // spelled out.
    if (key.on_delete != "NO ACTION") out += " ON DELETE " + key.on_delete;
    if (key.on_update != "NO ACTION") out += " ON UPDATE " + key.on_update;
    return out;
}

std::string sqlserver_column_definition(const SqlServerColumnSpec& column,
                                        const std::optional<std::string>& default_collation) {
    // A computed column takes its type from its expression, so the type, identity, collation and
    // default in the record are left out.
    if (column.computed)
        return q(column.name) + " AS " + column.computed->first +
               (column.computed->second ? " PERSISTED" : "");
    std::string out = q(column.name) + " " + column.data_type;
    if (column.identity)
        out += " IDENTITY(" + column.identity->first + "," + column.identity->second + ")";
    // A collation equal to the database's is left out. When the database's collation is not known,
    // the column's own is written, so that it is not lost.
    if (column.collation && (!default_collation || *default_collation != *column.collation))
        out += " COLLATE " + *column.collation;
    // Nullability is written even for NULL, because the server's choice for a column without it
    // depends on session settings.
    out += column.nullable ? " NULL" : " NOT NULL";
    if (column.default_constraint)
        out += " CONSTRAINT " + q(column.default_constraint->first) + " DEFAULT " +
               column.default_constraint->second;
    return out;
}

std::string sqlserver_create_index_statement(std::string_view schema, std::string_view table,
                                             const SqlServerIndexSpec& index) {
    // Only these two kinds fit the CREATE INDEX form built below. Any other kind still yields one
    // entry, so the reader of the script sees that an index was left out.
    if (index.kind != "CLUSTERED" && index.kind != "NONCLUSTERED") {
        std::string comment = line_comment(index.name + ": " + index.kind + " index not scripted");
        comment.pop_back();  // ends as the statements beside it do, without a line feed
        return comment;
    }
    std::string out = "CREATE " + std::string(index.is_unique ? "UNIQUE " : "") + index.kind +
                      " INDEX " + q(index.name) + " ON " + qualified(schema, table) + " (" +
                      key_list(index.key_columns) + ")";
    if (!index.included_columns.empty())
        out += " INCLUDE (" + name_list(index.included_columns) + ")";
    if (index.filter) out += " WHERE " + *index.filter;
    return out + ";";
}

// sp_addextendedproperty fails when the property already exists, so this suits a table that has no
// description yet. The procedure takes names as string values, which is why they go through
// sqlserver_literal and not through q.
std::string sqlserver_comment_statement(std::string_view schema, std::string_view table,
                                        const std::optional<std::string>& column,
                                        std::string_view text) {
    std::string out = "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " +
                      sqlserver_literal(text) +
                      ", @level0type = N'SCHEMA', @level0name = " + sqlserver_literal(schema) +
                      ", @level1type = N'TABLE', @level1name = " + sqlserver_literal(table);
    if (column) out += ", @level2type = N'COLUMN', @level2name = " + sqlserver_literal(*column);
    return out + ";";
}

// The name is quoted twice: in brackets for the inner CREATE SCHEMA, then as part of the literal
// that EXEC runs. A schema a'b gives EXEC(N'CREATE SCHEMA [a''b]').
std::string sqlserver_create_schema_statement(std::string_view schema) {
    return "IF SCHEMA_ID(" + sqlserver_literal(schema) + ") IS NULL EXEC(" +
           sqlserver_literal("CREATE SCHEMA " + q(schema)) + ")";
}

SqlServerTableSpec sqlserver_spec_for_copy(SqlServerTableSpec spec, std::string_view source,
                                           std::string_view target,
                                           std::vector<std::string> taken_names) {
    // Each new name joins the taken ones, so two renamed objects never meet either.
    auto rename = [&](std::string& name) {
        name = copy_index_name(name, source, target, kSqlServerNameLimit, taken_names);
        taken_names.push_back(name);
    };
    // Names are handed out in the order defaults, checks, indexes, foreign keys. When two would
    // collide, the later one has to give way, so changing this order changes the resulting names.
    for (auto& c : spec.columns)
        if (c.default_constraint) rename(c.default_constraint->first);
    std::vector<SqlServerCheckSpec*> checks;
    checks.reserve(spec.checks.size());
    for (auto& c : spec.checks) checks.push_back(&c);
    // Checks are renamed in order of their old names, so the outcome does not depend on the order
    // they were read in. Sorting pointers leaves spec.checks itself in its own order.
    std::stable_sort(checks.begin(), checks.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });
    for (auto* c : checks) rename(c->name);
    for (auto& i : spec.indexes) rename(i.name);
    for (auto& f : spec.foreign_keys) rename(f.name);
    return spec;
}

std::vector<std::string> sqlserver_create_table_script(std::string_view schema,
                                                       std::string_view table,
                                                       const SqlServerTableSpec& spec) {
    std::vector<std::string> lines;
    lines.reserve(spec.columns.size() + spec.indexes.size() + spec.checks.size() +
                  spec.foreign_keys.size());
    for (const auto& c : spec.columns)
        lines.push_back(sqlserver_column_definition(c, spec.database_collation));
    // Keys and unique constraints become clauses inside CREATE TABLE. The loop after it tests the
    // exact opposite, so each index is written once.
    for (const auto& i : spec.indexes)
        if (i.is_primary_key || i.is_unique_constraint)
            lines.push_back(sqlserver_key_constraint_clause(i));
    // No parentheses are added, so the expression must bring its own, as in ([qty]>(0)).
    for (const auto& c : spec.checks)
        lines.push_back("CONSTRAINT " + q(c.name) + " CHECK " + c.expression);
    for (const auto& f : spec.foreign_keys) lines.push_back(sqlserver_foreign_key_clause(f));
    std::string body;
    for (const auto& l : lines) body += (body.empty() ? "" : ",\n    ") + l;
    std::vector<std::string> out;
    out.push_back("CREATE TABLE " + qualified(schema, table) + " (\n    " + body + "\n);");
    for (const auto& i : spec.indexes)
        if (!i.is_primary_key && !i.is_unique_constraint)
            out.push_back(sqlserver_create_index_statement(schema, table, i));
    // Descriptions come after CREATE TABLE because the procedure needs the table and its columns
    // to exist.
    if (spec.comment)
        out.push_back(sqlserver_comment_statement(schema, table, std::nullopt, *spec.comment));
    for (const auto& c : spec.columns)
        if (c.comment)
            out.push_back(sqlserver_comment_statement(schema, table, c.name, *c.comment));
    for (const auto& t : spec.triggers) {
        // CREATE TRIGGER must be the first statement of its batch. GO is a separator that client
        // tools understand and not T-SQL, so it is an entry of its own that must not be sent to
        // the server.
        out.emplace_back("GO");
        std::string def = t.definition;
        // Only white space at the end is cut; the rest of the trigger's text stays as stored.
        while (!def.empty() && (def.back() == ' ' || def.back() == '\n' || def.back() == '\r' ||
                                def.back() == '\t'))
            def.pop_back();
        out.push_back(std::move(def));
    }
    return out;
}

}  // namespace velmo::db::sql
