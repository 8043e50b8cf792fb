/*
 * Checks the reader that turns shell text into BSON values, from single literals to documents and
 * argument lists. Most tests go through read() and check(), which reduce a result to one line: the
 * type and the written value, or the error with its position. Tests of the reader's options call
 * it directly, since they also inspect the notes it leaves about number literals in containers the
 * caller passes by pointer. The expected values use the writer's spelling, so a change to
 * format_value alters expectations here as well. The last test feeds oversized and malformed input
 * and expects a plain error.
 */
#include "db/mongo/shell/value_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::shell {
namespace {

// The type is named apart from the text because some values would not show it. Types without a
// case share "other", so an expectation on one of them could not tell it from the rest.
const char* bson_type_name(bson_type_t type) {
    switch (type) {
        case BSON_TYPE_DOUBLE:
            return "double";
        case BSON_TYPE_UTF8:
            return "string";
        case BSON_TYPE_DOCUMENT:
            return "object";
        case BSON_TYPE_ARRAY:
            return "array";
        case BSON_TYPE_BINARY:
            return "binData";
        case BSON_TYPE_UNDEFINED:
            return "undefined";
        case BSON_TYPE_OID:
            return "objectId";
        case BSON_TYPE_BOOL:
            return "bool";
        case BSON_TYPE_DATE_TIME:
            return "date";
        case BSON_TYPE_NULL:
            return "null";
        case BSON_TYPE_REGEX:
            return "regex";
        case BSON_TYPE_INT32:
            return "int";
        case BSON_TYPE_TIMESTAMP:
            return "timestamp";
        case BSON_TYPE_INT64:
            return "long";
        case BSON_TYPE_DECIMAL128:
            return "decimal";
        case BSON_TYPE_MINKEY:
            return "minKey";
        case BSON_TYPE_MAXKEY:
            return "maxKey";
        default:
            return "other";
    }
}

// The value's kind and its shell text, or the error with its position.
std::string read(std::string_view text) {
    auto v = parse_value(text);
    if (!v) return "error " + std::to_string(v.error().position) + ": " + v.error().message;
    return std::string(bson_type_name(v->type())) + " " + format_value(*v);
}

// Shared by the tests that go through check(); tests that need other columns declare their own
// local type, which hides this one.
struct Case {
    std::string_view text;
    std::string_view expected;
};

// Mismatches do not stop the loop, so one run reports every failing row along with its text.
void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ParseValue, DocumentsArraysAndTrivia) {
    // Positions count characters, not bytes: in `'é' x` the stray x is at 4, though é takes two
    // bytes in UTF-8. An error at the end of the text has the text's length as its position, as `{
    // a: 1` with 6 shows, but an open comment is reported where it starts. One trailing comma is
    // accepted after a field or an element, never in place of one. A repeated field keeps its
    // first place and takes the last value.
    check({
        {"  // note\n { a: 1, } /* end */ ", "object { a: 1 }"},
        {"{a:1,a:2,b:3}", "object { a: 2, b: 3 }"},
        {"{ 'my key': 1, \"other\": 2 }", "object { 'my key': 1, other: 2 }"},
        {"{ _id: 1, $gt: 2, name2: 3, naïve: 4 }", "object { _id: 1, $gt: 2, name2: 3, naïve: 4 }"},
        // Digits of other scripts continue a name as ASCII ones do, but never start one.
        {"{ a٣: 1, x६४: 2 }", "object { a٣: 1, x६४: 2 }"},
        {"{ ٣a: 1 }", "error 2: Expected field name"},
        {"{ 1: 'x' }", "error 2: Expected field name"},
        {"{ a 1 }", "error 4: Expected `:`"},
        {"{ a: 1", "error 6: Expected `}`"},
        {"{", "error 1: Expected field name"},
        {"{,}", "error 1: Expected field name"},
        {"[1 2]", "error 3: Expected `]`"},
        {"[1,]", "array [ 1 ]"},
        {"[1,,2]", "error 3: Expected value"},
        {"[,]", "error 1: Expected value"},
        {"[]", "array []"},
        {"{}", "object {}"},
        {"[[1], {a: [true, null]}]", "array [ [ 1 ], { a: [ true, null ] } ]"},
        {"1 2", "error 2: Unexpected trailing characters after value"},
        {"'é' x", "error 4: Unexpected trailing characters after value"},
        {"", "error 0: Expected value"},
        {")", "error 0: Expected value"},
        {"/* open", "error 0: Unterminated comment"},
        {"1 /* open", "error 2: Unterminated comment"},
        {"#", "error 0: Unrecognized character `#`"},
        {"€", "error 0: Unrecognized character `€`"},
    });
}

TEST(ParseValue, Numbers) {
    // A whole number becomes an int if 32 bits hold it, else a long, and beyond that it is
    // refused. A decimal point or an exponent makes a double, even for 1e3. The sign is read
    // together with the digits, which is why -9223372036854775808 is a long while the same digits
    // without the sign are too large. By default a double out of range becomes Infinity or zero.
    // Errors point at the start of the number, sign included.
    check({
        {"5", "int 5"},
        {"2147483648", "long Long('2147483648')"},
        {"-2147483648", "int -2147483648"},
        {"1_000_000", "int 1000000"},
        {"0xFF", "int 255"},
        {"0XfF", "int 255"},
        {"-0x10", "int -16"},
        {"0x7fffffffffffffff", "long Long('9223372036854775807')"},
        {"0x8000000000000000", "error 0: Invalid number `0x8000000000000000`"},
        {"0x", "error 0: Invalid number `0x`"},
        {"1.5e3", "double 1500.0"},
        {"1e3", "double 1000.0"},
        {"1E-2", "double 0.01"},
        {".5", "double 0.5"},
        {"5.", "double 5.0"},
        {"+7", "int 7"},
        {"-0.0", "double -0.0"},
        {"1e400", "double Infinity"},
        {"-1e400", "double -Infinity"},
        {"1e-400", "double 0.0"},
        {"123456789012345678901234567890",
         "error 0: Invalid number `123456789012345678901234567890`"},
        {"9223372036854775808", "error 0: Invalid number `9223372036854775808`"},
        {"-9223372036854775808", "long Long('-9223372036854775808')"},
        {"12abc", "error 0: Invalid number `12abc`"},
        {"1e", "error 0: Invalid number `1e`"},
        {"1.2.3", "error 0: Invalid number `1.2.3`"},
        {"1__2", "int 12"},
        {"-Infinity", "double -Infinity"},
        {"+Infinity", "double Infinity"},
        {"Infinity", "double Infinity"},
        {"NaN", "double NaN"},
        {"-NaN", "error 0: Invalid number"},
        {"- 5", "error 0: Invalid number `-`"},
        {"[1, -x]", "error 4: Invalid number"},
    });
}

// Values typed to be stored: a number no double holds is refused, an integer beyond a long is
// a double only where that holds every digit; the shell's own reading above stays JavaScript's.
TEST(ParseValue, NumbersReadAsTyped) {
    // 9223372036854775808 is a power of two, which a double holds exactly, so it is accepted;
    // twenty nines would be rounded to 1e20 and are refused. 2e-324 is less than half of the
    // smallest double, about 4.9e-324, and would become zero. Infinity and NaN typed as words are
    // still read, as nothing is lost there. Inside `Double(1e400)` the error points at the number,
    // at 12, not at the constructor.
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"1e400", "error 0: '1e400' is out of range for a double"},
        {"[1, -1e400]", "error 4: '-1e400' is out of range for a double"},
        {"1e-400", "error 0: '1e-400' is out of range for a double"},
        {"2e-324", "error 0: '2e-324' is out of range for a double"},
        {"{ a: Double(1e400) }", "error 12: '1e400' is out of range for a double"},
        {"1.8e308", "error 0: '1.8e308' is out of range for a double"},
        {"-Infinity", "double -Infinity"},
        {"NaN", "double NaN"},
        {"9223372036854775808", "double 9223372036854775808.0"},
        {"99999999999999999999",
         "error 0: '99999999999999999999' is beyond the range of a long, and a double would "
         "round it; type Decimal128('99999999999999999999') to keep every digit"},
        {"-9223372036854775808", "long Long('-9223372036854775808')"},
    };
    for (const auto& c : cases) {
        auto v = parse_value(c.text, {.exact_numbers = true});
        const std::string got =
            v ? std::string(bson_type_name(v->type())) + " " + format_value(*v)
              : "error " + std::to_string(v.error().position) + ": " + v.error().message;
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // The largest double and the smallest subnormal one are still doubles.
    for (const char* edge : {"1.7976931348623157e308", "5e-324", "-5e-324"}) {
        auto v = parse_value(edge, {.exact_numbers = true});
        ASSERT_TRUE(v) << edge << ": " << v.error().message;
        // A number out of range could go wrong in two ways, by turning into Infinity or into zero,
        // so both are ruled out.
        EXPECT_TRUE(std::isfinite(v->raw().value.v_double) && v->raw().value.v_double != 0) << edge;
    }
}

// Which top-level fields hold a bare number literal, as against a type named around one.
TEST(ParseValue, BareNumbersOfADocumentAreNamed) {
    // The reader fills this map through the pointer in its options, so it must outlive the parse.
    // The key is the field name.
    std::map<std::string, BareNumber, std::less<>> bare;
    auto document = parse_document(
        "{ a: 5, b: NumberInt(5), c: -Infinity, d: [1], e: { f: 2 }, g: 2.5, h: NaN, "
        "i: Double(2), j: 3, j: Long(3), k: Long(3), k: 3, l: '5', m: 3000000000, n: 1_0.50 }",
        {.bare_numbers = &bare});
    ASSERT_TRUE(document) << document.error().message;
    std::map<std::string, std::string> texts;
    for (const auto& [name, number] : bare) {
        EXPECT_FALSE(number.refused) << name;
        // The literal is kept as typed, so `1_0.50` still has its underscore and its last zero,
        // which the double 10.5 could not give back.
        texts.emplace(name, number.text);
    }
    EXPECT_EQ(texts, (std::map<std::string, std::string>{{"a", "5"},
                                                         {"c", "-Infinity"},
                                                         {"g", "2.5"},
                                                         {"h", "NaN"},
                                                         {"k", "3"},
                                                         {"m", "3000000000"},
                                                         {"n", "1_0.50"}}));
}

// The bare numbers inside a document are noted by their path, as written; a constructor's
// arguments and other values are not.
TEST(ParseValue, BareNumbersInsideFieldsAreNoted) {
    // Unlike the map of bare numbers, this is a list in the order of the text, and it takes
    // numbers at any depth, those of the top level included.
    std::vector<NestedNumber> nested;
    auto document = parse_document(
        "{ a: 5, b: { c: 1.10, d: NumberInt(5), e: 'x', f: [ -Infinity, { g: 0x1F } ] }, "
        "h: [ NaN, Decimal128('1'), [ 1_0.50 ] ], i: Long(3) }",
        {.nested_numbers = &nested});
    ASSERT_TRUE(document) << document.error().message;
    std::vector<std::pair<std::string, std::string>> noted;
    for (const auto& number : nested) {
        std::string path;
        // Array elements appear in the path by their index. `b.f.1.g` leads through field `b` and
        // array `f` to its second element, and there to `g`. Joining with dots is just for the
        // comparison; the reader delivers the keys separately.
        for (const auto& key : number.path) path += (path.empty() ? "" : ".") + key;
        noted.emplace_back(path, number.text);
    }
    EXPECT_EQ(noted, (std::vector<std::pair<std::string, std::string>>{{"a", "5"},
                                                                       {"b.c", "1.10"},
                                                                       {"b.f.0", "-Infinity"},
                                                                       {"b.f.1.g", "0x1F"},
                                                                       {"h.0", "NaN"},
                                                                       {"h.2.0", "1_0.50"}}));
}

// Read exactly, a bare number of a top-level field that no double holds is left to its field
// (a Decimal128 holds it); one anywhere else is refused, also written before a later value.
TEST(ParseValue, BareNumbersNoDoubleHoldsAreLeftToTheirFields) {
    struct Case {
        const char* text;
        const char* refused;  // by field: "name@position message", or "" for none
        const char* error;    // of the parse, or "" where it reads
    };
    // The refusal is stored with the field and the parse goes on, so the caller can decide once it
    // knows what the field holds. A refusal also survives a later value of the same field: `a:
    // 1e400, a: NumberInt(5)` still reports the first, though a constructor would otherwise remove
    // the note. In an array, an inner document or a constructor no such note is made, and the
    // parse itself fails.
    const Case cases[] = {
        {"{ a: 1e400 }", "a@5 '1e400' is out of range for a double", ""},
        {"{ a: -1e-400, b: 1 }", "a@5 '-1e-400' is out of range for a double", ""},
        {"{ a: 99999999999999999999 }",
         "a@5 '99999999999999999999' is beyond the range of a long, and a double would round it; "
         "type Decimal128('99999999999999999999') to keep every digit",
         ""},
        {"{ a: 1e400, a: 5 }", "a@5 '1e400' is out of range for a double", ""},
        {"{ a: 1e400, a: NumberInt(5) }", "a@5 '1e400' is out of range for a double", ""},
        {"{ a: [1e400] }", "", "'1e400' is out of range for a double"},
        {"{ a: { b: 1e400 } }", "", "'1e400' is out of range for a double"},
        {"{ a: NumberDecimal(1e400) }", "", "'1e400' is out of range for a double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::map<std::string, BareNumber, std::less<>> bare;
        auto document = parse_document(c.text, {.exact_numbers = true, .bare_numbers = &bare});
        // Rows with an error text must fail to parse, and the notes are not looked at for them.
        if (*c.error) {
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(document) << document.error().message;
        std::string refused;
        for (const auto& [name, number] : bare)
            if (number.refused)
                refused += name + "@" + std::to_string(number.refused->position) + " " +
                           number.refused->message;
        EXPECT_EQ(refused, c.refused);
    }
}

TEST(ParseValue, StringsAndEscapes) {
    check({
        {"'it\\'s'", "string 'it\\'s'"},
        {"\"it's\"", "string 'it\\'s'"},
        {"'a\\u00e9b'", "string 'aéb'"},
        {"'\\uD83D\\uDE00'", "string '😀'"},
        {"'\\uD83D'", "error 7: Invalid \\u escape"},
        {"'\\uDE00'", "error 7: Invalid \\u escape"},
        {"'\\uD83D\\u0041'", "error 13: Invalid \\u escape"},
        {"'\\u12'", "error 3: Expected 4 hex digits after \\u"},
        {"'\\u12G4'", "error 3: Invalid \\u escape"},
        {"'\\u12é4'", "error 3: Expected 4 hex digits after \\u"},
        {"'abc", "error 0: Unterminated string"},
        {"'abc\\", "error 5: Incomplete escape sequence"},
        {"'\\v\\/\\\\\\\"'", "string 'v/\\\\\"'"},
        {"'\\b\\f\\n\\r\\t'", "string '\\u0008\\u000c\\n\\r\\t'"},
        {"'\\0'", "string '\\u0000'"},
        {"'line\nbreak'", "string 'line\\nbreak'"},
        {"'\\é'", "string 'é'"},
    });
}

TEST(ParseValue, RegularExpressionsAndWords) {
    // A slash inside a character class does not end a regular expression, so `/[/` is still open
    // at the end of the text. What follows a word decides how it is read: with a parenthesis it is
    // a constructor, even with a space between, and otherwise a constant or an unknown value. An
    // unknown constructor is reported at the start of the expression, which is the `new` if there
    // is one. The forms with `$oid` get the same argument checks as the constructor they stand
    // for.
    check({
        // BSON keeps only the options i, l, m, s, u and x, sorted: libbson drops the others.
        {"/a\\/b[/]c/gim", "regex /a\\/b[\\/]c/im"},
        {"/x/mim", "regex /x/im"},
        {"/a\\]b/", "regex /a\\]b/"},
        {"/abc", "error 0: Unterminated regular expression"},
        {"/[/", "error 0: Unterminated regular expression"},
        {"true", "bool true"},
        {"false", "bool false"},
        {"null", "null null"},
        {"undefined", "undefined undefined"},
        {"new Date(0)", "date ISODate('1970-01-01T00:00:00Z')"},
        {"Date(0)", "date ISODate('1970-01-01T00:00:00Z')"},
        {"new", "error 3: Expected constructor name after `new`"},
        {"new 5", "error 4: Expected constructor name after `new`"},
        {"foo", "error 0: Unrecognized value `foo` (strings must be quoted)"},
        {"foo (1)", "error 0: Unsupported constructor `foo()`"},
        {"new foo(1)", "error 0: Unsupported constructor `foo()`"},
        {"[1, Foo(1)]", "error 4: Unsupported constructor `Foo()`"},
        {"NumberLong(5,)", "long Long('5')"},
        {"NumberLong(5 6)", "error 13: Expected `)`"},
        {"{ x: { $oid: 5 } }", "error 5: ObjectId() argument 1 must be a string"},
        {"True", "error 0: Unrecognized value `True` (strings must be quoted)"},
    });
}

TEST(ParseValueList, CommaSeparatedArguments) {
    // Angle brackets mark where one value ends, so a list split in the wrong place cannot give the
    // same text as the right one.
    const auto list = [](std::string_view text) -> std::string {
        auto values = parse_value_list(text);
        if (!values)
            return "error " + std::to_string(values.error().position) + ": " +
                   values.error().message;
        std::string out;
        for (const auto& v : *values) out += "<" + format_value(v) + ">";
        return out;
    };
    EXPECT_EQ(list("1, 'a',"), "<1><'a'>");
    // Blank text is an empty list here, whereas parse_value refuses the empty text because it
    // needs a value.
    EXPECT_EQ(list(" "), "");
    EXPECT_EQ(list(""), "");
    EXPECT_EQ(list("1 2"), "error 2: Expected comma between arguments");
    EXPECT_EQ(list("1,,2"), "error 2: Expected value");
    EXPECT_EQ(list("{}, [], /x/"), "<{}><[]></x/>");
    EXPECT_EQ(list("/* open"), "error 0: Unterminated comment");
}

TEST(ParseDocument, OnlyDocuments) {
    // Blank text means an empty document, as for a filter left out. A comment alone does not count
    // as blank: it is read past and a value is then missing at the end, at 17.
    auto empty = parse_document("   ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto doc = parse_document("{ a: 1 }");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->field_count(), 1u);
    // The input is a valid value of the wrong kind, so the error points at the start and not at
    // some character inside.
    EXPECT_EQ(parse_document("[1]").error(), ParseError::at("Expected a document { ... }", 0));
    EXPECT_EQ(parse_document("// only a comment").error(), ParseError::at("Expected value", 17));
    // A return ends a line comment as a line feed does.
    for (const char* text : {"{ a: 1, // note\n b: 2 }", "{ a: 1, // note\r b: 2 }"}) {
        auto two = parse_document(text);
        // If the return did not end the comment, the comment would swallow `b` and the closing
        // brace, and the parse would fail.
        ASSERT_TRUE(two) << text;
        EXPECT_EQ(two->field_count(), 2u) << text;
    }
    // An Extended JSON form is a value, not a document.
    EXPECT_EQ(parse_document("{ $oid: '507f1f77bcf86cd799439011' }").error().message,
              "Expected a document { ... }");
}

// Hostile input ends in a clear error, never a crash or a hang.
TEST(ParseValue, HostileInput) {
    // The limit must stop the descent long before the call stack runs out. Arrays, documents and
    // constructor calls are tried one by one because each of them nests in its own way, and all
    // three have to count towards the same limit.
    const std::string deep_arrays = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(parse_value(deep_arrays).error().message, "Nesting deeper than 200 levels");
    std::string deep_documents;
    for (int i = 0; i < 50000; ++i) deep_documents += "{a:";
    EXPECT_EQ(parse_value(deep_documents).error().message, "Nesting deeper than 200 levels");
    std::string deep_calls;
    for (int i = 0; i < 50000; ++i) deep_calls += "NumberLong(";
    EXPECT_EQ(parse_value(deep_calls).error().message, "Nesting deeper than 200 levels");
    // Nesting up to the limit reads.
    const std::string ok = std::string(199, '[') + std::string(199, ']');
    EXPECT_TRUE(parse_value(ok).has_value());

    const std::string huge_number(100000, '9');
    // The whole run of digits is one bad number, so the error is at its start.
    EXPECT_EQ(parse_value(huge_number).error().position, 0u);
    // The exponents themselves are far too large for an integer type, yet the results are the
    // usual ones without exact_numbers: Infinity for a huge value and zero for a tiny one.
    EXPECT_EQ(parse_value("1e99999999999999999999").value(), Value::from_double(INFINITY));
    EXPECT_EQ(parse_value("1e-99999999999999999999").value(), Value::from_double(0.0));

    const std::string unterminated = "{ a: '" + std::string(100000, 'x');
    // The string opens at 5, after `{ a: `, and that place is reported however long the unfinished
    // text is.
    EXPECT_EQ(parse_value(unterminated).error(), ParseError::at("Unterminated string", 5));
    // The byte 0xff cannot occur in UTF-8. The explicit length of 4 counts the two quotes, the a
    // and that byte.
    EXPECT_EQ(parse_value(std::string_view("'a\xff'", 4)).error().message,
              "The text is not valid UTF-8");
    // BSON ends field names and regular expressions with a NUL, so one inside would cut them
    // short. The name gets its NUL from a shell escape, while the pattern below holds a real one
    // and needs its length given, as the literal would otherwise end there.
    EXPECT_EQ(parse_value(std::string_view("{ 'a\\0b': 1 }")).error().message,
              "A field name cannot hold a NUL character");
    EXPECT_EQ(parse_value(std::string_view("/a\0b/", 5)).error().message,
              "A regular expression cannot hold a NUL character");

    // Many fields with repeats: the index keeps first places and the last values.
    std::string wide = "{";
    // The names repeat after 2500 fields, so `f7` is first given 7 and then 2507. The comma after
    // the last field is allowed as a trailing one.
    for (int i = 0; i < 5000; ++i)
        wide += "f" + std::to_string(i % 2500) + ": " + std::to_string(i) + ",";
    wide += "}";
    auto doc = parse_document(wide);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->field_count(), 2500u);
    bson_iter_t iter;
    // The lookup by name shows that the later value won.
    ASSERT_TRUE(bson_iter_init_find(&iter, doc->get(), "f7"));
    EXPECT_EQ(bson_iter_int32(&iter), 2507);
    // Iteration starts at the first field stored. It is still `f0`, so replacing its value did not
    // move it to the end.
    ASSERT_TRUE(bson_iter_init(&iter, doc->get()) && bson_iter_next(&iter));
    EXPECT_STREQ(bson_iter_key(&iter), "f0");
}

}  // namespace
}  // namespace velmo::db::mongo::shell
