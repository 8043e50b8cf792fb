#pragma once

// The interface every Redis and Valkey view talks to. Keys, members, fields and values are byte
// strings. Every call blocks (call it from a background job) and may be made from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/query_session.h"
#include "db/redis/key_edit.h"
#include "db/redis/reply.h"
#include "db/redis/server_records.h"
#include "lib/channel.h"

namespace velmo::db::redis {

template <class T>
using KvResult = std::expected<T, db::driver::DbError>;

struct KeyType {
    enum class Kind : std::uint8_t { String, List, Set, ZSet, Hash, Stream, Other };
    Kind kind = Kind::String;
    std::string other;  // the server's name of an Other type

    static KeyType from_name(std::string_view name);
    std::string server_name() const;
    bool operator==(const KeyType&) const = default;
};

// Where a key scan stands: not begun, inside one server's SCAN, or finished.
struct ScanCursor {
    struct Start {
        bool operator==(const Start&) const = default;
    };
    struct Node {
        std::uint64_t cursor = 0;
        bool operator==(const Node&) const = default;
    };
    // On a cluster: the address text of the master being scanned and its cursor. The address,
    // not a position, so that a changed topology is noticed instead of mixing cursors.
    struct Cluster {
        std::string address;
        std::uint64_t cursor = 0;
        bool operator==(const Cluster&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };
    std::variant<Start, Node, Cluster, Done> value;
    bool done() const { return std::holds_alternative<Done>(value); }
    bool operator==(const ScanCursor&) const = default;
};

struct ScanPage {
    std::vector<std::string> keys;
    ScanCursor next;
};

// One existing key; each measurement is absent when the server refused or could not give it.
struct KeyDetails {
    KeyType key_type;
    std::optional<std::int64_t> expiry;   // remaining milliseconds; none: no expiry
    std::optional<std::uint64_t> length;  // bytes, elements, members, fields or entries
    std::optional<std::uint64_t> memory;
    std::optional<std::string> encoding;
    bool operator==(const KeyDetails&) const = default;
};

struct StringValue {
    std::string bytes;  // the leading bytes up to the limit
    std::uint64_t length = 0;
};

// One HSCAN or SSCAN page; `cursor` 0 ends the walk.
struct HashPage {
    std::vector<std::pair<std::string, std::string>> entries;
    std::uint64_t cursor = 0;
};
struct SetPage {
    std::vector<std::string> members;
    std::uint64_t cursor = 0;
};

struct ScoredMember {
    std::string member;
    double score = 0;
};

struct StreamEntry {
    std::string id;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct StreamGroup {
    std::string name;
    std::int64_t consumers = 0;
    std::int64_t pending = 0;
    std::string last_delivered_id;
    std::optional<std::int64_t> lag;
};

struct KeyDump {
    std::string key;
    std::string dump;
    std::optional<std::int64_t> ttl_ms;  // none: no expiry
};

struct RedisDatabase {
    std::uint32_t index = 0;
    std::uint64_t keys = 0;
    std::uint64_t expires = 0;  // keys with an expiry
};

enum class NodeRole : std::uint8_t { Master, Replica };

// One node of a deployment: a standalone server, a Sentinel master or replica, a cluster node.
struct TopologyNode {
    std::string address;  // "host:port", an IPv6 host in brackets
    // Inclusive hash-slot ranges ("slots" is a macro of the UI toolkit).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> slot_ranges;
    std::string flags;              // as the server gives them, without "myself,"
    std::optional<std::string> id;  // cluster nodes only
    std::optional<std::string>
        master;  // a cluster replica's master id; a Sentinel replica's master address
    NodeRole role = NodeRole::Master;
    bool healthy = true;
};

struct SentinelPeer {
    std::string address;
    bool reachable = true;
};

struct SentinelPart {
    std::string master_name;
    std::vector<SentinelPeer> sentinels;  // the answering one first
};

struct RedisTopology {
    std::vector<TopologyNode> nodes;
    std::optional<SentinelPart> sentinel;  // Sentinel deployments only
};

struct PubSubMessage {
    std::string channel;
    std::optional<std::string> pattern;  // for a pattern subscription's message
    std::string payload;
    std::chrono::system_clock::time_point taken_at{};  // when the holder took it
};

// What arrived since the last take: the messages in order, how many older ones the bounded queue
// let go meanwhile, and the reason once the subscription has ended.
struct PubSubBatch {
    std::vector<PubSubMessage> messages;
    std::uint64_t dropped = 0;
    std::optional<db::driver::DbError> ended;
};

// The master of a Sentinel-managed deployment moved (address texts).
struct MasterSwitch {
    std::string from;
    std::string to;
    bool operator==(const MasterSwitch&) const = default;
};

// An open subscription; releasing it closes its connection.
class Subscription {
  public:
    virtual ~Subscription() = default;
    // The next message; none when the time-out passed first.
    virtual KvResult<std::optional<PubSubMessage>> next_message(
        std::chrono::milliseconds timeout) = 0;
    // Waits up to `first` for a message; then takes more while each comes within 10 ms, until
    // `limit` are taken or `gather` has passed since the call began.
    virtual PubSubBatch next_batch(std::chrono::milliseconds first,
                                   std::chrono::milliseconds gather, std::size_t limit) = 0;
    // From any thread: ends the subscription at once. The connection is shut and the listener
    // stops, so nothing more arrives; what had arrived is still taken, then a batch says it ended.
    virtual void close() = 0;
};

enum class TlsState : std::uint8_t { Unencrypted, Encrypted };

using ConsoleReply = RedisReply;
using CommandWords = std::vector<std::string>;

// What the console's reading-or-writing check needs of COMMAND INFO.
struct CommandInfo {
    std::vector<std::string> flags;
    std::vector<std::string> acl_categories;
};

struct ConsoleOutput {
    ConsoleReply reply;
    std::chrono::nanoseconds elapsed{0};
    bool truncated = false;  // the element budget cut the reply
};

// The session-lost text of a command killed after the server took it: it may have run in full.
inline constexpr std::string_view kMayHaveRunMessage =
    "the command was stopped after it reached the server and may have run";

// Names one command of a session, so that a cancel reaches that command and no other; Killed
// means its connection was killed.
using CommandTicket = db::driver::StatementTicket;
using CancelOutcome = db::driver::CancelOutcome;

// Stops a command of a console session, from another thread.
class KvCancelHandle {
  public:
    virtual ~KvCancelHandle() = default;
    virtual KvResult<CancelOutcome> cancel(CommandTicket ticket) = 0;
};

// The console's own server connection: its database and connection state belong to it alone.
class KvSession {
  public:
    virtual ~KvSession() = default;
    // A ticket for a command still to run; tickets are run in the order they were taken.
    virtual CommandTicket take_ticket() = 0;
    // The command's words, the name first; server errors come back as Error replies. A command
    // whose ticket was cancelled before it was sent answers cancelled.
    virtual KvResult<ConsoleOutput> run(const CommandWords& words, std::size_t budget,
                                        CommandTicket ticket) = 0;
    // A command nobody cancels.
    KvResult<ConsoleOutput> run(const CommandWords& words, std::size_t budget) {
        return run(words, budget, take_ticket());
    }
    // What the server's command table says of the command; a cancel of `ticket` stops the read
    // as it stops a command.
    virtual KvResult<std::optional<CommandInfo>> command_info(const CommandWords& words,
                                                              CommandTicket ticket) = 0;
    KvResult<std::optional<CommandInfo>> command_info(const CommandWords& words) {
        return command_info(words, take_ticket());
    }
    virtual std::uint32_t database() const = 0;
    virtual std::shared_ptr<KvCancelHandle> cancel_handle() = 0;
};

// Stops a session's command-table lookups from another thread: once stopped, none starts, and
// the one under way is cancelled by its ticket.
class LookupStop {
  public:
    KvResult<std::optional<CommandInfo>> look_up(KvSession& session, const CommandWords& words) {
        std::optional<CommandTicket> named;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return std::unexpected(db::driver::DbError::cancelled());
            if (!handle_) handle_ = session.cancel_handle();
            named = ticket_ = session.take_ticket();
        }
        return session.command_info(words, *named);
    }
    KvResult<CancelOutcome> stop() {
        std::shared_ptr<KvCancelHandle> to;
        std::optional<CommandTicket> named;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            to = handle_;
            named = ticket_;
        }
        if (!to || !named) return CancelOutcome::WillNotStart;
        return to->cancel(*named);
    }

  private:
    std::mutex mutex_;
    bool stopped_ = false;
    std::shared_ptr<KvCancelHandle> handle_;
    std::optional<CommandTicket> ticket_;
};

struct SessionOptions {
    std::optional<std::chrono::milliseconds> keep_alive;
    std::uint32_t database = 0;
};

// What a list of edits did: how many edits went through in transactions that succeeded, and
// the first failure. A cluster runs one transaction per hash slot, so the slots before a failing
// one stay applied and are counted.
struct KeyEditsRun {
    std::size_t applied = 0;
    KvResult<void> outcome;
    // Positions of the edits whose command ran, also when EXEC reported an error for another.
    std::vector<std::size_t> ran;
    // The guard found the key changed since it was loaded (or WATCH aborted EXEC): nothing ran.
    bool key_changed = false;
};

// The message of a guarded run refused because the key changed.
inline constexpr std::string_view kKeyChangedMessage =
    "The key was changed by another client since it was loaded; no commands were executed. "
    "Refresh to see its current value";

// The message of a guarded run refused because a hash field or sorted-set member would be written
// under a name the key holds already, renamed onto it or added anew; `shown` is that name as the
// key tab shows it.
inline std::string name_taken_message(std::string_view shown) {
    return "The key already holds \"" + std::string(shown) +
           "\"; writing it would overwrite that value. No commands were executed";
}

// A read whose answer must still be what the editor loaded. The answer is compared as text: a
// bulk or status reply by its bytes, an integer by its decimal text, nil as none; with `numeric`
// both sides are read as doubles (ZSCORE). `refusal` is the message when it does not hold.
struct EditCheck {
    CommandWords read;
    std::optional<std::string> expected;
    bool numeric = false;
    std::string refusal = std::string(kKeyChangedMessage);
};

// The key an editor loaded and what its edits rely on: the key is WATCHed, the checks are read
// and compared, then the edits run in one MULTI/EXEC that another client's write aborts.
struct EditGuard {
    std::string key;
    std::vector<EditCheck> checks;
};

enum class CreateOutcome : std::uint8_t { Created, AlreadyExists };

class KvDriver {
  public:
    virtual ~KvDriver() = default;

    virtual KvResult<std::string> redis_version() = 0;
    virtual KvResult<std::string> server_version() = 0;
    virtual TlsState tls_state() const = 0;
    // The numbered databases in index order, never empty; a cluster's one database sums its
    // primaries.
    virtual KvResult<std::vector<RedisDatabase>> list_databases() = 0;
    // How the deployment is built, node by node.
    virtual KvResult<RedisTopology> topology() = 0;
    virtual KvResult<std::unique_ptr<KvSession>> open_session(const SessionOptions& options) = 0;
    virtual KvResult<ScanPage> scan_keys(std::uint32_t db, const ScanCursor& cursor,
                                         const std::optional<std::string>& pattern,
                                         const std::optional<KeyType>& type,
                                         std::uint64_t count) = 0;
    // One entry per requested key, in order; none for a key that does not exist.
    virtual KvResult<std::vector<std::optional<KeyDetails>>> key_details(
        std::uint32_t db, const std::vector<std::string>& keys) = 0;
    virtual KvResult<StringValue> string_value(std::uint32_t db, const std::string& key,
                                               std::uint64_t limit) = 0;
    virtual KvResult<HashPage> hash_page(std::uint32_t db, const std::string& key,
                                         std::uint64_t cursor,
                                         const std::optional<std::string>& pattern,
                                         std::uint64_t count) = 0;
    virtual KvResult<SetPage> set_page(std::uint32_t db, const std::string& key,
                                       std::uint64_t cursor,
                                       const std::optional<std::string>& pattern,
                                       std::uint64_t count) = 0;
    virtual KvResult<std::vector<std::string>> list_page(std::uint32_t db, const std::string& key,
                                                         std::uint64_t start,
                                                         std::uint64_t count) = 0;
    virtual KvResult<std::vector<ScoredMember>> zset_page(std::uint32_t db, const std::string& key,
                                                          std::uint64_t start, std::uint64_t count,
                                                          bool reverse) = 0;
    virtual KvResult<std::vector<StreamEntry>> stream_page(std::uint32_t db, const std::string& key,
                                                           const std::optional<std::string>& after,
                                                           std::uint64_t count) = 0;
    virtual KvResult<std::vector<StreamGroup>> stream_groups(std::uint32_t db,
                                                             const std::string& key) = 0;
    // The edits as one MULTI/EXEC transaction.
    virtual KvResult<void> apply_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) = 0;
    virtual KeyEditsRun run_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) = 0;
    // The edits of one loaded key under its guard (every edit must name the guard's key).
    virtual KeyEditsRun run_guarded_edits(std::uint32_t db, const std::vector<KeyEdit>& edits,
                                          const EditGuard& guard) = 0;
    // Writes the edits of a key that does not exist yet in one transaction under WATCH, after an
    // EXISTS check: a key that exists, or is created by another client meanwhile, is not touched.
    virtual KvResult<CreateOutcome> create_key(std::uint32_t db, const std::string& key,
                                               const std::vector<KeyEdit>& edits) = 0;
    virtual KvResult<std::vector<ConsoleReply>> run_pipeline(
        std::uint32_t db, const std::vector<CommandWords>& commands) = 0;
    virtual KvResult<std::vector<KeyDump>> dump_key(std::uint32_t db,
                                                    const std::vector<std::string>& keys) = 0;
    virtual KvResult<std::uint64_t> restore_keys(std::uint32_t db,
                                                 const std::vector<KeyDump>& dumps,
                                                 bool replace) = 0;
    virtual KvResult<std::string> info(const std::optional<std::string>& section) = 0;
    virtual KvResult<std::vector<ClientInfo>> client_list() = 0;
    virtual KvResult<void> client_kill(std::uint64_t id) = 0;
    virtual KvResult<std::vector<SlowlogEntry>> slowlog_get(std::uint64_t count) = 0;
    virtual KvResult<void> slowlog_reset() = 0;
    virtual KvResult<std::vector<std::pair<std::string, std::string>>> config_get(
        const std::string& pattern) = 0;
    virtual KvResult<void> config_set(const std::string& name, const std::string& value) = 0;
    virtual KvResult<std::vector<AclUserLine>> list_acl_users() = 0;
    virtual KvResult<std::optional<AclUser>> acl_get_user(const std::string& name) = 0;
    // With `reset`, the user's rules are cleared first.
    virtual KvResult<void> acl_set_user(const std::string& name, bool reset,
                                        const std::vector<std::string>& rules) = 0;
    virtual KvResult<void> acl_delete_user(const std::string& name) = 0;
    virtual KvResult<std::string> acl_whoami() = 0;
    virtual KvResult<std::int64_t> publish(const std::string& channel,
                                           const std::string& message) = 0;
    virtual KvResult<std::vector<std::string>> pubsub_channels(
        const std::optional<std::string>& pattern) = 0;
    // A subscription on a connection of its own (on a cluster, to the first master).
    virtual KvResult<std::unique_ptr<Subscription>> subscribe(
        const std::vector<std::string>& channels, const std::vector<std::string>& patterns) = 0;
    // A driver of its own for one node ("host:port") of the deployment; on a cluster the same one
    // for the driver's life.
    virtual KvResult<std::shared_ptr<KvDriver>> node_driver(const std::string& address) = 0;
    // A new driver for one node, kept by no one else: released with its last holder.
    virtual KvResult<std::shared_ptr<KvDriver>> connect_node(const std::string& address) = 0;
    // A new receiver of every later master change; none unless the deployment is
    // Sentinel-managed.
    virtual std::optional<lib::Receiver<MasterSwitch>> master_switches() = 0;
};

}  // namespace velmo::db::redis
