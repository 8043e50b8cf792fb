#pragma once

// Statements joined into one script that a query tab's Run All cuts back into the same
// statements: each ended by the dialect's delimiter (a GO line for SQL Server), a MySQL body that
// holds ";" between DELIMITER lines.

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::db::sql_split {

std::string runnable_script(std::uint8_t dialect, const std::vector<std::string>& statements);

}  // namespace velmo::db::sql_split
