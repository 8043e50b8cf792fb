#pragma once
// Values sent to the server: the TYPE_INFO a value travels with, and its bytes in the form of a
// given column type (an RPC parameter's own type, or a table-valued parameter's column).

#include <cstdint>
#include <vector>

#include "pernock/column_data.h"
#include "pernock/error.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

// The wire type a parameter of this value is sent as.
Result<TypeInfo> natural_type_info(const ColumnData& value);
Result<void> encode_type_info(const TypeInfo& type, std::vector<std::uint8_t>& out);
// The value with its own TYPE_INFO, the wire type picked from the value.
Result<void> encode_value(const ColumnData& value, std::vector<std::uint8_t>& out);
// The value's bytes in the column's form (length prefix, PLP chunks or fixed bytes).
Result<void> encode_column_value(const ColumnData& value, const TypeInfo& column,
                                 std::vector<std::uint8_t>& out);

}  // namespace velmo::pernock
