/*
 * Checks the readers of INFO text with tables of input and expected output: version and product
 * label, the split into sections, single numbers, key counts, the CONFIG search pattern and epoch
 * milliseconds as calendar text. The version and label are looked up straight from the text, while
 * the number cases pass through parse_info first and then ask info_number for one name. The tests
 * share no state, so a row can be added or removed alone. The table loops stream the input into
 * the failure message, which is what tells one failing row from another.
 */
#include "db/redis/info_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo::db::redis {
namespace {

TEST(InfoText, VersionAndProductLabel) {
    struct Case {
        std::string_view info;
        std::optional<std::string> version;  // none: "redis_version not found in INFO"
        // None means the call must fail with InvalidData, whatever the message says.
        std::optional<std::string> label;
    };
    // The Valkey label needs both server_name equal to "valkey" after trimming, with case kept,
    // and a valkey_version; otherwise the label falls back to redis_version. So "Valkey" gives
    // "Redis 7.2.4". Names match whole, the first of two equal names wins, and an empty value
    // counts as found, which gives "Redis " with nothing after it.
    const Case cases[] = {
        {"# Server\r\nredis_version:7.2.4\r\nserver_name:valkey\r\nvalkey_version:8.0.1\r\n",
         "7.2.4", "Valkey 8.0.1"},
        {"server_name:Valkey\r\nvalkey_version:8.0.1\r\nredis_version:7.2.4\r\n", "7.2.4",
         "Redis 7.2.4"},
        {"server_name:valkey\r\nredis_version:7.2.4\r\n", "7.2.4", "Redis 7.2.4"},
        {"redis_version:7.0.15\r\nvalkey_version:8.0.1\r\n", "7.0.15", "Redis 7.0.15"},
        {"redis_version: \t7.0.15 \r\n", "7.0.15", "Redis 7.0.15"},
        {"redis_version:\r\n", "", "Redis "},
        {"redis_version:1\nredis_version:2\n", "1", "Redis 1"},
        {"redis_versions:9\r\nxredis_version:9\r\n", std::nullopt, std::nullopt},
        {"server_name: valkey \r\nvalkey_version:8.1\r\n", std::nullopt, "Valkey 8.1"},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = redis_version_of(c.info);
        const auto label = server_label_of(c.info);
        if (c.version) {
            // An unexpected error turns into "?", which no row expects, so it shows as a mismatch.
            EXPECT_EQ(version.value_or("?"), *c.version) << c.info;
        } else {
            // Must stop the test on failure, because error() may be read only when there is no
            // value.
            ASSERT_FALSE(version) << c.info;
            EXPECT_EQ(version.error().display(),
                      "Invalid data format: redis_version not found in INFO");
        }
        if (c.label) {
            EXPECT_EQ(label.value_or("?"), *c.label) << c.info;
        } else {
            ASSERT_FALSE(label) << c.info;
            EXPECT_TRUE(label.error().as<db::driver::DbError::InvalidData>()) << c.info;
        }
    }
}

}  // namespace
}  // namespace velmo::db::redis

namespace velmo::db::redis {
namespace {

TEST(InfoSections, HeadersEntriesAndLineBreaks) {
    const auto sections = parse_info(
        "# Server\r\nredis_version:7.2.4\r\n\r\n# Keyspace\r\ndb0:keys=3,expires=1,avg_ttl=0\r\n"
        "db2:keys=4,expires=0,avg_ttl=0\r\n");
    // Two and not three: the blank line between the sections adds nothing. The assertion also
    // guards the indexing below.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], (InfoSection{"Server", {{"redis_version", "7.2.4"}}}));
    EXPECT_EQ(sections[1].name, "Keyspace");
    EXPECT_EQ(sections[1].entries.size(), 2u);

    // Before any header, blanks kept around the colon, paths keep their colons, a line without
    // a colon skipped, a last line without a break counted, a header repeated.
    const auto odd = parse_info(
        "loose:1\n#  Clients \nconnected_clients: 12\nexecutable:C:\\redis\\redis-server.exe\n"
        "no colon here\n# Clients\nkey :v");
    // The nameless section for "loose", then Clients twice, since a repeated header opens a new
    // section and is not merged into the first.
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0], (InfoSection{"", {{"loose", "1"}}}));
    EXPECT_EQ(odd[1].name, "Clients");
    // Only the header name is trimmed. The value " 12" keeps its blank, so a strict number read of
    // it fails just as "n: 4" does in the next test.
    EXPECT_EQ(odd[1].entries,
              (std::vector<std::pair<std::string, std::string>>{
                  {"connected_clients", " 12"}, {"executable", "C:\\redis\\redis-server.exe"}}));
    EXPECT_EQ(odd[2], (InfoSection{"Clients", {{"key ", "v"}}}));
    EXPECT_EQ(*info_value(odd, "loose"), "1");
    EXPECT_TRUE(parse_info("").empty());
}

TEST(InfoSections, NumbersAreTheFirstEntryReadStrictly) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> number;
    };
    // The range is that of 64 unsigned bits: 18446744073709551615 is read, and one more gives none
    // instead of wrapping to 0. A single plus is accepted before digits; a minus, a blank or a
    // fraction is not.
    const Case cases[] = {
        {"n:42", 42},
        {"n:+42", 42},
        {"n:18446744073709551615", 18446744073709551615ull},
        {"n:18446744073709551616", std::nullopt},
        {"n:-1", std::nullopt},
        {"n:4.5", std::nullopt},
        {"n: 4", std::nullopt},
        {"n:", std::nullopt},
        {"n:+", std::nullopt},
        {"n:x\nn:5", std::nullopt},  // only the first entry counts
        {"m:5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(info_number(parse_info(c.text), "n"), c.number) << c.text;
}

TEST(InfoSections, KeyspaceCountsAndConfigPatterns) {
    EXPECT_EQ(keyspace_key_count(0, "keys=3,expires=1,avg_ttl=0"), 3u);
    // The first argument is a running total: 2 + 5 = 7, wherever keys stands in the list.
    EXPECT_EQ(keyspace_key_count(2, "expires=1,keys=5"), 7u);
    // The first keys item decides even when it is unreadable, so the later 5 is not added.
    EXPECT_EQ(keyspace_key_count(0, "keys=abc,keys=5"), 0u);
    EXPECT_EQ(keyspace_key_count(0, "keys=+5"), 5u);
    EXPECT_EQ(keyspace_key_count(1, "expires=1"), 1u);

    // Blank text asks for everything, plain text is trimmed and wrapped in stars, and text that
    // already holds *, ? or [ is kept as the user's own pattern.
    const std::pair<std::string_view, std::string_view> patterns[] = {
        {"", "*"},        {"   ", "*"},       {"maxmem", "*maxmem*"}, {"  maxmem ", "*maxmem*"},
        {"max*", "max*"}, {"[ab]*", "[ab]*"}, {"a?c", "a?c"},
    };
    for (const auto& [search, pattern] : patterns)
        EXPECT_EQ(config_search_pattern(search), pattern) << search;
}

TEST(EpochText, CalendarAndTheSixtyFourBitExtremes) {
    // Times are shown in UTC. The second row is 22:13:20 on 14 November plus two hours, which
    // crosses midnight. For -1 the division must round down, giving the last millisecond of the
    // previous day. The extremes need years of nine digits and a sign.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1'700'000'000'000 + 7'200'000, "2023-11-15 00:13:20.000"},
        {-1, "1969-12-31 23:59:59.999"},
        {951'782'400'123, "2000-02-29 00:00:00.123"},
        {std::numeric_limits<std::int64_t>::max(), "292278994-08-17 07:12:55.807"},
        {std::numeric_limits<std::int64_t>::min(), "-292275055-05-16 16:47:04.192"},
    };
    for (const auto& [millis, text] : cases) EXPECT_EQ(format_epoch_millis(millis), text) << millis;
}

}  // namespace
}  // namespace velmo::db::redis
