#include "storage/connection_file.h"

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
    if (!*read) return ConnectionFile{};
    return connection_file_from_text(**read);
}

std::expected<std::vector<StoredConnectionConfig>, StorageError> load_connections(
    const std::filesystem::path& path) {
    auto file = read_connection_file(path);
    if (!file) return std::unexpected(file.error());
    return std::move(file->records);
}

std::expected<std::vector<StoredConnectionConfig>, StorageError> load_connections_cached(
    const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::filesystem::path,
                    std::pair<std::string, std::vector<StoredConnectionConfig>>>
        cache;
    // The bytes are read every time, so no change can be missed; only reading them into
    // records is saved.
    auto read = read_record_file(path);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::vector<StoredConnectionConfig>{};
    {
        std::lock_guard lock(mutex);
        const auto found = cache.find(path);
        if (found != cache.end() && found->second.first == **read) return found->second.second;
    }
    auto file = connection_file_from_text(**read);
    std::lock_guard lock(mutex);
    if (!file) {
        cache.erase(path);
        return std::unexpected(file.error());
    }
    cache[path] = {std::move(**read), file->records};
    return std::move(file->records);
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
