#include "pernock/type_info.h"

namespace velmo::pernock {

std::size_t fixed_size(std::uint8_t t) {
    using namespace type_byte;
    switch (t) {
        case Null:
            return 0;
        case Int1:
        case Bit:
            return 1;
        case Int2:
            return 2;
        case Int4:
        case Datetime4:
        case Float4:
        case Money4:
            return 4;
        case Money8:
        case Datetime:
        case Float8:
        case Int8:
            return 8;
        default:
            return 0;
    }
}

bool TypeInfo::fixed() const {
    using namespace type_byte;
    return type == Null || fixed_size(type) > 0;
}

bool TypeInfo::plp() const {
    using namespace type_byte;
    if (type == Xml || type == Udt) return true;
    return length == 0xFFFF && (type == BigVarBin || type == BigVarChar || type == NVarchar);
}

namespace {
Result<Collation> read_collation(MessageReader& r) {
    auto info = r.u32();
    if (!info) return std::unexpected(info.error());
    auto sort = r.u8();
    if (!sort) return std::unexpected(sort.error());
    return Collation{*info, *sort};
}

template <typename T>
Result<void> assign(Result<T> v, auto& into) {
    if (!v) return std::unexpected(v.error());
    into = *v;
    return {};
}
}  // namespace

Result<TypeInfo> read_type_info(MessageReader& r) {
    using namespace type_byte;
    TypeInfo ti;
    if (auto t = r.u8(); !t)
        return std::unexpected(t.error());
    else
        ti.type = *t;
    auto fail = [](const TdsError& e) -> Result<TypeInfo> { return std::unexpected(e); };
    switch (ti.type) {
        case Null:
        case Int1:
        case Bit:
        case Int2:
        case Int4:
        case Datetime4:
        case Float4:
        case Money8:
        case Datetime:
        case Float8:
        case Money4:
        case Int8:
            ti.length = static_cast<std::uint32_t>(fixed_size(ti.type));
            return ti;
        case Guidn:
        case Intn:
        case Bitn:
        case Floatn:
        case Moneyn:
        case Datetimen:
        case Char:
        case VarChar:
        case LegacyBinary:
        case VarBinary:
            if (auto v = assign(r.u8(), ti.length); !v) return fail(v.error());
            return ti;
        case Decimaln:
        case Numericn:
        case LegacyDecimal:
        case LegacyNumeric:
            if (auto v = assign(r.u8(), ti.length); !v) return fail(v.error());
            if (auto v = assign(r.u8(), ti.precision); !v) return fail(v.error());
            if (auto v = assign(r.u8(), ti.scale); !v) return fail(v.error());
            if (ti.precision < 1 || ti.precision > 38)
                return protocol_error("numeric precision " + std::to_string(ti.precision) +
                                      " is outside 1..38");
            return ti;
        case Daten:
            ti.length = 3;
            return ti;
        case Timen:
        case Datetime2:
        case DatetimeOffsetn:
            if (auto v = assign(r.u8(), ti.scale); !v) return fail(v.error());
            if (ti.scale > 7)
                return protocol_error("time scale " + std::to_string(ti.scale) + " is above 7");
            return ti;
        case BigVarBin:
        case BigBinary:
            if (auto v = assign(r.u16(), ti.length); !v) return fail(v.error());
            return ti;
        case BigVarChar:
        case BigChar:
        case NVarchar:
        case NChar: {
            if (auto v = assign(r.u16(), ti.length); !v) return fail(v.error());
            auto c = read_collation(r);
            if (!c) return fail(c.error());
            ti.collation = *c;
            return ti;
        }
        case Text:
        case NText:
        case Image: {
            if (auto v = assign(r.u32(), ti.length); !v) return fail(v.error());
            if (ti.type != Image) {
                auto c = read_collation(r);
                if (!c) return fail(c.error());
                ti.collation = *c;
            }
            auto parts = r.u8();
            if (!parts) return fail(parts.error());
            for (int i = 0; i < *parts; ++i)
                if (auto name = r.us_varchar(); !name) return fail(name.error());
            return ti;
        }
        case SSVariant:
            if (auto v = assign(r.u32(), ti.length); !v) return fail(v.error());
            return ti;
        case Xml: {
            auto schema = r.u8();
            if (!schema) return fail(schema.error());
            if (*schema) {
                for (int i = 0; i < 2; ++i)
                    if (auto s = r.b_varchar(); !s) return fail(s.error());
                if (auto s = r.us_varchar(); !s) return fail(s.error());
            }
            ti.length = 0xFFFF;
            return ti;
        }
        case Udt: {
            if (auto v = assign(r.u16(), ti.length); !v) return fail(v.error());
            for (int i = 0; i < 3; ++i)
                if (auto s = r.b_varchar(); !s) return fail(s.error());
            if (auto s = r.us_varchar(); !s) return fail(s.error());
            return ti;
        }
        default:
            return protocol_error("invalid type byte " + std::to_string(ti.type) +
                                  " in type information");
    }
}

}  // namespace velmo::pernock
