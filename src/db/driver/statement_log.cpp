/*
 * Keeps a connection's recent statements in memory behind one mutex and gives callers guarded ways
 * to add to them. Text passes the secret test in record_text, then the blank test and time stamp
 * in record, and only then reaches append. Each change also raises an atomic counter, so a reader
 * can poll for news without the lock and copy the entries only when the number has moved.
 */
#include "db/driver/statement_log.h"

#include <array>
#include <chrono>
#include <ctime>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::driver {

namespace {

std::int64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return millis < 0 ? 0 : millis;
}

}  // namespace

void SqlLog::append(SqlLogEntry entry) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
    // Raised while the lock is still held, so a reader that sees the new number and then calls
    // entries() finds this entry or a later state.
    version_.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<SqlLogEntry> SqlLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void SqlLog::clear() {
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    version_.fetch_add(1, std::memory_order_acq_rel);
}

namespace sql_log {

void record(SqlLog& log, SqlLogSource source, std::string text) {
    if (lib::is_blank(text)) return;
    const auto time = now_millis();
    log.append(SqlLogEntry{std::move(text), time, source});
}

void record_text(SqlLog& log, SqlLogSource source, std::string_view text) {
    std::string copy(text);
    if (contains_secret(copy)) return;
    record(log, source, std::move(copy));
}

bool contains_secret(std::string_view text) {
    // The words are in capitals, so the text must be too. The match is on substrings: a harmless
    // column named pwd_hash also keeps its statement out.
    const std::string upper = lib::ascii_upper(text);
    static constexpr std::array<std::string_view, 5> kWords = {"IDENTIFIED", "PASSWORD",
                                                               "SCRAM-SHA-256$", "PWD", ".AUTH("};
    for (const auto word : kWords) {
        if (upper.find(word) != std::string::npos) return true;
    }
    return false;
}

std::vector<SqlLogEntry> snapshot(const SqlLog& log) {
    return log.entries();
}

void clear(SqlLog& log) {
    log.clear();
}

std::int64_t local_utc_offset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

}  // namespace sql_log

}  // namespace velmo::db::driver
