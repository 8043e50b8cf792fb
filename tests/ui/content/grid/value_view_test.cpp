/*
 * Checks the two readable forms of a cell value: parse_value indents JSON objects and arrays by
 * two spaces, and hex_dump prints bytes in rows of 16 with their text beside them.
 */
#include "ui/content/grid/value_view.h"

#include <gtest/gtest.h>

namespace velmo::ui::content::grid::value_view {
namespace {

TEST(GridValueView, ReindentsObjectsAndArraysKeepingSpelling) {
    EXPECT_EQ(parse_value("{\"a\":1,\"b\":{},\"c\":[1,2]}"),
              "{\n  \"a\": 1,\n  \"b\": {},\n  \"c\": [\n    1,\n    2\n  ]\n}");
    // This number passes the signed 64-bit range and a double would round it, so its digits must
    // be carried over as text.
    EXPECT_EQ(parse_value("{\"n\": 12345678901234567890}"), "{\n  \"n\": 12345678901234567890\n}");
    EXPECT_EQ(parse_value("{\"a\": [ ]}"), "{\n  \"a\": []\n}");
    EXPECT_EQ(parse_value("[\"x, y: {z} \\\" w\"]"), "[\n  \"x, y: {z} \\\" w\"\n]");
    EXPECT_EQ(parse_value(" \n\t{\"k\":\t\"v v\"}\n"), "{\n  \"k\": \"v v\"\n}");
}

TEST(GridValueView, RefusesWhatIsNoObjectOrArray) {
    EXPECT_EQ(parse_value("   ["), std::nullopt);
    EXPECT_EQ(parse_value("\"{ not an object }\""), std::nullopt);
    EXPECT_EQ(parse_value("42"), std::nullopt);
    EXPECT_EQ(parse_value("{\"a\":1} trailing"), std::nullopt);
    // Nesting is bounded: 128 levels are refused, 127 still pass.
    EXPECT_EQ(parse_value(std::string(128, '[') + std::string(128, ']')), std::nullopt);
    EXPECT_TRUE(parse_value(std::string(127, '[') + std::string(127, ']')));
}

TEST(GridValueView, HexDumpLines) {
    EXPECT_EQ(hex_dump("", 10), "");
    const std::string seventeen = "0123456789abcdefg";
    EXPECT_EQ(hex_dump(seventeen, kHexDumpLimit),
              "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
              "00000010  67                                                |g|");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once.
    EXPECT_EQ(hex_dump(std::string_view("\x00\x1f\x20\x7e\x7f\xff", 6), kHexDumpLimit),
              "00000000  00 1f 20 7e 7f ff                                 |.. ~..|");
    const std::string big(70000, 'a');
    const std::string dump = hex_dump(big, kHexDumpLimit);
    // 65536 shown bytes make 4096 rows, with 4095 breaks between them and one more before the
    // closing notice.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4096);
    EXPECT_NE(dump.find("70000 bytes total, showing first 65536 bytes"), std::string::npos);
}

}  // namespace
}  // namespace velmo::ui::content::grid::value_view
