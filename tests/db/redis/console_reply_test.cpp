#include "db/redis/console_reply.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

RedisReply bulk(std::string text) {
    return RedisReply{RedisReply::Bulk{std::move(text)}};
}
RedisReply array(std::vector<RedisReply> items) {
    return RedisReply{RedisReply::Array{std::move(items)}};
}

TEST(ConsoleRules, RefusedCommandsAndTheirMessages) {
    EXPECT_EQ(refused_console_command("SUBSCRIBE"),
              "SUBSCRIBE: use Pub/Sub panel to subscribe to channels");
    EXPECT_EQ(refused_console_command("MONITOR"), "MONITOR is not supported in console");
    EXPECT_EQ(refused_console_command("SYNC"), "replication commands are not supported in console");
    EXPECT_EQ(refused_console_command("HELLO"),
              "switching protocol versions is not supported in console");
    EXPECT_FALSE(refused_console_command("GET"));
    EXPECT_EQ(console_command_name({"psubscribe", "x"}), "PSUBSCRIBE");
    EXPECT_EQ(console_command_name({}), "");
}

TEST(ConsoleRules, TheBudgetIsSharedDepthFirst) {
    // [a, [b, c, d], e]: budget 3 keeps a, the inner list with b, and drops the rest.
    auto reply = array({bulk("a"), array({bulk("b"), bulk("c"), bulk("d")}), bulk("e")});
    std::size_t budget = 3;
    EXPECT_TRUE(limit_reply(reply, budget));
    const auto& top = std::get<RedisReply::Array>(reply.value).items;
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(std::get<RedisReply::Array>(top[1].value).items.size(), 1u);

    auto whole = array({bulk("a"), bulk("b")});
    budget = 2;
    EXPECT_FALSE(limit_reply(whole, budget));
    auto plain = bulk("x");
    budget = 0;
    EXPECT_FALSE(limit_reply(plain, budget)) << "a value that is not a list stays whole";

    RedisReply map{RedisReply::Map{{{bulk("k1"), bulk("v1")}, {bulk("k2"), bulk("v2")}}}};
    budget = 1;
    EXPECT_TRUE(limit_reply(map, budget));
    EXPECT_EQ(std::get<RedisReply::Map>(map.value).entries.size(), 1u);
}

TEST(ConsoleRules, CommandInfoEntriesAndDatabaseChanges) {
    EXPECT_FALSE(parse_command_info_entry(RedisReply{RedisReply::Nil{}}));
    const auto info = parse_command_info_entry(
        array({bulk("get"), RedisReply{RedisReply::Integer{2}},
               array({RedisReply{RedisReply::Status{"readonly"}}, bulk("fast")}),
               RedisReply{RedisReply::Integer{1}}, RedisReply{RedisReply::Integer{1}},
               RedisReply{RedisReply::Integer{1}},
               array({bulk("@read"), RedisReply{RedisReply::Integer{7}}})}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, (std::vector<std::string>{"readonly", "fast"}));
    EXPECT_EQ(info->acl_categories, (std::vector<std::string>{"@read"}));
    EXPECT_TRUE(parse_command_info_entry(array({bulk("short")}))->flags.empty());

    EXPECT_EQ(database_after({"SELECT", "4"}, "SELECT"), 4u);
    EXPECT_EQ(database_after({"select", "+2"}, "SELECT"), 2u);
    EXPECT_FALSE(database_after({"SELECT", "x"}, "SELECT"));
    EXPECT_FALSE(database_after({"SELECT"}, "SELECT"));
    EXPECT_EQ(database_after({"RESET"}, "RESET"), 0u);
    EXPECT_FALSE(database_after({"GET", "3"}, "GET"));
}

}  // namespace
}  // namespace velmo::db::redis
