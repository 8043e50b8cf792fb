#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace velmo::lib {
namespace {

TEST(Utf8, ValidityFollowsTheStrictForm) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"检查 é 😀", true},
        {"\xC0\x80", false},          // overlong NUL
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE6\xA3", false},          // cut short
        {"\x80", false},
        {"\xFF", false},
        // ASCII is read a word at a time, the last word overlapping: a stray byte anywhere counts.
        {"1234567\xFF", false},
        {"12345678\xFF", false},
        {"\xFF"
         "12345678",
         false},
        {"123456789012345\x80", false},
        {"12345678901234567", true},
        {"1234567\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, PrefixTellsACutCharacterFromAnInvalidOne) {
    struct Case {
        std::string_view bytes;
        std::size_t valid;
        bool invalid;
    };
    const Case cases[] = {
        {"abcdefghij", 10, false},     {"abcdefgh\xE6\xA3", 8, false},  // cut: a stream reads on
        {"abcdefgh\xE6\x41", 8, true},                                  // broken in the middle
        {"ab\xE0\x80\x80", 2, true},                                    // overlong three-byte form
        {"\xF0\x9F\x98", 0, false},  // emoji cut at its last byte
        {"\xC3\xA9\xFF", 2, true},
    };
    for (const auto& c : cases) {
        const auto prefix = valid_utf8_prefix(c.bytes);
        EXPECT_EQ(prefix.valid, c.valid) << c.bytes;
        EXPECT_EQ(prefix.invalid, c.invalid) << c.bytes;
    }
}

// A text checked in pieces is valid exactly when it is as a whole, wherever the pieces are cut:
// through a character, at a broken sequence, one byte at a time.
TEST(Utf8, ATextCheckedInPiecesIsValidAsAWholeWouldBe) {
    const std::string_view texts[] = {
        "",
        "plain text",
        "\xEF\xBB\xBF"
        "bom \xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82 end",
        "\xF0\x9F\x99\x82",
        "ab\xF0\x9F\x99",    // cut off at the end
        "\xE0\x80\x80",      // overlong
        "\xED\xA0\x80 x",    // surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE6\x97\xFF\xA5",  // broken in the middle
        "\xC3\xA9\xFF",
        "\x80 stray",
        "12345678\xC3",
        "\xF0\x9F\x99\x82\xF0\x9F\x99\x82\xE6\x97\xA5\xC3",
    };
    for (const std::string_view text : texts) {
        const bool whole = is_valid_utf8(text);
        for (std::size_t i = 0; i <= text.size(); ++i)
            for (std::size_t j = i; j <= text.size(); ++j) {
                Utf8Check check;
                check.add(text.substr(0, i));
                check.add(text.substr(i, j - i));
                check.add(text.substr(j));
                EXPECT_EQ(check.valid(), whole) << text << " cut at " << i << " and " << j;
            }
        Utf8Check bytewise;
        for (const char byte : text) bytewise.add(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.valid(), whole) << text << " a byte at a time";
    }
}

TEST(Utf8, ControlCharactersOtherThanLineBreaksAndTabsAreFound) {
    struct Case {
        std::string_view text;
        bool control;
    };
    const Case cases[] = {
        {"plain\ttext\r\n", false}, {"bell\a", true},         {"del\x7f", true},
        {"c1 \xC2\x85", true},      {"nbsp \xC2\xA0", false}, {"检查 é", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_control_character(c.text), c.control) << c.text;
}

TEST(Utf8, DecodesTheLeadingCharacter) {
    EXPECT_EQ(utf8_character_at("é!")->code_point, U'é');
    EXPECT_EQ(utf8_character_at("😀")->length, 4u);
    EXPECT_FALSE(utf8_character_at("\xC0\x80"));
    EXPECT_FALSE(utf8_character_at(""));
}

}  // namespace
}  // namespace velmo::lib
