#include "mcp/kv/redis_guard.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "db/redis/console_assess.h"
#include "lib/ascii_case.h"
#include "lib/decimal_text.h"
#include "lib/white_space.h"

namespace velmo::mcp::kv {
namespace {

// AUTH and HELLO (which signs in too) would let an AI tool try passwords against the server.
constexpr std::string_view kRefusedNames[] = {
    "ACL",       "EXEC",      "MULTI",      "WATCH",      "DEBUG",    "SELECT",   "CONFIG",
    "MODULE",    "SCRIPT",    "MONITOR",    "SLAVEOF",    "SHUTDOWN", "FAILOVER", "FUNCTION",
    "SUBSCRIBE", "REPLICAOF", "PSUBSCRIBE", "SSUBSCRIBE", "AUTH",     "HELLO"};

constexpr std::string_view kClientSubcommands[] = {"LIST", "INFO", "ID", "GETNAME"};
constexpr std::string_view kClusterSubcommands[] = {
    "INFO",    "NODES",           "SLOTS",         "SHARDS", "MYID",
    "KEYSLOT", "COUNTKEYSINSLOT", "GETKEYSINSLOT", "LINKS"};

// What the automatic level runs at once: writes that set or add what the command names, or
// remove at most one named thing. Every other write waits for approval: a destination key filled
// from other keys, a range, count or trim removed, a move or rename, a script, and any write this
// table does not know (a newer server's or a module's).
enum class Bound : std::uint8_t {
    Any,
    OneKey,     // DEL, UNLINK
    OneMember,  // HDEL, SREM, ZREM, XDEL: a key and one member
    NoCount,    // the pops: without a count
    NoTrim,     // XADD without MAXLEN or MINID
    NoStore,    // GEORADIUS, GEORADIUSBYMEMBER without STORE or STOREDIST
    NoReplace,  // COPY without REPLACE
};

constexpr std::pair<std::string_view, Bound> kPlainWrites[] = {
    {"set", Bound::Any},           {"setnx", Bound::Any},
    {"setex", Bound::Any},         {"psetex", Bound::Any},
    {"mset", Bound::Any},          {"msetnx", Bound::Any},
    {"append", Bound::Any},        {"setrange", Bound::Any},
    {"incr", Bound::Any},          {"incrby", Bound::Any},
    {"incrbyfloat", Bound::Any},   {"decr", Bound::Any},
    {"decrby", Bound::Any},        {"getset", Bound::Any},
    {"getex", Bound::Any},         {"getdel", Bound::Any},
    {"setbit", Bound::Any},        {"bitfield", Bound::Any},
    {"expire", Bound::Any},        {"pexpire", Bound::Any},
    {"expireat", Bound::Any},      {"pexpireat", Bound::Any},
    {"persist", Bound::Any},       {"hset", Bound::Any},
    {"hmset", Bound::Any},         {"hsetnx", Bound::Any},
    {"hincrby", Bound::Any},       {"hincrbyfloat", Bound::Any},
    {"lpush", Bound::Any},         {"rpush", Bound::Any},
    {"lpushx", Bound::Any},        {"rpushx", Bound::Any},
    {"linsert", Bound::Any},       {"lset", Bound::Any},
    {"sadd", Bound::Any},          {"zadd", Bound::Any},
    {"zincrby", Bound::Any},       {"geoadd", Bound::Any},
    {"pfadd", Bound::Any},         {"xack", Bound::Any},
    {"xgroup|create", Bound::Any}, {"xgroup|createconsumer", Bound::Any},
    {"del", Bound::OneKey},        {"unlink", Bound::OneKey},
    {"hdel", Bound::OneMember},    {"srem", Bound::OneMember},
    {"zrem", Bound::OneMember},    {"xdel", Bound::OneMember},
    {"lpop", Bound::NoCount},      {"rpop", Bound::NoCount},
    {"spop", Bound::NoCount},      {"zpopmin", Bound::NoCount},
    {"zpopmax", Bound::NoCount},   {"xadd", Bound::NoTrim},
    {"georadius", Bound::NoStore}, {"georadiusbymember", Bound::NoStore},
    {"copy", Bound::NoReplace},
};

// Scripts and functions: nothing can show that one ends, so none runs unasked, "_RO" or not.
constexpr std::string_view kScripts[] = {"EVAL",       "EVALSHA", "EVAL_RO",
                                         "EVALSHA_RO", "FCALL",   "FCALL_RO"};

bool has_category(const db::redis::CommandInfo& info, std::string_view upper) {
    return std::any_of(info.acl_categories.begin(), info.acl_categories.end(),
                       [&](const std::string& c) { return lib::ascii_upper(c) == upper; });
}

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), word) != std::end(names);
}

bool later_argument_is(const db::redis::console::Arguments& arguments, std::string_view word) {
    return std::any_of(arguments.begin() + 1, arguments.end(),
                       [&](const std::string& a) { return lib::ascii_upper(a) == word; });
}

bool subcommand_allowed(const db::redis::console::Arguments& arguments, std::string_view name) {
    if (name != "CLIENT" && name != "CLUSTER") return true;
    if (arguments.size() < 2) return false;
    const std::string sub = lib::ascii_upper(arguments[1]);
    return name == "CLIENT" ? one_of(sub, kClientSubcommands) : one_of(sub, kClusterSubcommands);
}

ToolError forbidden(std::string message) {
    return ToolError{std::move(message), "FORBIDDEN_COMMAND"};
}

}  // namespace

std::expected<std::uint32_t, ToolError> parse_database_number(std::string_view text) {
    const auto number = lib::parse_database_number(lib::trim_white_space(text));
    if (!number)
        return std::unexpected(
            tool_error("INVALID_ARGUMENT", "database must be a Redis database number."));
    return *number;
}

bool redis_write_is_dangerous(const db::redis::console::Arguments& arguments,
                              const std::optional<db::redis::CommandInfo>& info) {
    if (info && has_category(*info, "@DANGEROUS")) return true;
    const auto names = db::redis::console::classify_command(arguments);
    const std::string name = lib::ascii_lower(names.name);
    const auto listed =
        std::find_if(std::begin(kPlainWrites), std::end(kPlainWrites), [&](const auto& entry) {
            return entry.first == name || (names.pair && entry.first == *names.pair);
        });
    if (listed == std::end(kPlainWrites)) return true;
    switch (listed->second) {
        case Bound::Any:
            return false;
        case Bound::OneKey:
            return arguments.size() != 2;
        case Bound::OneMember:
            return arguments.size() != 3;
        case Bound::NoCount:
            return arguments.size() != 2;
        case Bound::NoTrim:
            return later_argument_is(arguments, "MAXLEN") || later_argument_is(arguments, "MINID");
        case Bound::NoStore:
            return later_argument_is(arguments, "STORE") ||
                   later_argument_is(arguments, "STOREDIST");
        case Bound::NoReplace:
            return later_argument_is(arguments, "REPLACE");
    }
    return true;
}

RedisVerdict judge_redis_command(const db::redis::console::Arguments& arguments,
                                 const std::optional<db::redis::CommandInfo>& info,
                                 bool writes_allowed) {
    const std::string name = lib::ascii_upper(arguments.front());
    const auto refuse = [](ToolError error) {
        return RedisVerdict{RedisVerdict::Action::Refuse, false, std::move(error)};
    };
    if (!info) return refuse(forbidden("Redis does not recognize " + name + "."));
    const bool refused_flag =
        std::any_of(info->flags.begin(), info->flags.end(), [](const auto& f) {
            const std::string upper = lib::ascii_upper(f);
            return upper == "BLOCKING" || upper == "PUBSUB" || upper == "ADMIN";
        });
    if (one_of(name, kRefusedNames) || refused_flag || !subcommand_allowed(arguments, name))
        return refuse(forbidden(name + " is not available through run_command."));

    if (one_of(name, kScripts) || has_category(*info, "@SCRIPTING")) {
        if (!writes_allowed)
            return refuse(tool_error("WRITE_NOT_ALLOWED",
                                     "This connection is read-only for AI tools: a script may "
                                     "never end, so scripts run only with approval."));
        return RedisVerdict{RedisVerdict::Action::ProposeWrite, true, std::nullopt};
    }

    const auto assessed = db::redis::console::assess_command(arguments, info);
    if (assessed.writes) {
        if (!writes_allowed)
            return refuse(
                tool_error("WRITE_NOT_ALLOWED", "This connection is read-only for AI tools."));
        const bool dangerous =
            assessed.reason.has_value() || redis_write_is_dangerous(arguments, info);
        return RedisVerdict{RedisVerdict::Action::ProposeWrite, dangerous, std::nullopt};
    }
    if (assessed.reason)
        return refuse(
            forbidden(name + " is not available through run_command: " + *assessed.reason));
    if (assessed.allowed_read)
        return RedisVerdict{RedisVerdict::Action::RunNow, false, std::nullopt};
    return refuse(forbidden(name + " is not a read-only command."));
}

}  // namespace velmo::mcp::kv
