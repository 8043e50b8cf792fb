#pragma once

// The rows and header texts of the topology tab, made once from one topology read: nodes in display
// order (each primary followed by its replicas, then replicas whose primary is not listed), their
// role, primary, slot ranges and status, and the summary of a Sentinel or cluster deployment.

#include <cstdint>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"

namespace velmo::ui::redis::topology {

using db::redis::RedisTopology;
using db::redis::TopologyNode;

struct TopologyRow {
    std::string address;
    std::string role;
    std::string master;
    std::string slot_text;  // "slots" is a macro of the UI toolkit
    std::string status;
    bool ok = true;
};

enum class TopologyMode : std::uint8_t { Standalone, Sentinel, Cluster };

TopologyMode mode_of(const RedisTopology& topology);
std::vector<const TopologyNode*> display_order(const std::vector<TopologyNode>& nodes);
// The primary's address (a cluster replica's master id looked up), the master text itself when
// no node has that id, "—" for a primary.
std::string master_label(const TopologyNode& node, const std::vector<TopologyNode>& nodes);
// "0-5460, 7"; "—" without ranges.
std::string format_slot_ranges(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges);
TopologyRow build_row(const TopologyNode& node, const std::vector<TopologyNode>& nodes);
std::vector<TopologyRow> topology_rows(const RedisTopology& topology);
// Slots of 0..16383 that no primary's ranges cover (overlaps counted once, reversed ranges
// ignored).
std::uint32_t uncovered_slots(const std::vector<TopologyNode>& nodes);
// The header's one line: empty for a standalone server.
std::string summary_text(const RedisTopology& topology);

}  // namespace velmo::ui::redis::topology
