#pragma once

// Where a command the user typed runs on a cluster, by the command tips the servers publish: a
// keyless command that acts on the whole database goes to every master and their replies are
// joined into one; one whose answers cannot be joined is refused with the reason; the rest go by
// key slot or to any master.

#include <optional>
#include <string>
#include <vector>

#include "db/redis/client/connection.h"
#include "db/redis/reply.h"

namespace velmo::db::redis::driver {

// How the replies of every master become the command's one reply.
enum class MasterJoin {
    AllSucceeded,  // the first error, else the first reply
    OneSucceeded,  // the first reply that is no error, else the first error
    Sum,           // integers added up
    Minimum,       // the smallest integer
    Concatenated,  // the items of every array, master after master
    LogicalAnd,    // arrays of 0 and 1, position by position
    AnyNonNil,     // the first reply that is neither nil nor an error
};

struct TypedRoute {
    std::optional<MasterJoin> every_master;  // none: by key slot, or any master without a key
    std::optional<std::string> refusal;      // the error reply given instead of running it
};

TypedRoute typed_route(const client::Command& command);

// `replies` holds one reply per master, in the masters' order (at least one).
RedisReply join_master_replies(MasterJoin join, std::vector<RedisReply> replies);

}  // namespace velmo::db::redis::driver
