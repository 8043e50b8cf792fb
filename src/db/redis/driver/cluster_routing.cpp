/*
 * Decides how a command typed by the user spreads over a cluster's masters, and folds the masters'
 * answers back into one reply. typed_route looks the command up in two constant tables and returns
 * a join to apply, a refusal text, or neither when ordinary routing should handle it. The join it
 * picks is what join_master_replies later needs, together with one reply per master in a fixed
 * order. Both functions keep no state, so a command gets its new behaviour from a table row, plus
 * a branch in the join when no existing rule fits.
 */
#include "db/redis/driver/cluster_routing.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "db/redis/commands.h"
#include "lib/ascii_case.h"

namespace velmo::db::redis::driver {

namespace {

struct EveryMaster {
    std::string_view name;
    std::string_view subcommand;  // empty: any
    MasterJoin join;
};

// Names are matched exactly, so rows must be in upper case. SCRIPT LOAD and FUNCTION LOAD go to
// every master because a later EVALSHA or FCALL runs on whichever master owns its key; SCRIPT
// EXISTS is joined with LogicalAnd for the same reason.
constexpr std::array kEveryMaster{
    EveryMaster{"DBSIZE", "", MasterJoin::Sum},
    EveryMaster{"KEYS", "", MasterJoin::Concatenated},
    EveryMaster{"FLUSHDB", "", MasterJoin::AllSucceeded},
    EveryMaster{"FLUSHALL", "", MasterJoin::AllSucceeded},
    EveryMaster{"RANDOMKEY", "", MasterJoin::AnyNonNil},
    EveryMaster{"PING", "", MasterJoin::AllSucceeded},
    EveryMaster{"WAIT", "", MasterJoin::Minimum},
    EveryMaster{"WAITAOF", "", MasterJoin::Minimum},
    EveryMaster{"SCRIPT", "FLUSH", MasterJoin::AllSucceeded},
    EveryMaster{"SCRIPT", "LOAD", MasterJoin::AllSucceeded},
    EveryMaster{"SCRIPT", "EXISTS", MasterJoin::LogicalAnd},
    EveryMaster{"SCRIPT", "KILL", MasterJoin::OneSucceeded},
    EveryMaster{"FUNCTION", "LOAD", MasterJoin::AllSucceeded},
    EveryMaster{"FUNCTION", "DELETE", MasterJoin::AllSucceeded},
    EveryMaster{"FUNCTION", "FLUSH", MasterJoin::AllSucceeded},
    EveryMaster{"FUNCTION", "RESTORE", MasterJoin::AllSucceeded},
    EveryMaster{"FUNCTION", "KILL", MasterJoin::OneSucceeded},
    EveryMaster{"CONFIG", "SET", MasterJoin::AllSucceeded},
    EveryMaster{"CONFIG", "RESETSTAT", MasterJoin::AllSucceeded},
    EveryMaster{"CONFIG", "REWRITE", MasterJoin::AllSucceeded},
    EveryMaster{"SLOWLOG", "GET", MasterJoin::Concatenated},
    EveryMaster{"SLOWLOG", "LEN", MasterJoin::Sum},
    EveryMaster{"SLOWLOG", "RESET", MasterJoin::AllSucceeded},
    EveryMaster{"LATENCY", "RESET", MasterJoin::Sum},
    EveryMaster{"MEMORY", "PURGE", MasterJoin::AllSucceeded},
};

// Reports of one node each that no join makes the cluster's: shown for one master they would
// read as the whole cluster's.
struct NodeReport {
    std::string_view name;
    std::string_view subcommand;  // empty: any
};

constexpr std::array kNodeReports{
    NodeReport{"INFO", ""},
    NodeReport{"FUNCTION", "STATS"},
    NodeReport{"MEMORY", "STATS"},
    NodeReport{"MEMORY", "DOCTOR"},
    NodeReport{"MEMORY", "MALLOC-STATS"},
    NodeReport{"LATENCY", "DOCTOR"},
    NodeReport{"LATENCY", "LATEST"},
    NodeReport{"LATENCY", "HISTORY"},
    NodeReport{"LATENCY", "HISTOGRAM"},
    NodeReport{"LATENCY", "GRAPH"},
};

bool is_error(const RedisReply& reply) {
    return std::holds_alternative<RedisReply::Error>(reply.value);
}

// The pointer leads into the reply itself, so it is valid only while that reply lives unchanged.
// Null means the reply is neither an array nor a set.
const std::vector<RedisReply>* items_of(const RedisReply& reply) {
    if (const auto* array = std::get_if<RedisReply::Array>(&reply.value)) return &array->items;
    if (const auto* set = std::get_if<RedisReply::Set>(&reply.value)) return &set->items;
    return nullptr;
}

RedisReply unjoinable() {
    return RedisReply{RedisReply::Error{"ERR the masters' replies could not be joined into one"}};
}

}  // namespace

TypedRoute typed_route(const client::Command& command) {
    if (command.empty()) return {};
    const std::string name = command_name(command);
    const std::string subcommand = command.size() > 1 ? lib::ascii_upper(command[1]) : "";
    // An empty subcommand in a row accepts any second word: INFO server matches the INFO row,
    // while CONFIG GET matches none of the CONFIG rows and falls through to ordinary routing.
    const auto matches = [&](std::string_view n, std::string_view s) {
        return n == name && (s.empty() || s == subcommand);
    };
    for (const auto& entry : kEveryMaster)
        if (matches(entry.name, entry.subcommand)) return {entry.join, std::nullopt};
    if (name == "SCAN")
        return {std::nullopt,
                "ERR SCAN is not run on a cluster from here: each master keeps its own cursor; "
                "the key browser scans every master"};
    for (const auto& entry : kNodeReports) {
        if (!matches(entry.name, entry.subcommand)) continue;
        std::string refusal = "ERR " + name;
        // The subcommand is named only when the row has one: "memory doctor" gives "ERR MEMORY
        // DOCTOR reports on one node", but "info server" gives "ERR INFO reports on one node".
        if (!entry.subcommand.empty()) refusal.append(" ").append(subcommand);
        refusal += " reports on one node: on a cluster, read it on the node, in the server view";
        return {std::nullopt, std::move(refusal)};
    }
    return {};
}

RedisReply join_master_replies(MasterJoin join, std::vector<RedisReply> replies) {
    const auto first_error = std::ranges::find_if(replies, is_error);
    switch (join) {
        case MasterJoin::AllSucceeded:
            return std::move(first_error != replies.end() ? *first_error : replies.front());
        // A master with no script running answers KILL with an error, so errors beside one success
        // are expected and dropped.
        case MasterJoin::OneSucceeded: {
            const auto ok =
                std::ranges::find_if(replies, [](const auto& r) { return !is_error(r); });
            return std::move(ok != replies.end() ? *ok : replies.front());
        }
        case MasterJoin::AnyNonNil: {
            // An error from any master wins here even when another returned a key; nil is returned
            // only when every master answered nil.
            if (first_error != replies.end()) return std::move(*first_error);
            const auto found = std::ranges::find_if(replies, [](const auto& r) {
                return !std::holds_alternative<RedisReply::Nil>(r.value);
            });
            return std::move(found != replies.end() ? *found : replies.front());
        }
        default:
            break;
    }
    // For the remaining joins one failed master fails the whole command, since a total or list
    // without its share would pass for a complete one.
    if (first_error != replies.end()) return std::move(*first_error);
    if (join == MasterJoin::Sum || join == MasterJoin::Minimum) {
        std::int64_t result = 0;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const auto* number = std::get_if<RedisReply::Integer>(&replies[i].value);
            if (!number) return unjoinable();
            // The first value seeds the minimum, because the initial 0 would otherwise win:
            // replies 2, 1, 3 give 1 for Minimum and 6 for Sum.
            result = join == MasterJoin::Sum ? result + number->value
                     : i == 0                ? number->value
                                             : std::min(result, number->value);
        }
        return RedisReply{RedisReply::Integer{result}};
    }
    std::vector<RedisReply> joined;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto* items = items_of(replies[i]);
        if (!items) return unjoinable();
        if (join == MasterJoin::Concatenated) {
            joined.insert(joined.end(), items->begin(), items->end());
            continue;
        }
        // LogicalAnd: an entry stays 1 only where every master answers 1.
        if (i == 0) {
            joined = *items;
            continue;
        }
        // Entries are paired by position, so lists of different lengths have no common meaning.
        // With equal lengths, 1 0 1 and 1 1 0 become 1 0 0.
        if (items->size() != joined.size()) return unjoinable();
        for (std::size_t k = 0; k < joined.size(); ++k) {
            auto* kept = std::get_if<RedisReply::Integer>(&joined[k].value);
            const auto* other = std::get_if<RedisReply::Integer>(&(*items)[k].value);
            if (!kept || !other) return unjoinable();
            kept->value = kept->value != 0 && other->value != 0 ? 1 : 0;
        }
    }
    return RedisReply{RedisReply::Array{std::move(joined)}};
}

}  // namespace velmo::db::redis::driver
