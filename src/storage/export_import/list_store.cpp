#include "storage/export_import/list_store.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/export_import/connection_files.h"
#include "storage/secrets.h"

namespace velmo::storage::export_import {
namespace {

template <typename Change>
std::expected<void, StorageError> change_records(ConnectionManager& manager, Change change) {
    std::lock_guard lock(manager.store_lock());
    auto records = load_connections(manager.path());
    if (!records) return std::unexpected(std::move(records.error()));
    if (auto changed = change(*records); !changed) return changed;
    return save_connections(manager.path(), *records);
}

// Whether the record keeps the secret of its `entry`th entry (as `secret_entry_names` lists them)
// in the keyring: a file database keeps none, a secret typed at each connection is not kept.
bool keeps_secret(const StoredConnectionConfig& record, std::size_t entry) {
    if (entry == 3) return record.kind == DbKind::SqlServer;
    static constexpr std::array kinds{SecretKind::DatabasePassword, SecretKind::SshSecret,
                                      SecretKind::SentinelPassword};
    const SecretKind kind = kinds.at(entry);
    if (is_database_file_kind(record.kind) && kind == SecretKind::DatabasePassword) return false;
    return secret_applies(record, kind) && !secret_asked_each_time(record, kind);
}

}  // namespace

std::array<std::string, 4> secret_entry_names(std::string_view id) {
    const std::string base(id);
    return {base, base + ":ssh", base + ":sentinel", base + ":entra"};
}

bool secret_left_under(ConnectionManager& manager, const std::string& id) {
    for (const auto& entry : secret_entry_names(id)) {
        auto secret = manager.stored_secret(entry);
        if (secret && *secret) return true;
    }
    return false;
}

std::expected<void, StorageError> set_connection_group(ConnectionManager& manager,
                                                       const std::string& id,
                                                       const std::optional<std::string>& group) {
    return change_records(
        manager,
        [&](std::vector<StoredConnectionConfig>& records) -> std::expected<void, StorageError> {
            auto it = std::find_if(records.begin(), records.end(),
                                   [&](const auto& record) { return record.id == id; });
            if (it == records.end()) return std::unexpected(StorageError::not_found(id));
            it->group = group;
            return {};
        });
}

std::expected<void, StorageError> move_stored_connection(ConnectionManager& manager,
                                                         const std::string& id,
                                                         const std::optional<std::string>& group,
                                                         const MoveAnchor& anchor) {
    return change_records(
        manager,
        [&](std::vector<StoredConnectionConfig>& records) -> std::expected<void, StorageError> {
            if (!move_connection(records, id, group, anchor)) {
                return std::unexpected(StorageError::not_found(id));
            }
            return {};
        });
}

std::expected<void, StorageError> rename_group(ConnectionManager& manager,
                                               const std::string& old_name,
                                               const std::optional<std::string>& new_name) {
    return change_records(
        manager,
        [&](std::vector<StoredConnectionConfig>& records) -> std::expected<void, StorageError> {
            for (auto& record : records) {
                if (record.group == old_name) record.group = new_name;
            }
            return {};
        });
}

std::expected<DeleteOutcome, StorageError> delete_connection(ConnectionManager& manager,
                                                             const std::string& id) {
    auto removed = change_records(
        manager,
        [&](std::vector<StoredConnectionConfig>& records) -> std::expected<void, StorageError> {
            std::erase_if(records, [&](const auto& record) { return record.id == id; });
            return {};
        });
    if (!removed) return std::unexpected(std::move(removed.error()));

    DeleteOutcome outcome;
    for (const auto& entry : secret_entry_names(id)) {
        if (auto deleted = manager.delete_secret(entry); !deleted) {
            outcome.secret_failures.emplace_back(entry, std::move(deleted.error()));
        }
    }
    (void)manager.disconnect(id);
    return outcome;
}

std::expected<StoredConnectionConfig, StorageError> duplicate_connection(ConnectionManager& manager,
                                                                         const std::string& id) {
    std::optional<StoredConnectionConfig> copy;
    // The copy's entries a write was tried for: nothing else can be stored under its new id.
    std::vector<std::string> written;
    auto drop_copy_secrets = [&] {
        for (const auto& entry : written) (void)manager.delete_secret(entry);
    };
    auto saved = change_records(
        manager,
        [&](std::vector<StoredConnectionConfig>& records) -> std::expected<void, StorageError> {
            auto source = std::find_if(records.begin(), records.end(),
                                       [&](const auto& record) { return record.id == id; });
            if (source == records.end()) return std::unexpected(StorageError::not_found(id));

            std::set<std::string> ids;
            std::vector<std::string> names;
            for (const auto& record : records) {
                ids.insert(record.id);
                names.push_back(record.name);
            }
            copy = source->clone();
            copy->id = "conn_" + std::to_string(now_micros());
            while (ids.contains(copy->id) || secret_left_under(manager, copy->id)) copy->id += "_";
            copy->name = unique_name(
                source->name + " " + lib::i18n::t("connection.storage.duplicate_suffix"), names);

            const auto from = secret_entry_names(id);
            const auto to = secret_entry_names(copy->id);
            for (std::size_t i = 0; i < from.size(); ++i) {
                auto secret = manager.stored_secret(from[i]);
                // With no keyring at all, a secret the source never keeps there is not to copy.
                if (!secret && secret.error().keyring_unavailable() && !keeps_secret(*source, i))
                    continue;
                if (!secret) return std::unexpected(std::move(secret.error()));
                if (!*secret) continue;
                written.push_back(to[i]);
                if (auto stored = manager.store_secret(to[i], **secret); !stored) return stored;
            }
            records.insert(source + 1, copy->clone());
            return {};
        });
    if (!saved) {
        drop_copy_secrets();
        return std::unexpected(std::move(saved.error()));
    }
    if (!copy) return std::unexpected(StorageError::not_found(id));
    return std::move(*copy);
}

}  // namespace velmo::storage::export_import
