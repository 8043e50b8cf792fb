#pragma once

// The numbered databases of a server from its CONFIG GET databases and INFO keyspace answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

// More entries than this are never built: a server may claim up to 2^32 databases.
inline constexpr std::uint32_t kMaxListedDatabases = 1u << 20;

// An unsigned decimal with one leading "+" allowed and nothing else; none above `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);

// The database count from CONFIG GET databases' texts: 16 when they do not say (or CONFIG
// failed: pass none), at least 1.
std::uint32_t database_count_of(const std::optional<std::vector<std::string>>& config_texts);

// One line of INFO keyspace: "db3:keys=5,expires=1,avg_ttl=0".
struct KeyspaceEntry {
    std::uint32_t database = 0;
    std::uint64_t keys = 0;
    std::uint64_t expires = 0;
    bool operator==(const KeyspaceEntry&) const = default;
};
// None for a line that is not "db<n>:" and items; unreadable item values read as 0.
std::optional<KeyspaceEntry> parse_keyspace_line(std::string_view line);

// One entry per database below `count`, with the keys and expiring keys of its keyspace line.
std::vector<RedisDatabase> parse_keyspace(std::string_view info_text, std::uint32_t count);

}  // namespace velmo::db::redis
