#pragma once
// A table-valued parameter: a whole table of a user-defined table type sent as one RPC parameter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pernock/column_data.h"
#include "pernock/error.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

struct TableColumn {
    std::uint16_t flags = 0x0001;  // nullable
    TypeInfo type;
    std::string table_name = {};  // sent for text, ntext and image columns only
};

struct TableValue {
    std::string type_schema;  // may be empty
    std::string table_type;
    // Without columns the server takes the table type's own; each value then goes in its own form.
    std::optional<std::vector<TableColumn>> columns;
    std::vector<std::vector<ColumnData>> rows;  // each in column order
};

// The parameter's type and value bytes: everything after its name and status byte.
Result<void> encode_table_value(const TableValue& table, std::vector<std::uint8_t>& out);

}  // namespace velmo::pernock
