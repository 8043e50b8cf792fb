#pragma once

// Records of the server views: client connections, slow-log entries and access-control users,
// and the parsers that read them from server replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/reply.h"

namespace velmo::db::redis {

struct ClientInfo {
    std::uint64_t id = 0;
    std::string addr;
    std::string name;
    std::string user;
    std::string cmd;
    std::string flags;
    std::uint64_t age = 0;
    std::uint64_t idle = 0;
    std::uint32_t db = 0;
    std::vector<std::pair<std::string, std::string>> items;  // every item, in line order
    // The connection the list was read on, which also sends the disconnects: the server skips
    // its own sender, so it cannot be disconnected from here.
    bool own = false;
};

struct SlowlogEntry {
    std::uint64_t id = 0;
    std::int64_t time = 0;       // Unix seconds
    std::uint64_t duration = 0;  // microseconds
    std::vector<std::string> arguments;
    std::optional<std::string> client_address;
    std::optional<std::string> client_name;
};

// One line of ACL LIST: the user's name and the rest of the line after it, unchanged.
struct AclUserLine {
    std::string user;
    std::string rules;
    bool operator==(const AclUserLine&) const = default;
};

struct AclUser {
    std::vector<std::string> flags;
    std::string commands;
    std::string keys;
    std::string channels;
    std::size_t passwords = 0;
    std::vector<std::string> selectors;
};

// One line of CLIENT LIST; none without an unsigned "id".
std::optional<ClientInfo> parse_client_line(std::string_view line);
// One element of SLOWLOG GET; none for another shape.
std::optional<SlowlogEntry> parse_slowlog_entry(const RedisReply& element);
// One line of ACL LIST; none unless it begins with "user ".
std::optional<AclUserLine> parse_acl_list_line(std::string_view line);
// One element of ACL GETUSER's "selectors": its non-empty values joined by blanks; none unless
// it is an array.
std::optional<std::string> parse_acl_selector(const RedisReply& selector);
// The reply of ACL GETUSER; none for a reply that is neither an array nor a map.
std::optional<AclUser> parse_acl_user(const RedisReply& reply);

}  // namespace velmo::db::redis
