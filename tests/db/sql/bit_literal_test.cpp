/*
 * Checks which texts mysql_bit_number turns into a 64-bit number and which it answers with
 * nullopt.
 */
#include "db/sql/bit_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace velmo::db::sql {
namespace {

TEST(MySqlBitNumber, ReadsTheFormsTheServerReads) {
    // x'41' is 4 * 16 + 1 = 65. The limit is on the value, not the digit count: leading zeros are
    // fine. The quoted prefixes accept either case, while 0b and 0x must be lower case; x'' needs
    // whole digit pairs, so x'1' fails. b'' counts as 0, but a bare 0x is refused.
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"5", 5},
        {" 65\t", 65},
        {"b'101'", 5},
        {"B'0'", 0},
        {"b''", 0},
        {"0b1000001", 65},
        {"x'41'", 65},
        {"X'0a'", 10},
        {"0x41", 65},
        {"0x1", 1},
        {"18446744073709551615", 18446744073709551615u},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615u},
        {"0x0000000000000000FF", 255},
        // Past 64 bits, or not a number or literal the server reads.
        {"18446744073709551616", std::nullopt},
        {"0x1FFFFFFFFFFFFFFFF", std::nullopt},
        {"x'1'", std::nullopt},
        {"b'102'", std::nullopt},
        {"0B1", std::nullopt},
        {"0X1", std::nullopt},
        {"0x", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mysql_bit_number(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace velmo::db::sql
