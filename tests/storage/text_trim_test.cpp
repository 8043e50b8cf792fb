#include "storage/text_trim.h"

#include <gtest/gtest.h>

namespace velmo::storage {
namespace {

TEST(TextTrim, UnicodeWhiteSpaceAtBothEnds) {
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
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(trim_white_space_end(" a\u3000"), " a");
}

}  // namespace
}  // namespace velmo::storage
