// What the server views make of server answers, without a server: the summary of real INFO
// replies of Redis 7.0 and Valkey 8, the slow-log texts, the topology rows and summary, the
// overview's figures and the node choice rules.

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/redis/node_choice/node_choice.h"
#include "ui/redis/overview/overview_data.h"
#include "ui/redis/server/command_line_text.h"
#include "ui/redis/server/server_summary.h"
#include "ui/redis/server/server_tab.h"
#include "ui/redis/topology/topology_rows.h"

// Feeds hand-made inputs to the functions behind the Redis server views and compares the exact
// text, order or pointer they return. INFO replies go through parse_info first, and the resulting
// value is what the summary, the status line, the byte fields and the collapsed-section rule read.
// Topology nodes and sampled keys come from two small builders, node and sampled, that fill just
// the fields these checks need. The expected texts are English, so the interface language is
// shared state: the one test that changes it must put it back before it goes on.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis {
namespace {

using db::redis::parse_info;

// Trimmed from the replies of the test servers (INFO everything).
constexpr std::string_view kRedis70 =
    "# Server\r\nredis_version:7.0.15\r\nredis_git_sha1:00000000\r\nredis_mode:standalone\r\n"
    "executable:/usr/bin/redis-server\r\nuptime_in_seconds:90061\r\n\r\n# Clients\r\n"
    "connected_clients:1\r\n\r\n# Memory\r\nused_memory:1048576\r\nused_memory_human:1.00M\r\n"
    "used_memory_peak:3145728\r\nmaxmemory:0\r\nmaxmemory_human:0B\r\n\r\n# Persistence\r\n"
    "aof_enabled:1\r\n\r\n# Stats\r\ninstantaneous_ops_per_sec:12\r\nkeyspace_hits:2\r\n"
    "keyspace_misses:1\r\nevicted_keys:0\r\n\r\n# Replication\r\nrole:master\r\n\r\n"
    "# Keyspace\r\ndb0:keys=1520,expires=12,avg_ttl=0\r\ndb3:keys=5,expires=0,avg_ttl=0\r\n";
constexpr std::string_view kValkey8 =
    "# Server\r\nredis_version:7.2.4\r\nserver_name:valkey\r\nvalkey_version:8.0.1\r\n"
    "server_mode:cluster\r\nuptime_in_seconds:59\r\n\r\n# Memory\r\nused_memory_human:2.5M\r\n"
    "maxmemory:1073741824\r\nmaxmemory_human:1.00G\r\n\r\n# Stats\r\nkeyspace_hits:1\r\n"
    "keyspace_misses:15\r\n\r\n# Replication\r\nrole:slave\r\n";

// Expected figures follow from the reply: 90061 seconds is 1 day, 1 hour, 1 minute and 1 second,
// of which the two largest units are shown; 2 hits and 1 miss give 2/3, or 66.7%; the key total
// adds the databases, 1520 + 5 = 1525. A maxmemory of 0 reads as "No limit" although
// maxmemory_human says 0B.
TEST(ServerSummary, RedisAndValkeyReplies) {
    const auto redis = server::redis_server_summary(parse_info(kRedis70));
    EXPECT_EQ(redis.version, "7.0.15");
    EXPECT_EQ(redis.mode, "Standalone \u00b7 Primary");
    EXPECT_EQ(redis.uptime, "1d 1h");
    EXPECT_EQ(redis.clients, "1");
    EXPECT_EQ(redis.memory_used, "1.00M");
    EXPECT_EQ(redis.memory_limit, "No limit");
    EXPECT_EQ(redis.ops_per_sec, "12");
    EXPECT_EQ(redis.hit_rate, "66.7%");
    EXPECT_EQ(redis.keys, "1525");

    // Valkey's compatible "redis_version" and missing "redis_mode" must not show as its own.
    const auto valkey = server::redis_server_summary(parse_info(kValkey8));
    EXPECT_EQ(valkey.version, "Valkey 8.0.1");
    // The mode comes from server_mode here, and the role "slave" is shown as Replica.
    EXPECT_EQ(valkey.mode, "Cluster \u00b7 Replica");
    EXPECT_EQ(valkey.uptime, "59s");
    EXPECT_EQ(valkey.memory_limit, "Limit 1.00G");
    // 1 hit out of 16 lookups is exactly 6.25%, and this tie is shown as 6.2, not 6.3.
    EXPECT_EQ(valkey.hit_rate, "6.2%");
    // The reply has no Keyspace section, which counts as zero keys rather than as unknown.
    EXPECT_EQ(valkey.keys, "0");
}

// Absent fields give a dash, except where absence has a meaning of its own: no maxmemory reads as
// no limit, and no keyspace lines as 0 keys.
TEST(ServerSummary, PlaceholdersAndUntranslatedValues) {
    const auto empty = server::redis_server_summary({});
    EXPECT_EQ(empty.version, "\u2014");
    EXPECT_EQ(empty.mode, "\u2014 \u00b7 \u2014");
    EXPECT_EQ(empty.uptime, "\u2014");
    EXPECT_EQ(empty.hit_rate, "\u2014");
    EXPECT_EQ(empty.memory_limit, "No limit");
    EXPECT_EQ(empty.keys, "0");
    struct Case {
        std::string_view info;
        std::string mode;
        std::string hit_rate;
        std::string memory_limit;
    };
    // These replies end lines with a bare \n instead of \r\n. An unknown role such as "sentinel"
    // passes through untranslated. No lookups at all, or a negative count, gives a dash instead of
    // a rate. A limit of 5 without its human-readable field still counts as a limit, while a
    // maxmemory of 0 wins over a maxmemory_human of 1G.
    const Case cases[] = {
        {"redis_mode:Cluster\nrole:sentinel\nkeyspace_hits:0\nkeyspace_misses:0\n",
         "Cluster \u00b7 sentinel", "\u2014", "No limit"},
        {"role:replica\nkeyspace_hits:-1\nkeyspace_misses:2\nmaxmemory:5\n",
         "\u2014 \u00b7 Replica", "\u2014", "Limit \u2014"},
        {"keyspace_hits:3\nkeyspace_misses:1\nmaxmemory:0\nmaxmemory_human:1G\n",
         "\u2014 \u00b7 \u2014", "75.0%", "No limit"},
    };
    for (const auto& c : cases) {
        const auto s = server::redis_server_summary(parse_info(c.info));
        EXPECT_EQ(s.mode, c.mode) << c.info;
        EXPECT_EQ(s.hit_rate, c.hit_rate) << c.info;
        EXPECT_EQ(s.memory_limit, c.memory_limit) << c.info;
    }
    // A field that is present but empty is treated like an absent one.
    EXPECT_EQ(server::redis_server_summary(parse_info("uptime_in_seconds:\n")).uptime, "\u2014");
    // The value keeps the space after the colon; neither the parser nor the summary trims it.
    EXPECT_EQ(server::redis_server_summary(parse_info("connected_clients: 12\n")).clients, " 12");
}

TEST(ServerTabTexts, SlowLogRowsAndSettings) {
    // The second argument is an offset from UTC in milliseconds: the timestamp is 22:13:20 UTC on
    // 14 November, and 7,200,000 ms adds two hours, which crosses midnight.
    EXPECT_EQ(server::slowlog_time_text(1'700'000'000, 7'200'000), "2023-11-15 00:13:20");
    // An absurd timestamp must still give a text as wide as a normal date and time, 19 characters.
    EXPECT_EQ(server::slowlog_time_text(std::numeric_limits<std::int64_t>::max(), 0).size(), 19u);
    // Input is in microseconds and output in milliseconds with two decimals: 5 becomes 0.005 ms
    // and rounds up to 0.01, so a very short command does not show as zero. There is no thousands
    // separator.
    EXPECT_EQ(server::slowlog_duration_text(5), "0.01");
    EXPECT_EQ(server::slowlog_duration_text(12345), "12.35");
    EXPECT_EQ(server::slowlog_duration_text(1234567), "1234.57");
    EXPECT_EQ(server::slowlog_duration_text(1500000), "1500.00");
    // Settings that could not be had give no sentence at all; settings with one value missing give
    // the sentence with a dash in its place.
    EXPECT_EQ(server::slowlog_description(std::nullopt), std::nullopt);
    EXPECT_EQ(
        server::slowlog_description(server::ConfigPairs{{"slowlog-log-slower-than", "10000"}}),
        "Logs commands exceeding 10000 microseconds, keeping at most \u2014 entries");
    // An argument is quoted when it holds a space, is empty or has unprintable bytes, so that
    // argument borders stay visible; plain words stay bare.
    EXPECT_EQ(server::format_command_line({"SET", "key", "hello world"}),
              "SET key \"hello world\"");
    EXPECT_EQ(server::format_command_line({""}), "\"\"");
    // The explicit length of 2 is needed, since a plain C string would end at the zero byte.
    EXPECT_EQ(server::format_command_line({std::string("\xff\x00", 2)}), "\"\\xff\\x00\"");
    EXPECT_EQ(server::format_command_line({}), "");

    // Server and Memory start open, while Clients and Keyspace start folded.
    const auto collapsed = server::initially_collapsed(
        parse_info("# Server\na:1\n# Clients\nb:1\n# Memory\nc:1\n# Keyspace\nd:1\n"));
    EXPECT_EQ(collapsed, (std::set<std::string>{"Clients", "Keyspace"}));
    std::vector<db::redis::ClientInfo> clients(3);
    clients[0].idle = 5, clients[0].id = 9;
    clients[1].idle = 0, clients[1].id = 12;
    clients[2].idle = 5, clients[2].id = 3;
    // Least idle clients come first, and equal idle times are ordered by id: 12 (idle 0), then 3
    // and 9 (both idle 5).
    server::sort_clients(clients);
    EXPECT_EQ(clients[0].id, 12u);
    EXPECT_EQ(clients[1].id, 3u);
    EXPECT_EQ(clients[2].id, 9u);
}

// Builds one topology row source. Slot ranges are pairs of first and last slot, both inclusive;
// the defaults describe a healthy node without slots or flags.
db::redis::TopologyNode node(std::string address, bool replica, std::optional<std::string> id,
                             std::optional<std::string> master,
                             std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges = {},
                             bool healthy = true, std::string flags = {}) {
    db::redis::TopologyNode n;
    n.address = std::move(address);
    n.role = replica ? db::redis::NodeRole::Replica : db::redis::NodeRole::Master;
    n.id = std::move(id);
    n.master = std::move(master);
    n.slot_ranges = std::move(ranges);
    n.healthy = healthy;
    n.flags = std::move(flags);
    return n;
}

TEST(TopologyRows, ClusterOrderSlotsAndStatus) {
    db::redis::RedisTopology cluster;
    cluster.nodes = {node("b:2", false, "B", std::nullopt, {{5461, 10922}}),
                     node("a:1", false, "A", std::nullopt, {{0, 5460}}),
                     node("ra:4", true, "RA", "A"),
                     node("c:3", false, "C", std::nullopt, {{10923, 16383}}, false, "master,fail"),
                     node("orphan:9", true, "RX", "GONE"),
                     node("rb:5", true, "RB", "B")};
    const auto rows = topology::topology_rows(cluster);
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r.address);
    // Primaries keep their input order, each followed by its own replicas, so rb:5 moves up from
    // last place to sit under b:2. A replica whose primary is not in the list goes to the end.
    EXPECT_EQ(order, (std::vector<std::string>{"b:2", "rb:5", "a:1", "ra:4", "c:3", "orphan:9"}));
    // The primary's id "B" is resolved to its address; an id that matches no node, like "GONE"
    // below, is shown as it is.
    EXPECT_EQ(rows[1].master, "b:2");
    EXPECT_EQ(rows[5].master, "GONE");
    EXPECT_EQ(rows[0].master, "\u2014");
    EXPECT_EQ(rows[0].slot_text, "5461-10922");
    EXPECT_EQ(rows[1].slot_text, "\u2014");
    EXPECT_EQ(rows[4].status, "master,fail");
    EXPECT_FALSE(rows[4].ok);
    EXPECT_EQ(rows[0].status, "OK");
    // A failing primary still covers its slots.
    EXPECT_EQ(topology::summary_text(cluster),
              "3 primaries \u00b7 3 replicas \u00b7 16384 slots covered");

    db::redis::RedisTopology partial;
    // Overlapping, reversed and single-slot ranges: 0-99 and 50-149 together cover 150 slots,
    // 300-200 covers none and 7 is already counted. The range text, in contrast, prints the ranges
    // as given, without merging.
    partial.nodes = {
        node("a:1", false, "A", std::nullopt, {{0, 99}, {50, 149}, {300, 200}, {7, 7}}),
        node("b:2", false, "B", std::nullopt, {}, false, "")};
    EXPECT_EQ(topology::uncovered_slots(partial.nodes), 16384u - 150u);
    EXPECT_EQ(topology::format_slot_ranges(partial.nodes[0].slot_ranges),
              "0-99, 50-149, 300-200, 7");
    // With no flags to quote, an unhealthy node gets a plain "Down".
    EXPECT_EQ(topology::topology_rows(partial)[1].status, "Down");
    EXPECT_EQ(topology::summary_text(partial),
              "2 primaries \u00b7 0 replicas \u00b7 16234 slots not covered");
}

TEST(TopologyRows, SentinelAndStandalone) {
    db::redis::RedisTopology sentinel;
    // The presence of this part selects Sentinel mode. Its nodes have no ids, so a replica names
    // its primary by address.
    sentinel.sentinel = db::redis::SentinelPart{"mymaster", {{"s:1", true}}};
    sentinel.nodes = {node("m:1", false, std::nullopt, std::nullopt),
                      node("r:2", true, std::nullopt, "m:1")};
    EXPECT_EQ(topology::mode_of(sentinel), topology::TopologyMode::Sentinel);
    EXPECT_EQ(topology::summary_text(sentinel), "Master mymaster \u00b7 m:1");
    EXPECT_EQ(topology::topology_rows(sentinel)[1].master, "m:1");
    // With no primary among the nodes, the summary keeps the master's name and shows a dash for
    // its address.
    sentinel.nodes = {node("r:2", true, std::nullopt, "m:1")};
    EXPECT_EQ(topology::summary_text(sentinel), "Master mymaster \u00b7 \u2014");

    db::redis::RedisTopology standalone;
    standalone.nodes = {node("127.0.0.1:6379", false, std::nullopt, std::nullopt)};
    EXPECT_EQ(topology::mode_of(standalone), topology::TopologyMode::Standalone);
    EXPECT_EQ(topology::summary_text(standalone), "");
}

// The last argument is the type name as text, used with Kind::Other for types without a kind of
// their own.
overview::SampledKey sampled(std::string key, db::redis::KeyType::Kind kind,
                             std::optional<std::uint64_t> memory, std::string other = {}) {
    overview::SampledKey k;
    k.key = std::move(key);
    k.details.key_type = {kind, std::move(other)};
    k.details.memory = memory;
    return k;
}

TEST(OverviewFigures, TypeCountsLargestKeysAndShares) {
    using Kind = db::redis::KeyType::Kind;
    std::vector<overview::SampledKey> sample;
    for (int i = 0; i < 10; ++i)
        sample.push_back(sampled("s" + std::to_string(i), Kind::String, 1));
    for (int i = 0; i < 10; ++i) sample.push_back(sampled("h" + std::to_string(i), Kind::Hash, 1));
    for (int i = 0; i < 3; ++i) sample.push_back(sampled("l" + std::to_string(i), Kind::List, 1));
    const auto counts = overview::type_counts(sample);
    ASSERT_EQ(counts.size(), 3u);
    // Hashes and strings tie at 10 each; Hash comes first although the strings were sampled
    // earlier, so the order does not depend on the sample.
    EXPECT_EQ(counts[0].type.kind, Kind::Hash);
    EXPECT_EQ(counts[1].type.kind, Kind::String);
    EXPECT_EQ(counts[2].type.kind, Kind::List);
    EXPECT_EQ(overview::type_share_text(10, 23), "10 \u00b7 43%");
    EXPECT_EQ(overview::type_share_text(3, 23), "3 \u00b7 13%");
    // 1 of 8 is exactly 12.5%, shown as 12. A share that is above zero but would round to 0, such
    // as 3 of 1000, reads "<1%".
    EXPECT_EQ(overview::type_share_text(1, 8), "1 \u00b7 12%");
    EXPECT_EQ(overview::type_share_text(3, 1000), "3 \u00b7 <1%");
    EXPECT_EQ(overview::type_share_text(1234, 1234), "1,234 \u00b7 100%");

    const auto module = overview::type_counts({sampled("j", Kind::Other, 1, "ReJSON-RL")});
    ASSERT_EQ(module.size(), 1u);
    EXPECT_EQ(module[0].type.other, "ReJSON-RL");

    std::vector<overview::SampledKey> sized = {
        sampled("b", Kind::String, 100),     sampled("a", Kind::String, 100),
        sampled("big", Kind::Hash, 3 << 20), sampled("none", Kind::Set, std::nullopt),
        sampled("q", Kind::List, 768 << 10), sampled("ab", Kind::String, 100),
        sampled("z", Kind::String, 1),       sampled("y", Kind::String, 2)};
    // Five of the eight keys are returned, largest first, with the tie at 100 bytes broken by
    // name: a, ab, b. The key of unknown size is not among them.
    const auto largest = overview::largest_keys(sized);
    std::vector<std::string> names;
    for (const auto* k : largest) names.push_back(k->key);
    EXPECT_EQ(names, (std::vector<std::string>{"big", "q", "a", "ab", "b"}));
    EXPECT_FLOAT_EQ(overview::share_of(768 << 10, 3 << 20), 0.25f);
    // A largest size of 0 gives an empty share instead of a division by zero.
    EXPECT_FLOAT_EQ(overview::share_of(5, 0), 0.0f);
}

TEST(OverviewFigures, StatusLineAndByteFields) {
    const auto info = parse_info(kRedis70);
    EXPECT_EQ(overview::status_line(std::string("Redis 7.0.15"), info),
              "Redis 7.0.15 \u00b7 Standalone \u00b7 Primary \u00b7 1d 1h \u00b7 AOF");
    // Unlike the server summary, the status line drops parts it has no value for and shows no
    // dashes.
    EXPECT_EQ(
        overview::status_line(std::nullopt, parse_info("redis_mode:standalone\nrole:master\n")),
        "Standalone \u00b7 Primary");
    // The uptime is the Redis window's duration text, in the interface language.
    lib::i18n::set_locale("zh-CN");
    const auto chinese = overview::status_line(std::nullopt, info);
    // Restored before the checks, because the texts expected from here on are English.
    lib::i18n::set_locale("en");
    EXPECT_NE(chinese.find("1\u5929 1\u5c0f\u65f6"), std::string::npos) << chinese;
    // 3145728 bytes is 3 × 1024 × 1024.
    EXPECT_EQ(overview::info_bytes(info, "used_memory_peak"), "3 MB");
    EXPECT_EQ(overview::info_bytes(info, "missing"), "\u2014");
}

TEST(NodeChoice, AutomaticChoiceLabelsAndTheActiveDriver) {
    using node_choice::NodeChoice;
    NodeChoice choice;
    choice.nodes = {{"r:1", false, true}, {"p:2", true, true}, {"p:3", true, true}};
    // A healthy primary is preferred over the replica listed before it, and the first of two
    // primaries wins.
    EXPECT_EQ(node_choice::automatic_choice(choice), "p:2");
    choice.nodes = {{"r:1", false, true}, {"r:2", false, false}};
    EXPECT_EQ(node_choice::automatic_choice(choice), "r:1");
    choice.chosen = "r:2";
    // Once a node is chosen, nothing is picked automatically, even though the chosen one is down.
    EXPECT_EQ(node_choice::automatic_choice(choice), std::nullopt);
    EXPECT_EQ(node_choice::picker_label(choice).toStdString(), "r:2 \u00b7 Replica (down)");
    choice.chosen = "gone:9";
    // A chosen address that is no longer in the list gives the prompt, not the stale address.
    EXPECT_EQ(node_choice::picker_label(choice).toStdString(), "Select node");
    EXPECT_EQ(node_choice::node_label({"[::1]:7000", true, true}).toStdString(),
              "[::1]:7000 \u00b7 Master");

    // A made-up address is enough because the pointer is just compared. The deleter must do
    // nothing, since deleting that address would crash.
    std::shared_ptr<db::redis::KvDriver> own(reinterpret_cast<db::redis::KvDriver*>(0x1),
                                             [](auto*) {});
    NodeChoice one;
    one.nodes = {{"a:1", true, true}};
    // With a single node the connection's own driver serves it, so no choice has to be made.
    EXPECT_EQ(node_choice::active_driver(one, own), own);
    EXPECT_EQ(node_choice::automatic_choice(one), std::nullopt);
    NodeChoice two;
    two.nodes = {{"a:1", true, true}, {"b:2", true, true}};
    EXPECT_EQ(node_choice::active_driver(two, own), nullptr);
    two.chosen = "a:1";
    // A chosen node without a session yields no driver; falling back to the own driver would show
    // another node's data under the chosen name.
    EXPECT_EQ(node_choice::active_driver(two, own), nullptr);
    std::shared_ptr<db::redis::KvDriver> node(reinterpret_cast<db::redis::KvDriver*>(0x2),
                                              [](auto*) {});
    two.sessions["a:1"] = node;
    EXPECT_EQ(node_choice::active_driver(two, own), node);
    // Sessions are looked up by the exact address, so a trailing space finds nothing.
    EXPECT_EQ(node_choice::node_sessions_get(two, "a:1 "), nullptr);
}

}  // namespace
}  // namespace velmo::ui::redis
