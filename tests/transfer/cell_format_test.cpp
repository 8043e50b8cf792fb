// Cells as file text where the shell's values and byte literals meet files: a MongoDB value
// becomes relaxed Extended JSON, and byte literals in the forms engines write are read back.

#include <gtest/gtest.h>

#include <limits>

#include "transfer/cell_text.h"
#include "transfer/fields.h"

namespace velmo::transfer {
namespace {

// Each call starts from an empty string, so a comparison sees the text of one cell and nothing
// left from the one before.
std::string json(const CellValue& cell) {
    std::string out;
    json_value(&cell, out);
    return out;
}

TEST(CellJson, MongoValuesBecomeRelaxedExtendedJson) {
    struct Case {
        const char* shell;
        const char* json;
    };
    // Text that doesn't parse as a value comes out as a JSON string with its blanks intact, as the
    // unclosed "{ a: 1 " shows, while empty text becomes null. 9007199254740993 is 2^53 + 1, which
    // a double can't hold: a detour through one would print ...992. The decimal 1.10 travels as a
    // string and keeps its last zero.
    const Case cases[] = {
        {"{ \"a\" : 1,  \"b\" : [ 1, 2 ] }", "{\"a\":1,\"b\":[1,2]}"},
        {"{ _id: ObjectId('65a1b2c3d4e5f60718293a4b'), name: 'x y' }",
         "{\"_id\":{\"$oid\":\"65a1b2c3d4e5f60718293a4b\"},\"name\":\"x y\"}"},
        {"ObjectId('65a1b2c3d4e5f60718293a4b')", "{\"$oid\":\"65a1b2c3d4e5f60718293a4b\"}"},
        {"ISODate('2024-01-31T10:20:30.500Z')", "{\"$date\":\"2024-01-31T10:20:30.500Z\"}"},
        {"Long('9007199254740993')", "9007199254740993"},
        {"NumberDecimal('1.10')", "{\"$numberDecimal\":\"1.10\"}"},
        {"{ z: 1, a: 2 }", "{\"z\":1,\"a\":2}"},                 // key order kept
        {"'a \"quoted\"  text'", "\"a \\\"quoted\\\"  text\""},  // blanks inside strings kept
        {"1.5", "1.5"},
        {"words that are no value", "\"words that are no value\""},
        {"{ a: 1 ", "\"{ a: 1 \""},
        {"", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json(CellValue::from_bson(c.shell)), c.json) << c.shell;
}

TEST(CellJson, NumbersAndStringsAreWrittenExactly) {
    struct Case {
        CellValue cell;
        const char* csv;
        const char* json;
    };
    // JSON marks a whole float with ".0" and CSV doesn't, so 1.0 gives "1.0" and "1". JSON has no
    // number for NaN or the infinities, hence the quoted names. Of the control characters JSON
    // demands escapes only below 0x20, so \x01 is escaped and \x7f passes through as it is.
    // Quoting in CSV depends on case: NULL is quoted and null stays bare.
    const Case cases[] = {
        {CellValue::from_float(1.0), "1", "1.0"},
        {CellValue::from_float(0.1), "0.1", "0.1"},
        {CellValue::from_float(-0.0), "-0", "-0.0"},
        {CellValue::from_float(1e21), "1000000000000000000000", "1000000000000000000000.0"},
        {CellValue::from_float(1.5e-7), "0.00000015", "0.00000015"},
        {CellValue::from_float(std::numeric_limits<double>::quiet_NaN()), "NaN", "\"NaN\""},
        {CellValue::from_float(-std::numeric_limits<double>::infinity()), "-inf", "\"-Infinity\""},
        {CellValue::from_text("a\x01/\x7f\t\u00e9"), "a\x01/\x7f\t\u00e9",
         "\"a\\u0001/\x7f\\t\u00e9\""},
        {CellValue::from_bytes(std::string_view("\xca\xfe")), "0xcafe", "\"0xcafe\""},
        {CellValue::from_bytes(std::string_view()), "0x", "\"0x\""},
        // The import reads a bare NULL as no value and an unquoted empty field as NULL too.
        {CellValue::from_text("NULL"), "\"NULL\"", "\"NULL\""},
        {CellValue::from_text(""), "\"\"", "\"\""},
        {CellValue::from_text("null"), "null", "\"null\""},
    };
    for (const auto& c : cases) {
        std::string field;
        delimited_field(&c.cell, ',', "", field);
        EXPECT_EQ(field, c.csv);
        EXPECT_EQ(json(c.cell), c.json) << c.csv;
    }
    std::string big;
    const CellValue huge = CellValue::from_float(1e300);
    json_value(&huge, big);
    EXPECT_EQ(big.size(), 303u);  // 301 digits and ".0"
    // The length, the leading 1, the ending and the missing exponent are pinned; the digits in
    // between are not.
    EXPECT_TRUE(big.starts_with("1") && big.ends_with(".0") &&
                big.find_first_of("eE") == std::string::npos)
        << big;
}

TEST(BinaryText, ReadsTheByteLiteralFormsAndNothingElse) {
    struct Case {
        const char* text;
        BinaryText expected;
    };
    // NotBinary means that no literal form was recognised, so the text may be something else. A
    // HexError means that the prefix matched and the rest is bad: "\xcaf" has three digits, and
    // "X'CAFE" lacks its closing quote. A bare prefix such as "0x" is a valid literal of zero
    // bytes. The explicit length 2 is needed for x'00ff', since a string built from the pointer
    // alone would stop at the leading NUL.
    const Case cases[] = {
        {"\\xcafe", std::string("\xca\xfe")},
        {"  X'CAFE'\n", std::string("\xca\xfe")},
        {"\u00a0\u30000xcafe\u2029", std::string("\xca\xfe")},  // Unicode white space around it
        {"x'00ff'", std::string("\x00\xff", 2)},
        {"0xCAFE", std::string("\xca\xfe")},
        {"0Xcafe", std::string("\xca\xfe")},
        {"0x", std::string()},
        {"X''", std::string()},
        {"\\x", std::string()},
        {"X'", HexError::NotHex},
        {"X'CAFE", HexError::NotHex},
        {"X'CA FE'", HexError::NotHex},
        {"\\xcaf", HexError::OddDigits},
        {"0xZZ", HexError::NotHex},
        {"\\XCAFE", NotBinary{}},  // upper-case X after the reverse solidus is no bytea form
        {"cafe", NotBinary{}},
        {"x", NotBinary{}},
        {"   ", NotBinary{}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_binary_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace velmo::transfer
