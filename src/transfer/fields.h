#pragma once

// One cell as a field of a delimited (CSV, TSV) or JSON text, as the copies and exports write it.

#include <string>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::transfer {

using db::driver::CellValue;

void quote_delimited(std::string_view text, char separator, bool empty_as_quotes,
                     std::string& out);
void delimited_field(const CellValue* cell, char separator, std::string_view null_text,
                     std::string& out);
void json_string(std::string_view text, std::string& out);
void json_value(const CellValue* cell, std::string& out);
// "  " + name + ": " + value.
std::string json_field_line(std::string_view name, const CellValue* cell);

}  // namespace velmo::transfer
