#include "db/redis/command_line.h"

#include <gtest/gtest.h>

namespace velmo::db::redis::console {
namespace {

TEST(ConsoleCommandLine, SplitsQuotesAndEscapes) {
    struct Case {
        std::string line;
        Arguments arguments;
    };
    for (const auto& c : std::vector<Case>{
             {R"(SET k "hello world")", {"SET", "k", "hello world"}},
             {R"("\x41\n")", {"A\n"}},
             {R"("\xZZ")", {"xZZ"}},
             {R"("\q\\\"")", {"q\\\""}},
             {R"("\a\b\r\t")", {"\x07\x08\r\t"}},
             {R"('it\'s')", {"it's"}},
             {R"('a\b')", {"a\\b"}},
             {R"(ab"c d")", {"abc d"}},
             {R"("" x)", {"", "x"}},
             {"   \t ", {}},
             {"a\fb", {"a", "b"}},
             {"a\vb", {"a\vb"}},
             {"caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
         }) {
        const auto split = split_command_line(c.line);
        ASSERT_TRUE(split) << c.line << ": " << split.error();
        EXPECT_EQ(*split, c.arguments) << c.line;
    }
    struct Failure {
        std::string line;
        std::string error;
    };
    for (const auto& f : std::vector<Failure>{
             {R"(GET "abc)", "Unclosed double quote"},
             {R"(GET 'abc)", "Unclosed single quote"},
             {"GET \"abc\\", "Unclosed double quote"},
             {R"(GET "abc"d)", "Closing quote must be followed by whitespace"},
             {R"(GET 'abc'd)", "Closing quote must be followed by whitespace"},
         }) {
        const auto split = split_command_line(f.line);
        ASSERT_FALSE(split) << f.line;
        EXPECT_EQ(split.error(), f.error) << f.line;
    }
    EXPECT_EQ(split_command_line(R"(GET "abc" d)").value(), (Arguments{"GET", "abc", "d"}));
}

TEST(ConsoleCommandLine, TheLineUnderTheCursor) {
    const std::string text = "PING\nSET a 1\r\nGET a\n# note\n\n";
    const auto second = command_at_cursor(text, 7);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(second));
    const auto& line = std::get<CommandLine>(second);
    EXPECT_EQ(line.arguments, (Arguments{"SET", "a", "1"}));
    EXPECT_EQ(line.start, 5u);
    EXPECT_EQ(line.end, 12u) << "the end stops before the carriage return";
    EXPECT_EQ(std::get<CommandLine>(command_at_cursor(text, 5)).arguments.front(), "SET")
        << "at the line's start";
    EXPECT_EQ(std::get<CommandLine>(command_at_cursor(text, 4)).arguments.front(), "PING")
        << "at the line feed";
    EXPECT_TRUE(std::holds_alternative<NothingToRun>(command_at_cursor(text, 22)));
    EXPECT_TRUE(std::holds_alternative<NothingToRun>(command_at_cursor(text, 1000)));
    EXPECT_TRUE(std::holds_alternative<NothingToRun>(command_at_cursor("\xC2\xA0 # comment", 3)));
    EXPECT_EQ(std::get<LineError>(command_at_cursor("GET \"x", 2)).text, "Unclosed double quote");
    EXPECT_EQ(std::get<CommandLine>(command_at_cursor("GET a", 1000)).arguments.back(), "a");
}

TEST(ConsoleCommandLine, CommandNames) {
    const auto config = classify_command({"config", "GET", "maxmemory"});
    EXPECT_EQ(config.name, "CONFIG");
    EXPECT_EQ(config.pair, "config|get");
    const auto ping = classify_command({"PiNg"});
    EXPECT_EQ(ping.name, "PING");
    EXPECT_FALSE(ping.pair);
    EXPECT_EQ(classify_command({"get", "K\xFF"}).pair, "get|k\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmo::db::redis::console
