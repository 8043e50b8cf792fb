// Value lengths a type cannot have, read from recorded bytes: each fails with its type's text.

#include <gtest/gtest.h>

#include <string>

#include "pernock/type_info.h"
#include "pernock/value_decoder.h"
#include "recorded_message.h"

namespace velmo::pernock {
namespace {

using recorded::Bytes;

// Runs hand-written value bytes through decode_value and compares the whole error text, so a
// change of wording fails as well as a change of behaviour. A case builds its own TypeInfo and its
// own reader, so no state passes from one case to the next. The lambdas turn both outcomes into a
// string: a length that decodes by mistake shows up as "a value" beside the expected error. The
// tests cover lengths a type cannot have, time scales above 7, and the size limit of a value sent
// in chunks.
TEST(ValueLengths, EachTypeNamesTheLengthItCannotTake) {
    namespace t = type_byte;
    struct Case {
        std::uint8_t type;
        std::uint32_t declared;
        Bytes bytes;  // the length byte and the value
        std::string want;
    };
    // The first byte is the length the value claims, while declared is what the column metadata
    // says: an intn declared as 4 with a length byte of 3 is refused as 3. For datetimen the
    // expected text carries the declared 8. In the scale cases the time part is what remains
    // without the date and offset: 7 bytes of datetime2 less 3 for the date leave 4, where scale 2
    // takes 3.
    const std::vector<Case> cases = {
        {t::Intn, 4, {3, 1, 2, 3}, "intn: length of 3 is invalid"},
        {t::Bitn, 1, {2, 1, 1}, "bitn: length of 2 is invalid"},
        {t::Floatn, 8, {5, 1, 2, 3, 4, 5}, "floatn: length of 5 is invalid"},
        {t::Guidn, 16, {2, 1, 2}, "guid: length of 2 is invalid"},
        {t::Daten, 3, {2, 1, 2}, "daten: length of 2 is invalid"},
        {t::Moneyn, 8, {5, 1, 2, 3, 4, 5}, "money: length of 5 is invalid"},
        {t::Datetimen, 8, {6, 1, 2, 3, 4, 5, 6}, "datetimen: length of 8 is invalid"},
        {t::Datetime2, 7, {2, 1, 2}, "datetime2: invalid value length 2"},
        {t::DatetimeOffsetn, 7, {4, 1, 2, 3, 4}, "datetimeoffset: invalid value length 4"},
        // A TIME part whose length its scale (2 here: three bytes) does not have names the scale.
        {t::Timen, 2, {6, 1, 2, 3, 4, 5, 6}, "timen: invalid value length 6"},
        {t::Timen, 2, {4, 1, 2, 3, 4}, "timen: invalid length 2"},
        {t::Datetime2, 2, {7, 1, 2, 3, 4, 5, 6, 7}, "timen: invalid length 2"},
        {t::DatetimeOffsetn, 2, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "timen: invalid length 2"},
        {t::NVarchar, 50, {3, 0, 'a', 0, 'b'}, "nvarchar: invalid plp length"},
        {t::NChar, 50, {1, 0, 'a'}, "nvarchar: invalid plp length"},
        {t::BigVarChar, 50, {1, 0, 'a'}, "string column missing collation"},
        // The odd length is refused before any of the text is read.
        {t::NText,
         0x7FFFFFFF,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
         "ntext: odd byte length 3 is invalid"},
        {t::Decimaln, 17, {5, 2, 0, 0, 0, 0}, "decimal: invalid sign"},
        {t::Decimaln,
         17,
         {7, 1, 0, 0, 0, 0, 0, 0},
         "decimal/numeric: invalid length of 7 received"},
        {t::Decimaln, 17, {7, 2, 0, 0, 0, 0, 0, 0}, "decimal: invalid sign"},
        {t::Decimaln,
         17,
         {17, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
         "decimal/numeric: magnitude exceeds the representable range"},
    };
    for (const Case& c : cases) {
        TypeInfo ti;
        ti.type = c.type;
        ti.length = c.declared;
        ti.precision = 18;
        ti.scale = 2;
        // The type is cast to int because a std::uint8_t would be printed as a character.
        EXPECT_EQ(recorded::decode(c.bytes,
                                   [&](MessageReader& r) {
                                       auto v = decode_value(r, ti);
                                       return v ? std::string("a value") : error_display(v.error());
                                   }),
                  "Protocol error: " + c.want)
            << int(c.type);
    }
}

// A time scale above 7 is read with the metadata and refused with the value, naming the scale; a
// value length no time can have is named first, and a NULL is still a NULL.
TEST(ValueLengths, ATimeScaleAboveSevenFailsWhenTheValueIsRead) {
    namespace t = type_byte;
    struct Case {
        std::uint8_t type;
        std::uint8_t scale;
        Bytes bytes;
        std::string want;
    };
    // The datetime2 and datetimeoffset values leave 5 bytes for the time (8 less 3, and 10 less
    // 5), a length a time can have, so the scale is what fails.
    const std::vector<Case> cases = {
        {t::Timen, 8, {5, 1, 2, 3, 4, 5}, "Protocol error: timen: invalid length 8"},
        {t::Timen, 9, {3, 1, 2, 3}, "Protocol error: timen: invalid length 9"},
        {t::Datetime2, 8, {8, 1, 2, 3, 4, 5, 6, 7, 8}, "Protocol error: timen: invalid length 8"},
        {t::DatetimeOffsetn,
         255,
         {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "Protocol error: timen: invalid length 255"},
        {t::Timen, 8, {6, 1, 2, 3, 4, 5, 6}, "Protocol error: timen: invalid value length 6"},
        {t::Timen, 8, {0}, "NULL"},
    };
    for (const Case& c : cases) {
        const Bytes type_info = {c.type, c.scale};
        // Must succeed before the value is tried: it shows that the metadata reader lets the scale
        // through, so the refusal below comes from the value.
        ASSERT_EQ(recorded::decode(type_info,
                                   [](MessageReader& r) {
                                       auto ti = read_type_info(r);
                                       return ti ? std::string("read") : error_display(ti.error());
                                   }),
                  "read")
            << int(c.type) << " scale " << int(c.scale);
        // Filled by hand, since the read above hands back only text and its TypeInfo is gone.
        TypeInfo ti;
        ti.type = c.type;
        ti.scale = c.scale;
        EXPECT_EQ(recorded::decode(c.bytes,
                                   [&](MessageReader& r) {
                                       auto v = decode_value(r, ti);
                                       if (!v) return error_display(v.error());
                                       return v->is_null() ? std::string("NULL")
                                                           : std::string("a value");
                                   }),
                  c.want)
            << int(c.type) << " scale " << int(c.scale);
    }
}

TEST(ValueLengths, ALongValueStopsAtTheLargestSize) {
    // A length of 0xFFFF marks the column as one whose values come in chunks.
    TypeInfo ti;
    ti.type = type_byte::NVarchar;
    ti.length = 0xFFFF;
    // Unknown total, a chunk of 4 bytes, then one that would pass 2^31 - 1 bytes in all.
    const Bytes bytes = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4,    0,  0,
                         0,    'a',  0,    'b',  0,    0xFC, 0xFF, 0xFF, 0x7F, 'c'};
    // The second chunk claims 0x7FFFFFFC bytes, 2147483644; with the 4 already read that makes
    // 2147483648, one more than the limit. Just one byte of it follows, so the refusal has to come
    // from the claimed length and not from reading the data.
    EXPECT_EQ(recorded::decode(bytes,
                               [&](MessageReader& r) {
                                   auto v = decode_value(r, ti);
                                   return v ? std::string("a value") : error_display(v.error());
                               }),
              "Protocol error: PLP value exceeds the maximum supported size of 2147483647 bytes "
              "[bytes left]");
}

}  // namespace
}  // namespace velmo::pernock
