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
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace velmo::lib
