// The quick reading of plain JSON sends the events the JSON library sends, number values as the
// plan reader takes them, whenever it reads a text at all; what it gives up on the library reads.

#include "db/explain/plain_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace velmo::db::explain {
namespace {

// Writes each parse event down as one line of text, so that two readings of a text can be compared
// as lists. It has the callbacks that sax_parse of the JSON library calls, and the quick reading
// gets the same type, so both go through the same formatting.
struct Events {
    std::vector<std::string> seen;

    // The three number callbacks meet here as a double, so an integer event from one reader equals
    // a float event from the other when the value is the same. Hexfloat prints the value exactly;
    // the stream's default of six digits would make close numbers look equal.
    bool number(double value) {
        std::ostringstream text;
        text << std::hexfloat << value;
        seen.push_back("n " + text.str());
        return true;
    }
    bool null() { return add("null"); }
    bool boolean(bool value) { return add(value ? "true" : "false"); }
    bool number_integer(std::int64_t value) { return number(static_cast<double>(value)); }
    // Whole numbers past 2^53 may round here: 9007199254740993 becomes 9007199254740992, and the
    // quick reading has to arrive at the same double.
    bool number_unsigned(std::uint64_t value) { return number(static_cast<double>(value)); }
    bool number_float(double value, const std::string&) { return number(value); }
    bool string(std::string& value) { return add("s " + value); }
    bool binary(nlohmann::ordered_json::binary_t&) { return add("binary"); }
    bool start_object(std::size_t) { return add("{"); }
    bool key(std::string& value) { return add("k " + value); }
    bool end_object() { return add("}"); }
    bool start_array(std::size_t) { return add("["); }
    bool end_array() { return add("]"); }
    // Records nothing; the fault shows in the false that sax_parse returns.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // The true tells the reader to go on; false would stop it.
    bool add(std::string event) {
        seen.push_back(std::move(event));
        return true;
    }
};

// True when the quick reading read `text`, after checking it read it as the library does.
bool read_alike(const std::string& text) {
    Events quick;
    // Giving up ends the check without a comparison, and events already sent are dropped with
    // `quick`.
    if (!read_plain_json(text, quick)) return false;
    Events library;
    // A text the quick reading accepts must be valid JSON for the library as well, so accepting a
    // faulty one fails here.
    EXPECT_TRUE(nlohmann::ordered_json::sax_parse(text, &library)) << text.substr(0, 200);
    EXPECT_EQ(quick.seen, library.seen) << text.substr(0, 200);
    return true;
}

TEST(PlainJson, ReadsAsTheLibraryOrGivesUp) {
    struct Case {
        const char* text;
        bool quick;  // read without the library
    };
    // In the first text, f and g lie on either side of the unsigned 64-bit limit and h and i on
    // either side of the signed one, where the library changes from its integer callbacks to
    // number_float.
    const Case cases[] = {
        {R"([{"a": -0, "b": 0, "c": -0.0, "d": 1E+2, "e": 2.5e-3, "f": 18446744073709551615,
             "g": 18446744073709551616, "h": -9223372036854775808, "i": -9223372036854775809,
             "j": 123456789012345678901234567890, "k": 0.1, "l": 1e308}])",
         true},
        {R"({"s": "tab\there \"q\" \\ \/ \b\f\n\r", "t": true, "f": false, "n": null,
             "e": {}, "a": [], "nested": [[], [{}], {"x": [1, "y"]}]})",
         true},
        {" \t\r\n 7 \n", true},
        {R"("text")", true},
        // Given up: the library reads them, or names their fault.
        {R"(["\u0041"])", false},
        {"[\"Stra\xc3\x9f"
         "e\"]",
         false},
        {"\xef\xbb\xbf[]", false},
        {"[1e-400]", false},
        {"[1e999]", false},
        {"[01]", false},
        {"[1.]", false},
        {"[-]", false},
        {"[.5]", false},
        {"[1,]", false},
        {R"({"a": 1,})", false},
        {R"({"a" 1})", false},
        {R"({1: 1})", false},
        {"[tru]", false},
        {"[nul]", false},
        {"[\"a\tb\"]", false},
        {R"(["\x"])", false},
        {"[1] 2", false},
        {"[1", false},
        {"{\"a\": \"b", false},
        {"", false},
        {"]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_alike(c.text), c.quick) << c.text;
}

// Reads the .json files of the plan folder in the order the file system gives them. Binary mode
// keeps their bytes as stored, and a missing folder throws.
std::vector<std::string> plan_files() {
    namespace fs = std::filesystem;
    std::vector<std::string> texts;
    for (const auto& entry :
         fs::directory_iterator(fs::path(VELMO_TEST_SOURCE_DIR) / "postgres_plans")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

TEST(PlainJson, ServerPlansReadQuicklyAsTheLibraryReadsThem) {
    int quick = 0;
    // A differing reading fails inside read_alike; the count only guards against a quick reading
    // that gives up on nearly everything and so compares nothing.
    for (const auto& text : plan_files()) quick += read_alike(text) ? 1 : 0;
    // Every plan the server gave but the one naming a table in non-ASCII letters.
    EXPECT_GE(quick, 10);
}

// Plans changed at random (fixed seed): a member or value put in, bytes dropped or changed.
TEST(PlainJson, ChangedPlansReadAsTheLibraryReadsThemOrGiveUp) {
    using namespace std::string_literals;
    // The numbers sit at the edges of what a double or a 64-bit integer holds, the strings include
    // broken UTF-8 and a lone surrogate, and the bare punctuation breaks the structure. The last
    // piece needs its s suffix: as a plain literal it would end at the zero byte and be empty.
    const std::vector<std::string> pieces = {"-0",
                                             "-0.0",
                                             "-0e0",
                                             "1e400",
                                             "1e-400",
                                             "4.9e-324",
                                             "2.2250738585072014e-308",
                                             "1.7976931348623157e308",
                                             "1.7976931348623159e308",
                                             "18446744073709551615",
                                             "18446744073709551616",
                                             "-9223372036854775809",
                                             "9007199254740993",
                                             "0.1e1",
                                             "123456789012345678901234567890",
                                             "1E+2",
                                             "\"12\"",
                                             "\"\\u00e9\"",
                                             "\"\\ud83d\\ude00\"",
                                             "\"\\ud800\"",
                                             "\"\xc3\xa9\"",
                                             "\"\xff\"",
                                             "\"\xed\xa0\x80\"",
                                             "\"a\\tb\"",
                                             "true",
                                             "null",
                                             "{}",
                                             "[]",
                                             "[\"x\", 1, [\"y\"]]",
                                             "{\"Actual Loops\": 2}",
                                             "\"Plans\": ",
                                             "\"Workers\": ",
                                             ",",
                                             ":",
                                             "{",
                                             "}",
                                             "[",
                                             "]",
                                             "\"",
                                             "\\",
                                             "\0"s};
    std::vector<std::string> plans;
    for (auto& text : plan_files())
        if (text.size() < 20000) plans.push_back(std::move(text));
    // An empty list would make below(0) wrap its upper bound around to the largest size_t.
    ASSERT_FALSE(plans.empty());
    std::mt19937 random(20270104);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    int quick = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = plans[below(plans.size())];
        // Starts at 0, 1 or 2, so a round makes three, two or one changes.
        for (std::size_t change = below(3); change < 3; ++change) {
            // `at` may equal the size: the searches then find nothing, erase removes nothing and
            // the byte change is skipped. The + 1 also keeps below valid once a text has become
            // empty.
            const std::size_t at = below(text.size() + 1);
            const std::string& piece = pieces[below(pieces.size())];
            switch (below(4)) {
                case 0:  // a member where one may start
                    if (const auto start = text.find_first_of("{,", at); start != std::string::npos)
                        text.insert(start + 1, "\"Output\": " + piece + ",");
                    break;
                case 1:  // a value after a colon
                    if (const auto colon = text.find(": ", at); colon != std::string::npos)
                        text.insert(colon + 2, piece);
                    break;
                case 2:
                    text.erase(at, 1 + below(8));
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(below(256));
            }
        }
        quick += read_alike(text) ? 1 : 0;
        // Stops at the first mismatch, so that one fault is not reported over thousands of rounds.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(quick, 1000);
}

}  // namespace
}  // namespace velmo::db::explain
