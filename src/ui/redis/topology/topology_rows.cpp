/*
 * Turns one topology read into display texts without any widget or request. topology_rows orders
 * the nodes and builds a row for each, looking up primaries in the same node list. summary_text
 * first asks mode_of for the kind of deployment and counts uncovered slots only for a cluster.
 * Role, status and summary texts are translated at the time of the call, so the results hold the
 * language of that moment.
 */
#include "ui/redis/topology/topology_rows.h"

#include <algorithm>
#include <array>

#include "lib/i18n.h"

namespace velmo::ui::redis::topology {

namespace {

namespace i18n = lib::i18n;
using db::redis::NodeRole;

constexpr const char* kDash = "\u2014";
constexpr std::uint32_t kSlots = 16384;

bool is_replica(const TopologyNode& node) {
    return node.role == NodeRole::Replica;
}

}  // namespace

// Sentinel data wins over node ids; without it, a single node with an id is enough to count as a
// cluster. An empty node list without Sentinel data is standalone.
TopologyMode mode_of(const RedisTopology& topology) {
    if (topology.sentinel) return TopologyMode::Sentinel;
    const bool cluster = std::any_of(topology.nodes.begin(), topology.nodes.end(),
                                     [](const TopologyNode& n) { return n.id.has_value(); });
    return cluster ? TopologyMode::Cluster : TopologyMode::Standalone;
}

// The pointers refer into `nodes`, which must outlive the result unchanged. Every node appears
// exactly once: replica R1 of A, then A, B, and replica R2 of B come out as A, R1, B, R2.
std::vector<const TopologyNode*> display_order(const std::vector<TopologyNode>& nodes) {
    std::vector<const TopologyNode*> order;
    std::vector<bool> taken(nodes.size(), false);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (is_replica(nodes[i])) continue;
        order.push_back(&nodes[i]);
        taken[i] = true;
        // A replica names its primary by node id where the primary has one, otherwise by address,
        // so the match uses the same key.
        const auto& own = nodes[i].id.value_or(nodes[i].address);
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (taken[j] || !is_replica(nodes[j]) || nodes[j].master != own) continue;
            order.push_back(&nodes[j]);
            taken[j] = true;
        }
    }
    // What is left are replicas whose master is unset or matches no listed primary; they keep
    // their input order.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!taken[i]) order.push_back(&nodes[i]);
    }
    return order;
}

std::string master_label(const TopologyNode& node, const std::vector<TopologyNode>& nodes) {
    if (!is_replica(node) || !node.master) return kDash;
    for (const auto& other : nodes) {
        if (other.id && *other.id == *node.master) return other.address;
    }
    return *node.master;
}

std::string format_slot_ranges(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges) {
    if (ranges.empty()) return kDash;
    std::string text;
    for (const auto& [start, end] : ranges) {
        if (!text.empty()) text += ", ";
        text += start == end ? std::to_string(start)
                             : std::to_string(start) + "-" + std::to_string(end);
    }
    return text;
}

TopologyRow build_row(const TopologyNode& node, const std::vector<TopologyNode>& nodes) {
    TopologyRow row;
    row.address = node.address;
    row.role =
        i18n::t(is_replica(node) ? "redis.topology.role_replica" : "redis.topology.role_primary");
    row.master = master_label(node, nodes);
    row.slot_text = format_slot_ranges(node.slot_ranges);
    // An unhealthy node shows its raw flags when it has some, since they tell more than the
    // general "down" text.
    row.status = node.healthy          ? i18n::t("redis.topology.status_ok")
                 : !node.flags.empty() ? node.flags
                                       : i18n::t("redis.topology.status_down");
    row.ok = node.healthy;
    return row;
}

std::vector<TopologyRow> topology_rows(const RedisTopology& topology) {
    std::vector<TopologyRow> rows;
    for (const auto* node : display_order(topology.nodes))
        rows.push_back(build_row(*node, topology.nodes));
    return rows;
}

std::uint32_t uncovered_slots(const std::vector<TopologyNode>& nodes) {
    std::array<bool, kSlots> covered{};
    for (const auto& node : nodes) {
        // Ranges listed on a replica do not count as coverage.
        if (is_replica(node)) continue;
        for (const auto& [start, end] : node.slot_ranges) {
            if (end < start) continue;
            // The counter is wider than the 16-bit bounds, so a range ending at 65535 cannot wrap
            // it round into an endless loop; the kSlots check keeps the index inside the array.
            for (std::uint32_t slot = start; slot <= end && slot < kSlots; ++slot)
                covered[slot] = true;
        }
    }
    return static_cast<std::uint32_t>(std::count(covered.begin(), covered.end(), false));
}

std::string summary_text(const RedisTopology& topology) {
    switch (mode_of(topology)) {
        case TopologyMode::Standalone:
            return {};
        case TopologyMode::Sentinel: {
            const auto& sentinel =
                *topology.sentinel;  // NOLINT(bugprone-unchecked-optional-access):
                                     // the mode says it is there
            const auto primary = std::find_if(topology.nodes.begin(), topology.nodes.end(),
                                              [](const TopologyNode& n) { return !is_replica(n); });
            // A dash stands in for the address when the read lists no primary.
            return i18n::t("redis.topology.summary_sentinel",
                           {{"name", sentinel.master_name},
                            {"addr", primary == topology.nodes.end() ? std::string(kDash)
                                                                     : primary->address}});
        }
        case TopologyMode::Cluster:
            break;
    }
    const auto primaries = static_cast<std::uint64_t>(
        std::count_if(topology.nodes.begin(), topology.nodes.end(),
                      [](const TopologyNode& n) { return !is_replica(n); }));
    const auto replicas = topology.nodes.size() - primaries;
    // With only 0-5460 and 5461-10922 covered, 10923 slots are marked and 5461 are reported as
    // uncovered.
    const auto uncovered = uncovered_slots(topology.nodes);
    if (uncovered == 0)
        return i18n::t("redis.topology.summary_cluster_full",
                       {{"primaries", primaries}, {"replicas", replicas}});
    return i18n::t("redis.topology.summary_cluster_partial",
                   {{"primaries", primaries}, {"replicas", replicas}, {"uncovered", uncovered}});
}

}  // namespace velmo::ui::redis::topology
