/*
 * Builds topology records from cluster and Sentinel answers. On the cluster side the text is split
 * into lines, each line becomes a node or is dropped, and the nodes are then ordered so that
 * replicas follow their master. On the Sentinel side the field maps become one master, its sorted
 * replicas and the list of Sentinels. Both sides write addresses through format_node_address,
 * because sorting, and for cluster nodes the removal of duplicates, compare that text.
 */
#include "db/redis/topology.h"

#include <algorithm>
#include <set>

#include "db/redis/keyspace.h"

namespace velmo::db::redis {
namespace {

// Keeps empty pieces, unlike words: "a,,b" gives three and an empty text gives one. The pieces are
// views into the text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    for (;;) {
        const auto end = text.find(separator, pos);
        pieces.push_back(
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) return pieces;
        pos = end + 1;
    }
}

// Runs of blanks count as one separator, and blanks at either end add no word. The results are
// views into the line.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        const auto end = line.find(' ', start);
        result.push_back(line.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    return result;
}

std::optional<std::uint16_t> read_port(std::string_view text) {
    const auto value = read_unsigned(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Compares whole pieces, so "nofailover" does not count as "fail", and "fail?" has to be asked for
// separately.
bool has_flag(std::string_view flags, std::initializer_list<std::string_view> wanted) {
    for (const auto piece : split(flags, ','))
        if (std::find(wanted.begin(), wanted.end(), piece) != wanted.end()) return true;
    return false;
}

// An absent field and an empty one look the same to the callers.
std::string field(const FieldMap& entry, const std::string& name) {
    const auto it = entry.find(name);
    return it == entry.end() ? std::string() : it->second;
}

// The order is that of the text, not of the port number: "h:10000" comes before "h:6379". Nodes
// with equal addresses keep their order.
void sort_by_address(std::vector<TopologyNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const TopologyNode& a, const TopologyNode& b) {
        return a.address < b.address;
    });
}

}  // namespace

// The host has to arrive without brackets: "a:b" becomes "[a:b]:6379", but "[a:b]" would get a
// second pair.
std::string format_node_address(std::string_view host, std::uint16_t port) {
    std::string text = host.find(':') == std::string_view::npos ? std::string(host)
                                                                : "[" + std::string(host) + "]";
    return text + ":" + std::to_string(port);
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_slot_range(std::string_view word) {
    if (word.starts_with('[')) return std::nullopt;
    const auto dash = word.find('-');
    const auto first = read_unsigned(word.substr(0, dash), 16383);
    if (!first) return std::nullopt;
    // Without a dash the substr above took the whole word, so "7" gives 7 to 7. "0-5460" gives
    // both ends, and a reversed range such as "9-3" gives none.
    if (dash == std::string_view::npos)
        return std::pair{static_cast<std::uint16_t>(*first), static_cast<std::uint16_t>(*first)};
    const auto last = read_unsigned(word.substr(dash + 1), 16383);
    if (!last || *last < *first) return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(*first), static_cast<std::uint16_t>(*last)};
}

std::optional<TopologyNode> parse_cluster_node_line(std::string_view line) {
    // The text is split at LF alone, so a CR would stay on the last field and spoil the comparison
    // with "connected" or the last slot range.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fields = words(line);
    // The fields up to the link state, number 7 counted from 0, are required; slot words may
    // follow them.
    if (fields.size() < 8) return std::nullopt;
    // "host:port@cport,hostname": the address ends at the first at sign or comma.
    auto address = fields[1].substr(0, fields[1].find_first_of("@,"));
    // The last colon is the one before the port, since the host may hold colons itself: "a:b:6379"
    // splits into "a:b" and 6379.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto host = address.substr(0, colon);
    const auto port = read_port(address.substr(colon + 1));
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.empty() || !port || *port == 0) return std::nullopt;

    TopologyNode node;
    node.address = format_node_address(host, *port);
    node.id = std::string(fields[0]);
    std::string flags(fields[2]);
    // The answering node marks itself this way. Removing the mark keeps the stored flags the same
    // whichever node was asked; 7 is the length of "myself,".
    for (auto at = flags.find("myself,"); at != std::string::npos; at = flags.find("myself,"))
        flags.erase(at, 7);
    node.flags = flags;
    if (fields[3] != "-") node.master = std::string(fields[3]);
    // A node without the master flag counts as a replica, whatever its other flags say.
    node.role = has_flag(node.flags, {"master"}) ? NodeRole::Master : NodeRole::Replica;
    node.healthy = !has_flag(node.flags, {"fail", "fail?"}) && fields[7] == "connected";
    // Words that parse_slot_range rejects, such as slots being moved, are left out without
    // rejecting the node.
    for (std::size_t i = 8; i < fields.size(); ++i)
        if (auto range = parse_slot_range(fields[i])) node.slot_ranges.push_back(*range);
    return node;
}

std::vector<TopologyNode> parse_cluster_nodes(std::string_view text) {
    std::vector<TopologyNode> all;
    for (const auto line : split(text, '\n'))
        if (auto node = parse_cluster_node_line(line)) all.push_back(std::move(*node));
    // Sorted before grouping, so that masters, the replicas below each one and the remaining nodes
    // all come out in address order.
    sort_by_address(all);
    std::vector<TopologyNode> ordered;
    std::set<std::string> placed;
    for (const auto& master : all) {
        // A second master with an address already placed is passed over, and its replicas are left
        // for the last loop.
        if (master.role != NodeRole::Master || placed.contains(master.address)) continue;
        ordered.push_back(master);
        placed.insert(master.address);
        for (const auto& replica : all) {
            if (replica.master && replica.master == master.id &&
                !placed.contains(replica.address)) {
                ordered.push_back(replica);
                placed.insert(replica.address);
            }
        }
    }
    // Picks up what no master claimed, such as replicas whose master is not in the text. With b:1
    // a master, a:1 its replica and c:1 a replica of an unknown id, the result is b:1, a:1, c:1.
    // insert reports whether the address was new, so each address appears once.
    for (const auto& node : all)
        if (placed.insert(node.address).second) ordered.push_back(node);
    return ordered;
}

// An unreadable port becomes 0 and the entry is kept, whereas a cluster line without a usable port
// is dropped.
std::string sentinel_entry_address(const FieldMap& entry) {
    return format_node_address(field(entry, "ip"), read_port(field(entry, "port")).value_or(0));
}

// An entry without flags counts as healthy.
bool sentinel_entry_healthy(const FieldMap& entry) {
    return !has_flag(field(entry, "flags"), {"s_down", "o_down", "disconnected"});
}

std::vector<TopologyNode> sentinel_replica_nodes(const std::vector<FieldMap>& replicas,
                                                 const std::string& master_address) {
    std::vector<TopologyNode> nodes;
    for (const auto& entry : replicas) {
        TopologyNode node;
        node.address = sentinel_entry_address(entry);
        node.flags = field(entry, "flags");
        // Holds the master's address here, while nodes read from cluster lines hold the master's
        // id. The replicas keep the order given; sentinel_topology sorts them.
        node.master = master_address;
        node.role = NodeRole::Replica;
        node.healthy = sentinel_entry_healthy(entry);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

RedisTopology sentinel_topology(const FieldMap& master, const std::vector<FieldMap>& replicas,
                                const std::vector<FieldMap>& sentinels,
                                const std::string& master_name, const std::string& answering) {
    RedisTopology topology;
    TopologyNode head;
    head.address = sentinel_entry_address(master);
    head.flags = field(master, "flags");
    head.healthy = sentinel_entry_healthy(master);
    // The master goes in before the replicas are sorted separately, so it stays first whatever its
    // address.
    topology.nodes.push_back(head);
    auto replica_nodes = sentinel_replica_nodes(replicas, head.address);
    sort_by_address(replica_nodes);
    topology.nodes.insert(topology.nodes.end(), replica_nodes.begin(), replica_nodes.end());

    SentinelPart part;
    part.master_name = master_name;
    std::vector<SentinelPeer> peers;
    for (const auto& entry : sentinels)
        peers.push_back({sentinel_entry_address(entry), sentinel_entry_healthy(entry)});
    std::stable_sort(peers.begin(), peers.end(), [](const SentinelPeer& a, const SentinelPeer& b) {
        return a.address < b.address;
    });
    // The answering Sentinel comes first, outside the sorted peers, and counts as healthy because
    // it has just replied.
    part.sentinels.push_back({answering, true});
    part.sentinels.insert(part.sentinels.end(), peers.begin(), peers.end());
    topology.sentinel = std::move(part);
    return topology;
}

// Health is not looked at, so a failed master can be returned. An empty list, or one of replicas
// alone, ends in the error.
KvResult<std::string> first_primary_address(const std::vector<TopologyNode>& nodes) {
    for (const auto& node : nodes) {
        if (node.role != NodeRole::Replica) return node.address;
    }
    return std::unexpected(db::driver::DbError::query("Cluster has no master node"));
}

}  // namespace velmo::db::redis
