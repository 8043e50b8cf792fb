/*
 * Checks how server text and field lists become topology nodes: cluster node lines, Sentinel
 * entries, addresses, slot ranges and the choice of the first primary. A cluster line gives one
 * node or nothing, and parse_cluster_nodes gathers such nodes and puts replicas behind their
 * masters. sentinel_topology merges the entries of the master, its replicas and the other
 * sentinels into one result. Health comes from the flags and, for cluster lines, from the link
 * state as well.
 */
#include "db/redis/topology.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

TEST(Topology, AddressesAndSlotRanges) {
    EXPECT_EQ(format_node_address("10.0.0.7", 6380), "10.0.0.7:6380");
    // An IPv6 address is put in brackets, since its own colons would otherwise run into the one
    // before the port.
    EXPECT_EQ(format_node_address("::1", 6379), "[::1]:6379");
    EXPECT_EQ(parse_slot_range("0-5460"), (std::pair<std::uint16_t, std::uint16_t>{0, 5460}));
    EXPECT_EQ(parse_slot_range("42"), (std::pair<std::uint16_t, std::uint16_t>{42, 42}));
    // Slots run from 0 to 16383, so 16384 is one too many. A reversed range, a half range and the
    // mark of a migrating slot are refused too.
    for (const char* bad : {"[93->-abc]", "x-3", "5-", "16384", "9-3", ""})
        EXPECT_FALSE(parse_slot_range(bad)) << bad;
}

TEST(Topology, ClusterNodeLines) {
    // The fields are id, address, flags, master, two times, epoch and link state, then the slots.
    // The bus port after "@" is cut from the address, and "myself" is taken out of the flags.
    const auto me = parse_cluster_node_line(
        "a1 127.0.0.1:7000@17000 myself,master - 0 0 1 connected 0-5460 [93->-b2] 6000");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->address, "127.0.0.1:7000");
    EXPECT_EQ(me->flags, "master");
    EXPECT_EQ(me->role, NodeRole::Master);
    EXPECT_TRUE(me->healthy);
    // A "-" in the master field means there is none.
    EXPECT_FALSE(me->master);
    // 0-5460 and the single slot 6000; the migration mark between them is skipped without failing
    // the line.
    EXPECT_EQ(me->slot_ranges.size(), 2u);

    const auto failed =
        parse_cluster_node_line("b2 127.0.0.1:7003@17003,node-b slave,fail a1 0 0 1 connected");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->role, NodeRole::Replica);
    // The fail flag is enough, although the link is connected. The next check is the reverse: good
    // flags but a broken link.
    EXPECT_FALSE(failed->healthy);
    EXPECT_EQ(failed->master, "a1");
    EXPECT_FALSE(
        parse_cluster_node_line("c3 127.0.0.1:7001@17001 master - 0 0 1 disconnected")->healthy);
    EXPECT_FALSE(
        parse_cluster_node_line("c3 127.0.0.1:7001@17001 master - 0 0 1"));  // seven fields
    // Port 0 is refused here, as is an empty host in the next line, whereas Sentinel entries keep
    // such addresses.
    EXPECT_FALSE(parse_cluster_node_line("c3 127.0.0.1:0@17001 master - 0 0 1 connected"));
    EXPECT_FALSE(parse_cluster_node_line("c3 :7001@17001 master - 0 0 1 connected"));
}

TEST(Topology, ClusterOrderIsEachMasterThenItsReplicas) {
    // The replica b1 comes before its master to show that input order does not decide. The master
    // of o is not in the list, so o goes last instead of being lost. Both kinds of line break and
    // the blank last line are accepted.
    const auto nodes = parse_cluster_nodes(
        "b1 10.0.0.4:6379@1 slave b 0 0 1 connected\n"
        "a 10.0.0.1:6379@1 master - 0 0 1 connected 0-8000\r\n"
        "b 10.0.0.2:6379@1 master - 0 0 1 connected 8001-16383\n"
        "a1 10.0.0.3:6379@1 slave a 0 0 1 connected\n"
        "o 10.0.0.5:6379@1 slave gone 0 0 1 connected\n\n");
    std::vector<std::string> order;
    for (const auto& n : nodes) order.push_back(*n.id);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "b", "b1", "o"}));
}

TEST(Topology, SentinelEntries) {
    EXPECT_EQ(sentinel_entry_address({{"ip", "10.0.0.7"}}), "10.0.0.7:0");
    // 70000 does not fit a 16-bit port, so it becomes 0, as a missing port does.
    EXPECT_EQ(sentinel_entry_address({{"ip", "10.0.0.7"}, {"port", "70000"}}), "10.0.0.7:0");
    EXPECT_EQ(sentinel_entry_address({{"ip", "10.0.0.7"}, {"port", "+6380"}}), "10.0.0.7:6380");
    EXPECT_EQ(sentinel_entry_address({{"ip", "::1"}, {"port", "6379"}}), "[::1]:6379");
    EXPECT_EQ(sentinel_entry_address({{"port", "6379"}}), ":6379");
    struct Case {
        const char* flags;
        bool healthy;
    };
    // Flags are split at commas and compared exactly, so neither "S_DOWN" nor " s_down" with its
    // leading blank counts as down. No flags at all means healthy.
    for (const auto& c : {Case{"slave", true}, Case{"", true}, Case{"master,s_down", false},
                          Case{"slave,disconnected", false}, Case{"o_down", false},
                          Case{"slave,S_DOWN", true}, Case{"slave, s_down", true}}) {
        EXPECT_EQ(sentinel_entry_healthy({{"flags", c.flags}}), c.healthy) << c.flags;
    }
    EXPECT_TRUE(sentinel_replica_nodes({}, "m:1").empty());

    // The replicas are passed as .9 then .10, but come out the other way round: as bytes, the "1"
    // of "10" sorts before "9".
    const auto topology = sentinel_topology(
        {{"ip", "10.0.0.1"}, {"port", "6379"}, {"flags", "master"}},
        {{{"ip", "10.0.0.9"}, {"port", "6379"}, {"flags", "slave"}},
         {{"ip", "10.0.0.10"}, {"port", "6379"}, {"flags", "slave,disconnected"}}},
        {{{"ip", "10.0.0.30"}, {"port", "26379"}, {"flags", "sentinel,s_down"}}}, "mymaster",
        "10.0.0.20:26379");
    ASSERT_EQ(topology.nodes.size(), 3u);
    EXPECT_EQ(topology.nodes[0].role, NodeRole::Master);
    EXPECT_EQ(topology.nodes[1].address, "10.0.0.10:6379")
        << "replicas in byte order of their addresses";
    EXPECT_FALSE(topology.nodes[1].healthy);
    // Replicas point to their master by address here, not by node id as in a cluster.
    EXPECT_EQ(topology.nodes[2].master, "10.0.0.1:6379");
    ASSERT_TRUE(topology.sentinel);
    EXPECT_EQ(topology.sentinel->master_name, "mymaster");
    ASSERT_EQ(topology.sentinel->sentinels.size(), 2u);
    // The sentinel whose address is the last argument is listed first and as reachable; the other
    // follows, unreachable because of s_down.
    EXPECT_EQ(topology.sentinel->sentinels[0].address, "10.0.0.20:26379");
    EXPECT_TRUE(topology.sentinel->sentinels[0].reachable);
    EXPECT_FALSE(topology.sentinel->sentinels[1].reachable);
}

TEST(Topology, FirstPrimaryIsTheFirstNodeThatIsNoReplica) {
    auto node = [](std::string address, NodeRole role) {
        TopologyNode n;
        n.address = std::move(address);
        n.role = role;
        return n;
    };
    // The replica in front is passed over, and b:2 wins over c:3 because it comes earlier. An
    // error would show as an empty text.
    EXPECT_EQ(first_primary_address({node("a:1", NodeRole::Replica), node("b:2", NodeRole::Master),
                                     node("c:3", NodeRole::Master)})
                  .value_or(""),
              "b:2");
    // An empty list and one with only replicas must fail alike, with the same message.
    for (const auto& nodes :
         {std::vector<TopologyNode>{}, std::vector<TopologyNode>{node("a:1", NodeRole::Replica)}}) {
        auto none = first_primary_address(nodes);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().display(), "Query failed: Cluster has no master node");
    }
}

}  // namespace
}  // namespace velmo::db::redis
