// sql_variant values read from recorded bytes: the header is checked before the value is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pernock/type_info.h"
#include "pernock/value_decoder.h"
#include "recorded_message.h"

namespace velmo::pernock {
namespace {

using recorded::Bytes;

// The total length, then the base type, the property count and the rest as given.
Bytes variant(std::uint8_t base, std::uint8_t props, const Bytes& rest) {
    const auto total = static_cast<std::uint32_t>(2 + rest.size());
    // Sized once and filled in place: GCC 12 at -O2 takes an insert after a six-byte list for a
    // read past it (-Warray-bounds).
    Bytes b(6 + rest.size());
    b[0] = static_cast<std::uint8_t>(total);
    b[1] = static_cast<std::uint8_t>(total >> 8);
    b[2] = static_cast<std::uint8_t>(total >> 16);
    b[3] = static_cast<std::uint8_t>(total >> 24);
    b[4] = base;
    b[5] = props;
    std::copy(rest.begin(), rest.end(), b.begin() + 6);
    return b;
}

std::string decoded(const Bytes& bytes) {
    TypeInfo ti;
    ti.type = type_byte::SSVariant;
    ti.length = 8016;
    return recorded::decode(bytes, [&](MessageReader& r) -> std::string {
        auto v = decode_value(r, ti);
        if (!v) return "error: " + error_display(v.error());
        if (v->type != ColumnType::SSVariant) return "not a sql_variant";
        return v->is_null() ? "NULL" : "value " + v->text();
    });
}

TEST(SqlVariant, HeadersAreCheckedAndEachBaseTypeReadsItsProperties) {
    namespace t = type_byte;
    const std::string e = "error: Protocol error: sql_variant: ";
    struct Case {
        Bytes bytes;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, "NULL"},
        {{1, 0, 0, 0, 0x38}, e + "invalid total length 1 [bytes left]"},
        {{5, 0, 0, 0, 0xE7, 7, 0, 0, 0},
         e + "total length 5 too small for 7 property bytes [bytes left]"},
        {variant(t::BigVarBin, 2, Bytes(8003, 0)),
         e + "value length 8001 exceeds the maximum [bytes left]"},
        {variant(0x99, 0, {}), e + "unknown base type 0x99"},
        {variant(0x05, 0, {}), e + "unknown base type 0x05"},
        {variant(t::Int4, 1, {0, 7, 0, 0, 0}),
         e + "fixed base type Int4 must not carry property bytes [bytes left]"},
        {variant(t::Int4, 0, {7, 0, 0, 0}), "value 7"},
        // Too short for its type: refused instead of read past the value.
        {variant(t::Int4, 0, {7, 0}), e + "expected value length 4, got 2 [bytes left]"},
        {variant(t::Int1, 0, {}), e + "expected value length 1, got 0"},
        {variant(t::Guidn, 0, Bytes(15, 1)), e + "expected value length 16, got 15 [bytes left]"},
        {variant(t::NVarchar, 2, {0, 0, 'a', 0}),
         e + "expected 7 property byte(s), got 2 [bytes left]"},
        {variant(t::NVarchar, 7, {0, 0, 0, 0, 0, 0x40, 0x1F, 'a', 0, 'b'}),
         e + "invalid nchar length"},
        {variant(t::NVarchar, 7, {0, 0, 0, 0, 0, 0x40, 0x1F, 'a', 0, 'b', 0}), "value ab"},
        {variant(t::Numericn, 2, {5, 39, 1, 0, 0, 0, 0}),
         e + "invalid numeric scale 39 [bytes left]"},
        {variant(t::Numericn, 2, {5, 2, 2, 0, 0, 0, 0}), e + "invalid numeric sign [bytes left]"},
        {variant(t::Numericn, 2, {5, 2, 1, 0, 0, 0, 0, 0}),
         e + "invalid numeric magnitude length 5"},
        {variant(t::Numericn, 2, {5, 2}), e + "empty numeric value"},
        {variant(t::Numericn, 2, {5, 2, 0, 1, 0, 0, 0}), "value -0.01"},
        {variant(t::DatetimeOffsetn, 1, Bytes(1 + 300, 7)),
         e + "datetimeoffset time length too large [bytes left]"},
        {variant(t::Datetime2, 1, {7, 0, 0}), e + "datetime2 value too short [bytes left]"},
        // A TIME part of another width than its scale's names the scale, before it is read.
        {variant(t::Timen, 1, {7, 1, 2, 3}),
         "error: Protocol error: timen: invalid length 7 [bytes left]"},
        {variant(t::Timen, 1, {7, 1, 2, 3, 4, 5, 6}),
         "error: Protocol error: timen: invalid length 7 [bytes left]"},
        {variant(t::Datetime2, 1, {2, 1, 2, 3, 4, 5, 6, 7}),
         "error: Protocol error: timen: invalid length 2 [bytes left]"},
        // A scale no TIME has is named the same way.
        {variant(t::Timen, 1, {8, 1, 2, 3, 4, 5}),
         "error: Protocol error: timen: invalid length 8 [bytes left]"},
        {variant(t::Timen, 1, {7, 1, 2, 3, 4, 5}), "value 00:35:54.2142465"},
        {variant(t::Xml, 0, {}), e + "unsupported base type Xml"},
        {variant(t::Image, 0, {1, 2}), e + "unsupported base type Image [bytes left]"},
        {variant(t::Intn, 0, {1}), e + "unsupported base type Intn [bytes left]"},
        {variant(t::BigVarBin, 2, {0x40, 0x1F, 0xAB}), "value 0xAB"},
        {variant(t::BigVarChar, 7, {0x09, 0x04, 0, 0, 0, 0x40, 0x1F, 'h', 'i'}), "value hi"},
        // Shift_JIS: a lead byte without its trail byte.
        {variant(t::BigVarChar, 7, {0x11, 0x04, 0, 0, 0, 0x40, 0x1F, 0x93}),
         "error: Encoding error: sql_variant: invalid sequence"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.bytes), c.want) << (c.bytes.size() > 4 ? int(c.bytes[4]) : -1);
}

TEST(SqlVariant, AValueOfTheLargestLengthIsRead) {
    EXPECT_EQ(decoded(variant(type_byte::BigVarBin, 2, Bytes(8002, 0))).substr(0, 8), "value 0x");
}

}  // namespace
}  // namespace velmo::pernock
