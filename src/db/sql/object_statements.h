#pragma once

// Statements that act on whole objects of the object tree: drops, emptying a table, switching the
// current database or schema, sequences, extensions, materialized views and MySQL events. Pure
// functions of the dialect and the names; a dialect that lacks the operation is refused first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "db/driver/db_error.h"
#include "db/driver/schema_objects.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql {

using StatementResult = std::expected<driver::SqlWithParams, driver::DbError>;

// "{dialect} does not support {what}".
driver::DbError unsupported_by(driver::SqlDialect dialect, std::string_view what);

StatementResult drop_object_statement(driver::SqlDialect dialect, std::string_view schema,
                                      const driver::SchemaObject& object);
StatementResult drop_routine_statement(driver::SqlDialect dialect, std::string_view schema,
                                       const driver::RoutineInfo& routine);
driver::SqlWithParams drop_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                           std::string_view table);
driver::SqlWithParams truncate_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                               std::string_view table);
// "DROP VIEW q", or "DROP MATERIALIZED VIEW q" for a materialized view on the PostgreSQL family;
// "DROP TABLE q" on a ClickHouse server before 20.1, which drops views only so.
driver::SqlWithParams drop_view_statement(driver::SqlDialect dialect, std::string_view schema,
                                          std::string_view view, bool materialized,
                                          std::string_view server_version);
StatementResult rename_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                       std::string_view table, std::string_view new_name);
// SQLite cannot rename a view; a materialized view is named as one on the PostgreSQL family.
StatementResult rename_view_statement(driver::SqlDialect dialect, std::string_view schema,
                                      std::string_view view, std::string_view new_name,
                                      bool materialized);
// ClickHouse's "SYSTEM RELOAD DICTIONARY" of the database-qualified dictionary.
driver::SqlWithParams reload_dictionary_statement(std::string_view database,
                                                  std::string_view dictionary);
// "CREATE DATABASE" with the quoted name; SQLite and DuckDB databases are files and refused.
StatementResult create_database_statement(driver::SqlDialect dialect, std::string_view name);
StatementResult switch_database_sql(driver::SqlDialect dialect, std::string_view name);
StatementResult reset_sequence_statement(driver::SqlDialect dialect, std::string_view schema,
                                         std::string_view sequence,
                                         std::optional<std::int64_t> restart_value);
StatementResult install_extension_statement(driver::SqlDialect dialect, std::string_view schema,
                                            std::string_view extension);
StatementResult refresh_materialized_view_statement(driver::SqlDialect dialect,
                                                    std::string_view schema, std::string_view view,
                                                    bool concurrently);
StatementResult set_event_enabled_statement(driver::SqlDialect dialect, std::string_view schema,
                                            std::string_view event, bool enabled);
StatementResult list_events_statement(driver::SqlDialect dialect, std::string_view schema);
StatementResult list_sequences_statement(driver::SqlDialect dialect, std::string_view schema);

}  // namespace velmo::db::sql
