#pragma once

// The command words the key browser's pages send. Range stops stay within the signed 64-bit
// range the server accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

inline constexpr std::uint64_t kLargestIndex = 9223372036854775807ULL;  // 2^63 - 1

// The last index of a range of `count` items from `start`: start itself when count is 0, and
// never past 2^63 - 1.
std::uint64_t range_stop(std::uint64_t start, std::uint64_t count);

CommandWords scan_command(std::uint64_t cursor, const std::optional<std::string>& pattern,
                          std::uint64_t count, const std::optional<KeyType>& type);
CommandWords zrange_command(const std::string& key, std::uint64_t start, std::uint64_t count,
                            bool reverse);
CommandWords lrange_command(const std::string& key, std::uint64_t start, std::uint64_t count);
CommandWords xrange_command(const std::string& key, const std::optional<std::string>& after,
                            std::uint64_t count);
CommandWords getrange_command(const std::string& key, std::uint64_t limit);

// The first word as text (each byte that starts no UTF-8 character as U+FFFD), its ASCII
// letters in upper case.
std::string command_name(const CommandWords& words);

}  // namespace velmo::db::redis
