#pragma once

// Topology records from what the servers answer: CLUSTER NODES lines and the field maps of a
// Sentinel's MASTER, REPLICAS and SENTINELS replies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

using FieldMap = std::map<std::string, std::string>;

// "host:port", the host in brackets when it holds a ":".
std::string format_node_address(std::string_view host, std::uint16_t port);
// "first-last" or one slot; none for a slot being moved ("[...") or an unreadable word.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_slot_range(std::string_view word);
// One CLUSTER NODES line; none for a line too short or without a usable address.
std::optional<TopologyNode> parse_cluster_node_line(std::string_view line);
// Every node of CLUSTER NODES text: each master in address order followed by its replicas, then
// the rest.
std::vector<TopologyNode> parse_cluster_nodes(std::string_view text);

// The address of the first node that is not a replica, in the topology's order.
KvResult<std::string> first_primary_address(const std::vector<TopologyNode>& nodes);

std::string sentinel_entry_address(const FieldMap& entry);
// Unhealthy when a "flags" piece is exactly s_down, o_down or disconnected.
bool sentinel_entry_healthy(const FieldMap& entry);
std::vector<TopologyNode> sentinel_replica_nodes(const std::vector<FieldMap>& replicas,
                                                 const std::string& master_address);
// The whole Sentinel topology from one Sentinel's three replies; `answering` is its own address.
RedisTopology sentinel_topology(const FieldMap& master, const std::vector<FieldMap>& replicas,
                                const std::vector<FieldMap>& sentinels,
                                const std::string& master_name, const std::string& answering);

}  // namespace velmo::db::redis
