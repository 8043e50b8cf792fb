// The console's read-or-write assessment of a command, from COMMAND INFO facts and names.

#include "db/redis/console_assess.h"

#include <gtest/gtest.h>

namespace velmo::db::redis::console {
namespace {

struct Case {
    Arguments arguments;
    std::optional<CommandInfo> info;
    bool writes;
    bool allowed_read;
    std::optional<std::string> reason;
};

CommandInfo flags(std::vector<std::string> f) {
    return CommandInfo{std::move(f), {}};
}

TEST(ConsoleAssess, WritesReadsAndReasons) {
    const Case cases[] = {
        {{"GET", "k"}, flags({"readonly", "fast"}), false, true, std::nullopt},
        {{"set", "k", "v"}, flags({"write", "denyoom"}), true, false, std::nullopt},
        // Scripts write whatever their flags say; an unknown command counts as a write.
        {{"eval", "return 1", "0"}, flags({"noscript", "stale"}), true, false, std::nullopt},
        {{"nosuch"}, std::nullopt, true, false, std::nullopt},
        // Allowed by name or by name and sub-command, whatever the flags.
        {{"PING"}, flags({"fast"}), false, true, std::nullopt},
        {{"client", "list"}, flags({"admin"}), false, true, std::nullopt},
        {{"CONFIG", "GET", "maxmemory"}, flags({"admin"}), false, true, std::nullopt},
        // Administrative commands without the "write" flag are neither writes nor reads.
        {{"client", "kill", "id", "3"},
         flags({"admin"}),
         false,
         false,
         "Will disconnect other client connections"},
        {{"CLIENT", "PAUSE", "1000"}, flags({"admin", "noscript"}), false, false, std::nullopt},
        {{"save"}, flags({"admin", "noscript"}), false, false, std::nullopt},
        {{"BGSAVE"}, flags({"Admin"}), false, false, std::nullopt},
        // Only the exact script names write whatever their flags; a write flag beats every read.
        {{"EVALSHA_RO", "abc", "0"}, flags({"readonly"}), false, true, std::nullopt},
        {{"FCALL", "f", "0"}, flags({}), true, false, std::nullopt},
        {{"ping"}, std::nullopt, true, false, std::nullopt},
        {{"SELECT", "1"}, flags({"WRITE", "ReadOnly"}), true, false, std::nullopt},
        {{"OBJECT", "FREQ", "k"}, flags({"ReadOnly"}), false, true, std::nullopt},
        {{"GET", "keys"}, flags({"readonly"}), false, true, std::nullopt},
        {{"SLOWLOG", "GET", "10"}, flags({"admin"}), false, true, std::nullopt},
        {{"KEYS", "*"},
         flags({"readonly"}),
         false,
         true,
         "KEYS blocks the server until all keys are traversed; use Key Browser (SCAN) instead for "
         "large databases"},
        {{"FLUSHDB"},
         flags({"write"}),
         true,
         false,
         "Will delete all keys in the current database"},
        {{"config", "set", "x", "y"},
         flags({"admin"}),
         false,
         false,
         "Will modify server configuration"},
        {{"migrate", "h", "1", "k", "0", "10"},
         flags({"write"}),
         true,
         false,
         "Will migrate keys to another instance (deletes locally by default)"},
        {{"DEBUG", "SLEEP", "1"},
         flags({"admin"}),
         false,
         false,
         "DEBUG command may crash or block the server"},
        // A command neither flagged read-only nor listed is no allowed read.
        {{"OBJECT", "ENCODING", "k"}, flags({}), false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const auto assessed = assess_command(c.arguments, c.info);
        EXPECT_EQ(assessed.writes, c.writes);
        EXPECT_EQ(assessed.allowed_read, c.allowed_read);
        EXPECT_EQ(assessed.reason, c.reason);
    }
}

}  // namespace
}  // namespace velmo::db::redis::console
