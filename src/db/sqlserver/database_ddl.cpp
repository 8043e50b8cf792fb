// The whole definition of one schema as a script the backup writes and a restore runs batch by
// batch: routines, sequences, tables with their keys and triggers, and views in dependency order.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "db/sql/quoting.h"
#include "db/sql/sqlserver_table_script.h"
#include "db/sqlserver/driver.h"
#include "db/sqlserver/structure.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

std::vector<std::string> order_views(const std::vector<std::string>& views,
                                     const std::vector<std::pair<std::string, std::string>>& depends_on) {
    const std::size_t n = views.size();
    auto position = [&](const std::string& name) -> std::optional<std::size_t> {
        auto it = std::find(views.begin(), views.end(), name);
        if (it == views.end()) return std::nullopt;
        return static_cast<std::size_t>(it - views.begin());
    };
    std::vector<std::set<std::size_t>> needs(n), needed_by(n);
    for (const auto& [view, used] : depends_on) {
        auto a = position(view), b = position(used);
        if (!a || !b || *a == *b) continue;
        needs[*a].insert(*b);
        needed_by[*b].insert(*a);
    }
    std::vector<bool> taken(n, false);
    std::vector<std::string> out;
    while (out.size() < n) {
        std::optional<std::size_t> next;
        for (std::size_t i = 0; i < n && !next; ++i)
            if (!taken[i] && needs[i].empty()) next = i;
        for (std::size_t i = 0; i < n && !next; ++i)  // a cycle: the first one left
            if (!taken[i]) next = i;
        taken[*next] = true;
        out.push_back(views[*next]);
        for (auto user : needed_by[*next]) needs[user].erase(*next);
    }
    return out;
}

namespace {

std::vector<CellValue> text_param(std::string_view t) { return {CellValue::from_text(t)}; }

void batch(std::string& out, std::string_view statement) {
    out += statement;
    out += "\nGO\n";
}

}  // namespace

DbResult<std::string> SqlServerDriver::database_ddl(const std::string& schema) const {
    std::string routines_part, sequences_part, tables_part, keys_part, triggers_part, views_part, drops_part;
    std::vector<std::string> notes = {"SQL Server logins, jobs and other server-level objects are not included."};

    auto routines = list_routines(schema);
    if (!routines) return std::unexpected(std::move(routines.error()));
    for (const auto& r : *routines) {
        auto definition = routine_definition(schema, r);
        if (!definition) return std::unexpected(std::move(definition.error()));
        const char* kind = r.kind == driver::RoutineKind::Procedure ? "PROCEDURE" : "FUNCTION";
        batch(routines_part, fmt::format("DROP {} IF EXISTS {}", kind, qualified_name(schema, r.name)));
        batch(routines_part, *definition);
    }
    auto sequences = list_schema_objects(schema, driver::SchemaObjectKind::Sequence);
    if (!sequences) return std::unexpected(std::move(sequences.error()));
    for (const auto& s : *sequences) {
        auto definition = object_definition(schema, s);
        if (!definition) return std::unexpected(std::move(definition.error()));
        batch(sequences_part, "DROP SEQUENCE IF EXISTS " + qualified_name(schema, s.name));
        batch(sequences_part, *definition);
    }
    auto views = list_views(schema);
    if (!views) return std::unexpected(std::move(views.error()));
    auto tables = list_tables(schema);
    if (!tables) return std::unexpected(std::move(tables.error()));

    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    auto same = query(c,
                      "SELECT r.name, f.name FROM sys.sql_expression_dependencies d JOIN sys.views r ON r.object_id "
                      "= d.referencing_id JOIN sys.views f ON f.object_id = d.referenced_id JOIN sys.schemas s ON "
                      "s.schema_id = r.schema_id WHERE s.name = @P1 AND f.schema_id = r.schema_id",
                      text_param(schema));
    if (!same) return std::unexpected(std::move(same.error()));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& row : same->rows)
        if (!cell_text(row, 0).empty() && !cell_text(row, 1).empty()) pairs.emplace_back(cell_text(row, 0), cell_text(row, 1));
    const auto ordered = order_views(*views, pairs);
    for (const auto& v : ordered) {
        auto def = read_definition(c, schema, v);
        if (!def) return std::unexpected(std::move(def.error()));
        if (!*def) {
            notes.push_back("View " + qualified_name(schema, v) +
                            " is encrypted (WITH ENCRYPTION); its definition cannot be read and is not included.");
            continue;
        }
        batch(views_part, "DROP VIEW IF EXISTS " + qualified_name(schema, v));
        batch(views_part, **def);
    }
    // Views go before the tables they read, in the reverse of their creation order.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
        batch(drops_part, "DROP VIEW IF EXISTS " + qualified_name(schema, *it));
    for (const auto& t : *tables) {
        auto objects = read_table_objects(c, schema, t);
        if (!objects) return std::unexpected(std::move(objects.error()));
        auto script = create_table_statements(c, schema, t, *objects, false);
        if (!script) return std::unexpected(std::move(script.error()));
        batch(tables_part, "DROP TABLE IF EXISTS " + qualified_name(schema, t));
        for (const auto& s : *script) batch(tables_part, s);
        for (const auto& fk : objects->foreign_keys) {
            // A table is dropped only after the keys that point at it.
            batch(drops_part, fmt::format("IF OBJECT_ID({}, N'F') IS NOT NULL ALTER TABLE {} DROP CONSTRAINT {}",
                                          sql::sqlserver_literal(qualified_name(schema, fk.name)),
                                          qualified_name(schema, t), sql::quote_ident(driver::kDialectSqlServer, fk.name)));
            batch(keys_part, "ALTER TABLE " + qualified_name(schema, t) + " ADD " + sql::sqlserver_foreign_key_clause(fk));
        }
        for (const auto& trigger : objects->triggers) batch(triggers_part, trigger.definition);
    }
    std::string out;
    for (const auto& note : notes) {
        out += "-- ";
        for (char ch : note) out += ch == '\n' ? std::string("\n-- ") : std::string(1, ch);
        out += '\n';
    }
    std::string schema_literal_name = "CREATE SCHEMA " + sql::quote_ident(driver::kDialectSqlServer, schema);
    batch(out, "IF SCHEMA_ID(" + sql::sqlserver_literal(schema) + ") IS NULL EXEC(" +
                   sql::sqlserver_literal(schema_literal_name) + ")");
    out += drops_part + routines_part + sequences_part + tables_part + keys_part + triggers_part + views_part;
    return out;
}

}  // namespace velmo::db::sqlserver
