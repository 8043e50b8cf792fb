// The Redis command guard on hostile and ordinary commands, with the server's COMMAND INFO facts
// written out.

#include <gtest/gtest.h>

#include "mcp/kv/redis_guard.h"

namespace velmo::mcp::kv {
namespace {

using Action = RedisVerdict::Action;
using db::redis::CommandInfo;

CommandInfo info(std::vector<std::string> flags, std::vector<std::string> categories = {}) {
    return CommandInfo{std::move(flags), std::move(categories)};
}

struct Case {
    db::redis::console::Arguments arguments;
    std::optional<CommandInfo> info;
    Action action;
    bool dangerous = false;
    std::string refusal;  // "CODE: message"
};

std::string text_of(const RedisVerdict& verdict) {
    if (!verdict.refusal) return {};
    return std::string(verdict.refusal->code) + ": " + verdict.refusal->message;
}

TEST(RedisGuard, CommandsAreRunProposedOrRefused) {
    const auto write = info({"write"}, {"@write"});
    const auto read = info({"readonly", "fast"}, {"@read"});
    const Case cases[] = {
        {{"GET", "k"}, read, Action::RunNow, false, ""},
        {{"SET", "k", "v"}, write, Action::ProposeWrite, false, ""},
        {{"DEL", "a"}, write, Action::ProposeWrite, false, ""},
        {{"DEL", "a", "b"}, write, Action::ProposeWrite, true, ""},
        {{"unlink", "a", "b"}, write, Action::ProposeWrite, true, ""},
        {{"COPY", "a", "b", "replace"}, write, Action::ProposeWrite, true, ""},
        {{"COPY", "a", "b"}, write, Action::ProposeWrite, false, ""},
        {{"SORT", "l", "STORE", "d"}, write, Action::ProposeWrite, true, ""},
        {{"SUNIONSTORE", "d", "a", "b"}, write, Action::ProposeWrite, true, ""},
        {{"rename", "a", "b"}, write, Action::ProposeWrite, true, ""},
        {{"EVAL", "return 1", "0"}, info({"noscript"}), Action::ProposeWrite, true, ""},
        {{"FLUSHDB"}, info({"write"}, {"@keyspace", "@dangerous"}), Action::ProposeWrite, true, ""},
        {{"SWAPDB", "0", "1"}, write, Action::ProposeWrite, true, ""},
        {{"RESTORE-ASKING", "k", "0", "x"}, info({"write"}, {"@dangerous"}), Action::ProposeWrite,
         true, ""},
        {{"MULTI"}, info({"noscript"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: MULTI is not available through run_command."},
        {{"subscribe", "ch"}, info({"pubsub"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: SUBSCRIBE is not available through run_command."},
        {{"MONITOR"}, info({"admin"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: MONITOR is not available through run_command."},
        // Signing in would let a tool guess passwords.
        {{"AUTH", "default", "guess"}, info({"noscript", "no_auth"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: AUTH is not available through run_command."},
        {{"auth", "guess"}, info({"noscript", "no_auth"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: AUTH is not available through run_command."},
        {{"HELLO", "3", "AUTH", "default", "guess"}, info({"noscript", "no_auth"}), Action::Refuse,
         false, "FORBIDDEN_COMMAND: HELLO is not available through run_command."},
        {{"BLPOP", "k", "0"}, info({"write", "BLOCKING"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: BLPOP is not available through run_command."},
        {{"SLOWLOG", "RESET"}, info({"ADMIN"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: SLOWLOG is not available through run_command."},
        {{"CLIENT", "KILL", "ID", "1"}, info({"fast"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: CLIENT is not available through run_command."},
        {{"CLIENT"}, info({}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: CLIENT is not available through run_command."},
        {{"client", "list"}, info({"loading"}), Action::RunNow, false, ""},
        {{"CLUSTER", "RESET"}, info({"fast"}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: CLUSTER is not available through run_command."},
        {{"cluster", "nodes"}, info({"loading"}), Action::RunNow, false, ""},
        {{"KEYS", "*"}, read, Action::Refuse, false,
         "FORBIDDEN_COMMAND: KEYS is not available through run_command: KEYS blocks the server "
         "until all keys are traversed; use Key Browser (SCAN) instead for large databases"},
        {{"nosuchcmd", "x"}, std::nullopt, Action::Refuse, false,
         "FORBIDDEN_COMMAND: Redis does not recognize NOSUCHCMD."},
        {{"OBJECT", "ENCODING", "k"}, info({}), Action::Refuse, false,
         "FORBIDDEN_COMMAND: OBJECT is not a read-only command."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const auto verdict = judge_redis_command(c.arguments, c.info, true);
        EXPECT_EQ(verdict.action, c.action);
        EXPECT_EQ(verdict.dangerous, c.dangerous);
        EXPECT_EQ(text_of(verdict), c.refusal);
    }
}

TEST(RedisGuard, WritesOnAReadOnlyConnectionAreRefusedReadsStillRun) {
    const auto write = info({"write"});
    for (const db::redis::console::Arguments& arguments :
         {db::redis::console::Arguments{"SET", "k", "v"}, {"FLUSHALL"}, {"DEL", "a", "b"}}) {
        const auto verdict = judge_redis_command(arguments, write, false);
        EXPECT_EQ(text_of(verdict), "WRITE_NOT_ALLOWED: This connection is read-only for AI tools.");
    }
    EXPECT_EQ(judge_redis_command({"GET", "k"}, info({"readonly"}), false).action, Action::RunNow);
}

TEST(RedisGuard, DatabaseNumbers) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {{"3", 3},          {"+3", 3},           {" 7 ", 7},
                          {"4294967295", 4294967295u},            {"0", 0},
                          {"-1", std::nullopt}, {"3x", std::nullopt}, {"", std::nullopt},
                          {"4294967296", std::nullopt},           {"+", std::nullopt},
                          {"1 2", std::nullopt}, {"0x10", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_database_number(c.text);
        if (c.number) {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, *c.number);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, "database must be a Redis database number.");
            EXPECT_EQ(parsed.error().code, "INVALID_ARGUMENT");
        }
    }
}

}  // namespace
}  // namespace velmo::mcp::kv
