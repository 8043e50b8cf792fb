// The whole definition of one schema as the backup writer reads it: routines, sequences, views in
// dependency order, and tables with their keys and triggers kept apart from their scripts.

#include <fmt/format.h>

#include <map>

#include "db/sql/dependency_order.h"
#include "db/sql/sqlserver_table_script.h"
#include "db/sqlserver/driver.h"
#include "db/sqlserver/structure.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

std::vector<std::string> order_views(
    const std::vector<std::string>& views,
    const std::vector<std::pair<std::string, std::string>>& depends_on) {
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < views.size(); ++i) position.emplace(views[i], i);
    std::vector<dependency::DependencyPair> pairs;
    for (const auto& [view, used] : depends_on) {
        auto a = position.find(view), b = position.find(used);
        if (a != position.end() && b != position.end()) pairs.emplace_back(a->second, b->second);
    }
    std::vector<std::string> out;
    for (std::size_t i : dependency::order_objects(views.size(), std::move(pairs)))
        out.push_back(views[i]);
    return out;
}

namespace {

constexpr std::string_view kSameSchemaViewDependencies =
    "SELECT r.name, f.name FROM sys.sql_expression_dependencies d JOIN sys.views r ON r.object_id "
    "= "
    "d.referencing_id JOIN sys.views f ON f.object_id = d.referenced_id JOIN sys.schemas s ON "
    "s.schema_id = "
    "r.schema_id WHERE s.name = @P1 AND f.schema_id = r.schema_id";

constexpr std::string_view kOtherSchemaViewDependencies =
    "SELECT DISTINCT r.name, fs.name, f.name FROM sys.sql_expression_dependencies d JOIN sys.views "
    "r ON "
    "r.object_id = d.referencing_id JOIN sys.views f ON f.object_id = d.referenced_id JOIN "
    "sys.schemas s ON "
    "s.schema_id = r.schema_id JOIN sys.schemas fs ON fs.schema_id = f.schema_id WHERE s.name = "
    "@P1 AND "
    "f.schema_id <> r.schema_id";

bool texts_in(const std::vector<CellValue>& row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (cell_text(row, i).empty()) return false;
    return true;
}

}  // namespace

DbResult<driver::DatabaseDdl> SqlServerDriver::database_ddl(const std::string& schema) const {
    driver::DatabaseDdl out;

    auto routines = list_routines(schema);
    if (!routines) return std::unexpected(std::move(routines.error()));
    for (const auto& r : *routines) {
        auto definition = routine_definition(schema, r);
        if (!definition) return std::unexpected(std::move(definition.error()));
        const char* kind = r.kind == driver::RoutineKind::Procedure ? "PROCEDURE" : "FUNCTION";
        out.routines.push_back(
            {r.name,
             fmt::format("DROP {} IF EXISTS {}", kind, qualified_name(schema, r.name)),
             {std::move(*definition)}});
    }
    auto sequences = list_schema_objects(schema, driver::SchemaObjectKind::Sequence);
    if (!sequences) return std::unexpected(std::move(sequences.error()));
    for (const auto& s : *sequences) {
        auto definition = object_definition(schema, s);
        if (!definition) return std::unexpected(std::move(definition.error()));
        out.sequences.push_back({s.name,
                                 "DROP SEQUENCE IF EXISTS " + qualified_name(schema, s.name),
                                 {std::move(*definition)}});
    }
    auto views = list_views(schema);
    if (!views) return std::unexpected(std::move(views.error()));

    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    const std::vector<CellValue> schema_param = {CellValue::from_text(schema)};
    auto same = query(c, kSameSchemaViewDependencies, schema_param);
    if (!same) return std::unexpected(std::move(same.error()));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& row : same->rows)
        if (texts_in(row, 2)) pairs.emplace_back(cell_text(row, 0), cell_text(row, 1));
    auto other = query(c, kOtherSchemaViewDependencies, schema_param);
    if (!other) return std::unexpected(std::move(other.error()));
    for (const auto& row : other->rows)
        if (texts_in(row, 3))
            out.external_view_dependencies.push_back(
                {cell_text(row, 0), cell_text(row, 1), cell_text(row, 2)});

    out.notes.emplace_back(
        "SQL Server logins, jobs and other server-level objects are not included.");
    for (const auto& v : order_views(*views, pairs)) {
        auto definition = read_definition(c, schema, v);
        if (!definition) return std::unexpected(std::move(definition.error()));
        std::optional<std::string>& text = *definition;
        if (!text) {
            out.notes.push_back("View " + qualified_name(schema, v) +
                                " is encrypted (WITH ENCRYPTION); its definition cannot be read "
                                "and is not included.");
            continue;
        }
        out.views.push_back(
            {v, "DROP VIEW IF EXISTS " + qualified_name(schema, v), {std::move(*text)}});
    }

    // Every table's catalogue in one request, the tables by name as list_tables gives them.
    auto catalogue = read_schema_catalogue(c, schema);
    if (!catalogue) return std::unexpected(std::move(catalogue.error()));
    for (const auto& [t, entry] : catalogue->objects) {
        if (entry.type != "U") continue;
        if (entry.columns.empty()) return std::unexpected(missing_table(schema, t));
        auto objects = objects_from(entry);
        const auto columns = columns_from_rows(entry.columns);
        auto script = table_script(
            c, schema, t,
            table_spec_from(entry.columns, entry.identity, entry.checks, catalogue->collation),
            objects, false, {});
        if (!script) return std::unexpected(std::move(script.error()));
        driver::TableDdl table;
        table.object = {t, "DROP TABLE IF EXISTS " + qualified_name(schema, t), std::move(*script)};
        for (const auto& column : columns)
            if (column.is_computed || column.info.data_type == "timestamp")
                table.non_insertable_columns.push_back(column.info.name);
        for (const auto& key : objects.foreign_keys)
            table.foreign_keys.push_back({key.referenced_schema,
                                          key.referenced_table,
                                          "ALTER TABLE " + qualified_name(schema, t) + " ADD " +
                                              sql::sqlserver_foreign_key_clause(key),
                                          {}});
        for (auto& trigger : objects.triggers)
            table.triggers.push_back(std::move(trigger.definition));
        out.tables.push_back(std::move(table));
    }
    out.schema_statements.push_back(sql::sqlserver_create_schema_statement(schema));
    return out;
}

}  // namespace velmo::db::sqlserver
