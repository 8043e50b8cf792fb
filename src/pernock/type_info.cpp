/*
 * Reads the type description that stands before values on the wire, and answers questions about
 * type bytes. read_type_info() takes the type byte and then just the fields that type carries,
 * which leaves the reader at the start of whatever follows; one field too many or too few would
 * misalign the rest of the message. fixed_size() is the table that is_fixed_type() and
 * TypeInfo::fixed() rest on, and plp() tells from type and declared length whether values come in
 * chunks.
 */
#include "pernock/type_info.h"

namespace velmo::pernock {

// Zero stands both for Null, whose values have no bytes, and for a type that is not fixed;
// is_fixed_type() therefore asks for Null by name.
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

// The legacy bytes, such as Char and LegacyDecimal, have no name here and give an empty view like
// an unknown byte. The sql_variant decoder relies on that to refuse them.
std::string_view type_name(std::uint8_t t) {
    using namespace type_byte;
    switch (t) {
        case Null:
            return "Null";
        case Int1:
            return "Int1";
        case Bit:
            return "Bit";
        case Int2:
            return "Int2";
        case Int4:
            return "Int4";
        case Datetime4:
            return "Datetime4";
        case Float4:
            return "Float4";
        case Money8:
            return "Money";
        case Datetime:
            return "Datetime";
        case Float8:
            return "Float8";
        case Money4:
            return "Money4";
        case Int8:
            return "Int8";
        case Guidn:
            return "Guid";
        case Intn:
            return "Intn";
        case Bitn:
            return "Bitn";
        case Decimaln:
            return "Decimaln";
        case Numericn:
            return "Numericn";
        case Floatn:
            return "Floatn";
        case Moneyn:
            return "Money";
        case Datetimen:
            return "Datetimen";
        case Daten:
            return "Daten";
        case Timen:
            return "Timen";
        case Datetime2:
            return "Datetime2";
        case DatetimeOffsetn:
            return "DatetimeOffsetn";
        case BigVarBin:
            return "BigVarBin";
        case BigVarChar:
            return "BigVarChar";
        case BigBinary:
            return "BigBinary";
        case BigChar:
            return "BigChar";
        case NVarchar:
            return "NVarchar";
        case NChar:
            return "NChar";
        case Xml:
            return "Xml";
        case Udt:
            return "Udt";
        case Text:
            return "Text";
        case Image:
            return "Image";
        case NText:
            return "NText";
        case SSVariant:
            return "SSVariant";
        default:
            return {};
    }
}

bool is_fixed_type(std::uint8_t t) {
    return t == type_byte::Null || fixed_size(t) > 0;
}

bool TypeInfo::fixed() const {
    using namespace type_byte;
    return is_fixed_type(type);
}

bool TypeInfo::plp() const {
    using namespace type_byte;
    if (type == Xml || type == Udt) return true;
    // 0xFFFF is the marker of the max types, not a size: an NVarchar declared with 8000 has plain
    // length-prefixed values. BigBinary, BigChar and NChar have no max form, so the marker means
    // nothing for them.
    return length == 0xFFFF && (type == BigVarBin || type == BigVarChar || type == NVarchar);
}

namespace {
// Five bytes in this order: the 32-bit info, then the sort id.
Result<Collation> read_collation(MessageReader& r) {
    auto info = r.u32();
    if (!info) return std::unexpected(info.error());
    auto sort = r.u8();
    if (!sort) return std::unexpected(sort.error());
    return Collation{*info, *sort};
}

// Lets a one- or two-byte field widen into a larger member such as TypeInfo::length, and leaves
// the member alone when the read failed.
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
            // Nothing follows the type byte of a fixed type, so the length comes from the table: 4
            // for Datetime4, 0 for Null.
            ti.length = static_cast<std::uint32_t>(fixed_size(ti.type));
            return ti;
        case Guidn:
        case Intn:
        case Bitn:
        case Floatn:
        case Moneyn:
        case Datetimen:
            // This declared length later picks the concrete kind: Intn with 4 is reported as Int4.
            if (auto v = assign(r.u8(), ti.length); !v) return fail(v.error());
            return ti;
        case Decimaln:
        case Numericn:
            if (auto v = assign(r.u8(), ti.length); !v) return fail(v.error());
            if (auto v = assign(r.u8(), ti.precision); !v) return fail(v.error());
            if (auto v = assign(r.u8(), ti.scale); !v) return fail(v.error());
            // decimal(38,38) passes; a precision of 39, or a scale of 12 with a precision of 10,
            // is refused.
            if (ti.precision > 38 || ti.scale > ti.precision)
                return protocol_error("decimal/numeric: invalid precision " +
                                      std::to_string(ti.precision) + " / scale " +
                                      std::to_string(ti.scale));
            return ti;
        case Daten:
            ti.length = 3;
            return ti;
        // Only the scale is sent for these three, so length stays 0 and the width of a value has
        // to be worked out from the scale.
        case Timen:
        case Datetime2:
        case DatetimeOffsetn:
            // A scale above 7 is refused when a value of it is read.
            if (auto v = assign(r.u8(), ti.scale); !v) return fail(v.error());
            return ti;
        case BigVarBin:
        case BigBinary:
            if (auto v = assign(r.u16(), ti.length); !v) return fail(v.error());
            return ti;
        // NVarchar and NChar carry a collation as well. Their text is UTF-16 and is decoded
        // without it, but its five bytes must still be read.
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
            // Image holds bytes, not text, and has no collation; reading one would swallow the
            // start of the table name.
            if (ti.type != Image) {
                auto c = read_collation(r);
                if (!c) return fail(c.error());
                ti.collation = *c;
            }
            // The parts of the table's name are read only to get past them; none is kept.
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
            if (*schema == 1) {  // any other byte: no schema follows
                auto database = r.b_varchar();
                if (!database) return fail(database.error());
                auto owner = r.b_varchar();
                if (!owner) return fail(owner.error());
                auto collection = r.us_varchar();
                if (!collection) return fail(collection.error());
                ti.xml_schema = std::make_shared<const XmlSchema>(
                    XmlSchema{std::move(*database), std::move(*owner), std::move(*collection)});
            }
            // No length is sent for xml, so the max marker is filled in.
            ti.length = 0xFFFF;
            return ti;
        }
        case Udt: {
            if (auto v = assign(r.u16(), ti.length); !v) return fail(v.error());
            // Three short names and a long one follow the length. They are dropped, but have to be
            // consumed.
            for (int i = 0; i < 3; ++i)
                if (auto s = r.b_varchar(); !s) return fail(s.error());
            if (auto s = r.us_varchar(); !s) return fail(s.error());
            return ti;
        }
        default:
            // The legacy types end here as well. Parsing cannot go on past such a byte, because
            // the number of bytes that belong to it is not known.
            return protocol_error("invalid or unsupported column type: " + std::to_string(ti.type));
    }
}

}  // namespace velmo::pernock
