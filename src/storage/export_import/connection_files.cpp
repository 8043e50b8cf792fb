/*
 * Writes connection records to a JSON file and merges such a file into the stored list. An export
 * loads the records, filters them by id and writes the document in one atomic step. An import
 * reads and checks the whole file first, then, under the manager's store lock, loads the stored
 * list, gives the new records fresh ids and names, appends them and saves. Nothing is stored
 * unless every record in the file is readable.
 */
#include "storage/export_import/connection_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "lib/i18n.h"
#include "storage/atomic_json.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/connection_record_json.h"
#include "storage/export_import/list_store.h"
#include "storage/json_text.h"
#include "storage/record_file.h"
#include "storage/secrets.h"

namespace velmo::storage::export_import {
namespace {

std::string message(std::string_view key, std::initializer_list<lib::i18n::Arg> args = {}) {
    return lib::i18n::t(key, args);
}

// A write protection stricter than the default survives an import; AI access never does.
WriteProtection imported_write_protection(WriteProtection from_file) {
    // Compares the underlying numbers, so the order of the enumerators matters: a value numbered
    // above Off is kept, anything else becomes Off.
    return static_cast<std::uint8_t>(from_file) > static_cast<std::uint8_t>(WriteProtection::Off)
               ? from_file
               : WriteProtection::Off;
}

bool is_passwordless_kind(const StoredConnectionConfig& record) {
    // A document or key-value store without a user signs in with no password at all.
    const bool optional_auth = record.kind == DbKind::Redis || record.kind == DbKind::Valkey ||
                               record.kind == DbKind::MongoDb;
    return optional_auth && record.user.empty();
}

}  // namespace

std::uint64_t now_micros() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number;
    // it becomes 0 instead.
    return micros > 0 ? static_cast<std::uint64_t>(micros) : 0;
}

std::string unique_name(const std::string& name, const std::vector<std::string>& taken) {
    auto is_taken = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) != taken.end();
    };
    if (!is_taken(name)) return name;
    // Counts up from 2 until a name is free: with "db" and "db 2" taken, "db" becomes "db 3". The
    // number is appended to the whole name, so a taken "db 2" becomes "db 2 2". The comparison is
    // exact, so names that differ in case do not clash. The loop ends because the list of taken
    // names is finite.
    for (std::uint64_t n = 2;; ++n) {
        auto candidate = name + " " + std::to_string(n);
        if (!is_taken(candidate)) return candidate;
    }
}

std::string write_connection_file(const std::vector<StoredConnectionConfig>& records) {
    Json document = Json::object();
    // The reader accepts exactly this format name and this version, so a change to either constant
    // makes files written earlier unreadable.
    document["format"] = std::string(kConnectionFileFormat);
    document["version"] = kConnectionFileVersion;
    Json connections = Json::array();
    for (const auto& record : records) {
        // Records never hold secrets; a path that is not UTF-8 cannot be written as JSON text.
        if (auto value = connection_record_to_json(record))
            connections.push_back(std::move(*value));
    }
    document["connections"] = std::move(connections);
    return to_pretty_json(document).value_or("{}");
}

// Checks from the outside in: valid JSON, then the format name, then the version, and the records
// last. A foreign JSON file is thus reported as not ours rather than as a broken connection file.
std::expected<std::vector<StoredConnectionConfig>, std::string> read_connection_file(
    std::string_view bytes) {
    auto document = parse_json_keeping_duplicates(bytes);
    if (!document) {
        return std::unexpected(
            message("connection.storage.invalid_json_file", {{"err", document.error()}}));
    }
    auto not_ours = [] { return message("connection.storage.not_velmo_connection_file"); };
    if (!document->is_object()) return std::unexpected(not_ours());
    auto format = document->find("format");
    if (format == document->end() || !format->is_string() ||
        format->get<std::string>() != kConnectionFileFormat) {
        return std::unexpected(not_ours());
    }
    auto version = document->find("version");
    if (version == document->end() || !version->is_number_integer()) {
        return std::unexpected(message("connection.storage.connection_file_version"));
    }
    const auto number = version->get<std::int64_t>();
    // A newer version gets its own message with the number in it, while an older one shares the
    // message for a missing or non-integer version. Past both checks the number equals the current
    // version.
    if (number > kConnectionFileVersion) {
        return std::unexpected(message("connection.storage.newer_velmo_export", {{"v", number}}));
    }
    if (number < kConnectionFileVersion) {
        return std::unexpected(message("connection.storage.connection_file_version"));
    }
    const auto invalid = invalid_connection_file_message;
    auto connections = document->find("connections");
    if (connections == document->end())
        return std::unexpected(invalid("missing field `connections`"));
    if (!connections->is_array())
        return std::unexpected(invalid("`connections` is not a sequence"));
    std::vector<StoredConnectionConfig> records;
    // The first unreadable record fails the whole read, so no caller sees part of a file. An empty
    // array is valid and gives an empty list.
    for (const auto& entry : *connections) {
        auto record = read_connection_record(entry);
        if (!record) return std::unexpected(invalid(record.error()));
        records.push_back(std::move(*record));
    }
    return records;
}

// Ids from the file are discarded, so an import cannot replace a stored record. Names are kept
// where they are free.
std::vector<StoredConnectionConfig> prepare_imported(
    const std::vector<StoredConnectionConfig>& stored, std::vector<StoredConnectionConfig> imported,
    std::uint64_t micros, const std::function<bool(const std::string&)>& secret_left) {
    std::set<std::string> taken_ids;
    std::vector<std::string> taken_names;
    for (const auto& record : stored) {
        taken_ids.insert(record.id);
        taken_names.push_back(record.name);
    }
    // With micros 1700 the first two records get "conn_1700_0" and "conn_1700_1". The index keeps
    // ids apart within one import, as all its records share the same time.
    const std::string base = "conn_" + std::to_string(micros);
    for (std::size_t n = 0; n < imported.size(); ++n) {
        auto& record = imported[n];
        std::string id = base + "_" + std::to_string(n);
        while (taken_ids.contains(id) || (secret_left && secret_left(id))) id += "_";
        taken_ids.insert(id);
        record.id = std::move(id);
        record.name = unique_name(record.name, taken_names);
        // Added at once so that later records of the same import see it: two records named "db"
        // end up as "db" and "db 2".
        taken_names.push_back(record.name);
        record.ai_access = AiAccess::Off;
        record.write_protection = imported_write_protection(record.write_protection);
    }
    return imported;
}

// Tells whether the user still has to enter a secret, since the file carries none. A secret that
// is asked for at each connect does not count as missing.
bool needs_secret_after_import(const StoredConnectionConfig& record) {
    if (record.kind == DbKind::Sqlite || record.kind == DbKind::DuckDb) return false;
    const bool password = secret_applies(record, SecretKind::DatabasePassword) &&
                          !record.ask_password && !is_passwordless_kind(record);
    if (password) return true;
    // Reached also by records that need no database password: a Redis record without a user still
    // needs its SSH secret. record.ssh is read only after secret_applies has accepted the SSH
    // secret, so the order of the two tests matters.
    return secret_applies(record, SecretKind::SshSecret) && !record.ssh->ask_secret;
}

std::expected<std::size_t, StorageError> export_connections(
    ConnectionManager& manager, const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& ids) {
    auto records = load_connections(manager.path());
    if (!records) return std::unexpected(std::move(records.error()));
    // Absent ids export every record, while an empty list exports none and still writes a file.
    // Ids that match no record are ignored.
    if (ids) {
        std::set<std::string> wanted(ids->begin(), ids->end());
        std::erase_if(*records, [&](const auto& record) { return !wanted.contains(record.id); });
    }
    if (auto written = write_file_atomic(path, write_connection_file(*records)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return records->size();
}

std::expected<ImportResult, StorageError> import_connections(ConnectionManager& manager,
                                                             const std::filesystem::path& path) {
    // A folder, a FIFO or a device is refused before it is opened, never read until it ends.
    auto bytes = read_record_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const auto& content = *bytes;
    // An absent content without an error is turned into the usual "no such file" error here,
    // because an import needs a file to read.
    if (!content)
        return std::unexpected(
            StorageError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
    auto imported = read_connection_file(*content);
    if (!imported) return std::unexpected(StorageError::message(std::move(imported.error())));

    ImportResult result;
    {
        // Held from load to save, so a change by another holder of the lock cannot be overwritten,
        // and the ids and names picked against the loaded list are still free when it is saved.
        // The file was read and parsed before, which keeps the lock short.
        std::lock_guard lock(manager.store_lock());
        auto stored = load_connections(manager.path());
        if (!stored) return std::unexpected(std::move(stored.error()));
        result.records =
            prepare_imported(*stored, std::move(*imported), now_micros(),
                             [&](const std::string& id) { return secret_left_under(manager, id); });
        // Cloned, not moved, because result.records is counted below and returned to the caller.
        for (const auto& record : result.records) stored->push_back(record.clone());
        if (auto saved = save_connections(manager.path(), *stored); !saved) {
            return std::unexpected(std::move(saved.error()));
        }
    }
    // Works on the result's own records, so it needs no lock.
    result.need_secret = static_cast<std::size_t>(
        std::count_if(result.records.begin(), result.records.end(), needs_secret_after_import));
    return result;
}

}  // namespace velmo::storage::export_import
