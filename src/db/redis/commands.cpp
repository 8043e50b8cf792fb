/*
 * Builds the word lists for paged reads of keys and values, keeping numeric positions within
 * kLargestIndex. Callers think in a start and a count, while the list, sorted set and string
 * commands take an inclusive last position, so range_stop and getrange_command convert between the
 * two.
 */
#include "db/redis/commands.h"

#include <algorithm>

#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::redis {

// The inclusive end of a page: start 100 and count 50 give 149. A count of 0 gives the same stop
// as a count of 1.
std::uint64_t range_stop(std::uint64_t start, std::uint64_t count) {
    start = std::min(start, kLargestIndex);
    if (count == 0) return start;
    // Compares by subtraction, since start + count could wrap; `start` was capped above, so the
    // right side can't go below zero.
    if (count - 1 > kLargestIndex - start) return kLargestIndex;
    return start + count - 1;
}

CommandWords scan_command(std::uint64_t cursor, const std::optional<std::string>& pattern,
                          std::uint64_t count, const std::optional<KeyType>& type) {
    CommandWords words{"SCAN", std::to_string(cursor)};
    if (pattern) {
        words.emplace_back("MATCH");
        words.push_back(*pattern);
    }
    words.emplace_back("COUNT");
    words.push_back(std::to_string(count));
    if (type) {
        words.emplace_back("TYPE");
        words.push_back(type->server_name());
    }
    return words;
}

CommandWords zrange_command(const std::string& key, std::uint64_t start, std::uint64_t count,
                            bool reverse) {
    // With REV the positions count from the highest score down, so the same start and stop pick a
    // page from the other end.
    CommandWords words{"ZRANGE", key, std::to_string(std::min(start, kLargestIndex)),
                       std::to_string(range_stop(start, count))};
    if (reverse) words.emplace_back("REV");
    words.emplace_back("WITHSCORES");
    return words;
}

CommandWords lrange_command(const std::string& key, std::uint64_t start, std::uint64_t count) {
    return {"LRANGE", key, std::to_string(std::min(start, kLargestIndex)),
            std::to_string(range_stop(start, count))};
}

CommandWords xrange_command(const std::string& key, const std::optional<std::string>& after,
                            std::uint64_t count) {
    // "(" excludes the given ID, so passing the last ID of one page as `after` starts the next
    // page behind it; "-" and "+" stand for the smallest and largest IDs.
    return {"XRANGE", key,     after ? "(" + *after : std::string("-"),
            "+",      "COUNT", std::to_string(count)};
}

CommandWords getrange_command(const std::string& key, std::uint64_t limit) {
    // The end offset is inclusive, so a limit of 1024 asks for bytes 0 to 1023. Zero is handled
    // apart because 0 - 1 would wrap.
    return {"GETRANGE", key, "0",
            std::to_string(limit == 0 ? 0 : std::min(limit - 1, kLargestIndex))};
}

std::string command_name(const CommandWords& words) {
    if (words.empty()) return {};
    return lib::ascii_upper(lib::utf8_lossy(words.front()));
}

}  // namespace velmo::db::redis
