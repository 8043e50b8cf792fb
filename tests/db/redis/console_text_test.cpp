// The console's pure texts: every line of a text as commands, passwords kept out of echoes and
// histories, and the epoch times of the pub/sub log.

#include <gtest/gtest.h>

#include "db/redis/command_line.h"
#include "db/redis/console_secrets.h"
#include "db/redis/console_title.h"
#include "db/redis/info_text.h"

namespace velmo::db::redis {
namespace {

using console::Arguments;

TEST(ConsoleLines, EveryLineInOrderOrTheFirstThatFails) {
    const std::string text = "GET a\r\n  # note\n\n\xC2\xA0\nSET 'b c' 1\nPING";
    const auto lines = console::parse_all_lines(text);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0].arguments, (Arguments{"GET", "a"}));
    EXPECT_EQ((*lines)[0].end, 5u) << "before the carriage return";
    EXPECT_EQ((*lines)[1].arguments, (Arguments{"SET", "b c", "1"}));
    EXPECT_EQ(text.substr((*lines)[1].start, (*lines)[1].end - (*lines)[1].start), "SET 'b c' 1");
    EXPECT_EQ((*lines)[2].arguments, (Arguments{"PING"}));
    EXPECT_TRUE(console::parse_all_lines("")->empty());

    const std::string broken = "GET a\nGET \"b\nGET c \"";
    const auto error = console::parse_all_lines(broken);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().text, "Unclosed double quote");
    EXPECT_EQ(broken.substr(error.error().start, error.error().end - error.error().start),
              "GET \"b");
}

TEST(ConsoleSecrets, PasswordsAreMaskedAndMarked) {
    struct Case {
        Arguments arguments;
        Arguments masked;
    };
    const Case cases[] = {
        {{"AUTH", "pw"}, {"AUTH", "******"}},
        {{"auth", "user", "pw"}, {"auth", "user", "******"}},
        {{"HELLO", "3", "AUTH", "u", "pw"}, {"HELLO", "3", "AUTH", "u", "******"}},
        {{"ACL", "SETUSER", "bob", "on", ">pw", "<old", "~*"},
         {"ACL", "SETUSER", "bob", "on", ">******", "<******", "~*"}},
        {{"config", "SET", "maxmemory", "1", "RequirePass", "pw"},
         {"config", "SET", "maxmemory", "1", "RequirePass", "******"}},
        {{"CONFIG", "SET", "masterauth", "pw"}, {"CONFIG", "SET", "masterauth", "******"}},
        {{"MIGRATE", "h", "1", "", "0", "10", "COPY", "AUTH", "pw", "KEYS", "auth", "x"},
         {"MIGRATE", "h", "1", "", "0", "10", "COPY", "AUTH", "******", "KEYS", "auth", "x"}},
        {{"MIGRATE", "h", "1", "k", "0", "10", "AUTH2", "u", "pw"},
         {"MIGRATE", "h", "1", "k", "0", "10", "AUTH2", "u", "******"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(console::arguments_text(c.arguments));
        EXPECT_EQ(console::mask_secrets(c.arguments), c.masked);
        EXPECT_TRUE(console::carries_secret(c.arguments));
    }
    // A password that reads like the mask is still a password.
    EXPECT_TRUE(console::carries_secret({"AUTH", "******"}));
    for (const Arguments& plain : {Arguments{"GET", "auth"}, Arguments{"ACL", "SETUSER", ">x"},
                                   Arguments{"CONFIG", "SET", "maxmemory", "requirepass"},
                                   Arguments{"CONFIG", "GET", "requirepass"}, Arguments{"AUTH"}}) {
        EXPECT_FALSE(console::carries_secret(plain)) << console::arguments_text(plain);
    }
    EXPECT_EQ(console::arguments_text({"SET", "a b", ""}), "SET \"a b\" \"\"");
}

TEST(TabTitles, NumbersOfConsoleAndPubSubTabs) {
    EXPECT_EQ(console_tab_number("Console 5"), 5u);
    EXPECT_EQ(console_tab_number("Console +7"), 7u);
    EXPECT_EQ(console_tab_number("\xE6\x8E\xA7\xE5\x88\xB6\xE5\x8F\xB0 3"), 3u)
        << "the Chinese title counts too";
    EXPECT_EQ(console_tab_number("Console 4294967295"), 4294967295u);
    for (const auto* title :
         {"Console", "Console x", "Console -7", "Console 4294967296", "Console ", "Console 1 "})
        EXPECT_FALSE(console_tab_number(title)) << title;
    EXPECT_EQ(next_tab_number({}), 1u);
    EXPECT_EQ(next_tab_number({1u, std::nullopt, 5u}), 6u) << "gaps are not filled";
    EXPECT_EQ(next_tab_number({4294967295u}), 0u) << "the count wraps";
    EXPECT_EQ(pubsub_tab_number("Pub/Sub 007"), 7u);
    for (const auto* title : {"Pub/Sub 2a", "Pub/Sub -1", "Pub/Sub ", "PubSub 3"})
        EXPECT_FALSE(pubsub_tab_number(title)) << title;
}

TEST(EpochText, ProlepticGregorianAtTheExtremes) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {-1, "1969-12-31 23:59:59.999"},
        {951782400000, "2000-02-29 00:00:00.000"},
        {253402300799999, "9999-12-31 23:59:59.999"},
        {253402300800000, "10000-01-01 00:00:00.000"},
        {-62167219200000, "0000-01-01 00:00:00.000"},
        {-62167219200001, "-001-12-31 23:59:59.999"},
        {std::numeric_limits<std::int64_t>::max(), "292278994-08-17 07:12:55.807"},
        {std::numeric_limits<std::int64_t>::min(), "-292275055-05-16 16:47:04.192"},
        {43200250, "1970-01-01 12:00:00.250"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_epoch_millis(ms), text) << ms;
}

}  // namespace
}  // namespace velmo::db::redis
