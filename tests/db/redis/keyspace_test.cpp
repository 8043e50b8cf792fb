/*
 * Checks how the list of databases is built: its length from the texts of a CONFIG GET reply, its
 * key and expiry counts from the db lines of INFO. parse_keyspace returns a list of the requested
 * length and fills in the databases it finds, while parse_keyspace_line reads one line and gives
 * nothing if the line does not fit. An unreadable count inside a good line becomes 0, but an
 * unreadable index drops the line.
 */
#include "db/redis/keyspace.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

using Texts = std::optional<std::vector<std::string>>;

TEST(Keyspace, DatabaseCountFromConfigGet) {
    struct Case {
        Texts texts;
        std::uint32_t count;
    };
    // The second text must be a whole unsigned 32-bit number, else the count is 16. "0" is raised
    // to 1. 4294967295 still fits and is capped, while 4294967296 does not fit and falls back to
    // 16.
    for (const auto& c :
         {Case{Texts{{"databases", "16"}}, 16}, Case{Texts{{"databases", "1"}}, 1},
          Case{Texts{{"databases", "0"}}, 1}, Case{Texts{{"databases", "100000"}}, 100000},
          Case{Texts{{"databases", "+7"}}, 7}, Case{Texts{{"databases", "+"}}, 16},
          Case{Texts{{"databases", "-3"}}, 16}, Case{Texts{{"databases", " 8"}}, 16},
          Case{Texts{{"databases", "4294967296"}}, 16}, Case{Texts{{"databases"}}, 16},
          Case{Texts{std::vector<std::string>{}}, 16}, Case{std::nullopt, 16},
          Case{Texts{{"databases", "4294967295"}}, kMaxListedDatabases}}) {
        // The size check keeps the message from indexing a second text that some rows lack.
        EXPECT_EQ(database_count_of(c.texts), c.count)
            << (c.texts && c.texts->size() > 1 ? (*c.texts)[1] : "none");
    }
}

TEST(Keyspace, LinesGiveKeysAndExpiresPerDatabase) {
    // db20 lies outside the 16 databases asked for, so it is dropped and does not lengthen the
    // list.
    const auto listed = parse_keyspace(
        "# Keyspace\r\ndb0:keys=5,expires=1,avg_ttl=0\r\n"
        "db3:keys=2,expires=0,avg_ttl=0\r\ndb20:keys=9,expires=9\r\n",
        16);
    ASSERT_EQ(listed.size(), 16u);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(listed[i].index, i);
    EXPECT_EQ(listed[0].keys, 5u);
    EXPECT_EQ(listed[0].expires, 1u);
    EXPECT_EQ(listed[3].keys, 2u);
    EXPECT_EQ(listed[5].keys, 0u);

    struct Case {
        const char* line;
        std::uint32_t index;
        std::uint64_t keys;
        std::uint64_t expires;
    };
    // Item names match whole, so subkeys=4 is passed over and keys=3 counts. A number too big for
    // 64 bits gives 0 keys without spoiling the expires beside it.
    for (const auto& c :
         {Case{"db2:keys=abc,expires=3", 2, 0, 3}, Case{"db2:expires=3,keys=7", 2, 7, 3},
          Case{"db+4:keys=1,expires=0", 4, 1, 0}, Case{"  db1:keys=6  ", 1, 6, 0},
          Case{"db1:keys=99999999999999999999,expires=2", 1, 0, 2},
          Case{"db1:subkeys=4,keys=3", 1, 3, 0}}) {
        const auto one = parse_keyspace(c.line, 8);
        EXPECT_EQ(one[c.index].keys, c.keys) << c.line;
        EXPECT_EQ(one[c.index].expires, c.expires) << c.line;
    }
    // The prefix is case-sensitive and the colon is required. A skipped line still leaves a list
    // of zero entries.
    for (const char* skipped : {"dbx:keys=1", "db:keys=1", "DB1:keys=1", "db1 keys=1"}) {
        for (const auto& entry : parse_keyspace(skipped, 4)) EXPECT_EQ(entry.keys, 0u) << skipped;
    }
}

TEST(Keyspace, OneLine) {
    using E = std::optional<KeyspaceEntry>;
    struct Case {
        std::string_view line;
        E entry;
    };
    // The first of two keys items wins. In "db3: keys=5" the blank belongs to the item name, so
    // the line counts but its keys stay 0. The index may reach 4294967295, as no cap on the number
    // of databases applies to a single line.
    const Case cases[] = {
        {"db0:keys=12,expires=3", KeyspaceEntry{0, 12, 3}},
        {"db15:keys=7", KeyspaceEntry{15, 7, 0}},
        {" \tdb0:keys=12,expires=3\r ", KeyspaceEntry{0, 12, 3}},
        {"db+2:keys=1", KeyspaceEntry{2, 1, 0}},
        {"db3:keys=abc,expires=2", KeyspaceEntry{3, 0, 2}},
        {"db3:keys=5,keys=9", KeyspaceEntry{3, 5, 0}},
        {"db3: keys=5", KeyspaceEntry{3, 0, 0}},
        {"db3:keys,expires=1", KeyspaceEntry{3, 0, 1}},
        {"db3:keys=18446744073709551616", KeyspaceEntry{3, 0, 0}},
        {"db4294967295:keys=1", KeyspaceEntry{4294967295u, 1, 0}},
        {"db:keys=1", E{}},
        {"db-1:keys=1", E{}},
        {"dbx:keys=1", E{}},
        {"db4294967296:keys=1", E{}},
        {"foo:keys=1", E{}},
        {"db0 keys=1", E{}},
        {"db+:keys=1", E{}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_keyspace_line(c.line), c.entry) << c.line;
}

}  // namespace
}  // namespace velmo::db::redis
