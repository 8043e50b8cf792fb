/*
 * Checks the text that BSON values are written as, both shell syntax and Extended JSON. Most
 * inputs are shell text themselves: read() parses them into a Value, the writer under test turns
 * that into text, and the result is compared with a literal or parsed again and compared with the
 * original. The tests therefore lean on the value reader, and a fault there can show up here.
 * JavaScript code and symbols are built with libbson calls instead, and those documents must be
 * destroyed by the test.
 */
#include "db/mongo/shell/text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "db/mongo/shell/value_reader.h"

namespace velmo::db::mongo::shell {
namespace {

// A failed parse is recorded and an empty Value returned, so the caller's own comparison still
// runs. The fatal ASSERT macros cannot be used here, as they need a function that returns void.
Value read(std::string_view text) {
    auto v = parse_value(text);
    EXPECT_TRUE(v) << text << ": " << v.error().message;
    return v ? std::move(*v) : Value();
}

std::string pretty(std::string_view text, unsigned depth = 0) {
    std::string out;
    // The Value made by read() lives until the end of this full expression, so what raw() gives
    // can be used during the call but must not be kept after it.
    write_pretty(out, read(text).raw(), true, depth);
    return out;
}

TEST(FormatValue, EachKind) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    // The text must keep the type: a double shows a decimal point, so 5.0 is not taken for the int
    // 5, and no exponent is used even for 1e21. Dates drop trailing zeros of the fraction (.500
    // becomes .5) and have a text form from year 0 to 9999; one millisecond outside, the number is
    // written. In a regular expression a bare slash gets a backslash. After two backslashes, which
    // are one escaped backslash, the slash is still bare and gets its own.
    const Case cases[] = {
        {"{ a: 1, b: [1, 2], c: {} }", "{ a: 1, b: [ 1, 2 ], c: {} }"},
        {"{ 'a-b': \"it's\" }", "{ 'a-b': 'it\\'s' }"},
        {"{ '1a': 1, 'a.b': 2, 'a b': 3, '': 4, a1: 5, naïve: 6, $set: 7, _id: 8 }",
         "{ '1a': 1, 'a.b': 2, 'a b': 3, '': 4, a1: 5, naïve: 6, $set: 7, _id: 8 }"},
        {"NumberLong(5)", "Long('5')"},
        {"5", "5"},
        {"-5", "-5"},
        {"5.0", "5.0"},
        {"1.5", "1.5"},
        {"-0.0", "-0.0"},
        {"1e21", "1000000000000000000000.0"},
        {"1e-7", "0.0000001"},
        {"0.1", "0.1"},
        {"NaN", "NaN"},
        {"-Infinity", "-Infinity"},
        {"ISODate(1700000000000)", "ISODate('2023-11-14T22:13:20Z')"},
        {"ISODate(1700000000500)", "ISODate('2023-11-14T22:13:20.5Z')"},
        {"ISODate(1700000000250)", "ISODate('2023-11-14T22:13:20.25Z')"},
        {"ISODate(1700000000123)", "ISODate('2023-11-14T22:13:20.123Z')"},
        {"ISODate(-62167219200000)", "ISODate('0000-01-01T00:00:00Z')"},
        {"ISODate(253402300799999)", "ISODate('9999-12-31T23:59:59.999Z')"},
        {"ISODate(253402300800000)", "ISODate(253402300800000)"},
        {"ISODate(-62167219200001)", "ISODate(-62167219200001)"},
        {"RegExp('a/b', 'i')", "/a\\/b/i"},
        // A pattern holding an escaped slash, as a shell stores /a\/b/, has no literal.
        {"RegExp('a\\\\/b', 'i')", "RegExp('a\\\\/b', 'i')"},
        {"RegExp('\\\\/')", "RegExp('\\\\/')"},
        {"RegExp('[/]\\\\\\\\/', 'm')", "/[\\/]\\\\\\//m"},
        {"BinData(0, 'AQID')", "BinData(0, 'AQID')"},
        {"BinData(4, 'AAECAwQFBgcICQoLDA0O')", "BinData(4, 'AAECAwQFBgcICQoLDA0O')"},
        {"'line1\\nline2'", "'line1\\nline2'"},
        {"'\\u0085'", "'\\u0085'"},
        {"'\\u0001\\u007f\\u009f\\u00a0\"'", "'\\u0001\\u007f\\u009f\u00a0\"'"},
        {"'tab\\there\\r\\\\'", "'tab\\there\\r\\\\'"},
        {"true", "true"},
        {"null", "null"},
        {"undefined", "undefined"},
        {"MinKey()", "MinKey()"},
        {"Timestamp(1, 2)", "Timestamp({ t: 1, i: 2 })"},
        {"NumberDecimal('-1.5E+10')", "Decimal128('-1.5E+10')"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_value(read(c.text)), c.written) << c.text;
}

TEST(FormatValue, JavaScriptAndSymbolsAsRelaxedExtendedJson) {
    // A length of -1 tells libbson to measure the string itself up to its NUL.
    bson_t* doc = bson_new();
    bson_append_code(doc, "c", -1, "function () { return 1; }");
    bson_append_symbol(doc, "s", -1, "sym", -1);
    bson_t scope;
    bson_init(&scope);
    bson_append_int32(&scope, "x", -1, 1);
    bson_append_code_with_scope(doc, "w", -1, "x", &scope);
    // Appending copied the scope into the document, so it can be destroyed before the document is
    // written.
    bson_destroy(&scope);
    std::string out;
    write_document(out, *doc, false, 0);
    bson_destroy(doc);
    EXPECT_EQ(out,
              "{ c: { \"$code\" : \"function () { return 1; }\" }, s: { \"$symbol\" : \"sym\" }, "
              "w: { \"$code\" : \"x\", \"$scope\" : { \"x\" : 1 } } }");
}

TEST(WritePretty, IndentsTwoSpacesALevel) {
    EXPECT_EQ(pretty("{ a: 1, b: [1, 2], c: {} }"),
              "{\n  a: 1,\n  b: [\n    1,\n    2\n  ],\n  c: {}\n}");
    EXPECT_EQ(pretty("{ a: [] }"), "{\n  a: []\n}");
    EXPECT_EQ(pretty("[]"), "[]");
    EXPECT_EQ(pretty("5"), "5");
    // The depth shifts the lines after the first: at depth 1 the field is indented by four spaces
    // and the closing brace by two. The opening brace gets no indent, since it follows text
    // already on its line.
    EXPECT_EQ(pretty("{ a: { b: 1 } }", 1), "{\n    a: {\n      b: 1\n    }\n  }");
}

TEST(QuoteString, ReadsBackAsTheSameText) {
    // The length given with the NUL sample is needed, because a string built from the bare literal
    // would stop at the NUL and be empty. The others cover quotes, a backslash, control characters
    // of one and two bytes, and characters of up to four bytes.
    const std::string texts[] = {
        "",     "plain",    "it's",   "a\\b",       "\t\n\r",          std::string("\0x", 2),
        "\x7f", "\xC2\x85", "日本語", "\"double\"", "\xF0\x9F\x98\x80"};
    for (const auto& text : texts) {
        const auto quoted = quote_string(text);
        auto back = parse_value(quoted);
        ASSERT_TRUE(back) << quoted;
        EXPECT_EQ(back->string(), text) << quoted;
    }
}

// Everything the writer writes reads back as the same value.
TEST(RoundTrip, WriterOutputReadsBack) {
    // The samples sit at the edges of their types, such as the smallest long, the smallest and
    // largest double, an empty binary and dates just outside the years that have a text form.
    const std::string_view texts[] = {
        "{ a: 1, b: NumberLong(2), c: 3.0, d: -0.0, e: 1e300, f: 5e-324, g: NaN, h: -Infinity }",
        "{ s: 'q\\'uote\\n\\u0000', k: { 'we ird': [ [], {}, [ {} ] ] } }",
        "{ id: ObjectId('507f1f77bcf86cd799439011'), at: ISODate('2024-02-29T12:00:00.001Z') }",
        "{ b: BinData(0, ''), b2: BinData(255, '/+8='), u: "
        "UUID('00010203-0405-0607-0809-0a0b0c0d0e0f') }",
        "{ r: /a\\/b[/]c/gim, r2: /^x$/, t: Timestamp(4294967295, 0), d: NumberDecimal('1.000') }",
        "{ r: RegExp('a\\\\/b', 'i'), r2: RegExp('\\\\/'), r3: /\\\\\\//s }",
        "{ n: null, u: undefined, min: MinKey(), max: MaxKey(), t: true, f: false }",
        "{ big: NumberLong('-9223372036854775808'), i: -2147483648, dec: NumberDecimal('NaN') }",
        "[ 0.1, 0.2, 0.30000000000000004, 123456789.125, 1.7976931348623157e308 ]",
        "{ $set: { 'a.b': 1 }, $unset: { c: '' } }",
        "{ late: ISODate(253402300800000), early: ISODate(-62167219200001), "
        "least: ISODate(NumberLong('-9223372036854775808')) }",
    };
    for (const auto text : texts) {
        const auto original = read(text);
        // Line breaks and indents must not change what is read, so each sample goes through both
        // layouts.
        for (const bool is_pretty : {false, true}) {
            std::string written;
            write_pretty(written, original.raw(), is_pretty, 0);
            auto back = parse_value(written);
            ASSERT_TRUE(back) << written << ": " << back.error().message;
            // The first sample holds NaN, which is unequal to itself as a double, so this check
            // relies on a Value equality that does more than compare doubles with ==.
            EXPECT_EQ(*back, original) << written;
        }
    }
}

// Exported relaxed Extended JSON reads back as the document, also with a date after year 9999,
// which libbson's relaxed form writes with a five-digit year; other dates keep the relaxed form.
// Shown in the document grid, the text stays relaxed.
void expect_relaxed_reads_back(const bson_t& document, bool relaxed_form) {
    // The document must hold an int32, because the checks tell the two forms apart by it: relaxed
    // text writes a plain 1, canonical text writes it under `$numberInt`. The callers add a field
    // `n` for this.
    const auto shown = to_extended_json(document, ExtendedJson::Relaxed);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->find("$numberInt"), std::string::npos) << *shown;
    const auto text = to_exported_json(document, ExtendedJson::Relaxed);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("$numberInt") == std::string::npos, relaxed_form) << *text;
    // This is filled when parsing fails, in which case the returned pointer is null and the
    // message below can be printed.
    bson_error_t error;
    bson_t* back = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text->data()),
                                      static_cast<ssize_t>(text->size()), &error);
    ASSERT_NE(back, nullptr) << *text << ": " << error.message;
    // bson_equal compares the encoded bytes, so a changed number type or field order fails too,
    // not just a changed value.
    EXPECT_TRUE(bson_equal(back, &document)) << *text;
    bson_destroy(back);
}

TEST(ExtendedJsonText, RelaxedReadsBack) {
    struct Case {
        const char* document;
        bool relaxed_form;
    };
    // 253402300800000 is the first millisecond of the year 10000. From there on a date turns the
    // whole document canonical, even from inside an array, which shows in the unrelated field `n`.
    const Case cases[] = {
        {"{ at: ISODate('2024-05-06T07:08:09.123Z'), n: 1 }", true},
        {"{ at: ISODate(-62135596800000), n: 1 }", true},
        {"{ at: ISODate(253402300800000), n: 1 }", false},
        {"{ a: [ { at: ISODate(NumberLong('9223372036854775807')) } ], n: 1 }", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto original = read(c.document);
        bson_t document;
        // The bson_t is filled from the value held by `original`, which stays in scope until the
        // check is done.
        ASSERT_TRUE(container_view(original.raw(), document));
        expect_relaxed_reads_back(document, c.relaxed_form);
    }
    // The scope of code with scope is a document too.
    for (const std::int64_t at : {std::int64_t{0}, kYear10000Millis}) {
        SCOPED_TRACE(at);
        bson_t scope;
        bson_init(&scope);
        BSON_APPEND_DATE_TIME(&scope, "at", at);
        bson_t document;
        bson_init(&document);
        BSON_APPEND_CODE_WITH_SCOPE(&document, "c", "x", &scope);
        BSON_APPEND_INT32(&document, "n", 1);
        // The limit itself counts as too late: a date at 0 expects the relaxed form, one at
        // exactly kYear10000Millis does not.
        expect_relaxed_reads_back(document, at < kYear10000Millis);
        bson_destroy(&document);
        bson_destroy(&scope);
    }
}

TEST(FormatDouble, ShortestPlainText) {
    EXPECT_EQ(format_double(1), "1.0");
    // The smallest double is written as `0.`, then 323 zeros and a 5, which makes 2 + 324 = 326
    // characters.
    EXPECT_EQ(format_double(std::numeric_limits<double>::denorm_min()).size(), 326u);
    EXPECT_EQ(format_double(std::numeric_limits<double>::max()).substr(0, 5), "17976");
    // Here a date within the text range comes as bare text, while one outside it comes with its
    // `ISODate(...)` call around the number.
    EXPECT_EQ(date_time_text(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(date_time_text(std::numeric_limits<std::int64_t>::min()),
              "ISODate(-9223372036854775808)");
}

}  // namespace
}  // namespace velmo::db::mongo::shell
