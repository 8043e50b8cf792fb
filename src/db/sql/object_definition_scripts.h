#pragma once

// Statements that read an object's definition and scripts that recreate or replace an object.
// Text only; nothing is executed here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"
#include "db/driver/schema_objects.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::sql {

using SqlResult = std::expected<driver::SqlWithParams, driver::DbError>;

// MySQL family only; other dialects are refused.
SqlResult show_create_view_statement(std::uint8_t dialect, std::string_view view);
SqlResult show_create_event_statement(std::uint8_t dialect, std::string_view event);
SqlResult show_create_sequence_statement(std::uint8_t dialect, std::string_view schema,
                                         std::string_view sequence);
SqlResult show_create_routine_statement(std::uint8_t dialect,
                                        std::optional<std::string_view> database,
                                        std::string_view routine, driver::RoutineKind kind);
SqlResult sequence_status_statement(std::uint8_t dialect, std::string_view schema,
                                    std::string_view sequence);
// The text of one of the builders above for the MySQL family, which they never refuse.
inline std::string mysql_statement_text(const SqlResult& built) {
    return built ? built->sql : std::string();
}

// Script lines that put a sequence back so that it next hands out `next_value`.
std::string mariadb_setval_statement(std::optional<std::string_view> database,
                                     std::string_view sequence, std::int64_t next_value);
std::string tidb_setval_statement(std::optional<std::string_view> database,
                                  std::string_view sequence, std::int64_t next_value);

std::string mysql_event_script(std::string_view schema, std::string_view event,
                               std::string_view definition);

// The trigger as the SQL backup writer reads it from the catalogue: TRIGGER_NAME, ACTION_TIMING,
// EVENT_MANIPULATION and ACTION_STATEMENT (the body, in `definition`).
std::expected<std::string, driver::DbError> mysql_create_trigger_statement(
    std::uint8_t dialect, std::string_view table, const driver::TriggerInfo& trigger);

// The editable script of a routine: drop-and-create, CREATE OR REPLACE or CREATE OR ALTER by
// dialect. SQLite and DuckDB have no routines.
std::expected<std::string, driver::DbError> routine_edit_script(std::uint8_t dialect,
                                                                std::string_view schema,
                                                                const driver::RoutineInfo& routine,
                                                                std::string_view definition);

// The text without trailing white space and semicolons.
std::string trim_statement_end(std::string_view text);

}  // namespace velmo::db::sql
