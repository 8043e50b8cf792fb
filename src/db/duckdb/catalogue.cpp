// Catalogue lists, table descriptions and single-object operations of the DuckDB driver.

#include <algorithm>

#include "db/duckdb/duckdb_driver.h"
#include "db/duckdb/statement_runner.h"
#include "db/duckdb/table_description.h"
#include "db/sql/object_statements.h"

namespace velmo::db::duckdb {

namespace {

// The catalogue functions also list attached databases, so this and the queries below restrict
// themselves to the current one.
constexpr std::string_view kSchemasSql =
    "SELECT schema_name FROM duckdb_schemas() WHERE database_name = current_database() AND "
    "schema_name NOT IN ('information_schema', 'pg_catalog') ORDER BY schema_name";
constexpr std::string_view kTablesSql =
    "SELECT table_name FROM duckdb_tables() WHERE database_name = current_database() AND "
    "schema_name = ? ORDER BY table_name";
// DuckDB lists its built-in views in duckdb_views() too, and NOT internal keeps them out of the
// user's list.
constexpr std::string_view kViewsSql =
    "SELECT view_name FROM duckdb_views() WHERE database_name = current_database() AND "
    "schema_name = ? AND NOT internal ORDER BY view_name";
// A coarse filter that finds defaults calling nextval on some sequence. Which sequence it is gets
// decided in drop_object, by looking at the text of the default.
constexpr std::string_view kSequenceUsersSql =
    "SELECT table_name, column_name, column_default FROM duckdb_columns() WHERE database_name = "
    "current_database() AND schema_name = ? AND column_default LIKE '%nextval(%'";
// In DuckDB estimated_size is an estimated number of rows, not bytes, which is why table_sizes
// stores it as row_estimate.
constexpr std::string_view kTableSizesSql =
    "SELECT table_name, estimated_size FROM duckdb_tables() WHERE database_name = "
    "current_database() AND schema_name = ? ORDER BY table_name";

// Column 0 of every row as text; a NULL or other value fails.
DbResult<std::vector<std::string>> query_strings(const DuckDbDriver& driver, std::string_view sql,
                                                 const std::optional<std::string>& parameter) {
    auto connection = driver.connection();
    if (!connection) return std::unexpected(connection.error());
    SqlWithParams statement{std::string(sql), {}};
    // The parameter has to agree with the SQL: the queries with a ? need a value, and kSchemasSql,
    // which has none, is called with nullopt.
    if (parameter) statement.params.push_back(CellValue::from_text(*parameter));
    auto rows = query_values((*connection)->get(), statement);
    if (!rows) return std::unexpected(rows.error());
    std::vector<std::string> texts;
    for (const auto& row : *rows) {
        // An empty row is turned into a null pointer first, so row[0] is never read from it. One
        // value that is not text fails the whole call, so a caller does not get a partial list.
        const auto* text = row.empty() ? nullptr : std::get_if<TextValue>(&row[0].value);
        if (!text) return std::unexpected(map_error("Query returned a value that is not text"));
        texts.push_back(text->text);
    }
    return texts;
}

// Shared by the drop and truncate operations, which care about success alone. Whatever
// execute_stmt returns on success is dropped.
DbResult<void> run_on_new_connection(const DuckDbDriver& driver, const SqlWithParams& statement) {
    auto connection = driver.connection();
    if (!connection) return std::unexpected(connection.error());
    auto done = execute_stmt((*connection)->get(), statement);
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace

DbResult<std::string> DuckDbDriver::server_version() const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto rows = query_values((*connection)->get(), {"SELECT version()", {}});
    if (!rows) return std::unexpected(rows.error());
    // Has to come before front(), which is undefined on an empty vector.
    if (rows->empty()) return std::unexpected(DbError::query("Query returned no rows"));
    const auto* text = std::get_if<TextValue>(&rows->front()[0].value);
    if (!text) return std::unexpected(map_error("version() did not return text"));
    return text->text;
}

DbResult<std::vector<std::string>> DuckDbDriver::list_schemas() const {
    return query_strings(*this, kSchemasSql, std::nullopt);
}

// Schemas of the current database stand in for databases here, so both lists are identical.
DbResult<std::vector<std::string>> DuckDbDriver::list_databases() const {
    return list_schemas();
}

// The schema name is bound to the ? as a value, so a name holding quotes needs no escaping.
DbResult<std::vector<std::string>> DuckDbDriver::list_tables(const std::string& schema) const {
    return query_strings(*this, kTablesSql, schema);
}

DbResult<std::vector<std::string>> DuckDbDriver::list_views(const std::string& schema) const {
    return query_strings(*this, kViewsSql, schema);
}

DbResult<std::string> DuckDbDriver::routine_definition(const std::string&,
                                                       const RoutineInfo&) const {
    return std::unexpected(
        DbError::unsupported("DuckDB does not support stored procedures and functions yet"));
}

DbResult<void> DuckDbDriver::drop_routine(const std::string& schema,
                                          const RoutineInfo& routine) const {
    // The builder can refuse the routine, in which case no connection is asked for and its error
    // is passed on.
    auto statement = sql::drop_routine_statement(kDialectDuckDb, schema, routine);
    if (!statement) return std::unexpected(statement.error());
    return run_on_new_connection(*this, *statement);
}

DbResult<std::vector<SchemaObject>> DuckDbDriver::list_schema_objects(
    const std::string& schema, std::optional<SchemaObjectKind> kind) const {
    // Sequences are the one kind listed here. A request for another kind gets an empty list, not
    // an error, without a connection; no kind at all means the same as asking for sequences.
    if (kind && *kind != SchemaObjectKind::Sequence) return std::vector<SchemaObject>{};
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    return list_sequences((*connection)->get(), schema);
}

DbResult<std::string> DuckDbDriver::object_definition(const std::string& schema,
                                                      const SchemaObject& object) const {
    // Unlike the listing, which answers an unknown kind with an empty list, asking for the
    // definition of one is an error.
    if (object.kind != SchemaObjectKind::Sequence)
        return std::unexpected(
            DbError::unsupported("DuckDB does not support this object kind yet"));
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    return sequence_sql((*connection)->get(), schema, object.name);
}

// For a sequence, the column defaults of the schema are searched first, and a match refuses the
// drop with a message naming the table and column. Other kinds go straight to the statement
// builder.
DbResult<void> DuckDbDriver::drop_object(const std::string& schema,
                                         const SchemaObject& object) const {
    if (object.kind == SchemaObjectKind::Sequence) {
        auto connection = this->connection();
        if (!connection) return std::unexpected(connection.error());
        auto rows = query_values((*connection)->get(),
                                 {std::string(kSequenceUsersSql), {CellValue::from_text(schema)}});
        if (!rows) return std::unexpected(rows.error());
        // The three patterns cover the ways a default may spell the name. For a sequence s1 they
        // match nextval('s1'), nextval('"s1"') and nextval('main.s1') in turn. The quote or dot in
        // front keeps longer names apart: 'orders1' does not contain 's1' with its opening quote.
        const std::string single = "'" + object.name + "'";
        const std::string quoted = "\"" + object.name + "\"";
        const std::string qualified_tail = "." + object.name + "'";
        for (const auto& row : *rows) {
            const auto* table = std::get_if<TextValue>(&row[0].value);
            const auto* column = std::get_if<TextValue>(&row[1].value);
            const auto* default_text = std::get_if<TextValue>(&row[2].value);
            // A value of an unexpected type stops the drop instead of being skipped, since the row
            // could be the one that uses the sequence.
            if (!table || !column || !default_text)
                return std::unexpected(map_error("unexpected value in duckdb_columns()"));
            const std::string& d = default_text->text;
            if (d.find(single) != std::string::npos || d.find(quoted) != std::string::npos ||
                d.find(qualified_tail) != std::string::npos)
                return std::unexpected(DbError::unsupported(
                    "Sequence " + object.name + " is the default of " + table->text + "." +
                    column->text + "; change that column's default first"));
        }
    }
    auto statement = sql::drop_object_statement(kDialectDuckDb, schema, object);
    if (!statement) return std::unexpected(statement.error());
    return run_on_new_connection(*this, *statement);
}

DbResult<void> DuckDbDriver::drop_table(const std::string& schema, const std::string& table) const {
    return run_on_new_connection(*this, sql::drop_table_statement(kDialectDuckDb, schema, table));
}

DbResult<void> DuckDbDriver::truncate_table(const std::string& schema,
                                            const std::string& table) const {
    return run_on_new_connection(*this,
                                 sql::truncate_table_statement(kDialectDuckDb, schema, table));
}

DbResult<std::vector<ColumnDescription>> DuckDbDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto columns = read_table_columns((*connection)->get(), schema, table);
    if (!columns) return std::unexpected(columns.error());
    // The explicit move is needed to avoid a copy, because returning a member of a local object
    // does not move it by itself.
    return std::move(columns->columns);
}

DbResult<TableDescription> DuckDbDriver::describe_table(const std::string& schema,
                                                        const std::string& table) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    return describe_relation((*connection)->get(), schema, table);
}

// A relation that is not found, or that is a view, yields a TableInfo with its default values, not
// an error. Only a failed lookup is reported as one.
DbResult<TableInfo> DuckDbDriver::table_info(const std::string& schema,
                                             const std::string& table) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto meta = read_relation_meta((*connection)->get(), schema, table);
    if (!meta) return std::unexpected(meta.error());
    TableInfo info;
    // Two levels are tested: meta itself says whether the query worked, and *meta whether it found
    // a relation.
    if (*meta && !(*meta)->is_view) {
        info.row_estimate = (*meta)->estimated_size;
        info.comment = (*meta)->comment;
    }
    return info;
}

DbResult<std::vector<TableSizeRow>> DuckDbDriver::table_sizes(const std::string& schema) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto rows = query_values((*connection)->get(),
                             {std::string(kTableSizesSql), {CellValue::from_text(schema)}});
    if (!rows) return std::unexpected(rows.error());
    std::vector<TableSizeRow> sizes;
    for (const auto& row : *rows) {
        const auto* name = std::get_if<TextValue>(&row[0].value);
        const auto* size = std::get_if<IntValue>(&row[1].value);
        if (!name || !size)
            return std::unexpected(map_error("unexpected value in duckdb_tables()"));
        TableSizeRow entry;
        entry.table = name->text;
        // The clamp comes before the cast, since a signed -1 converted directly would become
        // 18446744073709551615.
        entry.row_estimate = static_cast<std::uint64_t>(std::max<std::int64_t>(size->value, 0));
        sizes.push_back(std::move(entry));
    }
    return sizes;
}

// Builds the schema's relations with their columns and foreign keys by calling describe_table once
// per view and table, so the cost grows with their number. The first failure ends the call and no
// partial list is returned.
DbResult<RelationList> DuckDbDriver::list_relations(const std::string& schema) const {
    auto views = list_views(schema);
    if (!views) return std::unexpected(views.error());
    auto tables = list_tables(schema);
    if (!tables) return std::unexpected(tables.error());
    RelationList list;
    // Appends one relation and its foreign keys to list. It captures by reference and is used only
    // inside this call, so list and schema outlive it.
    const auto add = [&](const std::string& name, bool is_view) -> DbResult<void> {
        auto description = describe_table(schema, name);
        if (!description) return std::unexpected(description.error());
        Relation relation{name, is_view, {}};
        const auto& key = description->columns.primary_key;
        for (const auto& column : description->columns.columns) {
            // Key membership is decided by column name. With a primary key of a and b, column b
            // gives true and column c false, and the one result fills both of the last two fields
            // below.
            const bool in_key = std::find(key.begin(), key.end(), column.name) != key.end();
            relation.columns.push_back(
                {column.name, column.column_type, column.nullable, in_key, in_key});
        }
        list.relations.push_back(std::move(relation));
        // Each key is stored with the name of the relation that owns it, as the foreign keys of
        // all relations go into one list. Moving them out is fine because description is local to
        // this call.
        for (auto& fk : description->foreign_keys)
            list.foreign_keys.emplace_back(name, std::move(fk));
        return {};
    };
    for (const std::string& view : *views)
        if (auto added = add(view, true); !added) return std::unexpected(added.error());
    for (const std::string& table : *tables)
        if (auto added = add(table, false); !added) return std::unexpected(added.error());
    // Views were added before tables, so sorting is what mixes the two by name. The comparison is
    // by character code, which puts Zebra before apple. The foreign keys are not sorted and stay
    // in the order they were added.
    std::sort(list.relations.begin(), list.relations.end(),
              [](const Relation& a, const Relation& b) { return a.name < b.name; });
    return list;
}

}  // namespace velmo::db::duckdb
