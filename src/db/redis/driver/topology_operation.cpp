/*
 * Builds the picture of a deployment's nodes by one of three routes, chosen by what the driver
 * holds. A cluster is asked for CLUSTER NODES, a Sentinel set for its master, replicas and peers,
 * and a lone server for its ROLE. The Sentinel route turns the replies into field maps before the
 * topology is put together, and moves on to the next Sentinel when one fails. Failures come back
 * as DbError values, not as a half-read topology.
 */
#include <chrono>

#include "db/redis/driver/errors.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"
#include "db/redis/topology.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

namespace {

constexpr std::chrono::seconds kSentinelTimeout{5};

// A flat list of names and values, or a map reply; nil is an empty map.
KvResult<FieldMap> field_map(const RedisReply& reply) {
    // An error reply is turned away first, so the shape checks below only see data.
    if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    FieldMap fields;
    if (std::holds_alternative<RedisReply::Nil>(reply.value)) return fields;
    if (const auto* map = std::get_if<RedisReply::Map>(&reply.value)) {
        for (const auto& [name, value] : map->entries) {
            auto n = reply_text(name);
            auto v = reply_text(value);
            if (!n || !v)
                return std::unexpected(
                    DbError::invalid_data("Sentinel reply is not a map of texts"));
            fields.emplace(std::move(*n), std::move(*v));
        }
        return fields;
    }
    auto flat = reply_texts(reply, "Sentinel reply");
    if (!flat) return std::unexpected(std::move(flat.error()));
    // Names and values must pair up: four texts give two fields, while five would leave a name
    // without its value and are refused.
    if (flat->size() % 2 != 0)
        return std::unexpected(DbError::invalid_data("Sentinel reply is not a map"));
    for (std::size_t i = 0; i + 1 < flat->size(); i += 2)
        fields.emplace((*flat)[i], (*flat)[i + 1]);
    return fields;
}

KvResult<std::vector<FieldMap>> field_maps(const RedisReply& reply) {
    if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    const auto* items = reply_items(reply);
    if (!items)
        return std::unexpected(DbError::invalid_data("Sentinel reply is not a list of maps"));
    std::vector<FieldMap> maps;
    // One unreadable entry fails the whole list instead of being left out. An empty list gives an
    // empty vector, as for a master with no replicas.
    for (const auto& item : *items) {
        auto map = field_map(item);
        if (!map) return std::unexpected(std::move(map.error()));
        maps.push_back(std::move(*map));
    }
    return maps;
}

// One Sentinel's view; any failure lets the caller ask the next one.
KvResult<RedisTopology> ask_sentinel(const EndpointConfig& base, const SentinelConfig& sentinel,
                                     const HostPort& at) {
    auto connection = connect_sentinel_node(base, sentinel, at, kSentinelTimeout);
    if (!connection) return std::unexpected(std::move(connection.error()));
    std::vector<RedisReply> replies;
    // The replies are read back by position below, so this order must stay in step with the
    // indexes 0, 1 and 2. Only a failed command call ends the loop here; an error reply is caught
    // later, by field_map or field_maps.
    for (const char* what : {"MASTER", "REPLICAS", "SENTINELS"}) {
        auto reply = (*connection)->command({"SENTINEL", what, sentinel.master_name});
        if (!reply) return std::unexpected(map_error(reply.error()));
        replies.push_back(std::move(*reply));
    }
    auto master = field_map(replies[0]);
    if (!master) return std::unexpected(std::move(master.error()));
    auto replicas = field_maps(replies[1]);
    if (!replicas) return std::unexpected(std::move(replicas.error()));
    auto sentinels = field_maps(replies[2]);
    if (!sentinels) return std::unexpected(std::move(sentinels.error()));
    // The address asked goes along because SENTINEL SENTINELS lists only the peers of the Sentinel
    // that answers, not itself.
    return sentinel_topology(*master, *replicas, *sentinels, sentinel.master_name,
                             format_node_address(at.host, at.port));
}

}  // namespace

KvResult<RedisTopology> RedisDriver::topology() {
    if (cluster_) {
        RedisTopology topology;
        auto read = cluster_frame(0, [&](ClusterBackend& cluster) -> KvResult<void> {
            auto replies = cluster.run({{"CLUSTER", "NODES"}});
            if (!replies) return std::unexpected(std::move(replies.error()));
            if (auto failure = reply_failure(replies->front()))
                return std::unexpected(std::move(*failure));
            const auto text = reply_text(replies->front());
            if (!text)
                return std::unexpected(DbError::invalid_data("CLUSTER NODES reply is not text"));
            topology.nodes = parse_cluster_nodes(*text);
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
        return topology;
    }
    if (const auto& sentinel = backend_->sentinel_config()) {
        // The last Sentinel's failure, or none asked.
        DbError last = DbError::connection("No Sentinel address");
        // Follows the configured order, not the back end's asking_order(). The first complete
        // answer wins; a refused command or a malformed reply moves on just as a failed connection
        // does.
        for (const auto& at : sentinel->sentinels) {
            auto answer = ask_sentinel(backend_->base_settings(), *sentinel, at);
            if (answer) return answer;
            last = std::move(answer.error());
        }
        return std::unexpected(std::move(last));
    }
    auto role = query(0, {"ROLE"});
    if (!role) return std::unexpected(std::move(role.error()));
    const auto* items = reply_items(*role);
    // ROLE names the role in its first item. The type check must come before std::get, which
    // throws on another alternative. Anything but a bulk "slave" counts as a master.
    const bool replica = items && !items->empty() &&
                         std::holds_alternative<RedisReply::Bulk>(items->front().value) &&
                         std::get<RedisReply::Bulk>(items->front().value).bytes == "slave";
    TopologyNode node;
    node.address = format_node_address(settings_.host, settings_.port);
    node.role = replica ? NodeRole::Replica : NodeRole::Master;
    return RedisTopology{{node}, std::nullopt};
}

}  // namespace velmo::db::redis::driver
