#include "pernock/value_encoder.h"

#include <cstring>

#include "pernock/code_page.h"
#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {
using namespace type_byte;

void le(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Latin1_General_CI_AS, the collation text parameters are declared with.
constexpr Collation default_collation{0x00D00409, 0x34};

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

std::uint8_t digits_of(const Numeric& n) {
    int digits = 1;
    unsigned __int128 whole = n.magnitude;
    for (int i = 0; i < n.scale; ++i) whole /= 10;
    while (whole >= 10) {
        whole /= 10;
        ++digits;
    }
    return static_cast<std::uint8_t>(digits + n.scale);
}

std::unexpected<TdsError> refuse(const char* what) { return std::unexpected(TdsError::encoding(what)); }

// Increments of 10^-from seconds as increments of 10^-to seconds.
std::uint64_t rescale(std::uint64_t increments, std::uint8_t from, std::uint8_t to) {
    for (; from < to; ++from) increments *= 10;
    for (; from > to; --from) increments /= 10;
    return increments;
}

std::uint8_t time_scale(const ColumnData& v) {
    if (const auto* t = std::get_if<Time>(&v.value)) return t->scale;
    if (const auto* t = std::get_if<DateTime2>(&v.value)) return t->time.scale;
    if (const auto* t = std::get_if<DateTimeOffset>(&v.value)) return t->utc.time.scale;
    return 7;
}

// An integer, bit or float value in `w` bytes, with a length byte for the nullable types.
Result<void> fixed_bytes(const ColumnData& v, std::uint8_t type, std::size_t w, std::vector<std::uint8_t>& out,
                         bool with_length) {
    if (v.is_null()) {
        if (!with_length) return refuse("a NULL value for a column of a fixed-length type");
        out.push_back(0);
        return {};
    }
    const auto* i = std::get_if<std::int64_t>(&v.value);
    const auto* b = std::get_if<bool>(&v.value);
    const auto* d = std::get_if<double>(&v.value);
    if (with_length) out.push_back(static_cast<std::uint8_t>(w));
    if (type == Float4 || type == Float8 || type == Floatn) {
        if (!i && !d) return refuse("the value does not fit its column's type");
        const double x = d ? *d : static_cast<double>(*i);
        if (w == 4) {
            const float f = static_cast<float>(x);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            le(out, bits, 4);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &x, 8);
            le(out, bits, 8);
        }
        return {};
    }
    if (!i && !b) return refuse("the value does not fit its column's type");
    le(out, i ? static_cast<std::uint64_t>(*i) : (*b ? 1 : 0), w);
    return {};
}

Result<void> text_bytes(const ColumnData& v, const TypeInfo& c, std::vector<std::uint8_t>& out) {
    const bool max = c.length == 0xFFFF;
    if (v.is_null()) {
        if (max) le(out, ~0ULL, 8);
        else le(out, 0xFFFF, 2);
        return {};
    }
    std::vector<std::uint8_t> bytes;
    if (const auto* s = std::get_if<std::string>(&v.value)) {
        if (c.type == NVarchar || c.type == NChar) {
            bytes = utf8_to_utf16le(*s);
        } else if (c.collation && c.collation->utf8()) {
            bytes.assign(s->begin(), s->end());
        } else {
            auto page = code_page(c.collation.value_or(default_collation));
            if (!page) return std::unexpected(page.error());
            auto encoded = encode_code_page(*page, *s);
            if (!encoded) return std::unexpected(encoded.error());
            bytes = std::move(*encoded);
        }
    } else if (const auto* b = std::get_if<Binary>(&v.value)) {
        bytes = b->bytes;
    } else {
        return refuse("the value does not fit its column's type");
    }
    if (max) {
        plp(out, bytes);
    } else {
        if (bytes.size() > c.length) return refuse("the value is longer than its column");
        le(out, bytes.size(), 2);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return {};
}

}  // namespace

Result<TypeInfo> natural_type_info(const ColumnData& v) {
    TypeInfo t;
    switch (v.type) {
    case ColumnType::Int1: case ColumnType::Int2: case ColumnType::Int4: case ColumnType::Int8: case ColumnType::Intn:
        if (!v.is_null() && !std::holds_alternative<std::int64_t>(v.value)) return refuse("an integer parameter holds no integer");
        t.type = Intn;
        t.length = static_cast<std::uint32_t>(int_width(v.type));
        return t;
    case ColumnType::Bit: case ColumnType::Bitn:
        t.type = Bitn;
        t.length = 1;
        return t;
    case ColumnType::Float4: case ColumnType::Float8: case ColumnType::Floatn:
        t.type = Floatn;
        t.length = v.type == ColumnType::Float4 ? 4 : 8;
        return t;
    case ColumnType::Guid:
        t.type = Guidn;
        t.length = 16;
        return t;
    case ColumnType::Decimaln: case ColumnType::Numericn: {
        t.type = Numericn;
        t.length = 17;
        t.precision = 38;
        if (const auto* n = std::get_if<Numeric>(&v.value)) {
            t.precision = digits_of(*n);
            t.scale = n->scale;
            if (t.precision > 38) return refuse("a numeric parameter has more than 38 digits");
        }
        return t;
    }
    case ColumnType::Daten:
        t.type = Daten;
        t.length = 3;
        return t;
    case ColumnType::Timen: case ColumnType::Datetime2: case ColumnType::DatetimeOffsetn:
        t.type = v.type == ColumnType::Timen ? Timen : v.type == ColumnType::Datetime2 ? Datetime2 : DatetimeOffsetn;
        t.scale = time_scale(v);
        return t;
    case ColumnType::BigVarBin: case ColumnType::BigBinary: case ColumnType::Image: {
        const auto* b = std::get_if<Binary>(&v.value);
        t.type = BigVarBin;
        t.length = !b || b->bytes.size() > 8000 ? 0xFFFF : 8000;
        return t;
    }
    default: {
        // Text of every kind travels as nvarchar.
        const auto* s = std::get_if<std::string>(&v.value);
        if (!s && !v.is_null()) return refuse("a text parameter holds no text");
        t.type = NVarchar;
        t.length = s && s->size() > 4000 ? 0xFFFF : 8000;
        t.collation = default_collation;
        return t;
    }
    }
}

Result<void> encode_type_info(const TypeInfo& t, std::vector<std::uint8_t>& out) {
    out.push_back(t.type);
    switch (t.type) {
    case Null: case Int1: case Bit: case Int2: case Int4: case Datetime4: case Float4: case Money8: case Datetime:
    case Float8: case Money4: case Int8: case Daten:
        return {};
    case Guidn: case Intn: case Bitn: case Floatn: case Moneyn: case Datetimen:
        out.push_back(static_cast<std::uint8_t>(t.length));
        return {};
    case Decimaln: case Numericn:
        out.insert(out.end(), {static_cast<std::uint8_t>(t.length), t.precision, t.scale});
        return {};
    case Timen: case Datetime2: case DatetimeOffsetn:
        out.push_back(t.scale);
        return {};
    case BigVarBin: case BigBinary:
        le(out, t.length, 2);
        return {};
    case BigVarChar: case BigChar: case NVarchar: case NChar: {
        le(out, t.length, 2);
        const Collation c = t.collation.value_or(default_collation);
        le(out, c.info, 4);
        out.push_back(c.sort_id);
        return {};
    }
    default:
        out.pop_back();
        return std::unexpected(TdsError::encoding("encoding a " + std::to_string(t.type) + " var-len context is not supported"));
    }
}

Result<void> encode_column_value(const ColumnData& v, const TypeInfo& c, std::vector<std::uint8_t>& out) {
    // The types with a one-byte length send NULL as a length of 0.
    const bool one_byte_length = c.type == Guidn || c.type == Decimaln || c.type == Numericn || c.type == Daten ||
                                 c.type == Timen || c.type == Datetime2 || c.type == DatetimeOffsetn;
    if (v.is_null() && one_byte_length) {
        out.push_back(0);
        return {};
    }
    switch (c.type) {
    case Int1: case Bit: case Int2: case Int4: case Int8: case Float4: case Float8:
        return fixed_bytes(v, c.type, fixed_size(c.type), out, false);
    case Intn: case Bitn: case Floatn:
        return fixed_bytes(v, c.type, c.length, out, true);
    case Guidn: {
        const auto* g = std::get_if<Guid>(&v.value);
        if (!g) return refuse("the value does not fit its column's type");
        out.push_back(16);
        out.insert(out.end(), g->bytes.begin(), g->bytes.end());
        return {};
    }
    case Decimaln: case Numericn: {
        const auto* n = std::get_if<Numeric>(&v.value);
        if (!n) return refuse("the value does not fit its column's type");
        unsigned __int128 m = n->magnitude;
        for (int s = n->scale; s < c.scale; ++s) m *= 10;
        if (n->scale > c.scale) return refuse("the value has more decimal places than its column");
        out.insert(out.end(), {static_cast<std::uint8_t>(c.length), static_cast<std::uint8_t>(n->negative ? 0 : 1)});
        for (std::size_t i = 0; i + 1 < c.length; ++i) out.push_back(static_cast<std::uint8_t>(i < 16 ? m >> (8 * i) : 0));
        return {};
    }
    case Daten: {
        const auto* d = std::get_if<Date>(&v.value);
        if (!d) return refuse("the value does not fit its column's type");
        out.push_back(3);
        le(out, static_cast<std::uint64_t>(d->days), 3);
        return {};
    }
    case Timen: case Datetime2: case DatetimeOffsetn: {
        const std::size_t w = time_width(c.scale);
        if (const auto* t = std::get_if<Time>(&v.value); t && c.type == Timen) {
            out.push_back(static_cast<std::uint8_t>(w));
            le(out, rescale(t->increments, t->scale, c.scale), w);
        } else if (const auto* d = std::get_if<DateTime2>(&v.value); d && c.type == Datetime2) {
            out.push_back(static_cast<std::uint8_t>(w + 3));
            le(out, rescale(d->time.increments, d->time.scale, c.scale), w);
            le(out, static_cast<std::uint64_t>(d->date.days), 3);
        } else if (const auto* o = std::get_if<DateTimeOffset>(&v.value); o && c.type == DatetimeOffsetn) {
            out.push_back(static_cast<std::uint8_t>(w + 5));
            le(out, rescale(o->utc.time.increments, o->utc.time.scale, c.scale), w);
            le(out, static_cast<std::uint64_t>(o->utc.date.days), 3);
            le(out, static_cast<std::uint16_t>(o->offset_minutes), 2);
        } else {
            return refuse("a time parameter holds no time");
        }
        return {};
    }
    case BigVarBin: case BigBinary: case BigVarChar: case BigChar: case NVarchar: case NChar:
        return text_bytes(v, c, out);
    default:
        return std::unexpected(TdsError::encoding("values of type " + std::to_string(c.type) + " cannot be encoded"));
    }
}

}  // namespace velmo::pernock
