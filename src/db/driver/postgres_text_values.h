#pragma once

// PostgreSQL values in the text result format, and parameters for libpq, as cells.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::db::driver {

using PostgresOid = unsigned int;

// The value of one text-format field of a column of type `oid`.
CellValue postgres_text_cell(PostgresOid oid, std::string_view text);

// The type name of a built-in type oid, as the grid shows it; none for other types.
std::optional<std::string> postgres_builtin_type_name(PostgresOid oid);

// The text form libpq sends for a bound value; none for null. Bytes go in bytea's hex form.
std::optional<std::string> postgres_param_text(const CellValue& value);

}  // namespace velmo::db::driver
