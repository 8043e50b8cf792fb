/*
 * Runs every command under one operation lock, over a shared connection or a cluster backend.
 * connect chooses the backend; afterwards query and commands pass a body to frame, batch_frame or
 * cluster_frame, which take the lock, prepare the connection and run it. The connection, its
 * address, its generation and its selected database belong together and are handled under that
 * lock. The mutex is not recursive, so a body must use only the connection or batch function it
 * receives and must not call query or commands. Subscriptions, consoles and node drivers do not
 * use the shared connection.
 */
#include "db/redis/driver/redis_driver.h"

#include <charconv>

#include "db/redis/driver/console_session.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/subscription.h"
#include "db/redis/topology.h"
#include "lib/host_port.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

namespace {
constexpr auto kOperationTimeout = 30s;

// A replica refuses writes with an error that starts with READONLY. Under Sentinel this is the
// sign that the node has stopped being the master.
bool is_readonly(const DbError& error) {
    const auto* query = error.as<DbError::Query>();
    return query && query->message.starts_with("READONLY");
}
}  // namespace

// Builds the driver for one of three deployments. Standalone and Sentinel share the single backend
// and differ only in how it is made; a cluster sets cluster_ and leaves backend_ null, which other
// methods rely on to tell them apart.
KvResult<std::shared_ptr<RedisDriver>> RedisDriver::connect(const EndpointConfig& settings) {
    std::shared_ptr<RedisDriver> driver(new RedisDriver());
    driver->settings_ = settings;
    driver->tls_ = settings.tls.enabled;
    if (const auto* sentinel = std::get_if<SentinelConfig>(&settings.deployment)) {
        auto backend = SingleBackend::sentinel(settings, *sentinel);
        if (!backend) return std::unexpected(std::move(backend.error()));
        driver->backend_ = std::move(*backend);
    } else if (const auto* cluster = std::get_if<Cluster>(&settings.deployment)) {
        // A cluster has only database 0, so a configured number is overridden in the driver's own
        // copy before connecting.
        driver->settings_.database = 0;
        auto backend = ClusterBackend::connect(driver->settings_, cluster->seeds);
        if (!backend) return std::unexpected(std::move(backend.error()));
        driver->cluster_ = std::move(*backend);
        return driver;
    } else {
        driver->backend_ = SingleBackend::standalone(settings);
    }
    // An empty body still makes the frame connect and select, so a bad address, login or database
    // number fails here and not on the first real command.
    if (auto ready = driver->frame(settings.database,
                                   [](client::Connection&) -> KvResult<void> { return {}; });
        !ready) {
        return std::unexpected(std::move(ready.error()));
    }
    return driver;
}

// Call with the operation lock held. The fields are replaced only after the connection succeeds.
KvResult<void> RedisDriver::open_connection() {
    auto master = backend_->current_master();
    auto connection = connect_with_timeouts(connect_info(master.settings),
                                            settings_.connect_timeout, kOperationTimeout);
    if (!connection) {
        if (backend_->has_sentinel()) backend_->mark_stale();
        return std::unexpected(std::move(connection.error()));
    }
    connection_ = std::move(*connection);
    node_address_ = client::address_text(master.settings.host, master.settings.port);
    // Taken from the same snapshot as the address. If the master changes while connecting, the
    // numbers differ and the next frame reconnects.
    generation_ = master.generation;
    // The server starts every connection in database 0.
    selected_db_ = 0;
    return {};
}

// Holds the lock for the whole body, so the master list and node connections cannot be changed by
// another operation meanwhile. It never retries.
KvResult<void> RedisDriver::cluster_frame(std::uint32_t wanted, const ClusterBody& body) {
    if (wanted != 0) return std::unexpected(DbError::query("Redis Cluster only has database 0"));
    std::lock_guard lock(operation_mutex_);
    return body(*cluster_);
}

// Brings the shared connection to the wanted database, runs the body and sorts out its failure.
// The body can run twice, so it must overwrite its results and not add to them.
KvResult<void> RedisDriver::frame(std::uint32_t wanted, const Body& body) {
    if (cluster_) {
        // Operations that need one connection run on the first master.
        return cluster_frame(wanted, [&](ClusterBackend& cluster) -> KvResult<void> {
            auto connection = cluster.node(cluster.masters().front());
            if (!connection) return std::unexpected(connection.error());
            return body(**connection);
        });
    }
    std::lock_guard lock(operation_mutex_);
    bool retry = true;
    for (;;) {
        // The backend has moved to another master since this connection was opened, so it is
        // dropped even if it still works.
        if (connection_ && generation_ != backend_->generation()) connection_.reset();
        if (!connection_) {
            if (auto opened = open_connection(); !opened) return opened;
        }
        KvResult<void> result;
        // SELECT is sent only on a change: after work on database 3, another call for 3 sends
        // none. A failed SELECT leaves selected_db_ as it was, skips the body and is handled like
        // a failure of the body.
        if (selected_db_ != wanted) {
            auto reply = connection_->command({"SELECT", std::to_string(wanted)});
            if (!reply) {
                result = std::unexpected(map_error(reply.error()));
            } else if (const auto* error = std::get_if<RedisReply::Error>(&reply->value)) {
                result = std::unexpected(reply_error(*error));
            } else {
                selected_db_ = wanted;
            }
        }
        if (result) result = body(*connection_);
        if (result) return result;
        const auto& error = result.error();
        // The write was refused and not carried out, so repeating it on the new master is sound.
        // This happens once; a second READONLY is returned to the caller.
        if (retry && is_readonly(error) && backend_->has_sentinel()) {
            const auto failed = node_address_;
            connection_.reset();
            if (auto waited = backend_->wait_for_new_master(failed); !waited) {
                return std::unexpected(std::move(waited.error()));
            }
            retry = false;
            continue;
        }
        // The operation is not repeated here, because a command whose reply was lost may already
        // have run. Dropping the connection lets the next call open a new one. Ordinary command
        // errors such as WRONGTYPE keep it.
        if (error.is_session_lost() || (connection_ && connection_->broken())) {
            connection_.reset();
            if (backend_->has_sentinel()) backend_->mark_stale();
        }
        return result;
    }
}

// Gives the body a function to send batches with, hiding which backend is in use. That function
// refers to the live connection or cluster, so it must not be kept after the body returns.
KvResult<void> RedisDriver::batch_frame(std::uint32_t wanted, const BatchBody& body) {
    if (cluster_) {
        return cluster_frame(wanted, [&](ClusterBackend& cluster) {
            return body([&](const std::vector<client::Command>& c) { return cluster.run(c); });
        });
    }
    return frame(wanted, [&](client::Connection& connection) {
        return body(
            [&](const std::vector<client::Command>& c) -> KvResult<std::vector<RedisReply>> {
                // An empty batch is answered without touching the connection.
                if (c.empty()) return std::vector<RedisReply>{};
                auto got = connection.pipeline(c);
                if (!got) return std::unexpected(map_error(got.error()));
                return std::move(*got);
            });
    });
}

KvResult<std::vector<RedisReply>> RedisDriver::commands(std::uint32_t db,
                                                        const std::vector<client::Command>& c) {
    std::vector<RedisReply> replies;
    auto done = batch_frame(db, [&](const Batch& run) -> KvResult<void> {
        auto got = run(c);
        if (!got) return std::unexpected(std::move(got.error()));
        // Assigned, not appended, so a second run replaces the first run's replies.
        replies = std::move(*got);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return replies;
}

KvResult<RedisReply> RedisDriver::query(std::uint32_t db, const client::Command& c) {
    // Goes through commands because frame would send everything on a cluster to the first master,
    // whatever node holds the key.
    if (cluster_) {
        auto replies = commands(db, {c});
        if (!replies) return std::unexpected(std::move(replies.error()));
        if (const auto* error = std::get_if<RedisReply::Error>(&replies->front().value)) {
            return std::unexpected(reply_error(*error));
        }
        return std::move(replies->front());
    }
    RedisReply reply;
    auto done = frame(db, [&](client::Connection& connection) -> KvResult<void> {
        auto got = connection.command(c);
        if (!got) return std::unexpected(map_error(got.error()));
        // Turned into a failure inside the body, so that a READONLY reply reaches the frame and
        // can trigger its retry.
        if (const auto* error = std::get_if<RedisReply::Error>(&got->value)) {
            return std::unexpected(reply_error(*error));
        }
        reply = std::move(*got);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return reply;
}

// Reports the configured setting; the connection itself is not asked.
TlsState RedisDriver::tls_state() const {
    return tls_ ? TlsState::Encrypted : TlsState::Unencrypted;
}

std::optional<HostPort> parse_host_port(std::string_view text) {
    const auto node = lib::split_host_port(text);
    if (!node) return std::nullopt;
    return HostPort{std::string(node->host), node->port};
}

// Outside a cluster this succeeds with a null pointer, so callers must test the pointer as well as
// the result.
KvResult<std::shared_ptr<KvDriver>> RedisDriver::first_primary_driver() {
    if (!cluster_) return std::shared_ptr<KvDriver>{};
    auto nodes = topology();
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    auto address = first_primary_address(nodes->nodes);
    if (!address) return std::unexpected(std::move(address.error()));
    return node_driver(*address);
}

KvResult<std::unique_ptr<Subscription>> RedisDriver::subscribe(
    const std::vector<std::string>& channels, const std::vector<std::string>& patterns) {
    if (channels.empty() && patterns.empty()) {
        return std::unexpected(DbError::query("Specify at least one channel or pattern"));
    }
    if (cluster_) {
        auto primary = first_primary_driver();
        if (!primary) return std::unexpected(std::move(primary.error()));
        return (*primary)->subscribe(channels, patterns);
    }
    // Opens its own connection to the current master without taking the operation lock, so a
    // long-lived subscription does not hold up other commands.
    const auto node = backend_->current_master().settings;
    auto opened = RedisSubscription::open(node, settings_.connect_timeout, channels, patterns);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::unique_ptr<Subscription>(std::move(*opened));
}

KvResult<std::unique_ptr<KvSession>> RedisDriver::open_session(const SessionOptions& options) {
    if (cluster_) {
        const auto* seeds = std::get_if<Cluster>(&settings_.deployment);
        return open_cluster_console(settings_, seeds ? seeds->seeds : std::vector<HostPort>{});
    }
    return open_node_console(backend_, settings_.connect_timeout, options);
}

// Makes a new driver on each call; node_driver is the one that caches.
KvResult<std::shared_ptr<KvDriver>> RedisDriver::connect_node(const std::string& address) {
    auto node = parse_host_port(address);
    if (!node) return std::unexpected(DbError::connection("Invalid node address: " + address));
    // backend_ is null on a cluster, so it is tested before it is asked about Sentinel.
    const auto& base = backend_ && backend_->has_sentinel() ? backend_->base_settings() : settings_;
    auto driver = RedisDriver::connect(node_endpoint(base, node->host, node->port));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return std::shared_ptr<KvDriver>(std::move(*driver));
}

KvResult<std::shared_ptr<KvDriver>> RedisDriver::node_driver(const std::string& address) {
    if (!cluster_) return connect_node(address);
    {
        std::lock_guard lock(node_drivers_mutex_);
        if (auto it = node_drivers_.find(address); it != node_drivers_.end()) return it->second;
    }
    // Connecting happens outside the cache's lock; when two callers race, the first stored wins.
    auto driver = connect_node(address);
    if (!driver) return std::unexpected(std::move(driver.error()));
    std::lock_guard lock(node_drivers_mutex_);
    // try_emplace keeps an entry that another caller stored first, so both callers get the same
    // driver and the extra one is destroyed on return.
    return node_drivers_.try_emplace(address, std::move(*driver)).first->second;
}

std::optional<lib::Receiver<MasterSwitch>> RedisDriver::master_switches() {
    // Must come first, as there is no backend_ to watch on a cluster.
    if (cluster_) return std::nullopt;
    return backend_->watch_switches();
}

}  // namespace velmo::db::redis::driver
