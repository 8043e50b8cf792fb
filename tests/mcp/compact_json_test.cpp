#include "mcp/tools/compact_json.h"

#include <gtest/gtest.h>

#include <random>

namespace velmo::mcp {
namespace {

// What the answers were always written as: the library's own compact form, invalid UTF-8 replaced.
std::string library_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void expect_same_as_library(const Json& value) {
    const std::string expected = library_text(value);
    EXPECT_EQ(compact_json(value), expected);
    EXPECT_EQ(compact_json_size(value), expected.size()) << expected;
}

TEST(CompactJson, WritesEveryKindAsTheLibraryDoes) {
    const std::vector<Json> cases = {
        nullptr,
        true,
        false,
        0,
        -9'223'372'036'854'775'807LL - 1,
        18'446'744'073'709'551'615ULL,
        0.1,
        1e300,
        -0.0,
        100.0,
        "",
        "plain text",
        "quote \" backslash \\ slash /",
        std::string("controls \b\t\n\f\r \x01\x1f \x7f end"),
        std::string("nul \0 inside", 12),
        "UTF-8 é ☃ 𝄞 and \xE2\x80\xAE",
        "cut \xE2\x98",
        "lone continuation \x80 here",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        "past the end \xF4\x90\x80\x80",
        Json::array(),
        Json::object(),
        Json::array({1, "two", nullptr, Json::array({3.5, false})}),
        Json{{"b", 1}, {"a", Json{{"nested \"key\"", "v\n"}}}, {"\xff", "key not UTF-8"}},
    };
    for (const auto& value : cases) expect_same_as_library(value);
}

TEST(CompactJson, AnswerTextEscapedTwiceMatchesTheLibrary) {
    // A reply carries the rows as one text, so the rows' escapes are escaped again.
    const Json rows = Json{{"rows", Json::array({Json::array({"a\"b\\c\n", 1})})}};
    const Json reply =
        Json{{"content", Json::array({Json{{"type", "text"}, {"text", compact_json(rows)}}})}};
    expect_same_as_library(reply);
}

// A reply's text member holding an answer, written in one pass, must be the answer's compact
// text escaped again, and read back as that text.
void expect_text_member_as_library(const Json& answer) {
    const std::string text = library_text(answer);
    const Json member = json_text_string(answer);
    EXPECT_EQ(compact_json(Json{{"text", member}}), library_text(Json{{"text", text}})) << text;
    EXPECT_EQ(string_value(member), text);
}

TEST(CompactJson, AnAnswerInItsTextMemberIsEscapedTwiceInOnePass) {
    const std::vector<Json> cases = {
        nullptr,
        Json::array({1, -2.5, "two", nullptr, true}),
        std::string("quote \" backslash \\ controls \b\t\n\f\r \x01\x1f \x7f"),
        std::string("nul \0 inside", 12),
        "UTF-8 é ☃ 𝄞 and \xE2\x80\xAE, broken \xE2\x98 \x80 \xC0\xAF",
        Json{{"b", 1}, {"a", Json{{"nested \"key\"", "v\n"}}}, {"\xff", "key not UTF-8"}},
        Json::binary({1, 2, 3}),
    };
    for (const auto& answer : cases) expect_text_member_as_library(answer);
    // JSON text written elsewhere, as is and already escaped for a string, reads the same.
    const std::string rows = R"([["a\"b\\c\n\u0001",1.5]])";
    std::string inside;
    append_json_string(inside, rows);
    inside = inside.substr(1, inside.size() - 2);
    const Json parsed = Json{{"rows", Json::parse(rows)}};
    for (const Json& written :
         {Json{{"rows", raw_json(rows)}}, Json{{"rows", raw_json_in_string(inside)}}}) {
        EXPECT_EQ(compact_json(written), library_text(parsed));
        EXPECT_EQ(compact_json(Json{{"text", json_text_string(written)}}),
                  library_text(Json{{"text", library_text(parsed)}}));
        // A text member inside another answer's text.
        EXPECT_EQ(compact_json(json_text_string(Json{{"text", json_text_string(written)}})),
                  library_text(library_text(Json{{"text", library_text(parsed)}})));
    }
}

TEST(CompactJson, RandomBytesComeOutAsTheLibraryWritesThem) {
    std::mt19937 random(7);
    // Mostly ASCII with escapes and multi-byte lead bytes, so sequences are valid and broken.
    const std::string alphabet = std::string("ab\"\\\n\x01\x7f ", 9) +
                                 "\xC3\xA9\xE2\x98\x83\xF0\x9D\x84\x9E\x80\xC0\xFF\xED";
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        expect_same_as_library(Json(text));
        expect_same_as_library(Json::array({text, Json{{text, text}}}));
        expect_text_member_as_library(Json::array({text, Json{{text, text}}}));
    }
    // Mostly plain texts, as cells are: no byte to escape at all, or a first one at any place
    // within or past the first eight-byte block.
    const std::string plain = "row number 0123456789-:.";
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        const bool clean = round % 3 == 0;
        for (int i = 0; i < length; ++i)
            text += !clean && random() % 12 == 0 ? alphabet[random() % alphabet.size()]
                                                 : plain[random() % plain.size()];
        expect_same_as_library(Json(text));
        expect_text_member_as_library(Json::array({text, Json{{text, text}}}));
    }
}

}  // namespace
}  // namespace velmo::mcp
