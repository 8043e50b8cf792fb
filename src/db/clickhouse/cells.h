#pragma once

// Reading cells of catalogue answers.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/query_result.h"

namespace velmo::db::clickhouse {

// The cell as plain text: empty for NULL and for a column the row lacks.
std::string cell_text(const driver::ResultSet& rows, std::size_t row, std::size_t column);

// A count: an unsigned or non-negative integer, or a text of decimal digits ("+" allowed).
std::optional<std::uint64_t> cell_as_count(const driver::ResultSet& rows, std::size_t row,
                                           std::size_t column);
// The flags of catalogue rows: a count other than 0.
bool cell_flag(const driver::ResultSet& rows, std::size_t row, std::size_t column);

}  // namespace velmo::db::clickhouse
