#include "pernock/rpc.h"

#include <cstring>

#include "pernock/message_reader.h"
#include "pernock/type_info.h"
#include "pernock/value_encoder.h"

namespace velmo::pernock {

namespace {
using namespace type_byte;

void le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

ColumnData text_value(std::optional<std::string_view> text) {
    if (!text) return ColumnData{ColumnType::NVarchar, std::monostate{}};
    return ColumnData{ColumnType::NVarchar, std::string(*text)};
}
ColumnData int_value(std::int64_t v) {
    return ColumnData{ColumnType::Int8, v};
}
ColumnData i32_value(std::int32_t v) {
    return ColumnData{ColumnType::Int4, static_cast<std::int64_t>(v)};
}

std::string sql_type_name(const ColumnData& v) {
    switch (v.type) {
        case ColumnType::Int1:
            return "tinyint";
        case ColumnType::Int2:
            return "smallint";
        case ColumnType::Int4:
            return "int";
        case ColumnType::Int8:
        case ColumnType::Intn:
            return "bigint";
        case ColumnType::Float4:
            return "float(24)";
        case ColumnType::Float8:
        case ColumnType::Floatn:
            return "float(53)";
        case ColumnType::Bit:
        case ColumnType::Bitn:
            return "bit";
        case ColumnType::Guid:
            return "uniqueidentifier";
        case ColumnType::Daten:
            return "date";
        case ColumnType::Timen:
            return "time";
        case ColumnType::Datetime2:
            return "datetime2";
        case ColumnType::DatetimeOffsetn:
            return "datetimeoffset";
        case ColumnType::Xml:
            return "xml";
        case ColumnType::Money:
            return "money";
        case ColumnType::Money4:
            return "smallmoney";
        case ColumnType::Datetime:
        case ColumnType::Datetimen:
            return "datetime";
        case ColumnType::Datetime4:
            return "smalldatetime";
        case ColumnType::Decimaln:
        case ColumnType::Numericn: {
            const auto* n = std::get_if<Numeric>(&v.value);
            if (!n) return "numeric";
            int digits = 1;
            unsigned __int128 whole = n->magnitude;
            for (int i = 0; i < n->scale; ++i) whole /= 10;
            while (whole >= 10) {
                whole /= 10;
                ++digits;
            }
            return "numeric(" + std::to_string(digits + n->scale) + "," + std::to_string(n->scale) +
                   ")";
        }
        case ColumnType::BigVarBin:
        case ColumnType::BigBinary:
        case ColumnType::Image: {
            const auto* b = std::get_if<Binary>(&v.value);
            return b && b->bytes.size() <= 8000 ? "varbinary(8000)" : "varbinary(max)";
        }
        default: {
            const auto* s = std::get_if<std::string>(&v.value);
            if (!s || s->size() <= 4000) return "nvarchar(4000)";
            return s->size() <= (1u << 30) ? "nvarchar(max)" : "ntext(max)";
        }
    }
}

namespace {

// A bracketed name part: a closing bracket inside is doubled, so no name can end the part early.
std::string bracketed(std::string_view name) {
    std::string out = "[";
    for (const char c : name) {
        out += c;
        if (c == ']') out += ']';
    }
    return out + "]";
}

}  // namespace

RpcValues::RpcValues(std::vector<ColumnData> values) {
    list.reserve(values.size());
    for (auto& v : values) list.emplace_back(std::move(v));
}

std::string sql_type_name(const RpcValue& v) {
    if (const auto* value = std::get_if<ColumnData>(&v)) return sql_type_name(*value);
    const auto& table = std::get<TableValue>(v);
    std::string name = table.type_schema.empty() ? "" : bracketed(table.type_schema) + ".";
    return name + bracketed(table.table_type) + " READONLY";
}

Result<std::vector<std::uint8_t>> encode_rpc(const RpcRequest& r) {
    std::vector<std::uint8_t> out;
    le(out, 22, 4);
    le(out, 18, 4);
    le(out, 2, 2);
    le(out, r.transaction_descriptor, 8);
    le(out, 1, 4);
    if (r.procedure_name) {
        const auto units = utf8_to_utf16le(*r.procedure_name);
        const std::size_t count = units.size() / 2;
        if (count > 0xFFFF)
            return std::unexpected(TdsError::protocol("RPC procedure name is too long (" +
                                                      std::to_string(count) +
                                                      " UTF-16 code units, max 65535)"));
        le(out, count, 2);
        out.insert(out.end(), units.begin(), units.end());
    } else {
        le(out, 0xFFFF, 2);  // the name length that marks a procedure given by id
        le(out, r.procedure_id, 2);
    }
    le(out, 0, 2);  // option flags
    for (const auto& p : r.params) {
        if (auto named = write_b_varchar(p.name, out); !named)
            return std::unexpected(named.error());
        out.push_back(p.flags);
        const auto* table = std::get_if<TableValue>(&p.value);
        auto e = table ? encode_table_value(*table, out)
                       : encode_value(std::get<ColumnData>(p.value), out);
        if (!e) return std::unexpected(e.error());
    }
    return out;
}

}  // namespace velmo::pernock
