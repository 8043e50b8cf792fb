#pragma once

// Object-tree operations on PostgreSQL objects: drops, truncation, sequence reset, materialised
// view refresh, extension install, and the statements that copy a table. Each changing operation
// runs one statement of the shared builders as its own implicit transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/schema_objects.h"
#include "db/driver/sql_with_params.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

Result<void> drop_object(pg_conn* connection, const std::string& schema,
                         const driver::SchemaObject& object);
Result<void> drop_routine(pg_conn* connection, const std::string& schema,
                          const driver::RoutineInfo& routine);
Result<void> truncate_table(pg_conn* connection, const std::string& schema,
                            const std::string& table);
Result<void> drop_table(pg_conn* connection, const std::string& schema, const std::string& table);
Result<void> reset_sequence(pg_conn* connection, const std::string& schema,
                            const std::string& sequence, std::optional<std::int64_t> restart);
Result<void> refresh_materialized_view(pg_conn* connection, const std::string& schema,
                                       const std::string& view, bool concurrently);
Result<void> install_extension(pg_conn* connection, const std::string& schema,
                               const std::string& extension);

// The statements that copy a table within its schema. On PostgreSQL the whole copy is one
// statement, so that a failure leaves no half-made table: serial columns get sequences of their
// own, generated columns are recomputed rather than copied, identity values are copied and their
// sequences moved past them. CockroachDB gets the plain structure and row statements.
Result<std::vector<driver::SqlWithParams>> copy_table_statements(pg_conn* connection,
                                                                 const std::string& schema,
                                                                 const std::string& source,
                                                                 const std::string& new_name,
                                                                 bool copy_rows, bool cockroach);

}  // namespace velmo::db::postgres::catalog
