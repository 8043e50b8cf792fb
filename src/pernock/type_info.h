#pragma once
// The type description that precedes each column of a result and each returned parameter.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pernock/message_reader.h"

namespace velmo::pernock {

// Type bytes on the wire.
namespace type_byte {
inline constexpr std::uint8_t Null = 0x1F, Int1 = 0x30, Bit = 0x32, Int2 = 0x34, Int4 = 0x38,
                              Datetime4 = 0x3A, Float4 = 0x3B, Money8 = 0x3C, Datetime = 0x3D,
                              Float8 = 0x3E, Money4 = 0x7A, Int8 = 0x7F, Guidn = 0x24, Intn = 0x26,
                              Bitn = 0x68, Decimaln = 0x6A, Numericn = 0x6C, Floatn = 0x6D,
                              Moneyn = 0x6E, Datetimen = 0x6F, Daten = 0x28, Timen = 0x29,
                              Datetime2 = 0x2A, DatetimeOffsetn = 0x2B, Char = 0x2F, VarChar = 0x27,
                              LegacyBinary = 0x2D, VarBinary = 0x25, BigVarBin = 0xA5,
                              BigVarChar = 0xA7, BigBinary = 0xAD, BigChar = 0xAF, NVarchar = 0xE7,
                              NChar = 0xEF, Text = 0x23, Image = 0x22, NText = 0x63,
                              SSVariant = 0x62, Xml = 0xF1, Udt = 0xF0, LegacyDecimal = 0x37,
                              LegacyNumeric = 0x3F;
}

struct Collation {
    std::uint32_t info = 0;  // LCID in the low 20 bits, then the comparison flags and version
    std::uint8_t sort_id = 0;
    // The UTF-8 flag of the _UTF8 collations; the flags below it are the comparison rules.
    bool utf8() const { return (info & (1u << 26)) != 0; }
    std::uint32_t lcid() const { return info & 0xFFFFF; }
};

// The schema collection an xml column's values are typed by.
struct XmlSchema {
    std::string database;
    std::string owning_schema;
    std::string collection;
};

struct TypeInfo {
    std::uint8_t type = type_byte::Null;
    std::uint32_t length = 0;  // declared length in bytes; 0xFFFF for the max types
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::optional<Collation> collation;
    std::shared_ptr<const XmlSchema> xml_schema;  // xml typed by a schema collection only
    bool plp() const;  // values arrive in chunks of a partially length-prefixed stream
    bool fixed() const;
};

Result<TypeInfo> read_type_info(MessageReader& r);
// The fixed size in bytes of a fixed-length type, 0 for the others.
std::size_t fixed_size(std::uint8_t type);
bool is_fixed_type(std::uint8_t type);
// The type's name ("Int4", "NVarchar", ...); empty for a byte that is no type.
std::string_view type_name(std::uint8_t type);

}  // namespace velmo::pernock
