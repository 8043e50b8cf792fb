#include "storage/kv_and_mongo_access.h"

#include "lib/i18n.h"
#include "storage/driver_opening.h"
#include "storage/record_validation.h"

namespace velmo::storage {

std::expected<KvDriverHandle, StorageError> ConnectionManager::open_kv_driver(
    const StoredConnectionConfig& record) {
    if (record.kind != DbKind::Redis && record.kind != DbKind::Valkey) {
        return std::unexpected(StorageError::message(lib::i18n::t(
            "connection.storage.not_kv_database", {{"kind", engine_display_name(record.kind)}})));
    }
    {
        std::lock_guard lock(kv_drivers_mutex_);
        if (auto it = kv_drivers_.find(record.id); it != kv_drivers_.end()) return it->second;
    }
    if (auto valid = validate_connection(record); !valid) {
        return std::unexpected(StorageError::message(std::move(valid.error())));
    }
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    auto sentinel_password = secret(record, SecretKind::SentinelPassword);
    if (!sentinel_password) return std::unexpected(std::move(sentinel_password.error()));
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));
    auto driver = connect_redis(openers(), record, routed->record, *password, *sentinel_password,
                                kRedisOpenTimeout);
    if (!driver) {
        const auto refused = refused_secret(record, driver.error());
        auto failure = StorageError::database(std::move(driver.error()));
        // Only the refused secret is forgotten or asked for: a Sentinel's refusal leaves the data
        // password alone, and the other way round.
        if (refused)
            failure = refused_sign_in(
                record, *refused,
                *refused == SecretKind::SentinelPassword ? *sentinel_password : *password,
                std::move(failure));
        return std::unexpected(std::move(failure));
    }

    auto handed = keeping_tunnel(std::move(*driver), routed->tunnel);
    KvDriverHandle dropped;
    TunnelLease replaced;
    std::lock_guard lock(kv_drivers_mutex_);
    if (auto it = kv_drivers_.find(record.id); it != kv_drivers_.end()) {
        dropped = std::move(handed);
        return it->second;
    }
    kv_drivers_.emplace(record.id, handed);
    if (routed->tunnel) replaced = keep_tunnel(record.id, routed->tunnel);
    return handed;
}

std::expected<MongoDriverHandle, StorageError> ConnectionManager::open_mongo_handle(
    const StoredConnectionConfig& record) {
    if (record.kind != DbKind::MongoDb) {
        return std::unexpected(StorageError::message(
            lib::i18n::t("connection.storage.not_mongo_connection", {{"name", record.name}})));
    }
    {
        std::lock_guard lock(mongo_drivers_mutex_);
        if (auto it = mongo_drivers_.find(record.id); it != mongo_drivers_.end()) {
            return it->second;
        }
    }
    if (auto opened = open_mongo_driver(record); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    std::lock_guard lock(mongo_drivers_mutex_);
    if (auto it = mongo_drivers_.find(record.id); it != mongo_drivers_.end()) return it->second;
    return std::unexpected(
        StorageError::message(lib::i18n::t("connection.storage.mongo_disconnected")));
}

}  // namespace velmo::storage
