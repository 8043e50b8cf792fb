#pragma once

// What a PostgreSQL database holds, read afresh from pg_catalog on a connection the caller has
// checked out: schemas, tables, views, routines, partitions, extensions, other schema objects,
// databases and the relation list of the ER diagram. Names are always bound, never spliced.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/schema_objects.h"
#include "db/driver/table_catalog.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

Result<std::vector<std::string>> list_schemas(pg_conn* connection);
// Schemas not owned by an extension first, each group by name.
Result<std::vector<driver::SchemaEntry>> list_schemas_detailed(pg_conn* connection);
// Ordinary, partitioned and foreign tables; partitions are left out.
Result<std::vector<std::string>> list_tables(pg_conn* connection, const std::string& schema);
// Views and materialised views.
Result<std::vector<std::string>> list_views(pg_conn* connection, const std::string& schema);
Result<std::vector<driver::RoutineInfo>> list_routines(pg_conn* connection,
                                                       const std::string& schema);
// The partitions of the parent that lie in the parent's schema.
Result<std::vector<std::string>> list_child_tables(pg_conn* connection, const std::string& schema,
                                                   const std::string& parent);
Result<std::vector<driver::ExtensionEntry>> list_available_extensions(pg_conn* connection);
Result<std::vector<std::string>> list_databases(pg_conn* connection);
// Sequences, types, extensions (of the whole database) and materialised views; other kinds give an
// empty list.
Result<std::vector<driver::SchemaObject>> list_schema_objects(pg_conn* connection,
                                                              const std::string& schema,
                                                              driver::SchemaObjectKind kind);
Result<driver::RelationList> list_relations(pg_conn* connection, const std::string& schema);
// The three statements list_relations runs, each with the schema as $1 (for benchmarks' peers).
std::vector<std::string_view> relation_statements();

}  // namespace velmo::db::postgres::catalog
