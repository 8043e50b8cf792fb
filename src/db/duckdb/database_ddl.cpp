/*
 * Reads the sequences, tables and views of one schema from DuckDB's catalog and pairs each with a
 * DROP statement and the statements that create it again. The driver's entry point moves that
 * definition into the driver interface's record, while schema_script writes it out as one text.
 * Both rely on the reading step having put tables and views in creation order; the script walks
 * those two lists backwards to drop. A failed read gives up the whole definition.
 */
#include "db/duckdb/database_ddl.h"

#include <algorithm>
#include <map>

#include "db/duckdb/duckdb_driver.h"
#include "db/duckdb/statement_runner.h"
#include "db/duckdb/table_description.h"
#include "db/duckdb/view_order.h"
#include "db/sql/dependency_order.h"
#include "db/sql/duckdb/duckdb_text.h"

namespace velmo::db::duckdb {

namespace {

// Both placeholders take the schema name, one for each half of the UNION. The constant in the
// second column tells which half a row came from: false for a table, true for a view.
constexpr std::string_view kRelationsSql =
    "SELECT table_name, false FROM duckdb_tables() WHERE database_name = current_database() AND "
    "schema_name = ? UNION ALL SELECT view_name, true FROM duckdb_views() WHERE database_name = "
    "current_database() AND schema_name = ? AND NOT internal ORDER BY 1";

}  // namespace

// Sorts the names first, then orders positions in that sorted list. With names {orders, customers}
// and references {{customers}, {}}, the sorted list is {customers, orders}, the only pair is (1,
// 0), and customers comes out first.
std::vector<std::string> order_tables(std::vector<std::string> names,
                                      const std::vector<std::vector<std::string>>& references) {
    // The sort runs over indexes, because references[i] belongs to names[i] and both must move
    // together.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::string> sorted;
    std::vector<std::vector<std::string>> sorted_references;
    for (std::size_t i : order) {
        sorted.push_back(names[i]);
        sorted_references.push_back(i < references.size() ? references[i]
                                                          : std::vector<std::string>{});
    }
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < sorted.size(); ++i) position.emplace(sorted[i], i);
    std::vector<db::dependency::DependencyPair> pairs;
    // A pair holds the referencing table first, then the referenced one. A referenced name outside
    // the list adds no pair, and neither does a table's reference to itself, which could never be
    // satisfied by ordering.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (const std::string& referenced : sorted_references[i])
            if (auto at = position.find(referenced); at != position.end() && at->second != i)
                pairs.emplace_back(i, at->second);
    return sql::duckdb::names_at_positions(db::dependency::order_objects(sorted.size(), pairs),
                                           sorted);
}

DbResult<SchemaDefinition> read_schema_definition(duckdb_connection connection,
                                                  const std::string& schema) {
    namespace text = sql::duckdb;
    SchemaDefinition definition;
    auto sequences = list_sequences(connection, schema);
    if (!sequences) return std::unexpected(sequences.error());
    for (const auto& sequence : *sequences) {
        auto create = sequence_sql(connection, schema, sequence.name);
        if (!create) return std::unexpected(create.error());
        definition.sequences.push_back(
            {sequence.name,
             "DROP SEQUENCE IF EXISTS " + text::qualified_name(schema, sequence.name),
             {*create}});
    }
    auto relations = query_values(
        connection,
        {std::string(kRelationsSql), {CellValue::from_text(schema), CellValue::from_text(schema)}});
    if (!relations) return std::unexpected(relations.error());
    // The references run parallel to table_names, and view_definitions to definition.views. The
    // ordering steps below match them by index, so each pair of lists must grow together.
    std::vector<std::string> table_names;
    std::vector<std::vector<std::string>> references;
    std::map<std::string, DdlObject> tables;
    std::vector<std::string> view_definitions;
    for (const auto& row : *relations) {
        const auto* name = std::get_if<TextValue>(&row[0].value);
        const auto* is_view = std::get_if<BoolValue>(&row[1].value);
        if (!name || !is_view)
            return std::unexpected(map_error("unexpected value in the relation list"));
        auto meta = read_relation_meta(connection, schema, name->text);
        if (!meta) return std::unexpected(meta.error());
        const auto& found = *meta;
        // The flag comes from the list and the metadata from a later query, so a relation that
        // vanished or changed kind in between ends the read with an error.
        if (is_view->value) {
            if (!found || !found->is_view)
                return std::unexpected(
                    DbError::invalid_data("View " + name->text + " disappeared"));
            // Create statements are kept without a closing semicolon, because schema_script adds
            // one to each.
            const std::string create = strip_trailing_semicolons(found->sql);
            definition.views.push_back(
                {name->text,
                 "DROP VIEW IF EXISTS " + text::qualified_name(schema, name->text),
                 {create}});
            view_definitions.push_back(create);
            continue;
        }
        if (!found || found->is_view)
            return std::unexpected(DbError::invalid_data("Table " + name->text + " disappeared"));
        auto columns = read_table_columns(connection, schema, name->text);
        if (!columns) return std::unexpected(columns.error());
        auto constraints = read_constraints(connection, schema, name->text);
        if (!constraints) return std::unexpected(constraints.error());
        auto indexes = read_indexes(connection, schema, name->text);
        if (!indexes) return std::unexpected(indexes.error());
        std::vector<std::string> referenced;
        for (const DuckDbConstraint& c : *constraints)
            if (c.kind == ConstraintKind::ForeignKey && c.referenced_table &&
                *c.referenced_table != name->text)
                referenced.push_back(*c.referenced_table);
        table_names.push_back(name->text);
        references.push_back(std::move(referenced));
        // The ordering step gives back only names, so the finished objects wait here under their
        // name.
        tables[name->text] = {
            name->text, "DROP TABLE IF EXISTS " + text::qualified_name(schema, name->text),
            comment_statements(schema, name->text, *found, *indexes, columns->columns)};
    }
    for (const std::string& name : order_tables(table_names, references))
        definition.tables.push_back(std::move(tables[name]));
    // A view is created after the views it reads, or a restore of the script fails.
    std::vector<std::string> view_names;
    view_names.reserve(definition.views.size());
    for (const DdlObject& view : definition.views) view_names.push_back(view.name);
    std::vector<DdlObject> ordered_views;
    // Each position indexes definition.views too. The objects move into a new list, so the old
    // places stay valid until the last position is used.
    for (std::size_t i : view_creation_order(view_names, view_definitions))
        ordered_views.push_back(std::move(definition.views[i]));
    definition.views = std::move(ordered_views);
    return definition;
}

// Drops run from dependents to what they depend on, creations the other way round. If orders
// references customers, the script drops orders, then customers, and later creates customers, then
// orders.
std::string schema_script(const SchemaDefinition& definition) {
    std::string script;
    const auto line = [&script](const std::string& statement) { script += statement + ";\n"; };
    for (auto it = definition.views.rbegin(); it != definition.views.rend(); ++it)
        line(it->drop_statement);
    for (auto it = definition.tables.rbegin(); it != definition.tables.rend(); ++it)
        line(it->drop_statement);
    // Sequences go after the tables, whose column defaults may call nextval on them; creation puts
    // them first for the same reason.
    for (const DdlObject& sequence : definition.sequences) line(sequence.drop_statement);
    for (const auto* list : {&definition.sequences, &definition.tables, &definition.views})
        for (const DdlObject& object : *list)
            for (const std::string& create : object.create_statements) line(create);
    return script;
}

driver::DatabaseDdl to_database_ddl(SchemaDefinition definition) {
    const auto object = [](DdlObject& from) {
        return driver::DdlObject{std::move(from.name), std::move(from.drop_statement),
                                 std::move(from.create_statements)};
    };
    driver::DatabaseDdl out;
    for (DdlObject& sequence : definition.sequences) out.sequences.push_back(object(sequence));
    for (DdlObject& table : definition.tables) {
        driver::TableDdl entry;
        entry.object = object(table);
        out.tables.push_back(std::move(entry));
    }
    for (DdlObject& view : definition.views) out.views.push_back(object(view));
    return out;
}

DbResult<driver::DatabaseDdl> DuckDbDriver::database_ddl(const std::string& schema) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    // The local connection owns this raw handle and must outlive the reading.
    auto definition = read_schema_definition((*connection)->get(), schema);
    if (!definition) return std::unexpected(definition.error());
    return to_database_ddl(std::move(*definition));
}

}  // namespace velmo::db::duckdb
