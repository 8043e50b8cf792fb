/*
 * Builds the list of numbered databases from two server answers: the configured count and the INFO
 * keyspace text. `parse_keyspace` makes the full list first, then fills in what
 * `parse_keyspace_line` reads from each line. Numbers go through `read_unsigned`, and unusable
 * input ends in a default, a zero or a skipped line, never an error.
 */
#include "db/redis/keyspace.h"

#include <algorithm>
#include <limits>

namespace velmo::db::redis {
namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // In blank text `first` is npos, and substr from there would throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value of the first item named exactly `name` in "a=1,b=2"; 0 when missing or unreadable.
std::uint64_t item_value(std::string_view items, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= items.size()) {
        auto end = items.find(',', pos);
        if (end == std::string_view::npos) end = items.size();
        const auto item = items.substr(pos, end - pos);
        const auto equals = item.find('=');
        // The whole name must match, so "keys" does not pick up "xkeys=1". The first match
        // decides, even when its value is unreadable.
        if (equals != std::string_view::npos && item.substr(0, equals) == name) {
            return read_unsigned(item.substr(equals + 1), std::numeric_limits<std::uint64_t>::max())
                .value_or(0);
        }
        pos = end + 1;
    }
    return 0;
}

}  // namespace

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` cannot wrap. With max 4294967295 and value
        // 429496729, a next digit 5 passes, while 6 lowers the bound to 429496728 and gives none.
        // `max` must be at least 9, or `max - digit` could wrap.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::uint32_t database_count_of(const std::optional<std::vector<std::string>>& config_texts) {
    constexpr std::uint32_t kDefault = 16;
    // The answer is a name followed by its value, so the count is the second text.
    if (!config_texts || config_texts->size() < 2) return kDefault;
    const auto count = read_unsigned((*config_texts)[1], std::numeric_limits<std::uint32_t>::max());
    if (!count) return kDefault;
    // "0" becomes 1, and "5000000" becomes 1048576.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*count, 1, kMaxListedDatabases));
}

std::optional<KeyspaceEntry> parse_keyspace_line(std::string_view line) {
    line = trim(line);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !line.starts_with("db")) return std::nullopt;
    // The "db" test above puts the colon at position 2 or later, so the length cannot wrap.
    // "db3:keys=5" reads "3"; "db:" leaves empty text and gives none.
    const auto index =
        read_unsigned(line.substr(2, colon - 2), std::numeric_limits<std::uint32_t>::max());
    if (!index) return std::nullopt;
    const auto items = line.substr(colon + 1);
    return KeyspaceEntry{static_cast<std::uint32_t>(*index), item_value(items, "keys"),
                         item_value(items, "expires")};
}

std::vector<RedisDatabase> parse_keyspace(std::string_view info_text, std::uint32_t count) {
    std::vector<RedisDatabase> result(count);
    std::vector<bool> seen(count, false);
    // Databases the text does not mention stay in the list with zero counts.
    for (std::uint32_t i = 0; i < count; ++i) result[i].index = i;
    std::size_t pos = 0;
    while (pos < info_text.size()) {
        auto end = info_text.find('\n', pos);
        if (end == std::string_view::npos) end = info_text.size();
        const auto entry = parse_keyspace_line(info_text.substr(pos, end - pos));
        pos = end + 1;
        // Headers such as "# Keyspace" give no entry. The range test must come before `seen` is
        // indexed; of repeated lines for one database the first counts.
        if (!entry || entry->database >= count || seen[entry->database]) continue;
        seen[entry->database] = true;
        result[entry->database].keys = entry->keys;
        result[entry->database].expires = entry->expires;
    }
    return result;
}

}  // namespace velmo::db::redis
