/*
 * Checks which texts parse_unsigned_decimal accepts and that it gives nullopt for the others.
 */
#include "lib/decimal_text.h"

#include <gtest/gtest.h>

namespace velmo::lib {
namespace {

TEST(UnsignedDecimal, DigitsWithAnOptionalPlusThatFit64Bits) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more must be refused, not
    // wrapped to 0.
    for (const auto& c :
         {Case{"0", 0}, Case{"+3600", 3600}, Case{"18446744073709551615", UINT64_MAX},
          Case{"18446744073709551616", std::nullopt}, Case{"", std::nullopt},
          Case{"+", std::nullopt}, Case{"-5", std::nullopt}, Case{"12a", std::nullopt},
          Case{" 7", std::nullopt}, Case{"3599.5", std::nullopt}, Case{"++1", std::nullopt}})
        EXPECT_EQ(parse_unsigned_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace velmo::lib
