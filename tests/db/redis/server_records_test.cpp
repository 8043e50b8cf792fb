#include "db/redis/server_records.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

using R = RedisReply;
R bulk(std::string b) { return {R::Bulk{std::move(b)}}; }
R integer(std::int64_t v) { return {R::Integer{v}}; }
R array(std::vector<R> items) { return {R::Array{std::move(items)}}; }

TEST(ClientLine, ReadsItemsAndKeepsTheFirstOfAName) {
    auto info = parse_client_line("id=+7 addr=127.0.0.1:5000 name= age=12 idle=x db=3 flag cmd=get id=9 user=u");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, 7u);
    EXPECT_EQ(info->addr, "127.0.0.1:5000");
    EXPECT_EQ(info->age, 12u);
    EXPECT_EQ(info->idle, 0u);
    EXPECT_EQ(info->db, 3u);
    EXPECT_EQ(info->cmd, "get");
    EXPECT_EQ(info->user, "u");
    EXPECT_EQ(info->items.size(), 9u);
    for (std::string_view bad : {"addr=x", "id=", "id=+", "id=12a", "id=99999999999999999999"}) {
        EXPECT_FALSE(parse_client_line(bad)) << bad;
    }
}

TEST(SlowlogEntryReader, ShapesItAcceptsAndRefuses) {
    auto entry = parse_slowlog_entry(
        array({integer(4), integer(1700000000), integer(-3),
               array({bulk("SET"), R{R::Status{"k"}}, integer(1)}), bulk("127.0.0.1:1"), bulk("")}));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, 4u);
    EXPECT_EQ(entry->duration, 0u);
    EXPECT_EQ(entry->arguments, (std::vector<std::string>{"SET", "k"}));
    EXPECT_EQ(entry->client_address, "127.0.0.1:1");
    EXPECT_FALSE(entry->client_name);
    EXPECT_FALSE(parse_slowlog_entry(array({integer(-1), integer(0), integer(0)})));
    EXPECT_FALSE(parse_slowlog_entry(array({integer(1), integer(0)})));
    EXPECT_FALSE(parse_slowlog_entry(bulk("x")));
}

TEST(AclUserReader, ReadsFieldsOfArrayReplies) {
    auto user = parse_acl_user(array({bulk("flags"), array({bulk("on"), bulk("nopass")}),
                                      bulk("passwords"), array({bulk("h1"), bulk("h2")}),
                                      bulk("commands"), bulk("+@all"),
                                      bulk("keys"), bulk("~a* ~b*"),
                                      bulk("channels"), bulk("&*"),
                                      bulk("selectors"),
                                      array({array({bulk("commands"), bulk("-@all"), bulk("keys"), bulk("~x")})}),
                                      bulk("odd")}));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->flags, (std::vector<std::string>{"on", "nopass"}));
    EXPECT_EQ(user->passwords, 2u);
    EXPECT_EQ(user->commands, "+@all");
    EXPECT_EQ(user->keys, "~a* ~b*");
    EXPECT_EQ(user->selectors, (std::vector<std::string>{"-@all ~x"}));
    EXPECT_FALSE(parse_acl_user(bulk("x")));
}

}  // namespace
}  // namespace velmo::db::redis
