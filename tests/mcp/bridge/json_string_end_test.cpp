// Where the bridge finds the end of a string of the program's answer: the first quote not
// escaped, the same as reading the escapes one by one, for every arrangement of quotes and runs
// of backslashes, across the blocks the search looks at at once.

#include "mcp/bridge/json_string_end.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmo::mcp::bridge {
namespace {

// Escapes read one by one from the start.
std::size_t read_one_by_one(const std::string& text) {
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escaped)
            escaped = false;
        else if (text[i] == '\\')
            escaped = true;
        else if (text[i] == '"')
            return i;
    }
    return text.size();
}

std::size_t found(const std::string& text) {
    return static_cast<std::size_t>(json_string_end(text.data(), text.data() + text.size()) -
                                    text.data());
}

TEST(JsonStringEnd, AgreesWithEscapesReadOneByOne) {
    // A run of backslashes of each length ending in a quote, at each place of two blocks: the
    // run crosses a block's end, starts on an odd or an even byte, leaves the quote escaped or not.
    for (std::size_t before = 0; before < 140; ++before)
        for (std::size_t run = 0; run < 70; run += (run < 6 ? 1 : 7)) {
            const std::string text = std::string(before, 'a') + std::string(run, '\\') + "\"tail\"";
            ASSERT_EQ(found(text), read_one_by_one(text)) << before << " " << run;
        }
    // Texts of escaped quotes, escaped backslashes and letters, now and then a bare quote or a
    // lone backslash, of lengths around the blocks'.
    std::mt19937 random(91);
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        const std::size_t length = random() % 300;
        while (text.size() < length) {
            const auto pick = random() % 100;
            text += pick == 0   ? "\""
                    : pick == 1 ? "\\"
                    : pick < 45 ? "\\\""
                    : pick < 80 ? "\\\\"
                                : "a";
        }
        ASSERT_EQ(found(text), read_one_by_one(text)) << text;
    }
    EXPECT_EQ(found(""), 0U);
    EXPECT_EQ(found(std::string(200, '\\')), 200U);
}

}  // namespace
}  // namespace velmo::mcp::bridge
