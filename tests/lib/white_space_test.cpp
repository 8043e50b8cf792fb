#include "lib/white_space.h"

#include <gtest/gtest.h>

namespace velmo::lib {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u0085", "x"},
        {" a b ", "a b"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
        {"中 文", "中 文"},
        {"\x80\x80\x80\xa0", "\x80\x80\x80\xa0"},  // stray continuation bytes are left alone
        {"x\xe3\x80", "x\xe3\x80"},                // a cut character at the end too
        {"\x80\xa0 ", "\x80\xa0"},                 // a continuation that only looks like U+00A0
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(trim_white_space_end(" a\u3000"), " a");
}

TEST(WhiteSpace, MeasuresCharactersAndTellsBlankText) {
    EXPECT_EQ(white_space_length_at("a\u3000", 1), 3u);
    EXPECT_EQ(white_space_length_at("a\u3000", 0), 0u);
    EXPECT_EQ(white_space_length_at("\xc2", 0), 0u);  // cut U+00A0
    EXPECT_EQ(white_space_length_before("x\u00a0", 3), 2u);
    EXPECT_EQ(white_space_length_before("x\u00a0", 2), 0u);

    struct Case {
        std::string_view text;
        bool blank;
        bool free_of_space;
    };
    const Case cases[] = {
        {"", true, true},
        {" \u2028\t", true, false},
        {"a", false, true},
        {"a b", false, false},
        {"\xff", false, false},  // not UTF-8: not blank, and not a clean
                                 // word either
        {"检查", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
        EXPECT_EQ(is_free_of_white_space(c.text), c.free_of_space) << c.text;
    }
}

}  // namespace
}  // namespace velmo::lib
