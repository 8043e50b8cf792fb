#include "transfer/redis/backup_file.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "db/mongo/shell/base64.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "transfer/read_ahead.h"

namespace velmo::transfer::redis {

using db::driver::DbError;
using db::redis::KeyDump;

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One line of the file without its line end, or the read error's text; none at the end.
class LineReader {
  public:
    explicit LineReader(std::istream& in) : in_(in) {}

    std::optional<std::expected<std::string, std::string>> next() {
        std::string line;
        if (!std::getline(in_, line)) {
            if (in_.bad()) return std::unexpected(std::string("stream could not be read"));
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!lib::is_valid_utf8(line))
            return std::unexpected(std::string("stream did not contain valid UTF-8"));
        return line;
    }

  private:
    std::istream& in_;
};

std::expected<RedisBackupHeader, DbError> read_header(LineReader& lines) {
    auto first = lines.next();
    if (!first)
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.backup_file_empty")));
    if (!*first) return std::unexpected(DbError::invalid_data(first->error()));
    const auto header = nlohmann::json::parse(**first, nullptr, false);
    const auto not_backup = [] {
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.not_redis_backup")));
    };
    if (header.is_discarded() || !header.is_object()) return not_backup();
    const auto format = header.find("format");
    if (format == header.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kBackupFormat)
        return not_backup();
    const auto version = header.find("version");
    if (version == header.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() != 1)
        return std::unexpected(
            DbError::invalid_data(lib::i18n::t("transfer.redis.backup_version_unsupported")));
    RedisBackupHeader out;
    if (const auto v = header.find("redis_version"); v != header.end() && v->is_string())
        out.redis_version = v->get<std::string>();
    if (const auto d = header.find("db"); d != header.end() && d->is_number_unsigned())
        out.db = static_cast<std::uint32_t>(d->get<std::uint64_t>());
    return out;
}

DbError bad_line(std::uint64_t line) {
    return DbError::invalid_data(
        lib::i18n::t("transfer.redis.bad_line", {{"line", std::to_string(line)}}));
}

// The next key of the file (blank lines skipped), none at the end. `index` counts the lines read
// after the header, blank ones included.
std::expected<std::optional<KeyDump>, DbError> next_key(LineReader& lines, std::uint64_t& index) {
    while (true) {
        auto read = lines.next();
        if (!read) return std::nullopt;
        if (!*read) return std::unexpected(DbError::invalid_data(read->error()));
        const std::uint64_t number = index++ + 2;
        const std::string& text = **read;
        if (lib::is_blank(text)) continue;
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) return std::unexpected(bad_line(number));
        KeyDump key;
        if (const auto ttl = json.find("ttl_ms"); ttl != json.end() && !ttl->is_null()) {
            if (ttl->is_number_unsigned()) {
                const auto value = ttl->get<std::uint64_t>();
                if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return std::unexpected(bad_line(number));
                key.ttl_ms = static_cast<std::int64_t>(value);
            } else if (ttl->is_number_integer()) {
                key.ttl_ms = ttl->get<std::int64_t>();
            } else {
                return std::unexpected(bad_line(number));
            }
        }
        const auto bytes_of = [&json](const char* name) -> std::optional<std::string> {
            const auto member = json.find(name);
            if (member == json.end() || !member->is_string()) return std::nullopt;
            return decode_base64(member->get_ref<const std::string&>());
        };
        auto name = bytes_of("key");
        if (!name) return std::unexpected(bad_line(number));
        auto dump = bytes_of("dump");
        if (!dump) return std::unexpected(bad_line(number));
        key.key = std::move(*name);
        key.dump = std::move(*dump);
        return key;
    }
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    db::mongo::shell::append_base64(out, bytes);
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string canonical(text);
    // The strict reader wants unused bits at zero; here they are dropped, as is a last
    // character that makes no byte.
    if (!canonical.empty() && canonical.size() % 4 != 0) {
        const auto value = kAlphabet.find(canonical.back());
        if (value == std::string_view::npos) return std::nullopt;
        static constexpr std::size_t kKept[] = {0x3F, 0, 0x30, 0x3C};
        if (canonical.size() % 4 == 1)
            canonical.pop_back();
        else
            canonical.back() = kAlphabet[value & kKept[canonical.size() % 4]];
    }
    return db::mongo::shell::decode_base64(canonical);
}

std::string header_line(std::string_view redis_version, std::uint32_t db) {
    nlohmann::ordered_json header;
    header["format"] = kBackupFormat;
    header["version"] = 1;
    header["redis_version"] = lib::utf8_lossy(redis_version);
    header["db"] = db;
    return header.dump() + "\n";
}

std::string key_line(const KeyDump& key) {
    std::string line = "{\"key\":\"";
    db::mongo::shell::append_base64(line, key.key);
    line += "\",\"ttl_ms\":";
    line += key.ttl_ms ? std::to_string(*key.ttl_ms) : std::string("null");
    line += ",\"dump\":\"";
    db::mongo::shell::append_base64(line, key.dump);
    line += "\"}\n";
    return line;
}

std::expected<RedisBackupHeader, DbError> read_backup_header(std::string_view text) {
    std::istringstream in{std::string(text)};
    LineReader lines(in);
    auto header = read_header(lines);
    if (!header) return header;
    std::uint64_t index = 0;
    while (true) {
        auto key = next_key(lines, index);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return header;
    }
}

RunResult<std::vector<std::string>> collect_keys(db::redis::KvDriver& driver, std::uint32_t db,
                                                 const std::optional<std::string>& pattern,
                                                 RunCounters progress,
                                                 const std::atomic<bool>& cancel) {
    // SCAN may name a key twice: the names are sorted and made distinct once, at the end, which
    // costs a fraction of keeping them in a tree as they come.
    std::vector<std::string> names;
    db::redis::ScanCursor cursor;
    while (true) {
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        auto page = driver.scan_keys(db, cursor, pattern, std::nullopt, kBatchSize);
        if (!page) return std::unexpected(TransferRunError::failed(page.error().display()));
        names.insert(names.end(), std::make_move_iterator(page->keys.begin()),
                     std::make_move_iterator(page->keys.end()));
        progress.found.store(names.size());
        if (page->next.done()) break;
        cursor = std::move(page->next);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    progress.found.store(names.size());
    return names;
}

RunResult<std::uint64_t> backup(db::redis::KvDriver& driver, std::uint32_t db,
                                std::string_view server_version, TempOutput& output,
                                RunCounters progress, const std::atomic<bool>& cancel) {
    auto names = collect_keys(driver, db, std::nullopt, progress, cancel);
    if (!names) return std::unexpected(std::move(names.error()));
    progress.total.store(names->size());
    if (auto failed = output.write(header_line(server_version, db)))
        return std::unexpected(TransferRunError::failed(write_failed_text(*failed)));
    // The next batch's DUMPs are in flight while this one is written.
    struct Dumped {
        db::redis::KvResult<std::vector<KeyDump>> dumps;
        std::size_t asked = 0;
    };
    std::size_t first = 0;
    ReadAhead<Dumped> batches(
        [&]() -> std::optional<Dumped> {
            if (first >= names->size()) return std::nullopt;
            const std::size_t end = std::min(names->size(), first + kBatchSize);
            const std::vector<std::string> batch(std::make_move_iterator(names->begin() + first),
                                                 std::make_move_iterator(names->begin() + end));
            Dumped dumped{driver.dump_key(db, batch), batch.size()};
            first = dumped.dumps ? end : names->size();
            return dumped;
        },
        1);
    std::uint64_t written = 0;
    std::string lines;
    while (true) {
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        auto batch = batches.take();
        if (!batch) break;
        if (!batch->dumps)
            return std::unexpected(TransferRunError::failed(batch->dumps.error().display()));
        for (const auto& dump : *batch->dumps) {
            lines += key_line(dump);
            ++written;
        }
        if (auto failed = output.write(lines))
            return std::unexpected(TransferRunError::failed(write_failed_text(*failed)));
        progress.done.fetch_add(batch->asked);
    }
    return written;
}

RunResult<std::uint64_t> restore(db::redis::KvDriver& driver, std::uint32_t db, std::istream& input,
                                 bool overwrite, RunCounters progress,
                                 const std::atomic<bool>& cancel) {
    std::uint64_t restored = 0;
    const auto failed = [&restored](const DbError& error) {
        return std::unexpected(TransferRunError::failed(
            lib::i18n::t("transfer.redis.restore_err_with_count",
                         {{"err", error.display()}, {"n", std::to_string(restored)}})));
    };
    LineReader lines(input);
    std::vector<KeyDump> batch;
    batch.reserve(kBatchSize);
    if (auto header = read_header(lines); !header) return failed(header.error());
    const auto send = [&]() -> std::optional<DbError> {
        auto count = driver.restore_keys(db, batch, overwrite);
        if (!count) return std::move(count.error());
        restored += *count;
        progress.done.store(restored);
        batch.clear();
        return std::nullopt;
    };
    std::uint64_t index = 0;
    while (true) {
        auto key = next_key(lines, index);
        if (!key) return failed(key.error());
        if (!*key) break;
        batch.push_back(std::move(**key));
        if (batch.size() < kBatchSize) continue;
        if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
        if (auto error = send()) return failed(*error);
    }
    if (batch.empty()) return restored;
    if (cancel.load()) return std::unexpected(TransferRunError::cancelled());
    if (auto error = send()) return failed(*error);
    return restored;
}

}  // namespace velmo::transfer::redis
