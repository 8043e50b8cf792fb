#pragma once

// The Redis backup file: a header line, then one compact JSON line per key with its name and its
// DUMP payload in base64 and its remaining time to live. The runs that write and read it block;
// the dialog starts them in the background with the driver, the counters and the stop flag.

#include <atomic>
#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/redis/kv_driver.h"
#include "transfer/export_file.h"
#include "transfer/redis/run.h"

namespace velmo::transfer::redis {

inline constexpr std::string_view kBackupFormat = "velmo-redis-dump";

struct RedisBackupHeader {
    std::string redis_version;
    std::uint32_t db = 0;
    bool operator==(const RedisBackupHeader&) const = default;
};

// Standard base64 with "=" padding.
std::string encode_base64(std::string_view bytes);
// Trailing "=" removed first, padding optional, left-over bits dropped; any character outside
// the standard alphabet fails.
std::optional<std::string> decode_base64(std::string_view text);

// The lines as written, each with its line feed; a header with an end mark promises that the
// file's last line carries it (transfer/end_mark.h).
std::string header_line(std::string_view redis_version, std::uint32_t db,
                        std::string_view end_mark = {});
std::string key_line(const db::redis::KeyDump& key);

// Checks the first line (and each further line as a restore would); an invalid-data error
// with the reason otherwise.
std::expected<RedisBackupHeader, db::driver::DbError> read_backup_header(std::string_view text);

// Distinct key names in ascending byte order, through SCAN COUNT 500 (every master of a
// cluster); stores the count so far in `found`.
RunResult<std::vector<std::string>> collect_keys(db::redis::KvDriver& driver, std::uint32_t db,
                                                 const std::optional<std::string>& pattern,
                                                 RunCounters progress,
                                                 const std::atomic<bool>& cancel);

// Writes the header and a line per key still there into `output` (not committed); answers the
// number of key lines.
RunResult<std::uint64_t> backup(db::redis::KvDriver& driver, std::uint32_t db,
                                std::string_view server_version, TempOutput& output,
                                RunCounters progress, const std::atomic<bool>& cancel);

// Restores every key of the file into `db` in batches of 500; `done` holds the keys restored.
// A failure reads "<error> (<n> keys restored)", n counting the batches sent before. A file that
// promises its last line and lacks it was cut short: refused before any key is sent when the
// caller hands over the file's last bytes (`file_end`), else at its end, before its last batch.
RunResult<std::uint64_t> restore(db::redis::KvDriver& driver, std::uint32_t db, std::istream& input,
                                 bool overwrite, RunCounters progress,
                                 const std::atomic<bool>& cancel,
                                 const std::optional<std::string>& file_end = std::nullopt);

}  // namespace velmo::transfer::redis
