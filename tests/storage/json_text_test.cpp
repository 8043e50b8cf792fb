/*
 * Pins the JSON text layer from both ends: the exact text to_pretty_json writes, and what the two
 * parsers accept, merge or refuse. Layout cases go through a parse and then a write, while the
 * float cases start from a number and are read back. The two parsers are compared on the same
 * inputs and part ways on repeated keys.
 */
#include "storage/json_text.h"

#include <gtest/gtest.h>

namespace velmo::storage {
namespace {

TEST(PrettyJson, LayoutMatchesTheStoredFiles) {
    struct Case {
        std::string_view input;  // parsed, then written
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({})", "{}"},
        {R"([])", "[]"},
        {R"({"a":[],"b":{}})", "{\n  \"a\": [],\n  \"b\": {}\n}"},
        {R"({"z":1,"a":[1,{"k":null}]})",
         "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    {\n      \"k\": null\n    }\n  ]\n}"},
        {R"(["\"\\\/\b\f\n\r\t\u0001\u001f\u007f"])",
         "[\n  \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"\n]"},
        {R"(["中文 é 😀"])", "[\n  \"中文 é 😀\"\n]"},
        {R"([9223372036854775807,-9223372036854775808,18446744073709551615])",
         "[\n  9223372036854775807,\n  -9223372036854775808,\n  18446744073709551615\n]"},
        {R"([true,false,null])", "[\n  true,\n  false,\n  null\n]"},
    };
    // Parsing comes first, so member order is tested too: `z` must stay ahead of `a` in the
    // output.
    for (const auto& c : cases) {
        auto value = parse_json(c.input);
        ASSERT_TRUE(value) << c.input << ": " << value.error();
        auto text = to_pretty_json(*value);
        ASSERT_TRUE(text) << c.input;
        EXPECT_EQ(*text, c.expected) << c.input;
    }
}

TEST(PrettyJson, FloatsInShortestForm) {
    struct Case {
        double value;
        std::string_view expected;
    };
    // Whole values keep a `.0`, so they read back as floating point. Plain notation still holds at
    // 1e15, and 1e16 takes the exponent form.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.5e-7, "1.5e-7"},
        {1e100, "1e100"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {0.0, "0.0"},
        {2.0 / 3.0, "0.6666666666666666"},
    };
    for (const auto& c : cases) {
        auto text = to_pretty_json(Json(c.value));
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.expected) << c.value;
        // What is written reads back as the same number.
        EXPECT_EQ(parse_json(*text)->get<double>(), c.value) << *text;
    }
    // JSON has no infinity; it is written as null, not refused, so this value does not survive a
    // round trip.
    EXPECT_EQ(*to_pretty_json(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(PrettyJson, RefusesTextThatIsNotUtf8) {
    // 0xff never occurs in UTF-8. The 0xc3 below opens a two-byte sequence that never ends, and it
    // sits in a key so that names are checked as well as values.
    EXPECT_FALSE(to_pretty_json(Json::array({std::string("a\xff")})));
    Json object = Json::object();
    object[std::string("\xc3")] = 1;
    EXPECT_FALSE(to_pretty_json(object));
}

TEST(JsonParsing, DuplicateKeysCollapseOrSurvive) {
    const std::string_view text = R"({"name": "a", "x": 1, "name": "b"})";

    auto collapsed = parse_json(text);
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->size(), 2u);
    EXPECT_EQ((*collapsed)["name"], "b");
    EXPECT_EQ(collapsed->begin().key(), "name");  // first position, last value

    auto kept = parse_json_keeping_duplicates(text);
    ASSERT_TRUE(kept);
    // Going to the member container itself shows both `name` entries; a lookup by key could return
    // just one.
    const auto& members = kept->get_ref<const Json::object_t&>();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.begin()->second, "a");
    EXPECT_EQ((members.begin() + 2)->first, "name");
    EXPECT_EQ((members.begin() + 2)->second, "b");
}

TEST(JsonParsing, KeepingDuplicatesBuildsTheSameNestedValue) {
    const std::string_view text =
        R"({"a": [1, {"b": [true, null, 2.5, "s"]}, []], "c": {"d": {}}, "e": -7})";
    auto kept = parse_json_keeping_duplicates(text);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, *parse_json(text));
}

TEST(JsonParsing, MalformedTextIsAnError) {
    const std::string_view cases[] = {
        "", "{", "[1,]", "{\"a\" 1}", "[1] x", "\xEF\xBB\xBF[]", "[\"\xff\"]"};
    for (auto text : cases) {
        EXPECT_FALSE(parse_json(text)) << text;
        EXPECT_FALSE(parse_json_keeping_duplicates(text)) << text;
    }
}

TEST(JsonParsing, LargeIntegersStayExact) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
    // double would give ...992.
    auto value = parse_json("[9007199254740993, -9007199254740993]");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0].get<std::int64_t>(), 9007199254740993LL);
    EXPECT_EQ((*value)[1].get<std::int64_t>(), -9007199254740993LL);
}

TEST(Utf8, Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The invalid rows are, in order: a byte that never occurs, a lead byte alone, an overlong
    // `/`, the surrogate U+D800, U+110000 past the end of Unicode, and a three-byte character cut
    // after two.
    const Case cases[] = {
        {"plain", true},
        {"中文😀", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"a\xe4\xb8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace velmo::storage
