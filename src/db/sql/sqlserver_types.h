#pragma once

// SQL Server type texts as a definition writes them, from what the catalogue stores.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::db::sql {

// nvarchar of 200 bytes is nvarchar(100), -1 is max, decimal(p,s), float(53) is float; every other
// type is its lower-case name alone.
std::string sqlserver_column_type_text(std::string_view type_name, std::int64_t max_length,
                                       std::uint8_t precision, std::uint8_t scale);

// Letters, digits, blanks and "_(),." only: such a type text may stand in a statement.
bool sqlserver_is_plain_type_text(std::string_view text);

}  // namespace velmo::db::sql
