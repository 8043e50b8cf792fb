// The bytes of a table-valued parameter: its type name, its column metadata and its rows.

#include "pernock/table_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "pernock/rpc.h"
#include "pernock/value_encoder.h"

namespace velmo::pernock {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The check is an EXPECT because a gtest ASSERT can only be used in a function that returns void.
// After a failure the bytes written so far are still returned, and the caller's comparison then
// reports as well.
Bytes encoded(const TableValue& t) {
    Bytes out;
    auto r = encode_table_value(t, out);
    EXPECT_TRUE(r) << (r ? "" : error_display(r.error()));
    return out;
}

// The collation stays unset. Tests of character columns add their own, and one case relies on its
// absence to get the "missing collation" error.
TypeInfo ti(std::uint8_t type, std::uint32_t length, std::uint8_t scale = 0) {
    TypeInfo t;
    t.type = type;
    t.length = length;
    t.scale = scale;
    return t;
}

// The opening shared by every table of type "dbo"."T": the table type byte 0xF3, an empty database
// name, then schema and type name. Each name has a one-byte count of UTF-16 units, so "dbo" is 3
// followed by six bytes.
const Bytes names = {0xF3, 0x00, 0x03, 'd', 0, 'b', 0, 'o', 0, 0x01, 'T', 0};

// The braces build a string from two characters, high digit first: 0x3D gives "3D".
std::string fmt_hex(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

// Lets the expected bytes be written in groups that follow the layout, such as names, metadata,
// each row and the end marker.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TableValue, NamesMetadataAndRowsInOrder) {
    // 0x0001 is the column's flags word. In the metadata it comes out as 0x01, 0x00 after four
    // zero bytes of user type and before the type byte 0x38.
    const TableColumn int4{0x0001, ti(type_byte::Int4, 4)};
    TypeInfo nvarchar = ti(type_byte::NVarchar, 20);
    // A collation takes five bytes on the wire: the 32-bit part low byte first, then the sort id.
    // This one becomes 0x09, 0x04, 0xD0, 0x00, 0x34.
    nvarchar.collation = Collation{0x00D00409, 0x34};
    TypeInfo shift_jis = ti(type_byte::BigVarChar, 10);
    // This collation selects Shift_JIS, so the two characters of the test text take four bytes,
    // 0x93 0xFA 0x96 0x7B, where UTF-8 needs six.
    shift_jis.collation = Collation{0x0411, 0};
    struct Case {
        const char* name;
        TableValue table;
        Bytes expected;
    };
    // After the names comes the column count, or 0xFFFF when there is no metadata, then the
    // columns and a 0 that ends the metadata. Each row starts with 1, and a final 0 ends the rows.
    // An Int4 value has no length in front, so 258 is just 0x02, 0x01, 0x00, 0x00, whereas the
    // NULL in the Intn column is a length of 0.
    const Case cases[] = {
        {"no columns, no rows",
         {"dbo", "T", std::nullopt, {}},
         join({names, {0xFF, 0xFF, 0x00, 0x00}})},
        {"an int column and one row",
         {"dbo", "T", std::vector{int4}, {{i32_value(258)}}},
         join({names,
               {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00},
               {0x00},
               {0x01, 0x02, 0x01, 0x00, 0x00},
               {0x00}})},
        {"columns and no rows",
         {"dbo", "T", std::vector{int4}, {}},
         join({names, {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00}, {0x00, 0x00}})},
        {"text and NULL in their columns",
         {"dbo",
          "T",
          std::vector{TableColumn{0x0001, nvarchar}, TableColumn{0x0001, ti(type_byte::Intn, 2)}},
          {{text_value("hi"), ColumnData{ColumnType::Int2, std::monostate{}}}}},
         join({names,
               {0x02, 0x00, 0,    0,    0, 0, 0x01, 0x00, 0xE7, 20,   0,    0x09, 0x04,
                0xD0, 0x00, 0x34, 0x00, 0, 0, 0,    0,    0x01, 0x00, 0x26, 0x02, 0x00},
               {0x00},
               {0x01, 0x04, 0x00, 'h', 0, 'i', 0, 0x00},
               {0x00}})},
        // varchar in the code page of its column's collation.
        {"Japanese varchar",
         {"dbo",
          "T",
          std::vector{TableColumn{0x0001, shift_jis}},
          {{text_value("\xE6\x97\xA5\xE6\x9C\xAC")}}},
         join(
             {names,
              {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0xA7, 10, 0, 0x11, 0x04, 0x00, 0x00, 0x00, 0x00},
              {0x00},
              {0x01, 0x04, 0x00, 0x93, 0xFA, 0x96, 0x7B},
              {0x00}})},
        // Without metadata each value carries its own TYPE_INFO.
        {"values in their own form",
         {"dbo", "T", std::nullopt, {{i32_value(7)}, {text_value(std::nullopt)}}},
         join({names,
               {0xFF, 0xFF, 0x00},
               {0x01, 0x26, 0x04, 0x04, 7, 0, 0, 0},
               {0x01, 0x1F},
               {0x00}})},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.table), c.expected) << c.name;
}

TEST(TableValue, RefusesWhatItCannotWriteBeforeWritingIt) {
    const TableColumn int4{0x0001, ti(type_byte::Int4, 4)};
    struct Case {
        const char* name;
        TableValue table;
        // Only a part of the error text, searched for within the whole message.
        const char* text;
    };
    // An Int4 column has no length byte that could say NULL, which is why such a value is an error
    // and not zero bytes. In the second case the first row fits, so the check has to look at every
    // row and not just the first.
    const Case cases[] = {
        {"a row longer than the columns",
         {"dbo", "T", std::vector{int4}, {{i32_value(1), i32_value(2)}}},
         "a table-valued parameter row holds 2 values for 1 columns"},
        // Written as it is, the next row's marker would be read as this row's missing value.
        {"a row shorter than the columns",
         {"dbo", "T", std::vector{int4, int4}, {{i32_value(1), i32_value(2)}, {i32_value(3)}}},
         "a table-valued parameter row holds 1 values for 2 columns"},
        {"a type name over 255 units", {"dbo", std::string(256, 't'), std::nullopt, {}}, "max 255"},
        {"NULL in a fixed-length column",
         {"dbo", "T", std::vector{int4}, {{ColumnData{ColumnType::Int4, std::monostate{}}}}},
         "a NULL value for a column of a fixed-length type"},
        {"text in an int column",
         {"dbo", "T", std::vector{int4}, {{text_value("x")}}},
         "BULK UPLOAD input failure: invalid data type, expecting Some(TypeInfo { type: Int4, "
         "length: 4 }) but found NVarchar(Some(x))"},
        {"a column type without an encoding",
         {"dbo", "T", std::vector{TableColumn{0x0001, ti(type_byte::Udt, 0xFFFF)}}, {}},
         "Protocol error: encoding a Udt var-len context is not supported"},
    };
    for (const auto& c : cases) {
        Bytes out;
        auto r = encode_table_value(c.table, out);
        // Stops here on an unexpected success, since there is then no error to read in the next
        // check.
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(error_display(r.error()).find(c.text), std::string::npos)
            << c.name << ": " << error_display(r.error());
    }
    Bytes out;
    // A row of the wrong size must be found before anything is written, the type name included, so
    // a caller's buffer is left as it was.
    ASSERT_FALSE(
        encode_table_value({"dbo", "T", std::vector{int4}, {{i32_value(1), i32_value(2)}}}, out));
    EXPECT_TRUE(out.empty());
}

TEST(TableValue, TravelsAsAnRpcParameterInPlaceOfItsValue) {
    RpcRequest request;
    request.params.push_back(RpcParam{"@t", 0, TableValue{"dbo", "T", std::nullopt, {}}});
    auto bytes = encode_rpc(request);
    ASSERT_TRUE(bytes);
    // The parameter is its name with a one-byte count, a status byte of 0, and then the table in
    // the same bytes that encode_table_value gives. Nothing follows the table's end marker.
    const Bytes tail = join({{0x02, '@', 0, 't', 0, 0x00}, names, {0xFF, 0xFF, 0x00, 0x00}});
    // Only the end of the message is compared. Without this check a shorter message would move the
    // iterator in front of the beginning.
    ASSERT_GE(bytes->size(), tail.size());
    EXPECT_EQ(Bytes(bytes->end() - static_cast<std::ptrdiff_t>(tail.size()), bytes->end()), tail);
}

// A procedure is called by its id or by its name of up to 65,535 UTF-16 code units.
TEST(Rpc, AProcedureIsCalledByIdOrByName) {
    // The header block sent before the call. Its total of 22 includes its own four bytes. The
    // single header in it is 18 long: 4 for its length, 2 for type 2, 8 for a zero transaction
    // descriptor and 4 for a request count of 1.
    const Bytes headers = {22, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Returns the bytes after the headers as hex, or the error text, so both outcomes can be
    // compared as strings.
    const auto procedure_part = [&](std::optional<std::string> name) -> std::string {
        RpcRequest request;
        request.procedure_name = std::move(name);
        auto bytes = encode_rpc(request);
        if (!bytes) return error_display(bytes.error());
        if (!std::equal(headers.begin(), headers.end(), bytes->begin())) return "headers differ";
        std::string out;
        // Each byte adds three characters, so the loop stops after eight bytes and the very long
        // names do not build huge strings.
        for (auto it = bytes->begin() + static_cast<std::ptrdiff_t>(headers.size());
             it != bytes->end() && out.size() < 3 * 8; ++it)
            out += fmt_hex(*it) + " ";
        return out;
    };
    // Without a name the marker 0xFFFF is written, then the procedure id, 10 in a request that
    // sets none, and two zero bytes of option flags.
    EXPECT_EQ(procedure_part(std::nullopt), "FF FF 0A 00 00 00 ");
    EXPECT_EQ(procedure_part("p"), "01 00 70 00 00 00 ");
    // The length counts UTF-16 units, so this single character is 2, followed by its surrogate
    // pair 0xD83D, 0xDE00.
    EXPECT_EQ(procedure_part("\xF0\x9F\x98\x80"), "02 00 3D D8 00 DE 00 00 ");
    EXPECT_EQ(procedure_part(std::string(65535, 'p')).substr(0, 12), "FF FF 70 00 ");
    // One unit more would not fit the 16-bit length, so the call is refused instead of the count
    // wrapping to 0.
    EXPECT_EQ(procedure_part(std::string(65536, 'p')),
              "Protocol error: RPC procedure name is too long (65536 UTF-16 code units, max "
              "65535)");
}

// The column kinds beyond the common ones: each value in its column's form, with its NULL.
TEST(TableValue, ValuesInTheFormOfEveryColumnKind) {
    TypeInfo text = ti(type_byte::Text, 0x7FFFFFFF);
    text.collation = Collation{0x00D00409, 0x34};
    // The ntext length is a byte count and must be even, as each unit takes two bytes. It is
    // therefore one less than that of text.
    TypeInfo ntext = ti(type_byte::NText, 0x7FFFFFFE);
    ntext.collation = text.collation;
    // What precedes the data of a text, ntext or image value: a pointer length of 16, then 16
    // bytes of pointer and 8 of timestamp, all zero. A NULL is a single 0 in place of the whole
    // block.
    const Bytes pointer = join({{0x10}, Bytes(24, 0)});
    struct Case {
        const char* name;
        TypeInfo column;
        ColumnData value;
        // XML goes out as UTF-16 in chunks: eight bytes saying that the total is unknown, a 4-byte
        // chunk length, the data, and a zero length as the end. Empty XML has no chunk but keeps
        // the end, while NULL is eight 0xFF bytes. A sql_variant starts with a total that leaves
        // out its own four bytes: for the numeric, 2 of header, 2 of precision and scale and 5 of
        // value make 9.
        Bytes expected;
    };
    // Numeric lists its digits, sign, precision and scale, so {1234565, false, 7, 5} is 12.34565.
    // That is 123456.5 ten-thousandths, rounded to 123457, or 0x1E241. Eight-byte money puts its
    // high half first. For datetime, day 693595 after year 1 is 1900-01-01, and 1.5 seconds are
    // 450 parts of 1/300 second. The last datetime2 of a day gives 25919999 parts; rounding up
    // would give 25920000, which is already the next day.
    const Case cases[] = {
        {"money from ten-thousandths",
         ti(type_byte::Moneyn, 8),
         ColumnData{ColumnType::Money, Money{10000}},
         {0x08, 0, 0, 0, 0, 0x10, 0x27, 0, 0}},
        {"money from a double",
         ti(type_byte::Moneyn, 8),
         ColumnData{ColumnType::Float8, 1.0},
         {0x08, 0, 0, 0, 0, 0x10, 0x27, 0, 0}},
        {"smallmoney from a numeric",
         ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Numericn, Numeric{15, true, 2, 1}},
         {0x68, 0xC5, 0xFF, 0xFF}},
        // Past four places a number rounds half away from zero, as does a double.
        {"money from a numeric rounded up",
         ti(type_byte::Moneyn, 8),
         ColumnData{ColumnType::Numericn, Numeric{1234565, false, 7, 5}},
         {0x08, 0, 0, 0, 0, 0x41, 0xE2, 0x01, 0}},
        {"money from a negative numeric rounded away from zero",
         ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Numericn, Numeric{1234565, true, 7, 5}},
         {0xBF, 0x1D, 0xFE, 0xFF}},
        {"money from a numeric rounded down",
         ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Numericn, Numeric{1234564, false, 7, 5}},
         {0x40, 0xE2, 0x01, 0}},
        {"money from a half of the smallest unit",
         ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Float8, -0.00005},
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"money NULL",
         ti(type_byte::Moneyn, 4),
         ColumnData{ColumnType::Money, std::monostate{}},
         {0x00}},
        {"datetime",
         ti(type_byte::Datetimen, 8),
         ColumnData{ColumnType::Datetime, LegacyDateTime{45000, 300}},
         {0x08, 0xC8, 0xAF, 0, 0, 0x2C, 0x01, 0, 0}},
        {"smalldatetime to the nearest minute",
         ti(type_byte::Datetime4, 4),
         ColumnData{ColumnType::Datetime4, LegacyDateTime{2, 300 * 90}},
         {0x02, 0x00, 0x02, 0x00}},
        {"datetime from a datetime2",
         ti(type_byte::Datetime, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{693596}, Time{15, 1}}},
         {0x01, 0, 0, 0, 0xC2, 0x01, 0, 0}},
        // A datetime2 becomes whole 1/300 s, cut rather than rounded, so it keeps its day.
        {"datetime from a datetime2 just short of a fragment",
         ti(type_byte::Datetime, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{693595}, Time{3333333, 7}}},
         {0, 0, 0, 0, 0x63, 0, 0, 0}},
        {"datetime from the last datetime2 of a day",
         ti(type_byte::Datetime, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{693595}, Time{863999999999, 7}}},
         {0, 0, 0, 0, 0xFF, 0x81, 0x8B, 0x01}},
        {"datetime NULL",
         ti(type_byte::Datetimen, 8),
         ColumnData{ColumnType::Datetime, std::monostate{}},
         {0x00}},
        {"text", text, text_value("ab"), join({pointer, {0x02, 0, 0, 0, 'a', 'b'}})},
        {"ntext", ntext, text_value("ab"), join({pointer, {0x04, 0, 0, 0, 'a', 0, 'b', 0}})},
        {"image", ti(type_byte::Image, 0x7FFFFFFF), ColumnData{ColumnType::Image, Binary{{1, 2}}},
         join({pointer, {0x02, 0, 0, 0, 1, 2}})},
        {"text NULL", text, text_value(std::nullopt), {0x00}},
        {"xml",
         ti(type_byte::Xml, 0),
         ColumnData{ColumnType::Xml, std::string("<a/>")},
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0, 0, 0,
          '<',  0,    'a',  0,    '/',  0,    '>',  0,    0,    0, 0, 0}},
        {"xml empty",
         ti(type_byte::Xml, 0),
         ColumnData{ColumnType::Xml, std::string()},
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"xml beyond U+FFFF",
         ti(type_byte::Xml, 0),
         ColumnData{ColumnType::Xml, std::string("\xF0\x9F\x98\x80")},
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0,
          0,    0,    0x3D, 0xD8, 0x00, 0xDE, 0,    0,    0,    0}},
        {"xml NULL", ti(type_byte::Xml, 0), ColumnData{ColumnType::Xml, std::monostate{}},
         Bytes(8, 0xFF)},
        {"a numeric rounded half away from zero to its column's scale",
         ti(type_byte::Numericn, 9, 1),
         ColumnData{ColumnType::Numericn, Numeric{125, true, 3, 2}},
         {0x05, 0x00, 13, 0, 0, 0}},
        {"a numeric widened to its column's scale",
         ti(type_byte::Decimaln, 5, 3),
         ColumnData{ColumnType::Numericn, Numeric{15, false, 2, 1}},
         {0x05, 0x01, 0xDC, 0x05, 0, 0}},
        {"a numeric longer than its column's size keeps all its bytes",
         ti(type_byte::Decimaln, 5),
         ColumnData{ColumnType::Numericn, Numeric{10000000000ULL, false, 11, 0}},
         {0x09, 0x01, 0x00, 0xE4, 0x0B, 0x54, 0x02, 0, 0, 0}},
        {"sql_variant int",
         ti(type_byte::SSVariant, 8009),
         i32_value(7),
         {0x06, 0, 0, 0, 0x38, 0x00, 0x07, 0, 0, 0}},
        {"sql_variant numeric",
         ti(type_byte::SSVariant, 8009),
         ColumnData{ColumnType::Numericn, Numeric{12345, false, 5, 2}},
         {0x09, 0, 0, 0, 0x6C, 0x02, 0x05, 0x02, 0x01, 0x39, 0x30, 0, 0}},
        {"sql_variant text",
         ti(type_byte::SSVariant, 8009),
         text_value("a"),
         {0x0B, 0, 0, 0, 0xE7, 0x07, 0, 0, 0, 0, 0, 0x40, 0x1F, 'a', 0}},
        {"sql_variant datetime2",
         ti(type_byte::SSVariant, 8009),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{1}, Time{5, 2}}},
         {0x09, 0, 0, 0, 0x2A, 0x01, 0x02, 5, 0, 0, 1, 0, 0}},
        {"sql_variant NULL", ti(type_byte::SSVariant, 8009),
         ColumnData{ColumnType::Int4, std::monostate{}}, Bytes(4, 0)},
    };
    for (const auto& c : cases) {
        Bytes out;
        auto r = encode_column_value(c.value, c.column, out);
        // Reading the bytes makes sense only after success, and the error text tells which
        // conversion was refused.
        ASSERT_TRUE(r) << c.name << ": " << error_display(r.error());
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(TableValue, ValuesTheirColumnCannotHoldAreRefused) {
    // The collation stands for a Western code page that has no snowman character. Encoding must
    // report this and not put a substitute in its place.
    TypeInfo latin = ti(type_byte::BigVarChar, 100);
    latin.collation = Collation{0x00D00409, 0x34};
    struct Case {
        const char* name;
        TypeInfo column;
        ColumnData value;
        const char* text;
    };
    // Many values lie just past a limit. 214748.3648 is 2147483648 ten-thousandths, one more than
    // a signed 32-bit integer holds, and 1 << 24 is the first number too large for three bytes.
    // Others overflow only on the way: 1 << 125 fits in 128 bits, but no longer once multiplied by
    // 100 for scale 2 or by 10000 for money. Column limits count encoded bytes, so 60 characters
    // of nvarchar are 120 against a limit of 100.
    const Case cases[] = {
        {"smallmoney out of range", ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Float8, 214748.3648},
         "BULK UPLOAD input failure: money: value 214748.3648 is out of range for smallmoney "
         "(-214_748.3648 ..= 214_748.3647)"},
        {"smallmoney from a numeric out of range", ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Numericn, Numeric{300000, false, 6, 0}},
         "BULK UPLOAD input failure: money: value 300000.0 is out of range for smallmoney"},
        {"money out of range", ti(type_byte::Moneyn, 8), ColumnData{ColumnType::Float8, 1e20},
         "BULK UPLOAD input failure: money: value 100000000000000000000 is out of range for "
         "money (-922_337_203_685_477.5808 ..= 922_337_203_685_477.5807)"},
        {"money from a numeric past 128 bits once rescaled", ti(type_byte::Moneyn, 8),
         ColumnData{ColumnType::Numericn,
                    Numeric{static_cast<unsigned __int128>(1) << 125, false, 38, 0}},
         "BULK UPLOAD input failure: money: value 42535295865117307932921825928971026432.0 "
         "overflows while rescaling to money"},
        {"money not finite", ti(type_byte::Moneyn, 8),
         ColumnData{ColumnType::Float8, -std::numeric_limits<double>::infinity()},
         "BULK UPLOAD input failure: money: value -inf is not finite (NaN/Inf cannot be encoded)"},
        {"money not a number", ti(type_byte::Money4, 4),
         ColumnData{ColumnType::Float8, std::numeric_limits<double>::quiet_NaN()},
         "BULK UPLOAD input failure: money: value NaN is not finite (NaN/Inf cannot be encoded)"},
        {"a datetime before 1900", ti(type_byte::Datetimen, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{10}, Time{}}},
         "Conversion error: invalid datetime, expecting a date not earlier than 1900-01-01 but got "
         "10 days after year 1"},
        {"a datetime2 of a scale past nine digits", ti(type_byte::Datetimen, 8),
         ColumnData{ColumnType::Datetime2, DateTime2{Date{693596}, Time{1, 10}}},
         "Protocol error: invalid datetime2 scale 10, expected 0..=9"},
        {"a character its code page lacks", latin, text_value("\xE2\x98\x83"),
         "Encoding error: unrepresentable character"},
        {"text for a varchar column without its collation", ti(type_byte::BigVarChar, 100),
         text_value("ab"), "Protocol error: string column missing collation"},
        {"a numeric past 128 bits once scaled", ti(type_byte::Decimaln, 17, 2),
         ColumnData{ColumnType::Numericn,
                    Numeric{static_cast<unsigned __int128>(1) << 125, false, 38, 0}},
         "Protocol error: numeric rescale overflow"},
        {"a time past its field", ti(type_byte::Timen, 3, 2),
         ColumnData{ColumnType::Timen, Time{1u << 24, 2}},
         "Protocol error: time increments 16777216 do not fit the 3-byte field for scale 2"},
        {"a date past the 3-byte day count", ti(type_byte::Daten, 3),
         ColumnData{ColumnType::Daten, Date{0x1000000}},
         "Protocol error: date day count 16777216 is out of the 3-byte range"},
        {"a text longer than its column", ti(type_byte::NVarchar, 100),
         text_value(std::string(60, 'x')),
         "BULK UPLOAD input failure: Encoded string length 120 exceed column limit 100"},
        {"bytes longer than their column", ti(type_byte::BigVarBin, 2),
         ColumnData{ColumnType::BigVarBin, Binary{{1, 2, 3}}},
         "BULK UPLOAD input failure: Binary length 3 exceed column limit 2"},
        {"a long text in a sql_variant", ti(type_byte::SSVariant, 8009),
         text_value(std::string(4001, 'x')),
         "sql_variant: string of 8002 bytes exceeds the 8000 byte limit"},
        {"xml in a sql_variant", ti(type_byte::SSVariant, 8009),
         ColumnData{ColumnType::Xml, std::string("<a/>")},
         "xml is not a valid sql_variant base type"},
        {"a number in an xml column", ti(type_byte::Xml, 0), i32_value(1),
         "BULK UPLOAD input failure: invalid data type, expecting Some(TypeInfo { type: Xml, "
         "length: 0 }) but found Int4(Some(1))"},
        {"a date in a time column", ti(type_byte::Timen, 5, 7),
         ColumnData{ColumnType::Daten, Date{1}},
         "BULK UPLOAD input failure: invalid data type, expecting Some(TypeInfo { type: Timen, "
         "length: 5, scale: 7 }) but found Daten"},
    };
    for (const auto& c : cases) {
        Bytes out;
        auto r = encode_column_value(c.value, c.column, out);
        // The refusal is required first, because the next line reads the error.
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(error_display(r.error()).find(c.text), std::string::npos)
            << c.name << ": " << error_display(r.error());
    }
}

// A parameter's own type comes from its value; a value no type can carry is refused.
TEST(TableValue, ValuesWithoutAColumnCarryTheirOwnType) {
    struct Case {
        const char* name;
        ColumnData value;
        Bytes expected;
    };
    // With no column to describe it, each value starts with its type byte and size. The
    // smalldatetime is 0x6F, a maximum size of 4, an actual size of 4, then day 1 and minute 1,
    // since 18000 parts of 1/300 second are 60 seconds. Number kinds write NULL as type, maximum
    // size and an actual size of 0, so an int gives 0x26, 0x04, 0x00.
    const Case cases[] = {
        // Text names no collation: five zero bytes.
        {"text",
         text_value("ab"),
         {0xE7, 0x40, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 'a', 0, 'b', 0}},
        {"empty text",
         text_value(""),
         {0xE7, 0x40, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"money",
         ColumnData{ColumnType::Money, Money{10000}},
         {0x6E, 0x08, 0x08, 0, 0, 0, 0, 0x10, 0x27, 0, 0}},
        // A NULL of text, binary, numeric, xml or a date or time is the bare type Null; the
        // number kinds keep their own type.
        {"text NULL", text_value(std::nullopt), {0x1F}},
        {"binary NULL", ColumnData{ColumnType::BigVarBin, std::monostate{}}, {0x1F}},
        {"numeric NULL", ColumnData{ColumnType::Numericn, std::monostate{}}, {0x1F}},
        {"xml NULL", ColumnData{ColumnType::Xml, std::monostate{}}, {0x1F}},
        {"datetime NULL", ColumnData{ColumnType::Datetime, std::monostate{}}, {0x1F}},
        {"smalldatetime NULL", ColumnData{ColumnType::Datetime4, std::monostate{}}, {0x1F}},
        {"date NULL", ColumnData{ColumnType::Daten, std::monostate{}}, {0x1F}},
        {"time NULL", ColumnData{ColumnType::Timen, std::monostate{}}, {0x1F}},
        {"datetime2 NULL", ColumnData{ColumnType::Datetime2, std::monostate{}}, {0x1F}},
        {"datetimeoffset NULL", ColumnData{ColumnType::DatetimeOffsetn, std::monostate{}}, {0x1F}},
        {"int NULL", ColumnData{ColumnType::Int4, std::monostate{}}, {0x26, 0x04, 0x00}},
        {"float NULL", ColumnData{ColumnType::Float8, std::monostate{}}, {0x6D, 0x08, 0x00}},
        {"bit NULL", ColumnData{ColumnType::Bit, std::monostate{}}, {0x68, 0x01, 0x00}},
        {"guid NULL", ColumnData{ColumnType::Guid, std::monostate{}}, {0x24, 0x10, 0x00}},
        {"money NULL", ColumnData{ColumnType::Money, std::monostate{}}, {0x6E, 0x08, 0x00}},
        {"smalldatetime",
         ColumnData{ColumnType::Datetime4, LegacyDateTime{1, 18000}},
         {0x6F, 0x04, 0x04, 0x01, 0, 0x01, 0}},
        {"xml",
         ColumnData{ColumnType::Xml, std::string("a")},
         {0xF1, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0x02, 0,    0,    0,    'a',  0,    0,    0,    0,    0}},
    };
    for (const auto& c : cases) {
        Bytes out;
        ASSERT_TRUE(encode_value(c.value, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // Long text and binary travel in one chunk behind the same marker of an unstated total.
    const Bytes marker(7, 0xFF);
    // The head holds the bytes up to the data: the type with 0xFFFF as its length, a zero
    // collation for text, 0xFE and the seven marker bytes for the total, and the chunk length.
    struct Long {
        const char* name;
        ColumnData value;
        Bytes head;
    };
    // The 4,001 characters become 8002 bytes in UTF-16, or 0x1F42, and the binary's 8001 bytes are
    // 0x1F41. Both are above 8000, the length that short text declares as 0x1F40.
    const Long long_values[] = {
        {"text of 4,001 bytes", ColumnData{ColumnType::NVarchar, std::string(4001, 'x')},
         join(
             {{0xE7, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE}, marker, {0x42, 0x1F, 0, 0}})},
        {"binary of 8,001 bytes", ColumnData{ColumnType::BigVarBin, Binary{Bytes(8001, 7)}},
         join({{0xA5, 0xFF, 0xFF, 0xFE}, marker, {0x41, 0x1F, 0, 0}})},
    };
    for (const auto& c : long_values) {
        Bytes bytes;
        ASSERT_TRUE(encode_value(c.value, bytes)) << c.name;
        // Guards the slice below, which would run past the end of a shorter result.
        ASSERT_GT(bytes.size(), c.head.size()) << c.name;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.head.size())),
                  c.head)
            << c.name;
        // A zero chunk length must close the value, or a reader would take whatever follows as the
        // next chunk.
        EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Bytes(4, 0)) << c.name;
    }
    Bytes out;
    // A TIME has at most seven fractional digits. With no column to rescale to, scale 9 is
    // refused.
    auto refused = encode_value(ColumnData{ColumnType::Timen, Time{1, 9}}, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_display(refused.error()), "Protocol error: timen: invalid scale 9");
}

// A text, ntext or image column carries its table name; no other column does.
TEST(TableValue, LegacyLargeColumnsCarryTheirTableName) {
    TypeInfo image = ti(type_byte::Image, 0x7FFFFFFF);
    // The third member of a column is its table name. The Int4 column is given "x" to show that
    // the name is dropped there.
    const TableValue t{"",
                       "T",
                       std::vector{TableColumn{0x0001, image, "ab"},
                                   TableColumn{0x0001, ti(type_byte::Int4, 4), "x"}},
                       {}};
    // The image column has its 4-byte length, 0x7FFFFFFF low byte first, then the table name with
    // a two-byte count of units, then the empty column name. The Int4 column goes from its type
    // byte straight to the column name. The empty schema is a single 0.
    EXPECT_EQ(encoded(t), join({{0xF3, 0x00, 0x00, 0x01, 'T', 0, 0x02, 0x00},
                                {0, 0, 0, 0, 0x01, 0x00, 0x22, 0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x00,
                                 'a', 0, 'b', 0, 0x00},
                                {0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00},
                                {0x00, 0x00}}));
    Bytes out;
    // 65536 units are one more than the two-byte count can state.
    auto r = encode_table_value(
        {"", "T", std::vector{TableColumn{0x0001, image, std::string(65536, 'n')}}, {}}, out);
    ASSERT_FALSE(r);
    // The variant is checked along with the text, as callers can tell kinds of failure apart by
    // it.
    EXPECT_EQ(r.error().variant, TdsError::Variant::BulkInput);
    EXPECT_NE(r.error().message.find("table name is too long (65536 UTF-16 code units, max 65535)"),
              std::string::npos);
}

// A table parameter is declared by its type name, quoted so that no name can end the declaration.
TEST(TableValue, IsDeclaredByItsQuotedTypeNameReadOnly) {
    EXPECT_EQ(sql_type_name(RpcValue{TableValue{"dbo", "Ids", std::nullopt, {}}}),
              "[dbo].[Ids] READONLY");
    // An empty schema is left out together with its dot, as "[].[Ids]" would not name the type.
    EXPECT_EQ(sql_type_name(RpcValue{TableValue{"", "Ids", std::nullopt, {}}}), "[Ids] READONLY");
    // A closing bracket inside a name is doubled, so "a]b" becomes "[a]]b]" and the rest of the
    // text stays part of the name.
    EXPECT_EQ(
        sql_type_name(RpcValue{TableValue{"a]b", "x] int); drop table t; --", std::nullopt, {}}}),
        "[a]]b].[x]] int); drop table t; --] READONLY");
    // Only a table is marked READONLY; a plain value gives just the name of its SQL type.
    EXPECT_EQ(sql_type_name(RpcValue{i32_value(1)}), "int");
}

}  // namespace
}  // namespace velmo::pernock
