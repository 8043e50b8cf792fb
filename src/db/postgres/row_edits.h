#pragma once

// Staged grid edits written in one transaction. Each update or delete must touch exactly the row
// shown: its key is counted first and the statement's own row count is checked, so a vanished
// row, a duplicate, or a row that appeared meanwhile fails the change and rolls everything back.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/db_error.h"

namespace velmo::db::postgres {

// The error of an update or delete whose key matched `count` rows (not 1); none for 1.
std::optional<driver::DbError> row_count_error(const std::string& table, std::uint64_t count);

}  // namespace velmo::db::postgres
