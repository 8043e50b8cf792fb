/*
 * Reads the PostgreSQL system catalogues for schemas, tables, routines, extensions and the
 * relations of a schema. Each listing sends one statement, with schema and table names bound as
 * parameters, and reads the rows by column position, so a select list and the code reading it must
 * change together. A failed query's error is handed on as it came. list_relations alone joins
 * several statements, matching their rows by relation name.
 */
#include "db/postgres/catalogue.h"

#include <unordered_map>

namespace velmo::db::postgres::catalog {

namespace {

using driver::SchemaObjectKind;

// The backslash makes the underscore literal in LIKE: pg_toast is hidden, a schema named pgdata is
// not. Schemas the role has no USAGE on are left out.
constexpr const char* kListSchemas =
    "SELECT nspname::text FROM pg_catalog.pg_namespace WHERE nspname NOT LIKE 'pg\\_%' AND "
    "nspname <> 'information_schema' AND nspname <> 'crdb_internal' AND "
    "has_schema_privilege(oid, 'USAGE') ORDER BY nspname";

// The second column tells whether an extension owns the schema (dependency type 'e'). It also
// leads the sort, and false sorts before true, so the extensions' schemas come last.
constexpr const char* kListSchemasDetailed =
    "SELECT n.nspname::text, EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = "
    "'pg_catalog.pg_namespace'::regclass AND d.objid = n.oid AND d.deptype = 'e'), "
    "n.nspname = current_schema() FROM "
    "pg_catalog.pg_namespace n WHERE n.nspname NOT LIKE 'pg\\_%' AND n.nspname <> "
    "'information_schema' AND n.nspname <> 'crdb_internal' AND has_schema_privilege(n.oid, "
    "'USAGE') ORDER BY 2, 1";

// Ordinary, partitioned and foreign tables. Partitions are left out here and listed under their
// parent by kListChildTables.
constexpr const char* kListTables =
    "SELECT c.relname::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
    "c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'f') AND NOT "
    "coalesce(c.relispartition, false) ORDER BY c.relname";

// Takes plain and materialized views alike, so a materialized view is found both here and through
// kListMaterializedViews.
constexpr const char* kListViews =
    "SELECT c.relname::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
    "c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('v', 'm') ORDER BY c.relname";

// Aggregates and window functions are left out by prokind, and routines an extension brought by
// the dependency test. The identity arguments tell overloads apart: area(integer) and area(text)
// are two rows, and sorting by them too keeps their order steady.
constexpr const char* kListRoutines =
    "SELECT p.proname::text, p.prokind::text, pg_catalog.pg_get_function_identity_arguments(p.oid) "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE "
    "n.nspname = $1 AND p.prokind IN ('f', 'p') AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend "
    "d WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e') "
    "ORDER BY p.proname, 3";

// pg_inherits also holds the children of plain inheritance; relispartition keeps the partitions
// only. Only direct children come back, so a partition that is itself partitioned has to be asked
// for its own. As bare names are returned, partitions living in another schema than the parent are
// left out.
constexpr const char* kListChildTables =
    "SELECT c.relname::text FROM pg_catalog.pg_inherits i JOIN pg_catalog.pg_class c ON c.oid = "
    "i.inhrelid JOIN pg_catalog.pg_class p ON p.oid = i.inhparent JOIN pg_catalog.pg_namespace n "
    "ON n.oid = p.relnamespace WHERE n.nspname = $1 AND p.relname = $2 AND c.relispartition AND "
    "c.relnamespace = p.relnamespace ORDER BY 1";

// Extensions already installed in this database have an installed_version and are found through
// kListExtensions instead.
constexpr const char* kListAvailableExtensions =
    "SELECT name::text, default_version::text, comment::text FROM "
    "pg_catalog.pg_available_extensions WHERE installed_version IS NULL ORDER BY name";

// Leaves out templates and databases that accept no connections.
constexpr const char* kListDatabases =
    "SELECT datname::text FROM pg_catalog.pg_database WHERE datallowconn AND NOT datistemplate "
    "ORDER BY 1";

constexpr const char* kListExtensions =
    "SELECT extname::text, extversion::text FROM pg_catalog.pg_extension ORDER BY 1";

// list_schema_objects reads a name and a detail whatever the kind; the NULL fills the detail's
// place.
constexpr const char* kListMaterializedViews =
    "SELECT c.relname::text, NULL::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
    "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind = 'm' ORDER BY 1";

// Built on each call, since the extension filter is text from a function and cannot be part of a
// constant. The filter must name the alias used here, c.
std::string sequences_query() {
    return "SELECT c.relname::text, NULL::text FROM pg_catalog.pg_class c JOIN "
           "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
           "c.relkind = 'S' AND " +
           extension_member_filter("pg_catalog.pg_class", "c.oid") + " ORDER BY 1";
}

// Each table has a composite row type of its own in pg_type; relkind 'c' keeps only the composites
// created as types. The join is a LEFT JOIN because enums, domains and ranges have no pg_class row
// and would vanish. ELSE means range only while the WHERE lets these four typtypes through:
// another one added there needs its own WHEN.
std::string types_query() {
    return "SELECT t.typname::text, CASE t.typtype WHEN 'e' THEN 'enum' WHEN 'd' THEN 'domain' "
           "WHEN 'c' THEN 'composite' ELSE 'range' END FROM pg_catalog.pg_type t JOIN "
           "pg_catalog.pg_namespace n ON n.oid = t.typnamespace LEFT JOIN pg_catalog.pg_class c "
           "ON c.oid = t.typrelid WHERE n.nspname = $1 AND " +
           extension_member_filter("pg_catalog.pg_type", "t.oid") +
           " AND (t.typtype IN ('e', 'd', 'r') OR (t.typtype = 'c' AND c.relkind = 'c')) ORDER BY "
           "1";
}

// The relkind and partition tests match those of kRelationColumns; list_relations skips columns
// whose relation is not listed here.
constexpr const char* kRelations =
    "SELECT c.relname::text, c.relkind IN ('v', 'm') FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind IN "
    "('r', 'p', 'f', 'v', 'm') AND NOT coalesce(c.relispartition, false) ORDER BY c.relname";

// Positive attnum leaves out system columns such as ctid, and attisdropped the dropped ones, which
// keep their row. A table has at most one primary index, so the join does not repeat columns;
// without one, the COALESCE turns the null into false. An indkey of 1 and 3 marks the first and
// third columns as key.
constexpr const char* kRelationColumns =
    "SELECT c.relname::text, a.attname::text, format_type(a.atttypid, a.atttypmod), NOT "
    "a.attnotnull, COALESCE(a.attnum = ANY(i.indkey), false) FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace JOIN pg_catalog.pg_attribute a ON "
    "a.attrelid = c.oid LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'f', 'v', 'm') AND NOT "
    "coalesce(c.relispartition, false) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
    "c.relname, a.attnum";

// Both column arrays are sorted by their position in the constraint, not in the table, so that
// entry i of one refers to entry i of the other: a conkey of {3,1} gives column 3's name first.
// The referenced table may be in another schema, hence its own schema column. Keys with a
// partition at either end are left out, as they mostly repeat the parent's key.
constexpr const char* kRelationForeignKeys =
    "SELECT c.relname::text, con.conname::text, ARRAY(SELECT a.attname::text FROM "
    "unnest(con.conkey) WITH ORDINALITY k(n, o) JOIN pg_catalog.pg_attribute a ON a.attrelid = "
    "con.conrelid AND a.attnum = k.n ORDER BY k.o), rn.nspname::text, rc.relname::text, "
    "ARRAY(SELECT a.attname::text FROM unnest(con.confkey) WITH ORDINALITY k(n, o) JOIN "
    "pg_catalog.pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.n ORDER BY k.o), "
    "con.confupdtype::text, con.confdeltype::text FROM pg_catalog.pg_constraint con JOIN "
    "pg_catalog.pg_class c ON c.oid = con.conrelid JOIN pg_catalog.pg_namespace n ON n.oid = "
    "c.relnamespace JOIN pg_catalog.pg_class rc ON rc.oid = con.confrelid JOIN "
    "pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace WHERE n.nspname = $1 AND con.contype "
    "= 'f' AND NOT coalesce(c.relispartition, false) AND NOT coalesce(rc.relispartition, false) "
    "ORDER BY c.relname, con.conname";

}  // namespace

Result<std::vector<std::string>> list_schemas(pg_conn* connection) {
    return text_column(connection, kListSchemas);
}

Result<std::vector<driver::SchemaEntry>> list_schemas_detailed(pg_conn* connection) {
    auto rows = query(connection, kListSchemasDetailed);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::SchemaEntry> out;
    for (int row = 0; row < rows->size(); ++row) {
        driver::SchemaEntry entry{rows->text(row, 0), std::nullopt, rows->boolean(row, 1)};
        // The session's current_schema(): the first schema of its search_path that exists.
        entry.is_default = rows->boolean(row, 2);
        out.push_back(std::move(entry));
    }
    return out;
}

Result<std::vector<std::string>> list_tables(pg_conn* connection, const std::string& schema) {
    // The name is bound as $1 and never becomes part of the SQL text, so quotes in it need no
    // escaping.
    return text_column(connection, kListTables, {schema});
}

Result<std::vector<std::string>> list_views(pg_conn* connection, const std::string& schema) {
    return text_column(connection, kListViews, {schema});
}

Result<std::vector<driver::RoutineInfo>> list_routines(pg_conn* connection,
                                                       const std::string& schema) {
    auto rows = query(connection, kListRoutines, {schema});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::RoutineInfo> out;
    out.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        // Read out of select order: the arguments are column 2, the kind column 1. Everything but
        // "p" can count as a function because the statement lets only 'f' and 'p' through.
        out.push_back({rows->text(row, 0), rows->text(row, 2),
                       rows->text(row, 1) == "p" ? driver::RoutineKind::Procedure
                                                 : driver::RoutineKind::Function});
    }
    return out;
}

Result<std::vector<std::string>> list_child_tables(pg_conn* connection, const std::string& schema,
                                                   const std::string& parent) {
    return text_column(connection, kListChildTables, {schema, parent});
}

Result<std::vector<driver::ExtensionEntry>> list_available_extensions(pg_conn* connection) {
    auto rows = query(connection, kListAvailableExtensions);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::ExtensionEntry> out;
    out.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        // Version and comment are read as optional, which keeps a NULL apart from an empty text.
        out.push_back(
            {rows->text(row, 0), rows->optional_text(row, 1), rows->optional_text(row, 2)});
    }
    return out;
}

Result<std::vector<std::string>> list_databases(pg_conn* connection) {
    return text_column(connection, kListDatabases);
}

Result<std::vector<driver::SchemaObject>> list_schema_objects(pg_conn* connection,
                                                              const std::string& schema,
                                                              SchemaObjectKind kind) {
    // A Result has to hold something before the switch; each case either replaces this error or
    // returns, so the empty message does not reach the caller.
    Result<Rows> rows = std::unexpected(driver::DbError::other(""));
    switch (kind) {
        case SchemaObjectKind::Sequence:
            rows = query(connection, sequences_query(), {schema});
            break;
        case SchemaObjectKind::Type:
            rows = query(connection, types_query(), {schema});
            break;
        case SchemaObjectKind::Extension:
            // Extensions belong to the database, not to a schema: the statement has no $1, and
            // `schema` plays no part.
            rows = query(connection, kListExtensions);
            break;
        case SchemaObjectKind::MaterializedView:
            rows = query(connection, kListMaterializedViews, {schema});
            break;
        default:
            // A kind without a statement here gives an empty list, not an error, and nothing is
            // sent.
            return std::vector<driver::SchemaObject>{};
    }
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::SchemaObject> out;
    out.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        out.push_back({rows->text(row, 0), rows->optional_text(row, 1), kind});
    }
    return out;
}

// The statements list_relations sends, in its order; one added there belongs here too. The views
// point at string literals and stay valid for the whole run of the program.
std::vector<std::string_view> relation_statements() {
    return {kRelations, kRelationColumns, kRelationForeignKeys};
}

Result<driver::RelationList> list_relations(pg_conn* connection, const std::string& schema) {
    driver::RelationList list;
    auto relations = query(connection, kRelations, {schema});
    if (!relations) return std::unexpected(std::move(relations.error()));
    // Holds indexes, not pointers, because the vector moves its entries as it grows.
    std::unordered_map<std::string, std::size_t> position;
    for (int row = 0; row < relations->size(); ++row) {
        // Taken before the push, the size is the index the new entry will get: 0 for the first
        // relation.
        position.emplace(relations->text(row, 0), list.relations.size());
        list.relations.push_back({relations->text(row, 0), relations->boolean(row, 1), {}});
    }
    auto columns = query(connection, kRelationColumns, {schema});
    // A failure in a later query drops what was gathered so far; the caller gets the whole list or
    // an error.
    if (!columns) return std::unexpected(std::move(columns.error()));
    for (int row = 0; row < columns->size(); ++row) {
        auto found = position.find(columns->text(row, 0));
        // The queries run one after the other, so a table created in between can have columns here
        // and no entry in the list.
        if (found == position.end()) continue;
        // Rows come sorted by attnum, so appending keeps the table's column order. The primary-key
        // flag fills both of the last two fields.
        list.relations[found->second].columns.push_back(
            {columns->text(row, 1), columns->text(row, 2), columns->boolean(row, 3),
             columns->boolean(row, 4), columns->boolean(row, 4)});
    }
    auto keys = query(connection, kRelationForeignKeys, {schema});
    if (!keys) return std::unexpected(std::move(keys.error()));
    for (int row = 0; row < keys->size(); ++row) {
        driver::ForeignKeyInfo key{keys->text(row, 1),
                                   keys->text_array(row, 2),
                                   keys->text(row, 3),
                                   keys->text(row, 4),
                                   keys->text_array(row, 5),
                                   referential_action(keys->text(row, 6)),
                                   referential_action(keys->text(row, 7))};
        // Keys go in a flat list beside the name of the table that holds them, without a lookup in
        // `position`; the referenced table may well not be among the relations.
        list.foreign_keys.emplace_back(keys->text(row, 0), std::move(key));
    }
    return list;
}

}  // namespace velmo::db::postgres::catalog
