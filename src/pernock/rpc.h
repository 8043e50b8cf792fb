#pragma once
// Remote procedure calls: a parameterised statement travels as a call of sp_executesql (id 10).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pernock/column_data.h"
#include "pernock/error.h"
#include "pernock/table_value.h"

namespace velmo::pernock {

// One parameter's value: a single value, or a whole table of a user-defined table type.
using RpcValue = std::variant<ColumnData, TableValue>;

// The parameter values of one statement, in order; a list of plain values converts.
struct RpcValues {
    std::vector<RpcValue> list;
    RpcValues() = default;
    RpcValues(std::vector<RpcValue> values) : list(std::move(values)) {}
    RpcValues(std::vector<ColumnData> values);
    RpcValues(std::initializer_list<RpcValue> values) : list(values) {}
};

struct RpcParam {
    std::string name;  // "stmt", "params", "@P1", ...
    std::uint8_t flags = 0;
    RpcValue value;
};

struct RpcRequest {
    std::uint16_t procedure_id = 10;
    // A procedure called by its name, in place of the id.
    std::optional<std::string> procedure_name;
    std::vector<RpcParam> params;
    std::uint64_t transaction_descriptor = 0;
};

// The type a parameter of this value is declared with in sp_executesql's declaration text.
std::string sql_type_name(const ColumnData& value);
// The same for any parameter: a table is declared by its quoted type name, read-only as the
// server requires of table-valued parameters.
std::string sql_type_name(const RpcValue& value);
Result<std::vector<std::uint8_t>> encode_rpc(const RpcRequest& request);

// Builders of parameter values.
ColumnData text_value(std::optional<std::string_view> text);
ColumnData int_value(std::int64_t v);  // bigint
ColumnData i32_value(std::int32_t v);  // int

}  // namespace velmo::pernock
