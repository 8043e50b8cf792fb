#pragma once

// Exporting keys of one database: as a command file that recreates them when replayed (with
// redis-cli or the import), or as a JSON array for people and other tools.

#include <atomic>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "transfer/export_file.h"
#include "transfer/redis/run.h"

namespace velmo::transfer::redis {

using db::redis::CommandWords;

namespace value {
struct String {
    std::string bytes;
};
struct Hash {
    std::vector<std::pair<std::string, std::string>> fields;  // distinct, in HSCAN order
};
struct List {
    std::vector<std::string> elements;
};
struct Set {
    std::vector<std::string> members;  // distinct, in SSCAN order
};
struct ZSet {
    std::vector<db::redis::ScoredMember> members;  // ascending score
};
struct Stream {
    std::vector<db::redis::StreamEntry> entries;
};
struct Other {
    std::string type_name;  // a module type
};
}  // namespace value

using KeyValue = std::variant<value::String, value::Hash, value::List, value::Set, value::ZSet,
                              value::Stream, value::Other>;

struct ExportedKey {
    db::redis::KeyDetails details;
    KeyValue value;
};

struct ExportSummary {
    std::uint64_t exported = 0;
    std::uint64_t skipped_module = 0;
    std::uint64_t vanished = 0;
    bool operator==(const ExportSummary&) const = default;
};

// The key's whole value, read in pages; none when the key no longer exists.
db::redis::KvResult<std::optional<ExportedKey>> read_key(db::redis::KvDriver& driver,
                                                         std::uint32_t db, const std::string& key);

// The commands that recreate the key: UNLINK first (a replay over an earlier one must not add
// to it), then the value in commands of at most 100 elements (an empty stream as one entry added
// and trimmed away), then PEXPIRE when `ttl_ms` is given and the key has one. Nothing for a
// module type.
std::vector<CommandWords> key_commands(const std::string& key, std::optional<std::int64_t> ttl_ms,
                                       const KeyValue& value);
// The shortest decimal text that reads back to the same double, without exponent; "+inf", "-inf".
std::string score_text(double score);

// The text line of one command: each argument quoted as the console reads it, one space between.
std::string command_text(const CommandWords& words);

// A byte string as JSON: the text when it is UTF-8, else {"base64": ...}.
nlohmann::ordered_json bytes_json(std::string_view bytes);
// The key's object: "key", "type", "ttl_ms" (the remaining milliseconds or null), "value"; an
// infinite score as "Infinity" or "-Infinity". Refused, naming the key, where it would not give
// the value back: a hash's or stream entry's field name that is not UTF-8 text (a JSON name holds
// no bytes), or one a stream entry gives twice (a JSON object keeps one).
std::expected<nlohmann::ordered_json, std::string> key_json(const std::string& key,
                                                            const db::redis::KeyDetails& details,
                                                            const KeyValue& value);

// Writes `keys` in order into `output` (not committed); a JSON export stops at a key it refuses.
// checks `cancel` every 50 keys and stores the keys handled in `done`.
RunResult<ExportSummary> export_keys(db::redis::KvDriver& driver, std::uint32_t db,
                                     const std::vector<std::string>& keys, bool json,
                                     bool include_ttl, TempOutput& output, RunCounters progress,
                                     const std::atomic<bool>& cancel);

}  // namespace velmo::transfer::redis
