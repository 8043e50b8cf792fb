#pragma once

// The in-memory log of the statements run on one connection, shown by the SQL console. Shared by
// every holder; bounded so that a long session cannot grow it without limit. Never written to disk.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::driver {

enum class SqlLogSource : std::uint8_t { App = 0, User = 1 };

struct SqlLogEntry {
    std::string text;
    std::int64_t time = 0;  // milliseconds since 1970 UTC; 0 for a clock before 1970
    SqlLogSource source = SqlLogSource::App;

    bool operator==(const SqlLogEntry&) const = default;
};

class SqlLog {
  public:
    static constexpr std::size_t kCapacity = 1000;

    // Grows by one at every recorded entry and every clearing; read without the lock.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // Appends as it is, dropping the oldest entry when full (sql_log::record filters first).
    void append(SqlLogEntry entry);
    std::vector<SqlLogEntry> entries() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::deque<SqlLogEntry> entries_;
    std::atomic<std::uint64_t> version_{0};
};

// The connection's statement log as the connection manager hands it out.
using StatementLog = SqlLog;

namespace sql_log {

// Appends the text as it is, unless it is empty or only white space. The secret test is the
// caller's.
void record(SqlLog& log, SqlLogSource source, std::string text);
// Copies the text and records it unless contains_secret finds a secret in it.
void record_text(SqlLog& log, SqlLogSource source, std::string_view text);
// Whether the text must be kept out of logs: IDENTIFIED, PASSWORD, SCRAM-SHA-256$, PWD or .AUTH(
// in any ASCII letter case, anywhere in the text.
bool contains_secret(std::string_view text);
// All entries, oldest first.
std::vector<SqlLogEntry> snapshot(const SqlLog& log);
void clear(SqlLog& log);
// Seconds that local time is ahead of UTC now; 0 when it cannot be told.
std::int64_t local_utc_offset();

}  // namespace sql_log

}  // namespace velmo::db::driver
