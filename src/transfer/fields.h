#pragma once

// One cell as a field of a delimited (CSV, TSV) or JSON text, as the copies and exports write it.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::transfer {

using db::driver::CellValue;

void quote_delimited(std::string_view text, char separator, bool empty_as_quotes,
                     std::string& out);
void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     std::string& out);
// The CSV field of a cell of a column of `type` (the engine's name, empty when unknown) read from
// the engine of `dialect`, in the form the CSV import reads back into that column as the same
// value: a MySQL YEAR in four digits, a SQLite infinity as the number SQLite reads as one, and
// a SQLite column with no declared type keeping each value's storage class (texts quoted,
// reals with a point or exponent). False, with nothing written, where no field carries the
// value (a DuckDB UNION, whose member a text does not name).
bool export_field(const CellValue* cell, std::uint8_t dialect, std::string_view type,
                  char separator, std::string_view null_text, std::string& out);
// Why `export_field` refused the column.
std::string export_field_refusal(std::string_view column, std::string_view type);
void json_string(std::string_view text, std::string& out);
void json_value(const CellValue* cell, std::string& out);
// "  " + name + ": " + value.
std::string json_field_line(std::string_view name, const CellValue* cell);

}  // namespace velmo::transfer
