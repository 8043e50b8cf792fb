#include "pernock/rpc.h"

#include <cstring>

#include "pernock/message_reader.h"
#include "pernock/type_info.h"

namespace velmo::pernock {

namespace {
using namespace type_byte;

void le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Latin1_General_CI_AS, the collation text parameters are declared with.
constexpr std::uint8_t default_collation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

std::size_t time_width(std::uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

void plp(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data) {
    le(out, data.size(), 8);
    if (!data.empty()) {
        le(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
    }
    le(out, 0, 4);
}

std::size_t int_width(ColumnType t) {
    switch (t) {
    case ColumnType::Int1: return 1;
    case ColumnType::Int2: return 2;
    case ColumnType::Int4: return 4;
    default: return 8;
    }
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
    const bool null = v.is_null();
    switch (v.type) {
    case ColumnType::Int1: case ColumnType::Int2: case ColumnType::Int4: case ColumnType::Int8: case ColumnType::Intn: {
        const std::size_t w = int_width(v.type);
        out.insert(out.end(), {Intn, static_cast<std::uint8_t>(w)});
        if (null) {
            out.push_back(0);
            return {};
        }
        const auto* i = std::get_if<std::int64_t>(&v.value);
        if (!i) return std::unexpected(TdsError::encoding("an integer parameter holds no integer"));
        out.push_back(static_cast<std::uint8_t>(w));
        le(out, static_cast<std::uint64_t>(*i), static_cast<int>(w));
        return {};
    }
    case ColumnType::Bit: case ColumnType::Bitn:
        out.insert(out.end(), {Bitn, 1});
        if (null) out.push_back(0);
        else out.insert(out.end(), {1, static_cast<std::uint8_t>(std::get<bool>(v.value) ? 1 : 0)});
        return {};
    case ColumnType::Float4: case ColumnType::Float8: case ColumnType::Floatn: {
        const bool single = v.type == ColumnType::Float4;
        out.insert(out.end(), {Floatn, static_cast<std::uint8_t>(single ? 4 : 8)});
        if (null) {
            out.push_back(0);
            return {};
        }
        const double d = std::get<double>(v.value);
        std::uint64_t bits = 0;
        if (single) {
            const float f = static_cast<float>(d);
            std::uint32_t b32;
            std::memcpy(&b32, &f, 4);
            bits = b32;
        } else {
            std::memcpy(&bits, &d, 8);
        }
        out.push_back(static_cast<std::uint8_t>(single ? 4 : 8));
        le(out, bits, single ? 4 : 8);
        return {};
    }
    case ColumnType::Guid:
        out.insert(out.end(), {Guidn, 16});
        if (null) out.push_back(0);
        else {
            out.push_back(16);
            const auto& g = std::get<Guid>(v.value).bytes;
            out.insert(out.end(), g.begin(), g.end());
        }
        return {};
    case ColumnType::Decimaln: case ColumnType::Numericn: {
        const auto* n = std::get_if<Numeric>(&v.value);
        const std::uint8_t scale = n ? n->scale : 0;
        std::uint8_t precision = 38;
        if (n) {
            const auto name = sql_type_name(v);  // numeric(p,s)
            precision = static_cast<std::uint8_t>(std::stoi(name.substr(8)));
            if (precision > 38) return std::unexpected(TdsError::encoding("a numeric parameter has more than 38 digits"));
        }
        out.insert(out.end(), {Numericn, 17, precision, scale});
        if (!n) {
            out.push_back(0);
            return {};
        }
        out.insert(out.end(), {17, static_cast<std::uint8_t>(n->negative ? 0 : 1)});
        for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(n->magnitude >> (8 * i)));
        return {};
    }
    case ColumnType::Daten:
        out.push_back(Daten);
        if (null) out.push_back(0);
        else {
            out.push_back(3);
            le(out, static_cast<std::uint64_t>(std::get<Date>(v.value).days), 3);
        }
        return {};
    case ColumnType::Timen: case ColumnType::Datetime2: case ColumnType::DatetimeOffsetn: {
        const std::uint8_t tb = v.type == ColumnType::Timen ? Timen : v.type == ColumnType::Datetime2 ? Datetime2 : DatetimeOffsetn;
        std::uint8_t scale = 7;
        if (const auto* t = std::get_if<Time>(&v.value)) scale = t->scale;
        if (const auto* t = std::get_if<DateTime2>(&v.value)) scale = t->time.scale;
        if (const auto* t = std::get_if<DateTimeOffset>(&v.value)) scale = t->utc.time.scale;
        out.insert(out.end(), {tb, scale});
        if (null) {
            out.push_back(0);
            return {};
        }
        const std::size_t w = time_width(scale);
        if (const auto* t = std::get_if<Time>(&v.value)) {
            out.push_back(static_cast<std::uint8_t>(w));
            le(out, t->increments, static_cast<int>(w));
        } else if (const auto* d = std::get_if<DateTime2>(&v.value)) {
            out.push_back(static_cast<std::uint8_t>(w + 3));
            le(out, d->time.increments, static_cast<int>(w));
            le(out, static_cast<std::uint64_t>(d->date.days), 3);
        } else if (const auto* o = std::get_if<DateTimeOffset>(&v.value)) {
            out.push_back(static_cast<std::uint8_t>(w + 5));
            le(out, o->utc.time.increments, static_cast<int>(w));
            le(out, static_cast<std::uint64_t>(o->utc.date.days), 3);
            le(out, static_cast<std::uint16_t>(o->offset_minutes), 2);
        } else {
            return std::unexpected(TdsError::encoding("a time parameter holds no time"));
        }
        return {};
    }
    case ColumnType::BigVarBin: case ColumnType::BigBinary: case ColumnType::Image: {
        const auto* b = std::get_if<Binary>(&v.value);
        const bool max = !b || b->bytes.size() > 8000;
        out.push_back(BigVarBin);
        le(out, max ? 0xFFFF : 8000, 2);
        if (max) {
            if (!b) le(out, ~0ULL, 8);
            else plp(out, b->bytes);
        } else {
            le(out, b->bytes.size(), 2);
            out.insert(out.end(), b->bytes.begin(), b->bytes.end());
        }
        return {};
    }
    default: {
        // Text of every kind travels as nvarchar.
        const auto* s = std::get_if<std::string>(&v.value);
        if (!s && !null) return std::unexpected(TdsError::encoding("a text parameter holds no text"));
        const auto units = s ? utf8_to_utf16le(*s) : std::vector<std::uint8_t>{};
        const bool max = s && s->size() > 4000;
        out.push_back(NVarchar);
        le(out, max ? 0xFFFF : 8000, 2);
        out.insert(out.end(), std::begin(default_collation), std::end(default_collation));
        if (null) le(out, 0xFFFF, 2);
        else if (max) plp(out, units);
        else {
            le(out, units.size(), 2);
            out.insert(out.end(), units.begin(), units.end());
        }
        return {};
    }
    }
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
        if (auto e = encode_value(p.value, out); !e) return std::unexpected(e.error());
    }
    return out;
}

}  // namespace velmo::pernock
