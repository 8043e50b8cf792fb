/*
 * Talks plain RESP to the Redis and Valkey test servers and checks their passwords, replication
 * roles, cluster state and version. Each test looks up its servers first, then opens a connection
 * per case or node and judges the replies by kind and text. Commands on one connection build on
 * each other, because a successful AUTH changes how the server answers everything after it.
 */
#include "resp_connection.h"
#include "servers/test_servers.h"

namespace velmo::test_servers {
namespace {

using Kind = RespReply::Kind;

// Only a Bulk reply counts, so an error that happens to quote the wanted text is no match.
bool contains(const RespReply& reply, std::string_view part) {
    return reply.kind == Kind::Bulk && reply.text.find(part) != std::string::npos;
}

TEST(RedisTestServer, AsksForThePasswordOrTheAclUser) {
    VELMO_REQUIRE_SERVER(redis_server, redis());
    const RedisServer& r = redis_server;
    struct Case {
        std::string_view name;
        std::vector<std::string> auth;  // empty: no AUTH
        Kind auth_kind;
        std::string_view auth_starts;
        Kind ping_kind;
        std::string_view ping_starts;
        std::string_view whoami;  // empty: not asked
    };
    // In the first row the Nil kind is a filler that is never compared, since an empty auth skips
    // that block. The last row offers the default user's valid password for the ACL user, which
    // shows that one user's password does not open another. After a refused AUTH the connection is
    // still signed out, hence NOAUTH for the PING.
    const Case cases[] = {
        {"no AUTH", {}, Kind::Nil, "", Kind::Error, "NOAUTH", ""},
        {"password", {"AUTH", r.password}, Kind::Status, "OK", Kind::Status, "PONG", "default"},
        {"ACL user",
         {"AUTH", r.acl_user, r.acl_password},
         Kind::Status,
         "OK",
         Kind::Status,
         "PONG",
         r.acl_user},
        {"wrong password",
         {"AUTH", r.password + "x"},
         Kind::Error,
         "WRONGPASS",
         Kind::Error,
         "NOAUTH",
         ""},
        {"wrong ACL password",
         {"AUTH", r.acl_user, r.password},
         Kind::Error,
         "WRONGPASS",
         Kind::Error,
         "NOAUTH",
         ""},
    };
    for (const auto& c : cases) {
        // A new connection for each case, as a sign-in left over from the case before would let
        // PING through.
        RespConnection conn(r.host, r.port);
        ASSERT_EQ(conn.problem(), "") << c.name;
        if (!c.auth.empty()) {
            const RespReply reply = conn.command(c.auth);
            EXPECT_EQ(reply.kind, c.auth_kind) << c.name << ": " << reply.text;
            // The server may follow the code word with an explanation, so only the start is
            // compared.
            EXPECT_TRUE(reply.text.starts_with(c.auth_starts)) << c.name << ": " << reply.text;
        }
        const RespReply ping = conn.command({"PING"});
        EXPECT_EQ(ping.kind, c.ping_kind) << c.name << ": " << ping.text;
        EXPECT_TRUE(ping.text.starts_with(c.ping_starts)) << c.name << ": " << ping.text;
        // Shows which user the connection became: AUTH with a password alone signs in "default",
        // with a name and password the ACL user.
        if (!c.whoami.empty()) {
            EXPECT_TRUE(conn.command({"ACL", "WHOAMI"}).is(Kind::Bulk, c.whoami)) << c.name;
        }
    }
}

TEST(SentinelTestServer, NamesTheMasterAndItsReplicaReplicates) {
    VELMO_REQUIRE_SERVER(s, sentinel());
    RespConnection sentinel_conn(s.host, s.port);
    ASSERT_EQ(sentinel_conn.problem(), "");
    // The Sentinel has a password of its own.
    EXPECT_TRUE(sentinel_conn.command({"PING"}).text.starts_with("NOAUTH"));
    // The master's password must fail here before the Sentinel's own is tried, which shows that
    // the two differ.
    EXPECT_TRUE(sentinel_conn.command({"AUTH", s.master_password}).text.starts_with("WRONGPASS"));
    EXPECT_TRUE(sentinel_conn.command({"AUTH", s.password}).is(Kind::Status, "OK"));
    const RespReply address =
        sentinel_conn.command({"SENTINEL", "get-master-addr-by-name", s.master_name});
    ASSERT_EQ(address.kind, Kind::Array) << address.text;
    // Guards the two indexed reads below.
    ASSERT_EQ(address.items.size(), 2u);
    EXPECT_EQ(address.items[0].text, s.host);
    // The Sentinel sends the port as text, so the number is converted for the comparison.
    EXPECT_EQ(address.items[1].text, std::to_string(s.master_port));

    struct Case {
        std::string_view name;
        int port;
        std::string_view role;
    };
    // Redis reports a replica as "role:slave" in INFO.
    const Case nodes[] = {{"master", s.master_port, "role:master"},
                          {"replica", s.replica_port, "role:slave"}};
    for (const auto& n : nodes) {
        RespConnection conn(s.host, n.port);
        ASSERT_EQ(conn.problem(), "") << n.name;
        EXPECT_TRUE(conn.command({"PING"}).text.starts_with("NOAUTH")) << n.name;
        EXPECT_TRUE(conn.command({"AUTH", s.master_password}).is(Kind::Status, "OK")) << n.name;
        const RespReply info = conn.command({"INFO", "replication"});
        EXPECT_TRUE(contains(info, n.role)) << n.name << ": " << info.text;
        // A master's INFO has no master_link_status line. "up" on the replica means that its link
        // to the master works, not just that it was configured as a replica.
        if (n.port == s.replica_port) {
            EXPECT_TRUE(contains(info, "master_link_status:up")) << info.text;
        }
    }
}

// Three masters and three replicas make the six known nodes, while cluster_size counts only
// masters that serve slots, hence 3. All 16384 hash slots must be assigned. The question goes to
// each node because each one keeps its own view of the cluster.
TEST(RedisClusterTestServer, EveryNodeSeesThreeMastersWithAReplicaEach) {
    VELMO_REQUIRE_SERVER(cluster, redis_cluster());
    ASSERT_EQ(cluster.ports.size(), 3u);
    ASSERT_EQ(cluster.replica_ports.size(), 3u);
    // A copy, because the lookup result is const and the masters' list is needed without the
    // replicas.
    auto every_port = cluster.ports;
    every_port.insert(every_port.end(), cluster.replica_ports.begin(), cluster.replica_ports.end());
    for (int port : every_port) {
        RespConnection conn(cluster.host, port);
        ASSERT_EQ(conn.problem(), "") << port;
        const RespReply info = conn.command({"CLUSTER", "INFO"});
        for (std::string_view line : {"cluster_state:ok", "cluster_slots_assigned:16384",
                                      "cluster_known_nodes:6", "cluster_size:3"})
            EXPECT_TRUE(contains(info, line)) << port << " lacks " << line << ":\n" << info.text;
    }
    // CLUSTER INFO says nothing about a node's own role or its link to its master, so the replicas
    // are asked again with INFO.
    for (int port : cluster.replica_ports) {
        RespConnection conn(cluster.host, port);
        const RespReply info = conn.command({"INFO", "replication"});
        EXPECT_TRUE(contains(info, "role:slave")) << port << ": " << info.text;
        EXPECT_TRUE(contains(info, "master_link_status:up")) << port << ": " << info.text;
    }
}

TEST(ValkeyTestServer, EveryFormIsValkeyEight) {
    VELMO_REQUIRE_SERVER(standalone, valkey());
    VELMO_REQUIRE_SERVER(set, valkey_sentinel());
    VELMO_REQUIRE_SERVER(cluster, valkey_cluster());
    struct Case {
        std::string_view name;
        int port;
        std::string password;  // empty: no AUTH
    };
    // Collects the data nodes of all three setups so that one loop can check them; cluster nodes
    // get an empty password, which skips AUTH.
    std::vector<Case> nodes{{"standalone", standalone.port, standalone.password},
                            {"sentinel master", set.master_port, set.master_password},
                            {"sentinel replica", set.replica_port, set.master_password}};
    for (int port : cluster.ports) nodes.push_back({"cluster master", port, ""});
    for (int port : cluster.replica_ports) nodes.push_back({"cluster replica", port, ""});
    for (const auto& n : nodes) {
        // Each node is reached through the standalone server's host, so the three lookups must
        // name the same one.
        RespConnection conn(standalone.host, n.port);
        ASSERT_EQ(conn.problem(), "") << n.name;
        if (!n.password.empty()) {
            EXPECT_TRUE(conn.command({"AUTH", n.password}).is(Kind::Status, "OK")) << n.name;
        }
        const RespReply info = conn.command({"INFO", "server"});
        // Valkey also reports a redis_version for compatibility, so the server name and its own
        // version field are what tell it apart.
        EXPECT_TRUE(contains(info, "server_name:valkey")) << n.name << ": " << info.text;
        EXPECT_TRUE(contains(info, "valkey_version:8.")) << n.name << ": " << info.text;
    }
    // The Sentinel is not in the loop above, as it has its own password and is asked for the
    // master's address instead.
    RespConnection sentinel_conn(set.host, set.port);
    EXPECT_TRUE(sentinel_conn.command({"AUTH", set.password}).is(Kind::Status, "OK"));
    const RespReply address =
        sentinel_conn.command({"SENTINEL", "get-master-addr-by-name", set.master_name});
    ASSERT_EQ(address.kind, Kind::Array) << address.text;
    RespConnection node(cluster.host, cluster.ports.front());
    EXPECT_TRUE(contains(node.command({"CLUSTER", "INFO"}), "cluster_state:ok"));
}

}  // namespace
}  // namespace velmo::test_servers
