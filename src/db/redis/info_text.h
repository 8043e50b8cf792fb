#pragma once

// Fields and sections of a server's INFO text, the version label made of them, and the small
// texts of the server views.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

// The value of the first "name:value" line, white space trimmed; none when no line has it.
std::optional<std::string> info_field(std::string_view info, std::string_view name);
// The bare "redis_version" (Valkey reports one too).
KvResult<std::string> redis_version_of(std::string_view info);
// "Valkey <valkey_version>" for a server named "valkey", else "Redis <redis_version>".
KvResult<std::string> server_label_of(std::string_view info);

// One section of an INFO reply: the header after "#" (empty for lines before any header) and
// its lines in reply order, duplicates kept.
struct InfoSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    bool operator==(const InfoSection&) const = default;
};

// Every section of INFO text, in reply order. A line splits at its first ":" (paths keep their
// colons); key and value are not trimmed again; a line without ":" is skipped.
std::vector<InfoSection> parse_info(std::string_view text);
// The value of the first entry named exactly `name`, over all sections in order.
const std::string* info_value(const std::vector<InfoSection>& sections, std::string_view name);
// The first such entry read as an unsigned decimal; none when missing or not such a number (only
// the first entry counts, even when it is unusable).
std::optional<std::uint64_t> info_number(const std::vector<InfoSection>& sections,
                                         std::string_view name);
// `total` plus the "keys=" count of one Keyspace value ("keys=3,expires=1,avg_ttl=0"); the first
// "keys=" item decides.
std::uint64_t keyspace_key_count(std::uint64_t total, std::string_view value);
// The CONFIG GET pattern of a search text: "*" when blank, the text as typed when it holds a glob
// character, else the trimmed text between two "*".
std::string config_search_pattern(std::string_view search);
// "YYYY-MM-DD HH:MM:SS.mmm" of Unix milliseconds, proleptic Gregorian, no time zone.
std::string format_epoch_millis(std::int64_t millis);

}  // namespace velmo::db::redis
