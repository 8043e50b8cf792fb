#pragma once

// The definition text of one function or procedure, each overload addressed by its identity
// argument text. CockroachDB procedures are read with SHOW CREATE PROCEDURE, whose answer holds
// every overload and is narrowed down here by the parameter types.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/schema_objects.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

Result<std::string> routine_definition(pg_conn* connection, const std::string& schema,
                                       const driver::RoutineInfo& routine, bool cockroach);

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

// One row of SHOW CREATE PROCEDURE.
struct OverloadRow {
    std::string name;
    std::string create_statement;
};

// The pieces of an argument list, split at commas outside parentheses and trimmed.
std::vector<std::string> split_arguments(std::string_view text);

// Whether the parameter types on the statement's first line equal the wanted pieces.
bool matches_overload(const OverloadRow& row, const std::vector<std::string>& wanted);

// The one statement among the rows that fits the argument text, or the query error "cannot tell
// which overload of name(arguments) to show".
Result<std::string> pick_overload(const std::vector<OverloadRow>& rows, std::string_view name,
                                  std::string_view arguments);

}  // namespace velmo::db::postgres::cockroach
