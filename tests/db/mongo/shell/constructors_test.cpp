/*
 * Reads shell values such as `NumberLong('5')` and their Extended JSON forms, and checks the value
 * or the message that results. Most cases go through `read`, which parses a text and writes the
 * value back in the shell's own form, so one table covers both successes and refusals. Other tests
 * send documents through the Extended JSON writer and back, and check the date readers directly
 * against milliseconds since 1970. Two limits recur: the range of 64-bit integers and the years
 * 0000 to 9999, beyond which a date has no ordinary text.
 */
#include "db/mongo/shell/constructors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"

namespace velmo::db::mongo::shell {
namespace {

// Gives the value in normal form, or the error with its position, as one string. A value's type
// shows in that form: 5 is `5` as Int32, `Long('5')` as Int64 and `5.0` as a double.
std::string read(std::string_view text) {
    auto v = parse_value(text);
    if (!v) return "error " + std::to_string(v.error().position) + ": " + v.error().message;
    return format_value(*v);
}

// Shared by the tables of constructors and of Extended JSON forms.
struct Case {
    std::string_view text;
    std::string_view expected;
};

// A whole double such as 4.0 passes as an integer, but 4.5, NaN and `true` don't. Int32 refuses
// 2147483648, one past its end. Int64 treats its two kinds of input differently: the number 1e300
// is held at the largest value, while the string '9223372036854775808', also one past the end, is
// refused. Strings may have blanks around the digits, and a plus sign.
TEST(Constructors, ValuesAndMessages) {
    // Dates are turned to UTC: 10:20:30+02:00 is 08:20:30Z, and with -01:30 it is 11:50:30Z.
    // Digits after the milliseconds are cut, so .123456 becomes .123. Base64 may lack its padding,
    // which is written back. Subtype 4 prints as a UUID only with 16 bytes; the case with 15 stays
    // `BinData`. A UUID has its hyphens in the usual places or none at all. Decimal128 keeps
    // trailing zeros: '1.50' does not become 1.5.
    const Case cases[] = {
        {"NumberInt(2147483648)", "error 0: 2147483648 is out of Int32 range"},
        {"NumberInt('42')", "42"},
        {"NumberInt(' 42 ')", "42"},
        {"NumberInt(4.0)", "4"},
        {"NumberInt(4.5)", "error 0: NumberInt() argument 1 must be an integer"},
        {"NumberInt('4.5')", "error 0: NumberInt() argument is not an integer"},
        {"NumberInt(true)", "error 0: NumberInt() argument 1 must be an integer"},
        {"Int32()", "error 0: Int32() called with incorrect number of arguments"},
        {"Int32(1, 2)", "error 0: Int32() called with incorrect number of arguments"},
        {"NumberLong('9223372036854775807')", "Long('9223372036854775807')"},
        {"NumberLong('+5')", "Long('5')"},
        {"NumberLong('9223372036854775808')", "error 0: NumberLong() argument is not an integer"},
        {"NumberLong(1e300)", "Long('9223372036854775807')"},
        {"NumberLong(-1e300)", "Long('-9223372036854775808')"},
        {"NumberLong(NaN)", "error 0: NumberLong() argument 1 must be an integer"},
        {"Long(5)", "Long('5')"},
        {"ObjectId('507F1F77BCF86CD799439011')", "ObjectId('507f1f77bcf86cd799439011')"},
        {"ObjectId('123')", "error 0: ObjectId requires 24 hex characters: `123`"},
        {"ObjectId('507f1f77bcf86cd79943901g')",
         "error 0: ObjectId requires 24 hex characters: `507f1f77bcf86cd79943901g`"},
        {"ObjectId(5)", "error 0: ObjectId() argument 1 must be a string"},
        {"ISODate('2024-01-31')", "ISODate('2024-01-31T00:00:00Z')"},
        {"ISODate('2024-01-31 10:20:30')", "ISODate('2024-01-31T10:20:30Z')"},
        {"ISODate('2024-01-31T10:20:30.5')", "ISODate('2024-01-31T10:20:30.5Z')"},
        {"ISODate('2024-01-31T10:20:30+02:00')", "ISODate('2024-01-31T08:20:30Z')"},
        {"ISODate('2024-01-31T10:20:30.123456-01:30')", "ISODate('2024-01-31T11:50:30.123Z')"},
        {"ISODate(' 2024-02-29 ')", "ISODate('2024-02-29T00:00:00Z')"},
        {"ISODate('2023-02-29')", "error 0: Invalid date: `2023-02-29`"},
        {"ISODate(0)", "ISODate('1970-01-01T00:00:00Z')"},
        {"ISODate(-1)", "ISODate('1969-12-31T23:59:59.999Z')"},
        {"ISODate('yesterday')", "error 0: Invalid date: `yesterday`"},
        {"ISODate('a', 'b')", "error 0: ISODate() called with incorrect number of arguments"},
        {"ISODate(true)", "error 0: ISODate() argument 1 must be an integer"},
        {"Timestamp(1, 2)", "Timestamp({ t: 1, i: 2 })"},
        {"Timestamp({ t: 1, i: 2 })", "Timestamp({ t: 1, i: 2 })"},
        {"Timestamp({ t: 5 })", "Timestamp({ t: 5, i: 0 })"},
        {"Timestamp({ t: 5, x: 'y' })", "Timestamp({ t: 5, i: 0 })"},
        {"Timestamp(4294967295, 4294967295)", "Timestamp({ t: 4294967295, i: 4294967295 })"},
        {"Timestamp(-1, 0)", "error 0: Timestamp t is out of range"},
        {"Timestamp(0, 4294967296)", "error 0: Timestamp i is out of range"},
        {"Timestamp(5)", "error 0: Timestamp() called with incorrect number of arguments"},
        {"Timestamp('a', 1)", "error 0: Timestamp() argument is not an integer"},
        {"BinData(0, 'AQID')", "BinData(0, 'AQID')"},
        {"BinData(128, 'AQID')", "BinData(128, 'AQID')"},
        {"BinData(256, 'AA==')", "error 0: BinData subtype must be 0-255"},
        {"BinData(-1, 'AA==')", "error 0: BinData subtype must be 0-255"},
        {"BinData(0, '***')", "error 0: BinData data is not valid base64"},
        {"BinData(0, 'AQI')", "BinData(0, 'AQI=')"},
        {"BinData(0, '')", "BinData(0, '')"},
        {"BinData(0, 5)", "error 0: BinData() argument 2 must be a string"},
        {"BinData(4, 'AAECAwQFBgcICQoLDA0ODw==')", "UUID('00010203-0405-0607-0809-0a0b0c0d0e0f')"},
        {"BinData(4, 'AAECAwQFBgcICQoLDA0O')", "BinData(4, 'AAECAwQFBgcICQoLDA0O')"},
        {"UUID('00010203-0405-0607-0809-0A0B0C0D0E0F')",
         "UUID('00010203-0405-0607-0809-0a0b0c0d0e0f')"},
        {"UUID('000102030405060708090a0b0c0d0e0f')",
         "UUID('00010203-0405-0607-0809-0a0b0c0d0e0f')"},
        {"UUID('0001020304-05-0607-0809-0a0b0c0d0e0f')",
         "error 0: Invalid UUID: `0001020304-05-0607-0809-0a0b0c0d0e0f`"},
        {"UUID('xyz')", "error 0: Invalid UUID: `xyz`"},
        {"NumberDecimal(0.1)", "Decimal128('0.1')"},
        {"NumberDecimal('1.50')", "Decimal128('1.50')"},
        {"NumberDecimal(5)", "Decimal128('5')"},
        {"NumberDecimal(NumberLong(-7))", "Decimal128('-7')"},
        {"Decimal128(' 2.5 ')", "Decimal128('2.5')"},
        {"Decimal128('abc')", "error 0: Invalid Decimal128: `abc`"},
        {"Decimal128(true)", "error 0: Decimal128() argument must be a string"},
        {"Double('1e3')", "1000.0"},
        {"Double(5)", "5.0"},
        {"Double(' -2.5 ')", "-2.5"},
        {"Double('x')", "error 0: Double() argument is not a number: `x`"},
        {"Double('inf')", "error 0: Double() argument is not a number: `inf`"},
        {"Double(true)", "error 0: Double() argument must be a number"},
        {"RegExp('a.c', 'mi')", "/a.c/im"},
        {"RegExp('a/c')", "/a\\/c/"},
        {"RegExp(1)", "error 0: RegExp() argument 1 must be a string"},
        {"MinKey()", "MinKey()"},
        {"MaxKey()", "MaxKey()"},
        {"MaxKey(1)", "error 0: MaxKey() called with incorrect number of arguments"},
        {"Foo(1)", "error 0: Unsupported constructor `Foo()`"},
        {"objectid('507f1f77bcf86cd799439011')", "error 0: Unsupported constructor `objectid()`"},
    };
    // The position in a message is where the constructor starts, not the faulty argument, hence 0
    // throughout. Names are matched with their case, so `objectid` is unknown, and regex options
    // come out sorted: 'mi' as `im`.
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Without an argument these constructors make a new value on each call, so the tests can check
// only type, form and difference, not the value itself.
TEST(Constructors, NewValuesDiffer) {
    const auto a = parse_value("ObjectId()"), b = parse_value("ObjectId()");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type(), BSON_TYPE_OID);
    EXPECT_FALSE(*a == *b);
    const auto u = parse_value("UUID()"), v = parse_value("UUID()");
    ASSERT_TRUE(u && v);
    EXPECT_FALSE(*u == *v);
    const auto text = format_value(*u);
    // A UUID's text is 36 characters long: 32 hex digits and 4 hyphens.
    ASSERT_EQ(text.size(), std::string("UUID('')").size() + 36);
    // The first 6 characters are `UUID('`. The version digit then follows 8 digits, a hyphen, 4
    // digits and a second hyphen, at offset 14 of the UUID.
    EXPECT_EQ(text[6 + 14], '4') << text;  // version 4
    const auto now = parse_value("new Date()");
    ASSERT_TRUE(now);
    // A moment in November 2023, as the lower bound: the clock must have been read in
    // milliseconds. Seconds would give a number far too small.
    EXPECT_GT(now->raw().value.v_datetime, 1700000000000);
}

// A document becomes a value only if the `$` name is its single field. With `extra` beside `$oid`,
// or with `$regex` and `$options` together, it stays a document, as does `{ $gt: 1 }`; queries
// need those as they are. The change applies at any depth tried here, inside a document as well as
// an array.
TEST(ExtendedJson, OneFieldFormsAreValues) {
    // `subType` is read as hexadecimal: '80' is 128, while '100' is 256 and no longer fits a byte.
    // `$oid` and `$numberLong` report faults in the words of the `ObjectId` and `NumberLong`
    // constructors. Missing regex options mean none, but a missing pattern, `base64` or `subType`
    // is refused.
    const Case cases[] = {
        {"{ $date: { $numberLong: '1700000000000' } }", "ISODate('2023-11-14T22:13:20Z')"},
        {"{ $date: 1700000000000 }", "ISODate('2023-11-14T22:13:20Z')"},
        {"{ $date: '2023-11-14T22:13:20Z' }", "ISODate('2023-11-14T22:13:20Z')"},
        {"{ $date: { a: 1 } }", "error 0: $date requires a date string or $numberLong"},
        {"{ $oid: '507f1f77bcf86cd799439011' }", "ObjectId('507f1f77bcf86cd799439011')"},
        {"{ $oid: 5 }", "error 0: ObjectId() argument 1 must be a string"},
        {"{ $numberLong: '5' }", "Long('5')"},
        {"{ $numberLong: 'x' }", "error 0: NumberLong() argument is not an integer"},
        {"{ $numberInt: '7' }", "7"},
        {"{ $numberDouble: '-Infinity' }", "-Infinity"},
        {"{ $numberDouble: 'NaN' }", "NaN"},
        {"{ $numberDouble: '1.5' }", "1.5"},
        {"{ $numberDecimal: '1.10' }", "Decimal128('1.10')"},
        {"{ $binary: { base64: 'AQID', subType: '80' } }", "BinData(128, 'AQID')"},
        {"{ $binary: { base64: 'AQID', subType: '0' } }", "BinData(0, 'AQID')"},
        {"{ $binary: { base64: 'AQID', subType: 'zz' } }", "error 0: $binary subType is invalid"},
        {"{ $binary: { base64: 'AQID', subType: '100' } }", "error 0: $binary subType is invalid"},
        {"{ $binary: { base64: 'AQID' } }", "error 0: $binary missing subType"},
        {"{ $binary: { subType: '0' } }", "error 0: $binary missing base64"},
        {"{ $binary: 'AQID' }", "error 0: $binary requires { base64, subType }"},
        {"{ $uuid: '00010203-0405-0607-0809-0a0b0c0d0e0f' }",
         "UUID('00010203-0405-0607-0809-0a0b0c0d0e0f')"},
        {"{ $timestamp: { t: 1, i: 2 } }", "Timestamp({ t: 1, i: 2 })"},
        {"{ $regularExpression: { pattern: 'a', options: 'mi' } }", "/a/im"},
        {"{ $regularExpression: { pattern: 'a' } }", "/a/"},
        {"{ $regularExpression: { options: 'i' } }", "error 0: $regularExpression missing pattern"},
        {"{ $regularExpression: 1 }", "error 0: $regularExpression requires { pattern, options }"},
        {"{ $minKey: 1 }", "MinKey()"},
        {"{ $maxKey: 1 }", "MaxKey()"},
        {"{ $undefined: true }", "undefined"},
        {"{ $oid: '507f1f77bcf86cd799439011', extra: 1 }",
         "{ $oid: '507f1f77bcf86cd799439011', extra: 1 }"},
        {"{ $gt: 1 }", "{ $gt: 1 }"},
        {"{ $regex: 'a', $options: 'i' }", "{ $regex: 'a', $options: 'i' }"},
        {"{ a: { $numberLong: '5' } }", "{ a: Long('5') }"},
        {"[{ $minKey: 1 }]", "[ MinKey() ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ExtendedJson, CanonicalAndRelaxedOutputReadsBack) {
    // Every kind the reader builds, written as Extended JSON and read back. Relaxed mode writes
    // small 64-bit integers and whole doubles as plain numbers, so only canonical keeps those.
    const std::string_view common =
        "d: 1.5, s: 'x', o: { a: [1, 2] }, b: BinData(3, 'AQID'), id: "
        "ObjectId('507f1f77bcf86cd799439011'),"
        " t: true, at: ISODate('2023-11-14T22:13:20.5Z'), old: ISODate(-62198755200000), n: null,"
        " r: /a.b/i, i: 5, ts: Timestamp(1, 2), dec: NumberDecimal('1.10'),"
        " u: UUID('00010203-0405-0607-0809-0a0b0c0d0e0f'), min: MinKey(), max: MaxKey(),"
        " inf: -Infinity, big: NumberLong('9223372036854775807')";
    // Both modes get the common fields, which include the edges: `old` lies 365 days before year
    // 0, so it has no ordinary date text, and `big` is the largest Int64, which must come back as
    // 64-bit in either mode.
    const struct {
        ExtendedJson mode;
        std::string text;
    } cases[] = {
        {ExtendedJson::Canonical, "{ " + std::string(common) + ", l: NumberLong(5), whole: 2.0 }"},
        {ExtendedJson::Relaxed, "{ " + std::string(common) + " }"},
    };
    for (const auto& c : cases) {
        auto original = parse_document(c.text);
        ASSERT_TRUE(original) << original.error().message;
        // An export that fails becomes an empty text, which can't give the original back, so the
        // checks below catch it.
        const auto json = to_extended_json(*original->get(), c.mode).value_or("");
        auto again = parse_document(json);
        ASSERT_TRUE(again) << json << ": " << again.error().message;
        // Compares the documents rather than their text; the JSON is shown only to explain a
        // failure.
        EXPECT_EQ(*again, *original) << json;
    }
    // Fixes the exact canonical text, spaces included: the number stands as a string under its
    // type's name.
    EXPECT_EQ(to_extended_json(*parse_document("{ a: 1 }")->get(), ExtendedJson::Canonical),
              "{ \"a\" : { \"$numberInt\" : \"1\" } }");
}

// A date alone is midnight UTC, and a time without a zone is UTC too. 10:20:30 is 37230 seconds,
// which takes 1706659200000 to 1706696430000. The letters T and Z may be small. The message quotes
// the text with its blanks, as it was given.
TEST(ParseDateText, Forms) {
    EXPECT_EQ(parse_date_text("2024-01-31").value(), 1706659200000);
    EXPECT_EQ(parse_date_text("2024-01-31 10:20:30").value(), 1706696430000);
    EXPECT_EQ(parse_date_text("2024-01-31T10:20:30z").value(), 1706696430000);
    EXPECT_EQ(parse_date_text("2024-01-31t10:20:30").value(), 1706696430000);
    EXPECT_EQ(parse_date_text("0000-01-01T00:00:00Z").value(), -62167219200000);
    EXPECT_EQ(parse_date_text(" x ").error(), "Invalid date: ` x `");
    // Digits alone are no date, however large: a pasted epoch in microseconds is not taken for
    // milliseconds, in a date field or in the shell's ISODate('...').
    for (const auto bad :
         {"2024-13-01", "2024-01-32", "2024-01-31T24:00:00Z", "2024-01-31T10:20",
          "2024-01-31T10:20:30+0200", "2024-1-31", "2024-01-31T10:20:30.Z", "2024", "0",
          "253402300800000", "-62167219200001", "1706696430000000", "1706696430000000000",
          "-9223372036854775808", "ISODate(253402300800000)"})
        EXPECT_FALSE(parse_date_text(bad).has_value()) << bad;
    // Only quoted digits are refused here. Without quotes the constructor takes a number as
    // milliseconds, as `ISODate(0)` does above.
    for (const auto* shell : {"ISODate('1706696430000000')", "new Date('253402300800000')"})
        EXPECT_TRUE(read(shell).starts_with("error")) << shell;
}

// The text date_time_text writes reads back as its date; outside years 0000-9999 only in the
// exact form it writes, never as other digits.
TEST(ParseDateTimeText, ReadsTheWrittenForm) {
    // Both ends of the range with ordinary date text, each with its neighbour just outside:
    // 253402300799999 is the last millisecond of year 9999 and -62167219200000 the first of year
    // 0. The Int64 limits check that nothing overflows on the way.
    for (const std::int64_t millis :
         {std::int64_t{0}, std::int64_t{1706696430123}, std::int64_t{-62167219200000},
          std::int64_t{253402300799999}, std::int64_t{253402300800000},
          std::int64_t{-62167219200001}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        const auto text = date_time_text(millis);
        const auto back = parse_date_time_text(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_EQ(*back, millis) << text;
    }
    // Ordinary date text is read here as well, not only the full form that `date_time_text`
    // writes.
    EXPECT_EQ(parse_date_time_text("2024-01-31").value(), 1706659200000);
    // Outside the ordinary years the written form is `ISODate(` with bare milliseconds and `)`. A
    // leading zero, a plus sign, a blank, quotes or a missing bracket is not that form.
    // `ISODate(0)` is refused because 0 lies in 1970, which is written as a date, and the last
    // number is one past Int64.
    for (const auto bad : {"253402300800000", "1706696430000000", "ISODate(0253402300800000)",
                           "ISODate( 253402300800000)", "ISODate(+253402300800000)", "ISODate(0)",
                           "ISODate('253402300800000')", " ISODate(253402300800000)",
                           "ISODate(253402300800000", "ISODate(9223372036854775808)"})
        EXPECT_FALSE(parse_date_time_text(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmo::db::mongo::shell
