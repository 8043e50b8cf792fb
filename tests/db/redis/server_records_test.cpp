/*
 * Checks the readers of server records: client lines, slow log entries and ACL users, the last
 * both from a reply and from a line of text. A reader gives nothing when the overall shape or a
 * required field is wrong; otherwise it fills in what it can and leaves the rest at zero, empty or
 * none. Replies are built by hand with the small helpers, so no server is needed. Where several
 * fields are read, the test first asserts that there is a record.
 */
#include "db/redis/server_records.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

using R = RedisReply;
R bulk(std::string b) {
    return {R::Bulk{std::move(b)}};
}
R integer(std::int64_t v) {
    return {R::Integer{v}};
}
R array(std::vector<R> items) {
    return {R::Array{std::move(items)}};
}

TEST(ClientLine, ReadsItemsAndKeepsTheFirstOfAName) {
    auto info = parse_client_line(
        "id=+7 addr=127.0.0.1:5000 name= age=12 idle=x db=3 flag cmd=get id=9 user=u");
    ASSERT_TRUE(info);
    // The plus sign is accepted, and the later id=9 does not replace the first id.
    EXPECT_EQ(info->id, 7u);
    EXPECT_EQ(info->addr, "127.0.0.1:5000");
    EXPECT_EQ(info->age, 12u);
    // idle=x is unreadable, which costs only this field and not the whole record.
    EXPECT_EQ(info->idle, 0u);
    EXPECT_EQ(info->db, 3u);
    EXPECT_EQ(info->cmd, "get");
    EXPECT_EQ(info->user, "u");
    EXPECT_EQ(info->items.size(), 9u);
    // The id is the one required item: a line is refused if it is absent, empty, a bare sign,
    // followed by letters or too big for 64 bits.
    for (std::string_view bad : {"addr=x", "id=", "id=+", "id=12a", "id=99999999999999999999"}) {
        EXPECT_FALSE(parse_client_line(bad)) << bad;
    }
}

TEST(SlowlogEntryReader, ShapesItAcceptsAndRefuses) {
    // The order is id, time, duration, arguments, client address, client name. Here the duration
    // is negative, one argument is an integer and the client name is empty, to show how each is
    // handled.
    auto entry = parse_slowlog_entry(array({integer(4), integer(1700000000), integer(-3),
                                            array({bulk("SET"), R{R::Status{"k"}}, integer(1)}),
                                            bulk("127.0.0.1:1"), bulk("")}));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, 4u);
    // A negative duration is raised to 0, as the field is unsigned.
    EXPECT_EQ(entry->duration, 0u);
    // Bulk and status strings are both taken as arguments; the integer is left out.
    EXPECT_EQ(entry->arguments, (std::vector<std::string>{"SET", "k"}));
    EXPECT_EQ(entry->client_address, "127.0.0.1:1");
    // An empty client name reads as none, not as an empty text.
    EXPECT_FALSE(entry->client_name);
    EXPECT_FALSE(parse_slowlog_entry(array({integer(-1), integer(0), integer(0)})));
    EXPECT_FALSE(parse_slowlog_entry(array({integer(1), integer(0)})));
    EXPECT_FALSE(parse_slowlog_entry(bulk("x")));
}

TEST(AclUserReader, ReadsFieldsOfArrayReplies) {
    // Names and values alternate in one flat array. The closing "odd" has no value after it and is
    // ignored.
    auto user = parse_acl_user(
        array({bulk("flags"), array({bulk("on"), bulk("nopass")}), bulk("passwords"),
               array({bulk("h1"), bulk("h2")}), bulk("commands"), bulk("+@all"), bulk("keys"),
               bulk("~a* ~b*"), bulk("channels"), bulk("&*"), bulk("selectors"),
               array({array({bulk("commands"), bulk("-@all"), bulk("keys"), bulk("~x")})}),
               bulk("odd")}));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->flags, (std::vector<std::string>{"on", "nopass"}));
    EXPECT_EQ(user->passwords, 2u);
    EXPECT_EQ(user->commands, "+@all");
    EXPECT_EQ(user->keys, "~a* ~b*");
    // A selector is itself a flat array of names and values, and its rules are joined with a blank
    // into one text.
    EXPECT_EQ(user->selectors, (std::vector<std::string>{"-@all ~x"}));
    EXPECT_FALSE(parse_acl_user(bulk("x")));
}

TEST(AclListLine, NameAndRulesOrNothing) {
    struct Case {
        std::string_view line;
        std::optional<AclUserLine> expected;
    };
    // The line must start with "user " in lower case. The name ends at the next blank and
    // everything after that blank is the rules, so two blanks before "on" leave one in " on". An
    // empty name is accepted.
    const Case cases[] = {
        {"user default on nopass ~* &* +@all", AclUserLine{"default", "on nopass ~* &* +@all"}},
        {"user bob", AclUserLine{"bob", ""}},
        {"user alice  on", AclUserLine{"alice", " on"}},
        {"user ", AclUserLine{"", ""}},
        {"User bob on", std::nullopt},
        {" user bob on", std::nullopt},
        {"userbob on", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_acl_list_line(c.line), c.expected) << c.line;
}

TEST(AclUserReader, ListValuesAndSelectorsInEveryShape) {
    // The server answers nil for a user it does not know, which must give no record.
    EXPECT_FALSE(parse_acl_user(R{R::Nil{}}));
    // Keys, flags and channels may each come as one string or as a list. A list of channels is
    // joined with blanks, and an empty flags string gives no flags, not one empty flag.
    auto one_string = parse_acl_user(array({bulk("keys"), bulk("~*"), bulk("flags"), bulk(""),
                                            bulk("channels"), array({bulk("&a"), bulk("&b")})}));
    ASSERT_TRUE(one_string);
    EXPECT_EQ(one_string->keys, "~*");
    EXPECT_EQ(one_string->channels, "&a &b");
    EXPECT_TRUE(one_string->flags.empty());
    EXPECT_EQ(one_string->commands, "");

    // A map reply (RESP3 shape) reads like the flat array; a key given twice keeps the later value.
    auto mapped = parse_acl_user(R{R::Map{{{bulk("commands"), bulk("+get")},
                                           {bulk("commands"), bulk("+set")},
                                           {integer(1), bulk("skipped")},
                                           {bulk("passwords"), array({bulk("h")})}}}});
    ASSERT_TRUE(mapped);
    // The later value wins here, unlike in client lines, where the first id is kept. The entry
    // with an integer as its key is passed over.
    EXPECT_EQ(mapped->commands, "+set");
    EXPECT_EQ(mapped->passwords, 1u);

    // No password hash is kept anywhere in the record.
    auto secret =
        parse_acl_user(array({bulk("passwords"), array({bulk("5e884898da28"), bulk("a665a459")})}));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->passwords, 2u);
    EXPECT_EQ(secret->commands + secret->keys + secret->channels, "");

    // The parts are joined as commands, keys, channels. The empty channels text adds nothing, not
    // even a trailing blank.
    EXPECT_EQ(parse_acl_selector(array({bulk("commands"), bulk("-@all +get"), bulk("keys"),
                                        bulk("~cache:*"), bulk("channels"), bulk("")})),
              "-@all +get ~cache:*");
    // An empty array is a selector without rules, so it gives an empty text; a bulk string is no
    // selector and gives none.
    EXPECT_EQ(parse_acl_selector(array({})), "");
    EXPECT_FALSE(parse_acl_selector(bulk("-@all")));
    auto with_selectors = parse_acl_user(array(
        {bulk("selectors"), array({bulk("not a selector"), array({bulk("keys"), bulk("~x")})})}));
    ASSERT_TRUE(with_selectors);
    // The item that is no selector is dropped without losing the valid one after it.
    EXPECT_EQ(with_selectors->selectors, (std::vector<std::string>{"~x"}));
}

TEST(SlowlogEntryReader, ThreeIntegersAreEnough) {
    auto bare = parse_slowlog_entry(array({integer(1), integer(-5), integer(7)}));
    ASSERT_TRUE(bare);
    // The time is signed and keeps -5, whereas a negative duration becomes 0.
    EXPECT_EQ(bare->time, -5);
    EXPECT_EQ(bare->duration, 7u);
    EXPECT_TRUE(bare->arguments.empty());
    EXPECT_FALSE(bare->client_address);
    EXPECT_FALSE(bare->client_name);
    // The id must be an integer reply; a string of digits is not converted.
    EXPECT_FALSE(parse_slowlog_entry(array({bulk("1"), integer(0), integer(0)})));
}

TEST(ClientLine, TheDetailExamples) {
    auto info = parse_client_line(
        "id=7 addr=127.0.0.1:50000 name= age=12 idle=0 db=3 cmd=client|list lib-name=a=b");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, 7u);
    EXPECT_EQ(info->name, "");
    EXPECT_EQ(info->cmd, "client|list");
    // An item is split at its first "=", so the second one stays in the value.
    EXPECT_EQ(info->items.back(), (std::pair<std::string, std::string>{"lib-name", "a=b"}));
    EXPECT_EQ(parse_client_line("id=1 db=abc")->db, 0u);
    // One more than 32 bits can hold: the database reads as 0, as with letters, and the record
    // stays.
    EXPECT_EQ(parse_client_line("id=1 db=4294967296")->db, 0u);
}

}  // namespace
}  // namespace velmo::db::redis
