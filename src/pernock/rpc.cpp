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
ColumnData int_value(std::int64_t v) { return ColumnData{ColumnType::Int8, v}; }
ColumnData i32_value(std::int32_t v) { return ColumnData{ColumnType::Int4, static_cast<std::int64_t>(v)}; }

std::string sql_type_name(const ColumnData& v) {
    switch (v.type) {
    case ColumnType::Int1: return "tinyint";
    case ColumnType::Int2: return "smallint";
    case ColumnType::Int4: return "int";
    case ColumnType::Int8: case ColumnType::Intn: return "bigint";
    case ColumnType::Float4: return "float(24)";
    case ColumnType::Float8: case ColumnType::Floatn: return "float(53)";
    case ColumnType::Bit: case ColumnType::Bitn: return "bit";
    case ColumnType::Guid: return "uniqueidentifier";
    case ColumnType::Daten: return "date";
    case ColumnType::Timen: return "time";
    case ColumnType::Datetime2: return "datetime2";
    case ColumnType::DatetimeOffsetn: return "datetimeoffset";
    case ColumnType::Xml: return "xml";
    case ColumnType::Decimaln: case ColumnType::Numericn: {
        const auto* n = std::get_if<Numeric>(&v.value);
        if (!n) return "numeric";
        int digits = 1;
        unsigned __int128 whole = n->magnitude;
        for (int i = 0; i < n->scale; ++i) whole /= 10;
        while (whole >= 10) {
            whole /= 10;
            ++digits;
        }
        return "numeric(" + std::to_string(digits + n->scale) + "," + std::to_string(n->scale) + ")";
    }
    case ColumnType::BigVarBin: case ColumnType::BigBinary: case ColumnType::Image: {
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

Result<void> encode_value(const ColumnData& v, std::vector<std::uint8_t>& out) {
    auto type = natural_type_info(v);
    if (!type) return std::unexpected(type.error());
    if (auto t = encode_type_info(*type, out); !t) return t;
    return encode_column_value(v, *type, out);
}

Result<std::vector<std::uint8_t>> encode_rpc(const RpcRequest& r) {
    std::vector<std::uint8_t> out;
    le(out, 22, 4);
    le(out, 18, 4);
    le(out, 2, 2);
    le(out, r.transaction_descriptor, 8);
    le(out, 1, 4);
    le(out, 0xFFFF, 2);
    le(out, r.procedure_id, 2);
    le(out, 0, 2);  // option flags
    for (const auto& p : r.params) {
        const auto name = utf8_to_utf16le(p.name);
        if (name.size() / 2 > 255)
            return protocol_error("parameter name is too long (" + std::to_string(name.size() / 2) + " UTF-16 code units, max 255)");
        out.push_back(static_cast<std::uint8_t>(name.size() / 2));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(p.flags);
        auto e = p.table ? encode_table_value(*p.table, out) : encode_value(p.value, out);
        if (!e) return std::unexpected(e.error());
    }
    return out;
}

}  // namespace velmo::pernock
