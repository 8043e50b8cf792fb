/*
 * These tests pin down the text formats of the Redis transfer code by comparing exact strings: the
 * base64 and JSON lines of a backup, the command file an import parses, and the commands and JSON
 * an export writes. They need no server, since each calls the formatting or parsing functions
 * directly on literals. Most are tables run through one loop, and where a writer and a reader both
 * exist the output is also read back. Many inputs hold zero bytes, bytes past 0x7f or broken
 * UTF-8, because keys and values are byte strings and must not be treated as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/driver/db_error.h"
#include "db/redis/command_line.h"
#include "lib/i18n.h"
#include "transfer/redis/backup_file.h"
#include "transfer/redis/command_import.h"
#include "transfer/redis/export_keys.h"
#include "transfer/redis/key_order.h"

namespace velmo::transfer::redis {
namespace {

// The header line for version 7.2.4 and database 3, without its newline. It is compared as text
// with what header_line writes, so the member order and the absence of spaces matter here.
constexpr std::string_view kHeader =
    R"({"format":"velmo-redis-dump","version":1,"redis_version":"7.2.4","db":3})";

// The writer pads its output to a multiple of four characters. The reader takes missing or surplus
// padding, but refuses white space, the URL alphabet and anything that follows a padding sign.
TEST(BackupBase64, WritesPaddedAndReadsLeniently) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64("\xff\xfe"), "//4=");
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // A nullopt in the second column means the text must be refused. "Zm9vY" shows the leftover
    // rule: the first four characters give "foo", and the fifth brings six bits, too few for a
    // byte.
    const Case cases[] = {
        {"Zg==", "f"},
        {"Zg", "f"},
        {"Zg=====", "f"},
        {"", ""},
        {"//4=", "\xff\xfe"},
        {"Zm9vY", "foo"},  // left-over bits dropped
        {"Zg==\n", std::nullopt},
        {"Z g=", std::nullopt},
        {"_-4=", std::nullopt},
        {"Zg=a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

TEST(BackupLines, AreCompactJsonInTheirMemberOrder) {
    EXPECT_EQ(header_line("7.2.4", 3), std::string(kHeader) + "\n");
    EXPECT_EQ(header_line("", 0),
              R"({"format":"velmo-redis-dump","version":1,"redis_version":"","db":0})"
              "\n");
    // The key and the payload are both base64, so "k" becomes "aw==" and the bytes 1 and 2 become
    // "AQI=". A key without an expiry still gets its ttl_ms member, written as null.
    EXPECT_EQ(key_line({"k", "\x01\x02", std::nullopt}),
              R"({"key":"aw==","ttl_ms":null,"dump":"AQI="})"
              "\n");
    EXPECT_EQ(key_line({"\xff", "", 1500}), R"({"key":"/w==","ttl_ms":1500,"dump":""})"
                                            "\n");
}

TEST(BackupHeader, ChecksTheFirstLineAndEveryFurtherLine) {
    // A case without an error must be read successfully, and its header is then compared. A case
    // with an error leaves the header at its default, which the loop does not look at.
    struct Case {
        std::string text;
        std::optional<std::string> error;  // the display text
        RedisBackupHeader header{};
    };
    const std::string key = R"({"key":"aw==","ttl_ms":null,"dump":"AQI="})";
    const Case cases[] = {
        {"", "Invalid data format: Backup file is empty"},
        {"\n" + std::string(kHeader), "Invalid data format: Not a Velmo Redis backup file"},
        {"[1,2]", "Invalid data format: Not a Velmo Redis backup file"},
        {R"({"format":"velmo-mongo-dump","version":1})",
         "Invalid data format: Not a Velmo Redis backup file"},
        {R"({"format":"velmo-redis-dump","version":2})",
         "Invalid data format: Backup file version is not supported"},
        {R"({"format":"velmo-redis-dump","version":1.0})",
         "Invalid data format: Backup file version is not supported"},
        {R"({"format":"velmo-redis-dump","version":"1"})",
         "Invalid data format: Backup file version is not supported"},
        {R"({"format":"velmo-redis-dump"})",
         "Invalid data format: Backup file version is not supported"},
        {R"({"format":"velmo-redis-dump","version":1})", std::nullopt, {"", 0}},
        {R"({"format":"velmo-redis-dump","version":1,"redis_version":7,"db":-1})",
         std::nullopt,
         {"", 0}},
        {R"({"format":"velmo-redis-dump","version":1,"db":4294967297})", std::nullopt, {"", 1}},
        {std::string(kHeader) + "\r\n" + key + "\r\n", std::nullopt, {"7.2.4", 3}},
        {std::string(kHeader) + "\n" + key + "\n \t\n" + "{oops\n",
         "Invalid data format: Malformed backup file line 4"},
        {std::string(kHeader) + "\n\n" + R"({"key":"aw==","ttl_ms":1.5,"dump":""})",
         "Invalid data format: Malformed backup file line 3"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":9223372036854775808,"dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":"5","dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"a-==","dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw=="})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":1,"dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":-9223372036854775808,"dump":""})",
         std::nullopt,
         {"7.2.4", 3}},
        {std::string(kHeader) + "\n\xff\n",
         "Invalid data format: stream did not contain valid UTF-8"},
        // Spellings the writer does not use: read as JSON reads them, or refused the same way.
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":01,"dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":1e3,"dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"a=w=","ttl_ms":null,"dump":""})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + key + "x",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":null,"dump":"AQI=})",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":null,"dump":"AQI="},)",
         "Invalid data format: Malformed backup file line 2"},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":999999999999999999,"dump":""})",
         std::nullopt,
         {"7.2.4", 3}},
        {std::string(kHeader) + "\n" + R"({"key":"aw==","ttl_ms":9223372036854775807,"dump":""})",
         std::nullopt,
         {"7.2.4", 3}},
        {std::string(kHeader) + "\n" + R"({"key":"\/w==","ttl_ms":-0,"dump":"\u0041QI="})",
         std::nullopt,
         {"7.2.4", 3}},
        {std::string(kHeader) + "\n" + R"( { "dump" : "", "key" : "aw==" } )",
         std::nullopt,
         {"7.2.4", 3}},
    };
    // The whole text is handed over, and a bad key line further down fails the read even though
    // the result holds the header alone.
    for (const auto& c : cases) {
        auto read = read_backup_header(c.text);
        if (c.error) {
            // This has to be a fatal assertion, because asking a successful result for its error
            // on the next line would be undefined.
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().display(), *c.error) << c.text;
        } else {
            ASSERT_TRUE(read) << c.text << ": " << read.error().display();
            EXPECT_EQ(*read, c.header) << c.text;
        }
    }
}

// Against the plain sort of the strings: shared prefixes longer than the numbers compared,
// names that begin others, zero bytes, bytes past 0x7f, repeats.
TEST(KeyOrder, SortsByBytesAndDropsRepeatsLikeTheStrings) {
    // Longer than eight bytes, so a comparison that looked at just the first machine word of two
    // names would find them equal.
    const std::string prefix = "a long shared prefix:";
    // Many names in a scrambled order with repeats, as SCAN may give them.
    std::vector<std::string> many;
    many.reserve(3000);
    // 7919 shares no factor with 2000, so the first 2000 values of i give each number from 0 to
    // 1999 once, in scrambled order (0, 1919, 1838 and so on). The remaining 1000 repeat the first
    // ones, which leaves 2000 distinct names.
    for (int i = 0; i < 3000; ++i) many.push_back(prefix + std::to_string(i * 7919 % 2000));
    // Names with a zero byte are built with an explicit length, because a plain literal would end
    // at the first zero and turn "a\0" into "a". The groups around "12345678" and the eight 0xff
    // bytes differ just after, or end at, an eight-byte boundary behind the shared part.
    const std::vector<std::vector<std::string>> cases = {
        many,
        {},
        {"only"},
        {"same", "same", "same"},
        {"b", "a", "", "ab", "a", std::string("a\0", 2), std::string("a\0\0", 3), "\xff", "\x7f"},
        {prefix + "10", prefix + "9", prefix + "1", prefix, prefix + "10", prefix + "\xc3\xa9"},
        {prefix + "12345678z", prefix + "12345678a", prefix + "12345678", prefix + "12345678a",
         prefix + std::string("12345678\0", 9), prefix + "1234567"},
        {"x:\x80", "x:\x7f", "x:", "x:\xff\xff\xff\xff\xff\xff\xff\xff\x01",
         "x:\xff\xff\xff\xff\xff\xff\xff\xff", "x:\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
    };
    for (const auto& names : cases) {
        // The reference result. std::string compares its chars as unsigned bytes, so 0xff sorts
        // after 0x7f, and std::unique drops adjacent repeats alone, which is why the sort has to
        // come first.
        auto want = names;
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        auto got = names;
        sort_distinct(got);
        EXPECT_EQ(got, want) << ::testing::PrintToString(names);
    }
}

TEST(CommandFile, SkipsCommentsAndBlanksButCountsTheirLines) {
    auto parsed = parse_command_file(
        "# one\n   # two\n\nSET a 1\r\n  \t \nRPUSH \"l\" \"x\\x41\\xZZ\" 'it\\'s'\nDEL b # not a "
        "comment");
    ASSERT_TRUE(parsed) << parsed.error();
    const std::vector<ParsedCommand> expected{
        {4, {"SET", "a", "1"}},
        {6, {"RPUSH", "l", "xAxZZ", "it's"}},
        {7, {"DEL", "b", "#", "not", "a", "comment"}},
    };
    EXPECT_EQ(*parsed, expected);

    EXPECT_EQ(parse_command_file("").value(), std::vector<ParsedCommand>{});
    EXPECT_EQ(parse_command_file("\xc2\xa0 # a comment behind a no-break space\n").value(),
              std::vector<ParsedCommand>{});
    EXPECT_EQ(parse_command_file("# a\n# b\nSET x 1\nGET x\nSET \"y 2\nGET y\n").error(),
              "Line 5: Unclosed double quote");
    EXPECT_EQ(parse_command_file("SET 'a'b 1").error(),
              "Line 1: Closing quote must be followed by whitespace");
    EXPECT_EQ(parse_command_file("SET a 1\r\nSET 'b 2\r\n").error(),
              "Line 2: Unclosed single quote");
}

TEST(CommandFile, RefusesWhatWouldChangeTheSharedConnection) {
    // Command names match in any letter case. CLIENT is judged by its subcommand: REPLY is refused
    // here, while SETNAME passes in the next loop. The first element spells out its type because
    // the list's element type is deduced from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"select", "1"},
                                                 {"MULTI"},
                                                 {"exec"},
                                                 {"Auth", "pw"},
                                                 {"HELLO", "3"},
                                                 {"client", "reply", "off"},
                                                 {"SUBSCRIBE", "c"},
                                                 {"QUIT"},
                                                 {"RESET"},
                                                 {"WATCH", "k"}})
        EXPECT_TRUE(refused_import_command(args)) << args.front();
    // The refusal looks at the command's own name as a whole: "select" as a key and the longer
    // word "selects" both pass.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"SET", "select", "1"},
                                                 {"CLIENT", "SETNAME", "x"},
                                                 {"SWAPDB", "0", "1"},
                                                 {"selects"}})
        EXPECT_FALSE(refused_import_command(args)) << args.front();
}

TEST(CommandText, QuotesWhatTheConsoleWouldReadOtherwise) {
    EXPECT_EQ(command_text({"SET", "user:1:name", "plain"}), "SET user:1:name plain");
    // A word with a space or a double quote is put in double quotes, with inner quotes escaped.
    // The cases below add the empty word, control characters, bytes that are not UTF-8 and a
    // single quote.
    EXPECT_EQ(command_text({"SET", "a key", "say \"hi\""}), R"(SET "a key" "say \"hi\"")");
    EXPECT_EQ(command_text({"SET", "k", ""}), R"(SET k "")");
    EXPECT_EQ(command_text({"SET", "k", "a\tb"}), R"(SET k "a\tb")");
    EXPECT_EQ(command_text({"SET", "k", "\xff\xfe"}), R"(SET k "\xff\xfe")");
    EXPECT_EQ(command_text({"SET", "k", "it's"}), R"(SET k "it's")");
    // Every argument reads back as it was written, whatever its bytes.
    const std::vector<std::string> nasty{"",
                                         " ",
                                         "\"",
                                         "'",
                                         "\\",
                                         "\\x41",
                                         "a\nb\r\n",
                                         std::string("\0z", 2),
                                         "\x7f\xc2\x85",
                                         "\xc2\xa0nbsp",
                                         "\xe2\x80\xa8",
                                         "caf\xc3\xa9",
                                         "\xff",
                                         "\xc3",
                                         "#hash",
                                         "x\\",
                                         "\"quoted\"",
                                         "\t"};
    for (const auto& word : nasty) {
        // Each word is tried twice, once as a whole argument and once with "!" behind it. The
        // second form catches escapes that work just at the end of a word, such as a trailing
        // backslash or a hex escape that swallows the next character.
        const std::vector<std::string> args{"SET", word, word + "!"};
        auto back = db::redis::console::split_command_line(command_text(args));
        ASSERT_TRUE(back) << command_text(args);
        EXPECT_EQ(*back, args) << command_text(args);
    }
}

TEST(ExportCommands, ScoresAreShortestDecimalsWithoutExponent) {
    const std::pair<double, std::string_view> cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {std::numeric_limits<double>::infinity(), "+inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [score, text] : cases) {
        EXPECT_EQ(score_text(score), text);
        // The infinities are checked by their text alone. A finite score must also parse back to
        // the same double, so the shortest text may not drop a digit that matters.
        if (!std::isinf(score)) {
            EXPECT_EQ(std::strtod(score_text(score).c_str(), nullptr), score);
        }
    }
    // The extremes make the longest texts, since no exponent is allowed: the largest double needs
    // 309 digits before the point, and 5e-324, the smallest positive one, needs 324 places after
    // it.
    EXPECT_EQ(std::strtod(score_text(std::numeric_limits<double>::max()).c_str(), nullptr),
              std::numeric_limits<double>::max());
    EXPECT_EQ(std::strtod(score_text(5e-324).c_str(), nullptr), 5e-324);
}

TEST(ExportCommands, UnlinkFirstThenChunksOfAHundredThenTheExpiry) {
    value::Hash hash;
    // 250 fields at a hundred for each HSET give chunks of 100, 100 and 50. A chunk's size is two
    // words (the command and the key) plus two for each field, so 202, 202 and 102, and the third
    // starts at field f200.
    for (int i = 0; i < 250; ++i)
        hash.fields.emplace_back("f" + std::to_string(i), std::to_string(i));
    auto commands = key_commands("h", std::nullopt, hash);
    // Fatal, because the lines below index up to commands[3].
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], (CommandWords{"UNLINK", "h"}));
    EXPECT_EQ(commands[1].size(), 2 + 200u);
    EXPECT_EQ(commands[2].size(), 2 + 200u);
    EXPECT_EQ(commands[3].size(), 2 + 100u);
    EXPECT_EQ(commands[3][0], "HSET");
    EXPECT_EQ(commands[3][2], "f200");

    // An expiry of 0 ms is written as PEXPIRE 1. PEXPIRE with 0 would delete the key at once,
    // whereas 1 keeps it as a key that is about to expire.
    EXPECT_EQ(key_commands("s", 0, value::String{"v"}),
              (std::vector<CommandWords>{
                  {"UNLINK", "s"}, {"SET", "s", "v", "KEEPTTL"}, {"PEXPIRE", "s", "1"}}));
    EXPECT_EQ(key_commands("s", std::nullopt, value::String{""}),
              (std::vector<CommandWords>{{"UNLINK", "s"}, {"SET", "s", "", "KEEPTTL"}}));
    // The value holds each member before its score, but ZADD takes the score first, so the pairs
    // are swapped on the way out.
    EXPECT_EQ(
        key_commands("z", 5000,
                     value::ZSet{{{"m", std::numeric_limits<double>::infinity()}, {"n", 1e21}}}),
        (std::vector<CommandWords>{{"UNLINK", "z"},
                                   {"ZADD", "z", "+inf", "m", "1000000000000000000000", "n"},
                                   {"PEXPIRE", "z", "5000"}}));
    // Stream entries get one XADD each with their original ID, and an entry without fields still
    // gets its command.
    EXPECT_EQ(key_commands("x", std::nullopt, value::Stream{{{"1-1", {{"a", "b"}}}, {"2-0", {}}}}),
              (std::vector<CommandWords>{
                  {"UNLINK", "x"}, {"XADD", "x", "1-1", "a", "b"}, {"XADD", "x", "2-0"}}));
    // A type that cannot be written as commands yields none at all, not even the UNLINK. A lone
    // UNLINK would delete the key on replay and put nothing in its place.
    EXPECT_TRUE(key_commands("m", 100, value::Other{"ReJSON-RL"}).empty());
}

TEST(ExportJson, KeepsBytesThatAreNotTextInBase64) {
    db::redis::KeyDetails details;
    // An expiry of 0 is a value of its own and appears as 0. After the reset below, a key without
    // expiry shows null.
    details.expiry = 0;
    EXPECT_EQ(key_json("\xff\xfe", details, value::String{"\xff\xfe"}).value().dump(),
              R"({"key":{"base64":"//4="},"type":"string","ttl_ms":0,"value":{"base64":"//4="}})");
    details.expiry.reset();
    // JSON has no number for infinity, so such a score becomes a string while finite scores stay
    // numbers.
    EXPECT_EQ(
        key_json("z", details,
                 value::ZSet{{{"a", 1.0}, {"b", -std::numeric_limits<double>::infinity()}}})
            .value()
            .dump(),
        R"({"key":"z","type":"zset","ttl_ms":null,"value":[{"member":"a","score":1.0},{"member":"b","score":"-Infinity"}]})");
    // A newline is valid text, so it stays a plain string with a JSON escape and is not wrapped in
    // base64.
    EXPECT_EQ(key_json("h", details, value::Hash{{{"f", "v"}, {"g", "\n"}}}).value().dump(),
              R"({"key":"h","type":"hash","ttl_ms":null,"value":{"f":"v","g":"\n"}})");
    EXPECT_EQ(
        key_json("x", details, value::Stream{{{"1-0", {{"a", "b"}}}}}).value().dump(),
        R"({"key":"x","type":"stream","ttl_ms":null,"value":[{"id":"1-0","fields":{"a":"b"}}]})");
    // A field name a JSON name cannot hold is refused, where it became U+FFFD or one of two.
    lib::i18n::set_locale("en");
    const auto refused = key_json("h", details, value::Hash{{{"f\xff", "v"}, {"g", "\n"}}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(
        "Key h cannot be written as JSON: its field name f\uFFFD is not UTF-8 text"))
        << refused.error();
    // Both pairs belong to one stream entry and share the name "a". A JSON object would keep just
    // one of them, so the key is refused.
    EXPECT_FALSE(key_json("x", details, value::Stream{{{"1-0", {{"a", "b"}, {"a", "c"}}}}}));
}

}  // namespace
}  // namespace velmo::transfer::redis
