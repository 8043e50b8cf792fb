#pragma once

// The server a single-node driver talks to: a fixed standalone server, or the master that a
// Sentinel set names, which moves on fail-over. Shared by every holder of the deployment.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "db/driver/db_error.h"
#include "db/redis/driver/endpoint_config.h"

namespace velmo::db::redis::driver {

struct MasterSnapshot {
    EndpointConfig settings;  // aimed at the master
    std::uint64_t generation = 0;
};

class SingleBackend {
public:
    static std::shared_ptr<SingleBackend> standalone(const EndpointConfig& settings);
    static std::expected<std::shared_ptr<SingleBackend>, db::driver::DbError> sentinel(
        const EndpointConfig& settings, const SentinelConfig& sentinel);

    bool has_sentinel() const { return sentinel_.has_value(); }
    const std::optional<SentinelConfig>& sentinel_config() const { return sentinel_; }
    const EndpointConfig& base_settings() const { return base_; }
    std::uint64_t generation() const;
    // With the stale flag set, the Sentinels are asked first whether the master moved.
    MasterSnapshot current_master();
    void mark_stale() { stale_.store(true); }
    // True when the master now differs from `failed` (an address text).
    std::expected<bool, db::driver::DbError> refresh_master(const std::string& failed);
    // After a READONLY reply: waits up to 20 seconds for Sentinel to promote a new master.
    std::expected<void, db::driver::DbError> wait_for_new_master(const std::string& failed);
    // The asking order as it stands (the answering Sentinel moves to the front).
    std::vector<HostPort> asking_order() const;

    std::expected<HostPort, db::driver::DbError> resolve_master();

private:
    SingleBackend() = default;
    void switch_master(const HostPort& master);

    EndpointConfig base_;
    std::optional<SentinelConfig> sentinel_;
    mutable std::mutex order_mutex_;
    std::vector<HostPort> order_;
    mutable std::shared_mutex master_mutex_;
    HostPort master_;
    std::uint64_t generation_ = 0;
    std::mutex resolve_mutex_;
    std::atomic<bool> stale_{false};
};

}  // namespace velmo::db::redis::driver
