#pragma once
// Remote procedure calls: a parameterised statement travels as a call of sp_executesql (id 10).

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "pernock/column_data.h"
#include "pernock/error.h"
#include "pernock/table_value.h"

namespace velmo::pernock {

struct RpcParam {
    std::string name;  // "stmt", "params", "@P1", ...
    std::uint8_t flags = 0;
    ColumnData value;
    std::optional<TableValue> table;  // a table-valued parameter, sent in place of `value`
};

struct RpcRequest {
    std::uint16_t procedure_id = 10;
    std::vector<RpcParam> params;
    std::uint64_t transaction_descriptor = 0;
};

// The type a parameter of this value is declared with in sp_executesql's declaration text.
std::string sql_type_name(const ColumnData& value);
Result<std::vector<std::uint8_t>> encode_rpc(const RpcRequest& request);
// Writes the value with its own TYPE_INFO, the wire type picked from the value.
Result<void> encode_value(const ColumnData& value, std::vector<std::uint8_t>& out);

// Builders of parameter values.
ColumnData text_value(std::optional<std::string_view> text);
ColumnData int_value(std::int64_t v);  // bigint
ColumnData i32_value(std::int32_t v);  // int

}  // namespace velmo::pernock
