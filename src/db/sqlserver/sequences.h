#pragma once

// A sequence rebuilt as CREATE SEQUENCE: it goes on where it stands, one increment past the last
// value it handed out, or at its start when it never handed one out; its cache setting is kept.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

// Cells: type name, max length, precision, scale, start, increment, minimum, maximum, cycling,
// cache size, last used value, is cached. @P1 is the quoted two-part name.
inline constexpr std::string_view kSequenceQuery =
    "SELECT t.name, t.max_length, t.precision, t.scale, CAST(s.start_value AS nvarchar(40)), "
    "CAST(s.increment "
    "AS nvarchar(40)), CAST(s.minimum_value AS nvarchar(40)), CAST(s.maximum_value AS "
    "nvarchar(40)), "
    "s.is_cycling, CAST(s.cache_size AS nvarchar(40)), CAST(s.last_used_value AS nvarchar(40)), "
    "s.is_cached "
    "FROM sys.sequences s JOIN sys.types t ON t.user_type_id = s.user_type_id WHERE s.object_id = "
    "OBJECT_ID(@P1)";

DbResult<std::string> sequence_statement(std::string_view schema, std::string_view name,
                                         const std::vector<driver::CellValue>& row);

}  // namespace velmo::db::sqlserver
