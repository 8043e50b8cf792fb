#pragma once

// Reading cells of catalogue answers.

#include <string>

#include "db/driver/query_result.h"

namespace velmo::db::clickhouse {

// The cell as plain text: empty for NULL and for a column the row lacks.
std::string cell_text(const driver::ResultSet& rows, std::size_t row, std::size_t column);

}  // namespace velmo::db::clickhouse
