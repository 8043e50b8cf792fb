#pragma once

// The server a single-node driver talks to: a fixed standalone server, or the master that a
// Sentinel set names, which moves on fail-over. Shared by every holder of the deployment.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/redis/client/connection.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

// A "+switch-master" notice: "<name> <old host> <old port> <new host> <new port>"; the new
// master for the named one, else none.
std::optional<HostPort> parse_switch_master(std::string_view text, std::string_view master_name);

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
    // Moves to `master` when it differs from the current one and tells every listener.
    void switch_master(const HostPort& master);
    // None without Sentinel; else a receiver of every later switch.
    std::optional<lib::Receiver<MasterSwitch>> watch_switches();
    // A signed-in connection to one Sentinel, with the Sentinel credentials and 5-second time-outs.
    std::expected<std::unique_ptr<client::Connection>, db::driver::DbError> connect_sentinel(
        const HostPort& at) const;
    // Waits until the watcher has subscribed to a Sentinel's switches (tests need it listening
    // before they move the master or begin the exit); false after `timeout`.
    bool wait_watching(std::chrono::milliseconds timeout);

  private:
    SingleBackend() = default;
    // The watcher thread's body: follows "+switch-master" until the back end is gone or the
    // process's exit begins.
    static void watch_switch_master(const std::weak_ptr<SingleBackend>& weak);
    enum class WatchStep : std::uint8_t { Again, NextAfterPause, Stop };
    // One connection to the `k`th Sentinel in the asking order, followed until it ends.
    static WatchStep watch_once(const std::weak_ptr<SingleBackend>& weak, std::size_t k);

    EndpointConfig base_;
    std::optional<SentinelConfig> sentinel_;
    mutable std::mutex order_mutex_;
    std::vector<HostPort> order_;
    mutable std::shared_mutex master_mutex_;
    HostPort master_;
    std::uint64_t generation_ = 0;
    std::mutex resolve_mutex_;
    std::atomic<bool> stale_{false};
    std::mutex listeners_mutex_;
    std::vector<lib::Sender<MasterSwitch>> listeners_;
    std::mutex watching_mutex_;
    std::condition_variable watching_changed_;
    bool watching_ = false;
};

}  // namespace velmo::db::redis::driver
