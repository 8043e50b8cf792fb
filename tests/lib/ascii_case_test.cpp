#include "lib/ascii_case.h"

#include <gtest/gtest.h>

namespace velmo::lib {
namespace {

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
    struct Case {
        std::string_view text, lower, upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Select 1", "select 1", "SELECT 1"},
        {"@[`{", "@[`{", "@[`{"},     // the bytes either side of A-Z and a-z
        {"Ä ß é", "Ä ß é", "Ä ß é"},  // UTF-8 letters are not ASCII letters
        {"I\xc4\xb0i\xc4\xb1", "i\xc4\xb0i\xc4\xb1", "I\xc4\xb0I\xc4\xb1"},  // İ and ı stay
        {"\x80\xff\xc3", "\x80\xff\xc3", "\x80\xff\xc3"},  // bytes that are not UTF-8
        {std::string_view("A\0b", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
    }
    static_assert(ascii_lower('Q') == 'q' && ascii_upper('q') == 'Q' &&
                  ascii_lower('\xc3') == '\xc3');
}

TEST(AsciiCase, ComparesSettingAsciiCaseAside) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},         {"PostgreSQL", "postgresql", true},
        {"abc", "abcd", false}, {"É", "é", false},  // not ASCII: compared byte for byte
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace velmo::lib
