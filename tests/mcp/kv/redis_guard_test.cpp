// The Redis command guard on hostile and ordinary commands, with the server's COMMAND INFO facts
// written out.

#include "mcp/kv/redis_guard.h"

#include <gtest/gtest.h>

namespace velmo::mcp::kv {
namespace {

using Action = RedisVerdict::Action;
using db::redis::CommandInfo;

// An info with empty lists is a command the server knows but says nothing about; a command it does
// not know is std::nullopt instead. The guard answers the two with different refusals.
CommandInfo info(std::vector<std::string> flags, std::vector<std::string> categories = {}) {
    return CommandInfo{std::move(flags), std::move(categories)};
}

// One command with the server's facts about it and the whole verdict expected; an empty refusal
// means the verdict must carry none.
struct Case {
    db::redis::console::Arguments arguments;
    std::optional<CommandInfo> info;
    Action action;
    bool dangerous = false;
    std::string refusal;  // "CODE: message"
};

// Joins code and message so that one comparison checks both, and gives an empty string without a
// refusal, so an unexpected refusal fails the same comparison.
std::string text_of(const RedisVerdict& verdict) {
    if (!verdict.refusal) return {};
    return std::string(verdict.refusal->code) + ": " + verdict.refusal->message;
}

TEST(RedisGuard, CommandsAreRunProposedOrRefused) {
    const auto write = info({"write"}, {"@write"});
    const auto read = info({"readonly", "fast"}, {"@read"});
    // The name can outweigh the flags: KEYS has the same read-only facts as GET and is still
    // refused. For CLIENT and CLUSTER the subcommand decides: "client list" runs although its
    // flags lack "readonly", while CLIENT KILL and a bare CLIENT are refused. OBJECT ENCODING has
    // no flags and no such exception, so it is refused as not read-only. Names and flags match in
    // any case ("unlink", "BLOCKING", "ADMIN"), and the refusal writes the name in capitals.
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
        {{"SWAPDB", "0", "1"},
         info({"write", "fast"}, {"@keyspace", "@write", "@fast", "@dangerous"}),
         Action::ProposeWrite,
         true,
         ""},
        {{"RESTORE-ASKING", "k", "0", "x"},
         info({"write"}, {"@dangerous"}),
         Action::ProposeWrite,
         true,
         ""},
        {{"MULTI"},
         info({"noscript"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: MULTI is not available through run_command."},
        {{"subscribe", "ch"},
         info({"pubsub"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: SUBSCRIBE is not available through run_command."},
        {{"MONITOR"},
         info({"admin"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: MONITOR is not available through run_command."},
        // Signing in would let a tool guess passwords.
        {{"AUTH", "default", "guess"},
         info({"noscript", "no_auth"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: AUTH is not available through run_command."},
        {{"auth", "guess"},
         info({"noscript", "no_auth"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: AUTH is not available through run_command."},
        {{"HELLO", "3", "AUTH", "default", "guess"},
         info({"noscript", "no_auth"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: HELLO is not available through run_command."},
        {{"BLPOP", "k", "0"},
         info({"write", "BLOCKING"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: BLPOP is not available through run_command."},
        {{"SLOWLOG", "RESET"},
         info({"ADMIN"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: SLOWLOG is not available through run_command."},
        {{"CLIENT", "KILL", "ID", "1"},
         info({"fast"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: CLIENT is not available through run_command."},
        {{"CLIENT"},
         info({}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: CLIENT is not available through run_command."},
        {{"client", "list"}, info({"loading"}), Action::RunNow, false, ""},
        {{"CLUSTER", "RESET"},
         info({"fast"}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: CLUSTER is not available through run_command."},
        {{"cluster", "nodes"}, info({"loading"}), Action::RunNow, false, ""},
        {{"KEYS", "*"},
         read,
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: KEYS is not available through run_command: KEYS blocks the server "
         "until all keys are traversed; use Key Browser (SCAN) instead for large databases"},
        {{"nosuchcmd", "x"},
         std::nullopt,
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: Redis does not recognize NOSUCHCMD."},
        {{"OBJECT", "ENCODING", "k"},
         info({}),
         Action::Refuse,
         false,
         "FORBIDDEN_COMMAND: OBJECT is not a read-only command."},
    };
    for (const auto& c : cases) {
        // Bare commands such as CLIENT have no second word, so the size is checked before it is
        // read.
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        // The last argument says whether the connection lets changes be proposed. It is true for
        // this whole table, so no refusal here comes from a read-only connection.
        const auto verdict = judge_redis_command(c.arguments, c.info, true);
        EXPECT_EQ(verdict.action, c.action);
        EXPECT_EQ(verdict.dangerous, c.dangerous);
        EXPECT_EQ(text_of(verdict), c.refusal);
    }
}

// At the automatic level a write runs unasked unless it deletes more than one key, replaces or
// fills a destination, renames, restores, flushes, runs a script, or is one the server itself files
// under "@dangerous"; the categories are the ones Redis and Valkey report.
TEST(RedisGuard, DangerousWritesByNameThenByTheServersCategory) {
    // The line is plain text, split before judging, so that quoting is covered as well: the EVAL
    // script "return 1" has to arrive as one argument.
    struct Line {
        const char* line;
        std::vector<std::string> categories;
        bool dangerous;
    };
    // The two sets differ in "@dangerous" among others. A line that is dangerous with the plain
    // set is caught by its name or arguments, since these categories do not mark it.
    const std::vector<std::string> plain = {"@write"};
    const std::vector<std::string> flagged = {"@keyspace", "@write", "@dangerous"};
    // The count that matters for DEL and UNLINK is of keys, not of elements: "DEL a b" is
    // dangerous, while "SPOP s 1000" and "HDEL h a b" stay within one key and are not. SORT shows
    // that the name is looked at before the category: with the flagged set and no STORE it is
    // still not dangerous, whereas SWAPDB with the same set is.
    const Line lines[] = {
        {"SET k v", plain, false},
        {"DEL k", plain, false},
        {"unlink k", plain, false},
        {"DEL a b", plain, true},
        {"UNLINK a b c", plain, true},
        {"COPY a b", plain, false},
        {"COPY a victim REPLACE", plain, true},
        {"copy a victim db 1 replace", plain, true},
        // SORT is filed as dangerous, but without STORE it only reads.
        {"SORT l STORE victim", flagged, true},
        {"sort l store victim", flagged, true},
        {"SORT l LIMIT 0 5 ALPHA", flagged, false},
        {"EVAL \"return 1\" 0", plain, true},
        {"EVALSHA 0123 0", plain, true},
        {"FCALL f 0", plain, true},
        {"BITOP AND victim a b", plain, true},
        {"RENAME a victim", plain, true},
        {"RESTORE k 0 x", flagged, true},
        {"FLUSHDB", flagged, true},
        {"flushall", flagged, true},
        {"SUNIONSTORE victim a b", plain, true},
        {"ZRANGESTORE victim z 0 -1", plain, true},
        {"GEOSEARCHSTORE victim g FROMMEMBER p BYRADIUS 1 km", plain, true},
        {"STORE x", plain, true},
        // Every other write by the server's own category.
        {"SWAPDB 0 1", flagged, true},
        {"MIGRATE h 6379 k 0 5000", flagged, true},
        {"LTRIM l 1 0", plain, false},
        {"ZREMRANGEBYSCORE z -inf +inf", plain, false},
        {"HDEL h a b", plain, false},
        {"SPOP s 1000", plain, false},
        {"LMOVE a b LEFT RIGHT", plain, false},
        {"RENAMENX a b", plain, false},
        {"XTRIM s MAXLEN 0", plain, false},
        {"GEORADIUS g 15 37 200 km STORE victim", plain, true},
        {"georadiusbymember g p 200 km storedist victim", plain, true},
        {"GEORADIUS g 15 37 200 km WITHDIST", plain, false},
        {"PFMERGE victim a", plain, false},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        auto arguments = db::redis::console::split_command_line(l.line);
        // Stops the test on a line that does not split, since the result is dereferenced just
        // below.
        ASSERT_TRUE(arguments);
        const auto write = info({"write"}, l.categories);
        const auto verdict = judge_redis_command(*arguments, write, true);
        // Danger does not change the action: each line is a proposed write, and the flag only
        // tells which of them may not run unasked at the automatic level.
        EXPECT_EQ(verdict.action, Action::ProposeWrite);
        EXPECT_EQ(verdict.dangerous, l.dangerous);
        // The same line is judged again with changes not allowed, and the refusal has to say
        // something to the client.
        EXPECT_FALSE(judge_redis_command(*arguments, write, false).refusal->message.empty());
    }
    // A module's write reports the module's categories, which show nothing of how far it reaches.
    const auto deleted =
        judge_redis_command({"JSON.DEL", "doc", "$"}, info({"write", "module"}, {"@write"}), true);
    // With "@write" alone, a DEL of one key is not dangerous. Here the "module" flag makes the
    // difference, so a module's write waits for approval although no category marks it.
    EXPECT_EQ(deleted.action, Action::ProposeWrite);
    EXPECT_TRUE(deleted.dangerous);
}

// No script can be shown to end: "_RO" scripts are refused on a read-only connection like any
// other, and wait for approval where changes may be proposed.
TEST(RedisGuard, ScriptsAreRefusedAtReadOnlyAndNeedApprovalElsewhere) {
    // These facts include "readonly" on purpose: a guard that trusted the flag alone would run the
    // script at once. The "@scripting" category is what also catches EVAL_NEW at the end of the
    // test.
    const auto script = info({"readonly", "noscript", "stale"}, {"@slow", "@scripting"});
    const db::redis::console::Arguments lines[] = {{"EVAL_RO", "while true do end", "0"},
                                                   {"evalsha_ro", "0123", "0"},
                                                   {"FCALL_RO", "spin", "0"},
                                                   {"EVAL", "return 1", "0"},
                                                   {"EVALSHA", "0123", "0"},
                                                   {"fcall", "spin", "0"}};
    for (const auto& arguments : lines) {
        SCOPED_TRACE(arguments.front());
        const auto refused = judge_redis_command(arguments, script, false);
        EXPECT_EQ(refused.action, Action::Refuse);
        // The text differs from the one for ordinary writes on a read-only connection, because a
        // script flagged "readonly" needs its own reason for being refused.
        EXPECT_EQ(text_of(refused),
                  "WRITE_NOT_ALLOWED: This connection is read-only for AI tools: a script may "
                  "never end, so scripts run only with approval.");
        // Same words and same facts as above; only the permission changes, which turns the refusal
        // into a proposal that is marked dangerous.
        const auto proposed = judge_redis_command(arguments, script, true);
        EXPECT_EQ(proposed.action, Action::ProposeWrite);
        EXPECT_TRUE(proposed.dangerous);
    }
    // A command of the scripting category the guard has no name for is a script too.
    EXPECT_EQ(judge_redis_command({"EVAL_NEW", "x", "0"}, script, false).action, Action::Refuse);
}

TEST(RedisGuard, WritesOnAReadOnlyConnectionAreRefusedReadsStillRun) {
    const auto write = info({"write"});
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it then convert. FLUSHALL and the two-key DEL are dangerous elsewhere
    // but get the same text as SET here: without permission to write, the degree of danger plays
    // no part.
    for (const db::redis::console::Arguments& arguments :
         {db::redis::console::Arguments{"SET", "k", "v"}, {"FLUSHALL"}, {"DEL", "a", "b"}}) {
        const auto verdict = judge_redis_command(arguments, write, false);
        EXPECT_EQ(text_of(verdict),
                  "WRITE_NOT_ALLOWED: This connection is read-only for AI tools.");
    }
    // The false that refuses the writes above leaves a command flagged "readonly" alone.
    EXPECT_EQ(judge_redis_command({"GET", "k"}, info({"readonly"}), false).action, Action::RunNow);
}

// A database number arrives as text from the client, so each form is either read as a 32-bit
// unsigned number or refused with one fixed message.
TEST(RedisGuard, DatabaseNumbers) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> number;
    };
    // 4294967295 is the largest value of 32 bits; 4294967296 must be refused and not wrap round to
    // 0, which would name a real database. One plus sign and spaces around the number are
    // accepted, but a space inside, a trailing letter, a hex prefix or a lone sign is not.
    const Case cases[] = {{"3", 3},
                          {"+3", 3},
                          {" 7 ", 7},
                          {"4294967295", 4294967295u},
                          {"0", 0},
                          {"-1", std::nullopt},
                          {"3x", std::nullopt},
                          {"", std::nullopt},
                          {"4294967296", std::nullopt},
                          {"+", std::nullopt},
                          {"1 2", std::nullopt},
                          {"0x10", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_database_number(c.text);
        if (c.number) {
            // An ASSERT, not an EXPECT, because the next line dereferences the result.
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, *c.number);
        } else {
            // The error may be read only when there is no value, so the test stops here if the
            // text was accepted.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, "database must be a Redis database number.");
            EXPECT_EQ(parsed.error().code, "INVALID_ARGUMENT");
        }
    }
}

}  // namespace
}  // namespace velmo::mcp::kv
