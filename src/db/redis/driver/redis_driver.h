#pragma once

// The one KvDriver: a standalone server or a Sentinel-managed master, one shared connection, and
// the frame every operation runs in (lock, connection, SELECT, fail-over retry).

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "db/redis/client/connection.h"
#include "db/redis/driver/cluster_backend.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/redis/driver/single_backend.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

class RedisDriver final : public KvDriver {
  public:
    // Connects at once and selects the configured database.
    static KvResult<std::shared_ptr<RedisDriver>> connect(const EndpointConfig& settings);

    KvResult<std::string> redis_version() override;
    KvResult<std::string> server_version() override;
    TlsState tls_state() const override;
    KvResult<std::vector<RedisDatabase>> list_databases() override;
    KvResult<RedisTopology> topology() override;
    KvResult<std::unique_ptr<KvSession>> open_session(const SessionOptions& options) override;
    KvResult<ScanPage> scan_keys(std::uint32_t db, const ScanCursor& cursor,
                                 const std::optional<std::string>& pattern,
                                 const std::optional<KeyType>& type, std::uint64_t count) override;
    KvResult<std::vector<std::optional<KeyDetails>>> key_details(
        std::uint32_t db, const std::vector<std::string>& keys) override;
    KvResult<StringValue> string_value(std::uint32_t db, const std::string& key,
                                       std::uint64_t limit) override;
    KvResult<HashPage> hash_page(std::uint32_t db, const std::string& key, std::uint64_t cursor,
                                 const std::optional<std::string>& pattern,
                                 std::uint64_t count) override;
    KvResult<SetPage> set_page(std::uint32_t db, const std::string& key, std::uint64_t cursor,
                               const std::optional<std::string>& pattern,
                               std::uint64_t count) override;
    KvResult<std::vector<std::string>> list_page(std::uint32_t db, const std::string& key,
                                                 std::uint64_t start, std::uint64_t count) override;
    KvResult<std::vector<ScoredMember>> zset_page(std::uint32_t db, const std::string& key,
                                                  std::uint64_t start, std::uint64_t count,
                                                  bool reverse) override;
    KvResult<std::vector<StreamEntry>> stream_page(std::uint32_t db, const std::string& key,
                                                   const std::optional<std::string>& after,
                                                   std::uint64_t count) override;
    KvResult<std::vector<StreamGroup>> stream_groups(std::uint32_t db,
                                                     const std::string& key) override;
    KvResult<void> apply_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) override;
    KeyEditsRun run_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) override;
    KeyEditsRun run_guarded_edits(std::uint32_t db, const std::vector<KeyEdit>& edits,
                                  const EditGuard& guard) override;
    KvResult<CreateOutcome> create_key(std::uint32_t db, const std::string& key,
                                       const std::vector<KeyEdit>& edits) override;
    KvResult<std::vector<ConsoleReply>> run_pipeline(
        std::uint32_t db, const std::vector<CommandWords>& commands) override;
    KvResult<std::vector<KeyDump>> dump_key(std::uint32_t db,
                                            const std::vector<std::string>& keys) override;
    KvResult<std::uint64_t> restore_keys(std::uint32_t db, const std::vector<KeyDump>& dumps,
                                         bool replace) override;
    KvResult<std::string> info(const std::optional<std::string>& section) override;
    KvResult<std::vector<ClientInfo>> client_list() override;
    KvResult<void> client_kill(std::uint64_t id) override;
    KvResult<std::vector<SlowlogEntry>> slowlog_get(std::uint64_t count) override;
    KvResult<void> slowlog_reset() override;
    KvResult<std::vector<std::pair<std::string, std::string>>> config_get(
        const std::string& pattern) override;
    KvResult<void> config_set(const std::string& name, const std::string& value) override;
    KvResult<std::vector<AclUserLine>> list_acl_users() override;
    KvResult<std::optional<AclUser>> acl_get_user(const std::string& name) override;
    KvResult<void> acl_set_user(const std::string& name, bool reset,
                                const std::vector<std::string>& rules) override;
    KvResult<void> acl_delete_user(const std::string& name) override;
    KvResult<std::string> acl_whoami() override;
    KvResult<std::int64_t> publish(const std::string& channel, const std::string& message) override;
    KvResult<std::vector<std::string>> pubsub_channels(
        const std::optional<std::string>& pattern) override;
    KvResult<std::unique_ptr<Subscription>> subscribe(
        const std::vector<std::string>& channels,
        const std::vector<std::string>& patterns) override;
    KvResult<std::shared_ptr<KvDriver>> node_driver(const std::string& address) override;
    KvResult<std::shared_ptr<KvDriver>> connect_node(const std::string& address) override;
    std::optional<lib::Receiver<MasterSwitch>> master_switches() override;

    // On a cluster, the driver of the first master of the topology; none on other deployments.
    KvResult<std::shared_ptr<KvDriver>> first_primary_driver();

    const std::shared_ptr<SingleBackend>& backend() const { return backend_; }
    bool is_cluster() const { return cluster_ != nullptr; }

    // The commands sent one after another in one write, their replies in order (error replies
    // kept), inside the frame on database `db`.
    KvResult<std::vector<RedisReply>> commands(std::uint32_t db,
                                               const std::vector<client::Command>& c);
    // One command; an error reply is a failure.
    KvResult<RedisReply> query(std::uint32_t db, const client::Command& c);

  private:
    using Body = std::function<KvResult<void>(client::Connection&)>;
    using ClusterBody = std::function<KvResult<void>(ClusterBackend&)>;
    // Sends commands together and returns one reply per command, error replies kept.
    using Batch =
        std::function<KvResult<std::vector<RedisReply>>(const std::vector<client::Command>&)>;
    using BatchBody = std::function<KvResult<void>(const Batch&)>;
    static constexpr std::uint32_t kUnknownDb = std::numeric_limits<std::uint32_t>::max();

    RedisDriver() = default;
    KvResult<void> frame(std::uint32_t wanted, const Body& body);
    KvResult<void> open_connection();
    KvResult<void> cluster_frame(std::uint32_t wanted, const ClusterBody& body);
    // The frame of either back end, for operations that only send batches: the whole body runs
    // under one hold of the operation lock, and a fail-over retry runs it again from the start.
    KvResult<void> batch_frame(std::uint32_t wanted, const BatchBody& body);
    KvResult<ScanPage> scan_cluster(std::uint32_t db, const ScanCursor& cursor,
                                    const std::optional<std::string>& pattern,
                                    const std::optional<KeyType>& type, std::uint64_t count);

    EndpointConfig settings_;
    std::shared_ptr<SingleBackend> backend_;   // none on a cluster
    std::unique_ptr<ClusterBackend> cluster_;  // guarded by the operation lock
    bool tls_ = false;
    std::mutex operation_mutex_;
    std::unique_ptr<client::Connection> connection_;
    std::string node_address_;
    std::uint64_t generation_ = 0;
    std::uint32_t selected_db_ = kUnknownDb;
    // A cluster's per-node drivers, made on first use and kept.
    std::mutex node_drivers_mutex_;
    std::map<std::string, std::shared_ptr<KvDriver>> node_drivers_;
};

}  // namespace velmo::db::redis::driver
