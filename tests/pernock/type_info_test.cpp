// Type information and column metadata read from recorded bytes.

#include "pernock/type_info.h"

#include <gtest/gtest.h>

#include <string>

#include "pernock/tokens.h"
#include "recorded_message.h"

namespace velmo::pernock {
namespace {

using recorded::Bytes;

// Renders a TypeInfo as one line, leaving out parts that are absent, so a table row can state the
// whole expected result as a string and an unexpected extra part fails the comparison.
std::string show(const TypeInfo& ti) {
    std::string out = "type " + std::to_string(ti.type) + " len " + std::to_string(ti.length);
    // Printed when either number is non-zero; types without them show only type and length.
    if (ti.precision || ti.scale)
        out += " p " + std::to_string(ti.precision) + " s " + std::to_string(ti.scale);
    // Tests for presence, not value, so a collation with sort id 0 is still shown, as in "1033/0".
    if (ti.collation)
        out += " collation " + std::to_string(ti.collation->info) + "/" +
               std::to_string(ti.collation->sort_id);
    // An empty part keeps its dot: database "d", no owning schema and collection "c" give "d..c".
    if (ti.xml_schema)
        out += " schema " + ti.xml_schema->database + "." + ti.xml_schema->owning_schema + "." +
               ti.xml_schema->collection;
    return out;
}

TEST(TypeInfoDecoding, EachTypeByteReadsItsOwnFieldsOrIsRefused) {
    struct Case {
        Bytes bytes;
        // Holds either the text from show or "error: " and the message, so accepted and refused
        // input share one comparison.
        std::string want;
    };
    // Multi-byte numbers are little-endian. In the 0xE7 row, 0x40 0x1F is 0x1F40, or 8000; the
    // next four bytes form 0x00D00409, or 13632521, and 0x34 is sort id 52. Rows such as 0x30 and
    // 0x28 carry no length byte, so their length follows from the type. For 0xF1, the database and
    // owner have one-byte lengths and the collection a two-byte one, counted in two-byte
    // characters: the cut-off row announces 3 characters for the owner but supplies 1.
    const std::vector<Case> cases = {
        {{0x26, 0x04}, "type 38 len 4"},
        {{0x26, 0x03}, "type 38 len 3"},  // the length is not checked here
        {{0x30}, "type 48 len 1"},
        {{0xE7, 0x40, 0x1F, 0x09, 0x04, 0xD0, 0x00, 0x34},
         "type 231 len 8000 collation 13632521/52"},
        {{0x6C, 0x11, 0x26, 0x26}, "type 108 len 17 p 38 s 38"},
        {{0x6C, 0x11, 0x27, 0x00},
         "error: Protocol error: decimal/numeric: invalid precision 39 / scale 0"},
        {{0x6A, 0x11, 0x05, 0x06},
         "error: Protocol error: decimal/numeric: invalid precision 5 / scale 6"},
        {{0x28}, "type 40 len 3"},
        // No schema unless the byte is exactly 1: what follows 0x02 is not a schema.
        {{0xF1, 0x00}, "type 241 len 65535"},
        {{0xF1, 0x02}, "type 241 len 65535"},
        {{0xF1, 0x01, 0x01, 'd', 0x00, 0x00, 0x01, 0x00, 'c', 0x00},
         "type 241 len 65535 schema d..c"},
        {{0xF1, 0x01, 0x02, 'd',  0x00, 'b',  0x00, 0x03, 'd', 0x00,
          'b',  0x00, 'o',  0x00, 0x02, 0x00, 'x',  0x00, 's', 0x00},
         "type 241 len 65535 schema db.dbo.xs"},
        // A schema cut short is refused, not read from the bytes after it.
        {{0xF1, 0x01, 0x02, 'd', 0x00, 'b', 0x00, 0x03, 'd', 0x00},
         "error: An error occurred during the attempt of performing I/O: failed to fill whole "
         "buffer"},
        {{0x25}, "error: Protocol error: invalid or unsupported column type: 37"},
        {{0x27}, "error: Protocol error: invalid or unsupported column type: 39"},
        {{0x2D}, "error: Protocol error: invalid or unsupported column type: 45"},
        {{0x2F}, "error: Protocol error: invalid or unsupported column type: 47"},
        {{0x37}, "error: Protocol error: invalid or unsupported column type: 55"},
        {{0x00}, "error: Protocol error: invalid or unsupported column type: 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recorded::decode(c.bytes,
                                   [](MessageReader& r) {
                                       return recorded::error_or<TypeInfo>(read_type_info(r), show);
                                   }),
                  c.want)
            << int(c.bytes[0]);
    }
}

// A COLMETADATA token with one column of the given flags and type information.
Bytes metadata(std::uint16_t flags, const Bytes& type_info) {
    // After the token byte come the column count, 1 with its low byte first, four zero bytes and
    // the flags, also low byte first: 0x12C0 is written as 0xC0, 0x12.
    Bytes b = {0x81,
               0x01,
               0x00,
               0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(flags),
               static_cast<std::uint8_t>(flags >> 8)};
    b.insert(b.end(), type_info.begin(), type_info.end());
    // The column name follows the type information: a length of one character, then "c" in two
    // bytes.
    b.insert(b.end(), {0x01, 'c', 0x00});
    return b;
}

std::string first_column(const Bytes& message) {
    return recorded::decode(message, [](MessageReader& r) -> std::string {
        // The reader is given both objects and next() fills columns while decoding the token, so
        // the column is read from here and not from the returned token.
        ColumnList columns;
        AltMetadataMap compute;
        TokenReader tokens(r, columns, compute);
        auto t = tokens.next();
        if (!t) return "error: " + error_display(t.error());
        // The list can be unset or hold no entries; both give the same text, and front() is
        // reached only when there is a column.
        if (!columns || columns->empty()) return "no columns";
        const MetaColumn& c = columns->front();
        return c.name + " flags " + std::to_string(c.flags) + " " + show(c.type);
    });
}

TEST(ColumnMetadata, FlagsKeepOnlyTheirDefinedBitsAndTableNamesAreSkipped) {
    // 0xFFFF without 0xED3F leaves 0x12C0, the bits that are dropped. The next check sends exactly
    // those bits and expects 0.
    EXPECT_EQ(first_column(metadata(0xFFFF, {0x38})), "c flags 60735 type 56 len 4");  // 0xED3F
    EXPECT_EQ(first_column(metadata(0x12C0, {0x38})), "c flags 0 type 56 len 4");
    // A text column names its table in two parts; the column name follows them.
    EXPECT_EQ(first_column(metadata(0x0001, {0x23, 0x10, 0, 0, 0, 0x09, 0x04, 0, 0, 0, 0x02, 0x01,
                                             0x00, 'd', 0x00, 0x01, 0x00, 't', 0x00})),
              "c flags 1 type 35 len 16 collation 1033/0");
    // A count of 0xFFFF means no columns at all. Taken as 65535 columns, it would run past the end
    // of this three-byte message.
    EXPECT_EQ(first_column({0x81, 0xFF, 0xFF}), "no columns");
    EXPECT_EQ(first_column({0x81, 0x00, 0x00}), "no columns");
}

}  // namespace
}  // namespace velmo::pernock
