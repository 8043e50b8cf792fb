#pragma once

// What the overview page of a Redis window knows: the server version, INFO, the database list and
// a sample of up to 1000 keys of the shown database with their metadata, each part loaded or
// failed on its own; and the figures the page draws from them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/redis/info_text.h"
#include "db/redis/kv_driver.h"

namespace velmo::ui::redis::overview {

using db::redis::InfoSection;
using db::redis::KeyType;
using KeyspaceRow = db::redis::RedisDatabase;

inline constexpr std::size_t kSampleLimit = 1000;
inline constexpr std::uint64_t kScanCount = 500;
// Keys whose details go in one call (two pipelines). Fewer calls save round trips to a far server;
// on loopback a call for the whole sample is slower than two of 500.
inline constexpr std::size_t kDetailsBatch = 500;

// A part of a load: its value, or the display text of its failure.
template <typename T>
using Part = std::variant<T, std::string>;

struct SampledKey {
    std::string key;
    db::redis::KeyDetails details;
};

struct OverviewData {
    Part<std::optional<std::string>> version;
    Part<std::vector<InfoSection>> info;
    Part<std::vector<KeyspaceRow>> keyspace;
    Part<std::vector<SampledKey>> sample;
};

// Up to 1000 keys of `db` in SCAN order (pages of COUNT 500) with their details fetched 500 at a
// time; a key gone before its details is left out. Any error fails the whole sample.
db::redis::KvResult<std::vector<SampledKey>> sample_keys(db::redis::KvDriver& driver,
                                                         std::uint32_t db);
// The version label read from an INFO reply; asked for on its own when INFO failed or its reply
// does not hold the version.
db::redis::KvResult<std::string> version_from(const db::redis::KvResult<std::string>& info,
                                              db::redis::KvDriver& driver);
// The four parts one after another; one failing does not stop the next. The version comes from
// the INFO reply where it can (version_from).
OverviewData collect_data(db::redis::KvDriver& driver, std::uint32_t db);

struct TypeCount {
    KeyType type;
    std::uint64_t count = 0;
};

// Keys per type, most first, equal counts by display name in byte order.
std::vector<TypeCount> type_counts(const std::vector<SampledKey>& sample);
// Keys with a known size, largest first, equal sizes by key bytes; at most `limit`.
std::vector<const SampledKey*> largest_keys(const std::vector<SampledKey>& sample,
                                            std::size_t limit = 5);
// "1,234 · 43%", "<1%" below one percent.
std::string type_share_text(std::uint64_t count, std::uint64_t total);
// A fraction of a whole, 0 to 1, 0 for an empty whole.
float share_of(std::uint64_t part, std::uint64_t whole);
// An INFO field as bytes ("3 MB"); "—" when missing or not a number.
std::string info_bytes(const std::vector<InfoSection>& sections, std::string_view name);
// Version, mode · role, uptime and "AOF" joined by " · ", empty parts left out.
std::string status_line(const std::optional<std::string>& version,
                        const std::vector<InfoSection>& sections);

}  // namespace velmo::ui::redis::overview
