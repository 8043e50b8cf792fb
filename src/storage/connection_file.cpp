#include "storage/connection_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>

#include "storage/atomic_json.h"
#include "storage/connection_record_json.h"
#include "storage/record_file.h"
#include "storage/record_reader.h"
#include "storage/text_trim.h"

namespace velmo::storage {

namespace {

std::expected<ConnectionFile, StorageError> connection_file_from_text(const std::string& text) {
    if (!is_valid_utf8(text))
        return std::unexpected(StorageError::io("stream did not contain valid UTF-8"));
    if (trim_white_space(text).empty()) return ConnectionFile{};

    // Parsed as a value: a key given twice inside an entry keeps its last value.
    auto document = parse_json(text);
    if (!document) return std::unexpected(StorageError::json(document.error()));
    if (!document->is_array())
        return std::unexpected(StorageError::json(invalid_type(*document, "a sequence")));

    ConnectionFile file;
    for (auto& element : *document) {
        if (auto record = read_connection_record(element)) {
            file.records.push_back(std::move(*record));
        } else {
            file.kept_entries.push_back(std::move(element));
        }
    }
    return file;
}

}  // namespace

std::expected<ConnectionFile, StorageError> read_connection_file(
    const std::filesystem::path& path) {
    // Only a file that is really not there reads as empty: on any other failure to read it, an
    // empty list would let the next save replace connections that are still on disk.
    auto read = read_record_file(path);
    if (!read) return std::unexpected(read.error());
    const std::optional<std::string>& text = *read;
    if (!text) return ConnectionFile{};
    return connection_file_from_text(*text);
}

std::expected<std::vector<StoredConnectionConfig>, StorageError> load_connections(
    const std::filesystem::path& path) {
    auto file = read_connection_file(path);
    if (!file) return std::unexpected(file.error());
    return std::move(file->records);
}

namespace {

// What stat says of the file; a file whose stamp is unchanged still holds the bytes read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp stamp_of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// File times advance in coarse steps, so a rewrite in place of the same size just after a read
// can keep the stamp: only a stamp older than this is trusted without reading the bytes.
constexpr std::chrono::seconds kSettled{1};

bool settled(const FileStamp& stamp) {
    const auto latest = std::max(std::chrono::seconds(stamp.modified.tv_sec),
                                 std::chrono::seconds(stamp.changed.tv_sec)) +
                        std::chrono::seconds(1);  // the nanoseconds, rounded up
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return now - latest >= kSettled;
}

struct CachedFile {
    std::optional<FileStamp> stamp;  // none: the bytes must be read again next time
    std::string text;
    SharedConnections records;
};

}  // namespace

std::expected<SharedConnections, StorageError> load_connections_cached(
    const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, CachedFile> cache;
    // A file that stat shows unchanged since it was read (and settled then) is not opened; any
    // other state of it is read again, so no change can be missed.
    struct stat info {};
    std::optional<FileStamp> stamp;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        stamp = stamp_of(info);
        std::lock_guard lock(mutex);
        const auto found = cache.find(path);
        if (found != cache.end() && found->second.stamp && found->second.stamp == stamp)
            return found->second.records;
    }
    if (stamp && !settled(*stamp)) stamp.reset();
    auto read = read_record_file(path);
    if (!read) return std::unexpected(read.error());
    std::optional<std::string>& bytes = *read;
    if (!bytes) return std::make_shared<const std::vector<StoredConnectionConfig>>();
    std::string& text = *bytes;
    {
        std::lock_guard lock(mutex);
        const auto found = cache.find(path);
        if (found != cache.end() && found->second.text == text) {
            found->second.stamp = stamp;
            return found->second.records;
        }
    }
    auto file = connection_file_from_text(text);
    std::lock_guard lock(mutex);
    if (!file) {
        cache.erase(path);
        return std::unexpected(file.error());
    }
    auto records =
        std::make_shared<const std::vector<StoredConnectionConfig>>(std::move(file->records));
    cache[path] = {stamp, std::move(text), records};
    return records;
}

std::expected<void, StorageError> save_connections(
    const std::filesystem::path& path, const std::vector<StoredConnectionConfig>& records) {
    auto current = read_connection_file(path);
    if (!current) return std::unexpected(current.error());

    Json document = Json::array();
    for (const auto& record : records) {
        auto value = connection_record_to_json(record);
        if (!value) return std::unexpected(StorageError::json(value.error()));
        document.push_back(std::move(*value));
    }
    for (auto& kept : current->kept_entries) document.push_back(std::move(kept));
    return write_json_atomic(path, document);
}

std::optional<size_t> unreadable_connection_count(const std::filesystem::path& path) {
    auto file = read_connection_file(path);
    if (!file) return std::nullopt;
    return file->kept_entries.size();
}

}  // namespace velmo::storage
