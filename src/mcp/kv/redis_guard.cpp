/*
 * Decides whether a Redis command from an AI tool runs at once, is proposed as a write or is
 * refused. judge_redis_command() first turns away unknown commands and barred names, flags and
 * subcommands, then settles scripts, then follows assess_command() for writes and reads, and
 * refuses whatever is left. redis_write_is_dangerous() picks out the writes that need the
 * dangerous mark. Names are put in upper case before they are compared, so the tables must hold
 * upper case, and `arguments` must hold at least the command's name.
 */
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

constexpr std::string_view kAlwaysDangerous[] = {"EVAL",   "EVALSHA", "FCALL",   "BITOP",
                                                 "RENAME", "RESTORE", "FLUSHDB", "FLUSHALL"};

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
    // The search starts after the command's name and ignores position, so in COPY a replace the
    // key itself counts as the option and the write is called dangerous.
    return std::any_of(arguments.begin() + 1, arguments.end(),
                       [&](const std::string& a) { return lib::ascii_upper(a) == word; });
}

bool subcommand_allowed(const db::redis::console::Arguments& arguments, std::string_view name) {
    if (name != "CLIENT" && name != "CLUSTER") return true;
    // A bare CLIENT or CLUSTER has no subcommand to look up, so it is refused.
    if (arguments.size() < 2) return false;
    const std::string sub = lib::ascii_upper(arguments[1]);
    return name == "CLIENT" ? one_of(sub, kClientSubcommands) : one_of(sub, kClusterSubcommands);
}

ToolError forbidden(std::string message) {
    // ToolError holds the message first, while tool_error() takes the code first.
    return ToolError{std::move(message), "FORBIDDEN_COMMAND"};
}

}  // namespace

std::expected<std::uint32_t, ToolError> parse_database_number(std::string_view text) {
    // Without lib:: this would call the function itself, which has the same name.
    const auto number = lib::parse_database_number(lib::trim_white_space(text));
    if (!number)
        return std::unexpected(
            tool_error("INVALID_ARGUMENT", "database must be a Redis database number."));
    return *number;
}

bool redis_write_is_dangerous(const db::redis::console::Arguments& arguments,
                              const std::optional<db::redis::CommandInfo>& info) {
    const std::string name = lib::ascii_upper(arguments.front());
    // DEL a is two arguments and is not dangerous; DEL a b is three and is. The return comes
    // before categories and flags are looked at, so they do not change the answer.
    if (name == "DEL" || name == "UNLINK") return arguments.size() >= 3;
    // Without REPLACE, COPY leaves an existing destination as it is.
    if (name == "COPY") return later_argument_is(arguments, "REPLACE");
    if (name == "SORT") return later_argument_is(arguments, "STORE");
    // The radius queries fill their destination the way GEOSEARCHSTORE does, replacing it.
    if (name == "GEORADIUS" || name == "GEORADIUSBYMEMBER")
        return later_argument_is(arguments, "STORE") || later_argument_is(arguments, "STOREDIST");
    if (one_of(name, kAlwaysDangerous)) return true;
    // Takes in ZUNIONSTORE, SDIFFSTORE, GEOSEARCHSTORE and the like, which overwrite their
    // destination key.
    if (name.size() >= 5 && name.ends_with("STORE")) return true;
    // A command nothing is known about counts as dangerous, and the lines below need `info` to
    // hold a value.
    if (!info) return true;
    return has_category(*info, "@DANGEROUS") ||
           std::any_of(info->flags.begin(), info->flags.end(),
                       [](const std::string& f) { return lib::ascii_upper(f) == "MODULE"; });
}

RedisVerdict judge_redis_command(const db::redis::console::Arguments& arguments,
                                 const std::optional<db::redis::CommandInfo>& info,
                                 bool writes_allowed) {
    const std::string name = lib::ascii_upper(arguments.front());
    const auto refuse = [](ToolError error) {
        return RedisVerdict{RedisVerdict::Action::Refuse, false, std::move(error)};
    };
    // Past this test `info` holds a value, which the dereferences below rely on.
    if (!info) return refuse(forbidden("Redis does not recognize " + name + "."));
    const bool refused_flag =
        std::any_of(info->flags.begin(), info->flags.end(), [](const auto& f) {
            const std::string upper = lib::ascii_upper(f);
            return upper == "BLOCKING" || upper == "PUBSUB" || upper == "ADMIN";
        });
    if (one_of(name, kRefusedNames) || refused_flag || !subcommand_allowed(arguments, name))
        return refuse(forbidden(name + " is not available through run_command."));

    // This has to come before the read and write tests, or a script such as EVAL_RO could be
    // judged as a read and run at once. The category also takes in script commands that kScripts
    // does not name.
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
        // For a write, a reason does not refuse the command but marks it dangerous; for a command
        // that does not write, the same field leads to a refusal below.
        const bool dangerous =
            assessed.reason.has_value() || redis_write_is_dangerous(arguments, info);
        return RedisVerdict{RedisVerdict::Action::ProposeWrite, dangerous, std::nullopt};
    }
    if (assessed.reason)
        return refuse(
            forbidden(name + " is not available through run_command: " + *assessed.reason));
    if (assessed.allowed_read)
        return RedisVerdict{RedisVerdict::Action::RunNow, false, std::nullopt};
    // Reached when the assessment gives no write, no reason and no allowed read: a command not
    // established as a read is not run.
    return refuse(forbidden(name + " is not a read-only command."));
}

}  // namespace velmo::mcp::kv
