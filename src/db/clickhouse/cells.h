#pragma once

// Reading cells of catalogue answers.

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"

namespace velmo::db::clickhouse {

// A cell as plain text: empty for NULL, numbers in plain decimal (floats in their shortest exact
// digits, never with an exponent; "inf", "-inf", "NaN"), bytes as UTF-8 with U+FFFD for what is
// not, the text kinds as they are.
std::string cell_text(const driver::CellValue& cell);
// The same for a cell of an answer; empty for a column the row lacks.
std::string cell_text(const driver::ResultSet& rows, std::size_t row, std::size_t column);

// A count: an unsigned or non-negative integer, or a text of decimal digits ("+" allowed).
std::optional<std::uint64_t> cell_as_count(const driver::CellValue& cell);
std::optional<std::uint64_t> cell_as_count(const driver::ResultSet& rows, std::size_t row,
                                           std::size_t column);
// The flags of catalogue rows: a count other than 0.
bool cell_flag(const driver::ResultSet& rows, std::size_t row, std::size_t column);

}  // namespace velmo::db::clickhouse
