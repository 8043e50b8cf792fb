/*
 * Judges a console command from the server's flags for it and two fixed name tables.
 * assess_command takes the name and the optional command-and-subcommand pair from
 * classify_command, looks both up in the tables and combines the result with the flags. A write is
 * never an allowed read, while the risk reason is looked up on its own and can accompany either.
 * Nothing is kept between calls, and nothing is sent from here.
 */
#include "db/redis/console_assess.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "lib/ascii_case.h"

namespace velmo::db::redis::console {
namespace {

// Commands that count as reads although the server may not flag them "readonly", as with PING or
// MULTI. Entries are lower case. One with a bar matches only that subcommand, so "config|get"
// admits CONFIG GET and leaves CONFIG SET out. The size is written out: removing an entry without
// lowering the count would leave an empty name at the end.
constexpr std::array<std::string_view, 46> kAllowedReads = {"ping",
                                                            "echo",
                                                            "select",
                                                            "time",
                                                            "info",
                                                            "quit",
                                                            "reset",
                                                            "multi",
                                                            "exec",
                                                            "discard",
                                                            "watch",
                                                            "unwatch",
                                                            "auth",
                                                            "client|list",
                                                            "client|info",
                                                            "client|id",
                                                            "client|getname",
                                                            "config|get",
                                                            "slowlog|get",
                                                            "slowlog|len",
                                                            "latency|latest",
                                                            "latency|history",
                                                            "latency|doctor",
                                                            "memory|stats",
                                                            "memory|doctor",
                                                            "memory|usage",
                                                            "acl|whoami",
                                                            "acl|list",
                                                            "acl|users",
                                                            "acl|getuser",
                                                            "acl|cat",
                                                            "module|list",
                                                            "pubsub|channels",
                                                            "pubsub|numsub",
                                                            "pubsub|numpat",
                                                            "pubsub|shardchannels",
                                                            "pubsub|shardnumsub",
                                                            "command|info",
                                                            "command|count",
                                                            "command|docs",
                                                            "command|list",
                                                            "command|getkeys",
                                                            "cluster|info",
                                                            "cluster|nodes",
                                                            "cluster|slots",
                                                            "cluster|shards"};

// Warnings by lower-case name, or by name and subcommand. An entry here neither blocks the command
// nor makes it a write; it only fills the reason. KEYS, which the server flags "readonly", is
// therefore an allowed read that still carries a warning.
constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
    {"flushdb", "Will delete all keys in the current database"},
    {"flushall", "Will delete all keys in all databases"},
    {"swapdb", "Will swap all data between two databases"},
    {"shutdown", "Will shut down the Redis server"},
    {"debug", "DEBUG command may crash or block the server"},
    {"keys",
     "KEYS blocks the server until all keys are traversed; use Key Browser (SCAN) instead for "
     "large databases"},
    {"config|set", "Will modify server configuration"},
    {"config|rewrite", "Will rewrite the server configuration file"},
    {"config|resetstat", "Will reset server statistics"},
    {"replicaof", "Will modify replication settings, which may erase local data"},
    {"slaveof", "Will modify replication settings, which may erase local data"},
    {"failover", "Will trigger a failover"},
    {"cluster|reset", "Will reset the cluster node"},
    {"cluster|flushslots", "Will clear the node's slots"},
    {"acl|setuser", "Will modify ACL user"},
    {"acl|deluser", "Will delete ACL user"},
    {"acl|load", "Will reload ACL from file"},
    {"script|flush", "Will clear the script cache"},
    {"function|flush", "Will delete all function libraries"},
    {"function|delete", "Will delete function library"},
    {"module|load", "Will load module to server"},
    {"module|unload", "Will unload module from server"},
    {"client|kill", "Will disconnect other client connections"},
    {"migrate", "Will migrate keys to another instance (deletes locally by default)"},
};

// Lower-cases the server's flag but not the argument, so callers must pass the flag in lower case.
// An empty flag list gives false.
bool has_flag(const CommandInfo& info, std::string_view flag) {
    return std::any_of(info.flags.begin(), info.flags.end(),
                       [&](const std::string& f) { return lib::ascii_lower(f) == flag; });
}

}  // namespace

CommandAssessment assess_command(const Arguments& arguments,
                                 const std::optional<CommandInfo>& info) {
    const CommandNames names = classify_command(arguments);
    const std::string lower = lib::ascii_lower(names.name);
    // The name arrives in upper case and the tables are in lower case, hence the lowered copy. The
    // pair is compared as it comes, so it must already have the form "client|list". A command
    // without a pair is matched by its name alone.
    const auto listed = [&](std::string_view key) {
        return key == lower || (names.pair && key == *names.pair);
    };
    CommandAssessment out;
    const bool always_read = std::any_of(kAllowedReads.begin(), kAllowedReads.end(), listed);
    // Only the server's "write" flag and the script runners make a write; an administrative
    // command without it (SAVE, CLIENT PAUSE) is neither a write nor a read, so a read-only
    // connection still refuses it.
    out.writes = !info || has_flag(*info, "write") || names.name == "EVAL" ||
                 names.name == "EVALSHA" || names.name == "FCALL";
    // Testing writes first also proves that info is present, since a missing info has already made
    // writes true, so the dereference is valid. GET, flagged "readonly", gives true. PING lacks
    // that flag and gives true through the table. PING with no info gives false, because it then
    // counts as a write.
    out.allowed_read = !out.writes && (has_flag(*info, "readonly") || always_read);
    // The first match ends the search; a command with no entry keeps an empty reason.
    for (const auto& [key, reason] : kReasons) {
        if (listed(key)) {
            out.reason = std::string(reason);
            break;
        }
    }
    return out;
}

}  // namespace velmo::db::redis::console
