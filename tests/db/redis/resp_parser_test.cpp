/*
 * Checks parse_reply on whole, partial and malformed input, then the commands built for the server
 * and the text in which keys are shown. parse_reply has three outcomes: an error, a result without
 * a reply when more bytes are needed, and a reply with the number of bytes it used. A reader drops
 * that many bytes before parsing again, so the number must be exact. Commands are compared as
 * lists of words, except where append_command writes them as bytes.
 */
#include "db/redis/client/resp_parser.h"

#include <gtest/gtest.h>

#include "db/redis/commands.h"
#include "db/redis/display_key.h"

namespace velmo::db::redis {
namespace {

using client::parse_reply;
using R = RedisReply;

// Unwraps both layers of the result for input that holds exactly one reply, which is why consumed
// must equal the input size.
R parsed(std::string_view bytes) {
    auto result = parse_reply(bytes);
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ((*result)->consumed, bytes.size());
    return (*result)->reply;
}

TEST(RespParser, ReadsEveryReplyKind) {
    // std::get throws if the reply is of another kind, so these lines check the kind as well as
    // the content.
    EXPECT_EQ(std::get<R::Status>(parsed("+OK\r\n").value).text, "OK");
    EXPECT_EQ(std::get<R::Error>(parsed("-ERR bad\r\n").value).text, "ERR bad");
    EXPECT_EQ(std::get<R::Integer>(parsed(":-42\r\n").value).value, -42);
}

TEST(RespParser, BulkStringsAreBinarySafe) {
    // The explicit length 11 is needed because the text holds a zero byte: 4 for the header, 5 of
    // content, 2 for the line end. The line break inside the content must not end it.
    const std::string wire("$5\r\na\r\n\0b\r\n", 11);
    EXPECT_EQ(std::get<R::Bulk>(parsed(wire).value).bytes, std::string("a\r\n\0b", 5));
    EXPECT_TRUE(std::holds_alternative<R::Nil>(parsed("$-1\r\n").value));
    EXPECT_TRUE(std::holds_alternative<R::Nil>(parsed("*-1\r\n").value));
}

TEST(RespParser, NestedArraysAndResp3Kinds) {
    auto reply = parsed("*2\r\n$1\r\n0\r\n*2\r\n$1\r\na\r\n:1\r\n");
    const auto& items = std::get<R::Array>(reply.value).items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<R::Array>(items[1].value).items.size(), 2u);
    // The map header counts pairs, so %1 is followed by two replies, a key and a value.
    auto map = parsed("%1\r\n+k\r\n,1.5\r\n");
    EXPECT_EQ(std::get<R::Map>(map.value).entries.size(), 1u);
    EXPECT_TRUE(std::get<R::Boolean>(parsed("#t\r\n").value).value);
    // The length 7 covers "txt:" and "abc"; the format mark is then split off.
    EXPECT_EQ(std::get<R::Verbatim>(parsed("=7\r\ntxt:abc\r\n").value).text, "abc");
}

TEST(RespParser, IncompleteInputWaitsForMore) {
    // Running out of bytes is not an error, even in the last case, where the content is whole and
    // only the final line feed is missing.
    for (std::string_view partial : {"", "+O", "$5\r\nab", "*2\r\n:1\r\n", "$3\r\nabc\r"}) {
        auto result = parse_reply(partial);
        ASSERT_TRUE(result.has_value()) << partial;
        EXPECT_FALSE(result->has_value()) << partial;
    }
}

TEST(RespParser, MalformedInputIsAnError) {
    // In the last case the two announced bytes are "ab", and "cd" stands where the line end must
    // be.
    for (std::string_view bad : {"?x\r\n", ":12a\r\n", "$abc\r\n", "$2\r\nabcd\r\n"}) {
        EXPECT_FALSE(parse_reply(bad).has_value()) << bad;
    }
    // Each level is well formed, so only a limit on nesting can refuse this. Without one, the
    // server could choose how deep the parser goes.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "*1\r\n";
    deep += ":1\r\n";
    EXPECT_FALSE(parse_reply(deep).has_value());
}

TEST(RespParser, TwoRepliesInOneBufferComeOneAtATime) {
    auto first = parse_reply("+A\r\n+B\r\n");
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->consumed, 4u);
}

TEST(RespCommand, WritesArrayOfBulkStrings) {
    std::string out;
    client::append_command(out, {"SET", std::string("k\0", 2), ""});
    // 27 bytes: 4 for the array header, then 9, 8 and 6 for the words. The empty word is still
    // sent, with length 0.
    EXPECT_EQ(out, std::string("*3\r\n$3\r\nSET\r\n$2\r\nk\0\r\n$0\r\n\r\n", 27));
}

TEST(RangeCommands, StopsStayInsideTheSignedRange) {
    struct Case {
        std::uint64_t start, count, stop;
    };
    const std::uint64_t big = kLargestIndex;
    // The stop is inclusive, so 0 and 10 give 9, and a count of 0 acts like 1. Sums past the
    // largest signed 64-bit index are held there; the last row would otherwise wrap round to a
    // small number.
    for (const auto& c : std::vector<Case>{{0, 10, 9},
                                           {5, 0, 5},
                                           {big - 1, 10, big},
                                           {big, 1, big},
                                           {0, ~std::uint64_t{0}, big},
                                           {~std::uint64_t{0}, 5, big}}) {
        EXPECT_EQ(range_stop(c.start, c.count), c.stop) << c.start << " " << c.count;
    }
    EXPECT_EQ(zrange_command("z", 0, ~std::uint64_t{0}, true),
              (CommandWords{"ZRANGE", "z", "0", "9223372036854775807", "REV", "WITHSCORES"}));
    // A limit of 0 still asks for one byte, since the range 0 to 0 includes its end.
    EXPECT_EQ(getrange_command("s", 0), (CommandWords{"GETRANGE", "s", "0", "0"}));
    EXPECT_EQ(getrange_command("s", 100), (CommandWords{"GETRANGE", "s", "0", "99"}));
    EXPECT_EQ(xrange_command("x", std::nullopt, 5),
              (CommandWords{"XRANGE", "x", "-", "+", "COUNT", "5"}));
    // The "(" excludes the given id, so a page starts after the last entry already read.
    EXPECT_EQ(xrange_command("x", "1-2", 5),
              (CommandWords{"XRANGE", "x", "(1-2", "+", "COUNT", "5"}));
}

TEST(CommandName, UpperCaseTextOfTheFirstWord) {
    EXPECT_EQ(command_name({"hset", "k"}), "HSET");
    // The invalid byte becomes U+FFFD, and the next line shows that only ASCII letters are raised.
    EXPECT_EQ(command_name({"h\xFFset"}), "H\xEF\xBF\xBDSET");
    EXPECT_EQ(command_name({"x\xC3\xA9"}), "X\xC3\xA9");
}

TEST(ScanCommand, AddsMatchAndTypeOnlyWhenGiven) {
    EXPECT_EQ(scan_command(0, std::nullopt, 100, std::nullopt),
              (CommandWords{"SCAN", "0", "COUNT", "100"}));
    EXPECT_EQ(scan_command(17, "a*", 5, KeyType::from_name("zset")),
              (CommandWords{"SCAN", "17", "MATCH", "a*", "COUNT", "5", "TYPE", "zset"}));
    // A type name outside the built-in ones keeps its spelling and case.
    EXPECT_EQ(KeyType::from_name("ReJSON-RL").server_name(), "ReJSON-RL");
}

TEST(DisplayKey, EscapesOnlyWhatCannotBeShown) {
    EXPECT_EQ(display_key("user:1"), "user:1");
    EXPECT_EQ(display_key("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(display_key("a\x01"), "a\\x01");
    EXPECT_EQ(display_key("\xff"), "\\xff");
    // Control characters of U+0080 to U+009F are escaped per byte, and then so is the rest.
    EXPECT_EQ(display_key("a\xc2\x85"
                          "b"),
              "a\\xc2\\x85b");
    // Once one character needs escaping, the backslash and the quote are escaped too, so the
    // result can be read back without doubt.
    EXPECT_EQ(display_key("\xc2\x9f\\\""), "\\xc2\\x9f\\\\\\\"");
    EXPECT_EQ(display_key("\xc2\xa0"), "\xc2\xa0");
}

}  // namespace
}  // namespace velmo::db::redis
