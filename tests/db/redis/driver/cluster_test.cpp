#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "db/redis/driver/cluster_routing.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/reply_format.h"
#include "db/redis/topology.h"
#include "servers/test_servers.h"
#include "support/server_lock.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

class RedisClusterDriver : public ::testing::TestWithParam<Product> {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(cluster, cluster_of(GetParam()));
        connect_to(cluster);
    }
    void connect_to(const test_servers::RedisCluster& cluster) {
        cluster_ = cluster;
        EndpointConfig c;
        c.connect_timeout = std::chrono::seconds(5);
        Cluster seeds;
        seeds.seeds.push_back({cluster.host, static_cast<std::uint16_t>(cluster.ports.front())});
        c.deployment = seeds;
        auto opened = RedisDriver::connect(c);
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        prefix_ = std::string("c:") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    }
    std::string key(int i) const { return prefix_ + std::to_string(i); }
    std::shared_ptr<RedisDriver> driver_;
    std::string prefix_;
    test_servers::RedisCluster cluster_;
};

TEST(KeySlot, HashTagsAndKnownSlots) {
    EXPECT_EQ(key_slot("foo"), 12182);
    EXPECT_EQ(key_slot("{user1000}.following"), key_slot("{user1000}.followers"));
    EXPECT_EQ(key_slot("{}x"), key_slot("{}x"));
    EXPECT_NE(key_slot("{}x"), key_slot("x"));
    EXPECT_EQ(key_slot("a{b}c"), key_slot("b"));
}

// The replies of every master become one: an error of any master stands for the command where
// every master must succeed, and is passed over where one success is enough.
TEST(MasterJoin, RepliesOfEveryMasterBecomeOne) {
    using R = RedisReply;
    const auto integer = [](std::int64_t v) { return R{R::Integer{v}}; };
    const auto error = R{R::Error{"ERR no"}};
    const auto flags = [&](std::vector<std::int64_t> v) {
        R::Array a;
        for (auto n : v) a.items.push_back(integer(n));
        return R{a};
    };
    const struct {
        MasterJoin join;
        std::vector<R> replies;
        R joined;
    } cases[] = {
        {MasterJoin::Sum, {integer(2), integer(3)}, integer(5)},
        {MasterJoin::Sum, {integer(2), error}, error},
        {MasterJoin::Minimum, {integer(2), integer(1), integer(3)}, integer(1)},
        {MasterJoin::LogicalAnd, {flags({1, 1, 0}), flags({1, 0, 0})}, flags({1, 0, 0})},
        {MasterJoin::Concatenated, {flags({1}), flags({}), flags({2, 3})}, flags({1, 2, 3})},
        {MasterJoin::AllSucceeded, {R{R::Status{"OK"}}, error}, error},
        {MasterJoin::OneSucceeded, {error, R{R::Status{"OK"}}}, R{R::Status{"OK"}}},
        {MasterJoin::OneSucceeded, {error, error}, error},
        {MasterJoin::AnyNonNil, {R{R::Nil{}}, R{R::Bulk{"k"}}}, R{R::Bulk{"k"}}},
        {MasterJoin::AnyNonNil, {R{R::Nil{}}, R{R::Nil{}}}, R{R::Nil{}}},
        {MasterJoin::Sum,
         {integer(1), R{R::Status{"OK"}}},
         R{R::Error{"ERR the masters' replies could not be joined into one"}}},
    };
    for (const auto& c : cases) {
        const auto joined = join_master_replies(c.join, c.replies);
        EXPECT_EQ(format_reply(joined, false, true), format_reply(c.joined, false, true))
            << static_cast<int>(c.join);
    }
}

// The cluster's own first master must be the topology's first master, whose order is that of
// the address texts: otherwise one-node operations would read and write on different nodes.
TEST(ClusterMasters, OrderFollowsTheAddressTexts) {
    struct Case {
        HostPort a, b;
        bool before;
    };
    const Case cases[] = {
        {{"127.0.0.1", 10000}, {"127.0.0.1", 9999}, true},
        {{"127.0.0.1", 9999}, {"127.0.0.1", 10000}, false},
        {{"10.0.0.2", 6379}, {"10.0.0.10", 6379}, false},
        {{"::1", 7000}, {"127.0.0.1", 7000}, false},  // "[" sorts after digits
        {{"127.0.0.1", 7000}, {"127.0.0.1", 7000}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(address_before(c.a, c.b), c.before)
            << c.a.host << ":" << c.a.port << " vs " << c.b.host << ":" << c.b.port;
    }
}

TEST_P(RedisClusterDriver, CommandsGoToTheirSlotsAndScanCoversEveryMaster) {
    std::vector<CommandWords> writes;
    for (int i = 0; i < 200; ++i) writes.push_back({"SET", key(i), std::to_string(i)});
    auto written = driver_->run_pipeline(0, writes);
    ASSERT_TRUE(written) << written.error().display();
    for (const auto& reply : *written) {
        ASSERT_FALSE(std::holds_alternative<RedisReply::Error>(reply.value))
            << std::get<RedisReply::Error>(reply.value).text;
    }
    std::set<std::string> seen;
    ScanCursor cursor;
    for (int steps = 0; !cursor.done(); ++steps) {
        ASSERT_LT(steps, 10000);
        auto page = driver_->scan_keys(0, cursor, prefix_ + "*", std::nullopt, 100);
        ASSERT_TRUE(page) << page.error().display();
        seen.insert(page->keys.begin(), page->keys.end());
        cursor = page->next;
    }
    EXPECT_EQ(seen.size(), 200u);
    auto details = driver_->key_details(0, {key(1), key(2), key(3)});
    ASSERT_TRUE(details) << details.error().display();
    ASSERT_TRUE((*details)[2]);
    EXPECT_EQ((*details)[2]->length, 1u);
    auto dumps = driver_->dump_key(0, {key(1), key(2)});
    ASSERT_TRUE(dumps);
    EXPECT_EQ(driver_->restore_keys(0, *dumps, true).value_or(0), 2u);
    std::vector<CommandWords> deletes;
    for (int i = 0; i < 200; ++i) deletes.push_back({"DEL", key(i)});
    ASSERT_TRUE(driver_->run_pipeline(0, deletes));
}

// The scan walks the masters in the topology's order, its cursor naming the master by address;
// a cursor whose master is gone is refused instead of being read on another node.
TEST_P(RedisClusterDriver, TheScanCursorNamesItsMasterAndNoticesAChangedTopology) {
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    std::vector<std::string> masters;
    std::string replica;
    for (const auto& node : topology->nodes) {
        if (node.role == NodeRole::Master && !node.slot_ranges.empty())
            masters.push_back(node.address);
        if (node.role == NodeRole::Replica) replica = node.address;
    }
    ASSERT_GE(masters.size(), 2u);
    std::vector<std::string> walked;
    ScanCursor cursor;
    for (int steps = 0; !cursor.done(); ++steps) {
        ASSERT_LT(steps, 10000);
        auto page = driver_->scan_keys(0, cursor, prefix_ + "*", std::nullopt, 1000);
        ASSERT_TRUE(page) << page.error().display();
        cursor = page->next;
        if (const auto* at = std::get_if<ScanCursor::Cluster>(&cursor.value)) {
            if (walked.empty() || walked.back() != at->address) walked.push_back(at->address);
        }
    }
    walked.insert(walked.begin(), masters.front());
    walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
    EXPECT_EQ(walked, masters);

    for (const auto& gone : {std::string("127.0.0.1:1"), replica}) {
        if (gone.empty()) continue;
        auto refused =
            driver_->scan_keys(0, {ScanCursor::Cluster{gone, 7}}, std::nullopt, std::nullopt, 10);
        ASSERT_FALSE(refused) << gone;
        EXPECT_EQ(message(refused.error()), "Cluster topology changed during the scan (" + gone +
                                                " is no longer a master); scan again");
    }
    auto single = driver_->scan_keys(0, {ScanCursor::Node{5}}, std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(single) << single.error().display();
    EXPECT_TRUE(single->keys.empty());
    EXPECT_TRUE(single->next.done());
}

TEST_P(RedisClusterDriver, TheDatabaseListSumsEveryPrimary) {
    // Keys spread over the slots, so over every primary; three of them expire. Other tests use the
    // cluster at the same time, so the sums are at least ours.
    std::vector<CommandWords> writes;
    for (int i = 0; i < 60; ++i) writes.push_back({"SET", key(i), "v"});
    for (int i = 0; i < 3; ++i) writes.push_back({"EXPIRE", key(i), "600"});
    ASSERT_TRUE(driver_->run_pipeline(0, writes));
    auto after = driver_->list_databases();
    ASSERT_TRUE(after) << after.error().display();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front().index, 0u);
    EXPECT_GE(after->front().keys, 60u);
    EXPECT_GE(after->front().expires, 3u);
    std::vector<CommandWords> deletes;
    for (int i = 0; i < 60; ++i) deletes.push_back({"DEL", key(i)});
    ASSERT_TRUE(driver_->run_pipeline(0, deletes));
}

TEST_P(RedisClusterDriver, TopologyListsEveryMasterWithItsSlotsThenItsReplica) {
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    EXPECT_FALSE(topology->sentinel);
    std::size_t masters = 0, replicas = 0, slots = 0;
    std::optional<std::string> last_master;
    for (const auto& node : topology->nodes) {
        EXPECT_TRUE(node.id) << node.address;
        EXPECT_TRUE(node.healthy) << node.address;
        EXPECT_EQ(node.flags.find("myself"), std::string::npos) << node.flags;
        if (node.role == NodeRole::Replica) {
            ++replicas;
            // Each replica follows its own master.
            EXPECT_EQ(node.master, last_master) << node.address;
            EXPECT_TRUE(node.slot_ranges.empty()) << node.address;
            continue;
        }
        ++masters;
        last_master = node.id;
        for (const auto& [first, last] : node.slot_ranges) slots += last - first + 1u;
    }
    EXPECT_EQ(masters, cluster_.ports.size());
    EXPECT_EQ(replicas, cluster_.replica_ports.size());
    EXPECT_EQ(slots, kSlotCount);
}

TEST_P(RedisClusterDriver, OnlyDatabaseZeroAndEditsRunPerSlot) {
    auto refused = driver_->scan_keys(1, {}, std::nullopt, std::nullopt, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "Redis Cluster only has database 0");
    EXPECT_EQ(message(driver_->run_pipeline(5, {{"PING"}}).error()),
              "Redis Cluster only has database 0");
    // An empty key list needs no connection, so it is answered whatever the database.
    EXPECT_TRUE(driver_->key_details(5, {}).value().empty());
    EXPECT_EQ(message(driver_->key_details(5, {key(1)}).error()),
              "Redis Cluster only has database 0");

    auto applied =
        driver_->apply_key_edits(0, {edit::SetString{key(1), "a"}, edit::SetString{key(2), "b"},
                                     edit::SetString{key(3), "c"}, edit::Delete{key(1)}});
    ASSERT_TRUE(applied) << applied.error().display();
    auto got = driver_->run_pipeline(0, {{"GET", key(1)}, {"GET", key(2)}});
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<RedisReply::Nil>((*got)[0].value));
    EXPECT_EQ(std::get<RedisReply::Bulk>((*got)[1].value).bytes, "b");
    EXPECT_FALSE(driver_->server_version().value_or("").empty());
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", key(2)}, {"DEL", key(3)}}));
}

TEST_P(RedisClusterDriver, AFailingSlotReportsTheEditsOfTheSlotsBeforeIt) {
    // Three keys in three slots; the last group fails inside its EXEC (LSET of a missing list).
    std::vector<std::string> keys;
    for (int i = 0; keys.size() < 3; ++i) {
        const auto k = key(i);
        if (std::none_of(keys.begin(), keys.end(),
                         [&](const auto& o) { return key_slot(o) == key_slot(k); })) {
            keys.push_back(k);
        }
    }
    ASSERT_TRUE(driver_->apply_key_edits(
        0, {edit::SetString{keys[0], "a"}, edit::SetString{keys[1], "b"}}));
    auto run = driver_->run_key_edits(
        0, {edit::Delete{keys[0]}, edit::Delete{keys[1]}, edit::ListSet{keys[2], 0, "x"}});
    ASSERT_FALSE(run.outcome);
    EXPECT_EQ(run.applied, 2u);
    EXPECT_EQ(driver_->key_details(0, {keys[0], keys[1]}).value(),
              (std::vector<std::optional<KeyDetails>>{std::nullopt, std::nullopt}));

    auto whole = driver_->run_key_edits(0, {edit::Delete{keys[0]}, edit::Delete{keys[2]}});
    ASSERT_TRUE(whole.outcome);
    EXPECT_EQ(whole.applied, 2u);

    // A new key goes to its slot's master under WATCH, and a second create finds it.
    auto created = driver_->create_key(0, keys[2], {edit::CreateString{keys[2], "v", 60000}});
    ASSERT_TRUE(created) << created.error().display();
    EXPECT_EQ(*created, CreateOutcome::Created);
    auto again = driver_->create_key(0, keys[2], {edit::SetAdd{keys[2], "m"}});
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, CreateOutcome::AlreadyExists);
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", keys[2]}}));
}

TEST_P(RedisClusterDriver, OneNodeOperationsGoToTheFirstPrimary) {
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    auto address = first_primary_address(topology->nodes);
    ASSERT_TRUE(address);
    auto primary = driver_->first_primary_driver();
    ASSERT_TRUE(primary) << primary.error().display();
    ASSERT_TRUE(*primary);
    // Node drivers of a cluster are kept: the same address gives the same driver.
    auto again = driver_->node_driver(*address);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->get(), primary->get());
    // A node connected anew is kept by no one else: a driver and a connection of its own.
    const auto client_id = [](KvDriver& node) {
        auto id = node.run_pipeline(0, {{"CLIENT", "ID"}});
        return id ? std::get<RedisReply::Integer>((*id)[0].value).value : -1;
    };
    auto fresh = driver_->connect_node(*address);
    ASSERT_TRUE(fresh) << fresh.error().display();
    EXPECT_NE(fresh->get(), primary->get());
    EXPECT_EQ(fresh->use_count(), 1);
    EXPECT_NE(client_id(**fresh), client_id(**primary));
    auto role = (*primary)->run_pipeline(0, {{"ROLE"}});
    ASSERT_TRUE(role);
    EXPECT_EQ(
        std::get<RedisReply::Bulk>(std::get<RedisReply::Array>((*role)[0].value).items[0].value)
            .bytes,
        "master");

    auto users = driver_->list_acl_users();
    ASSERT_TRUE(users) << users.error().display();
    auto from_primary = (*primary)->list_acl_users();
    ASSERT_TRUE(from_primary) << from_primary.error().display();
    EXPECT_EQ(*users, *from_primary);
    EXPECT_TRUE(std::any_of(users->begin(), users->end(),
                            [](const AclUserLine& u) { return u.user == "default"; }));

    EXPECT_EQ(message(driver_->subscribe({}, {}).error()),
              "Specify at least one channel or pattern");
    const std::string channel = prefix_ + "news";
    auto subscription = driver_->subscribe({channel}, {});
    ASSERT_TRUE(subscription) << subscription.error().display();
    EXPECT_EQ((*primary)->pubsub_channels(channel).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{channel}));
    EXPECT_GE(driver_->publish(channel, "hello").value_or(0), 1);
    auto got = (*subscription)->next_message(std::chrono::seconds(2));
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->payload, "hello");
    EXPECT_FALSE(driver_->master_switches());
}

// The owner of `slot` in the map `node` holds ("" when none).
std::string owner_seen_by(client::Connection& node, std::uint16_t slot) {
    auto reply = node.command({"CLUSTER", "SLOTS"});
    const auto* ranges = reply ? std::get_if<RedisReply::Array>(&reply->value) : nullptr;
    if (!ranges) return {};
    for (const auto& range : ranges->items) {
        const auto* fields = std::get_if<RedisReply::Array>(&range.value);
        if (!fields || fields->items.size() < 3) continue;
        const auto* first = std::get_if<RedisReply::Integer>(&fields->items[0].value);
        const auto* last = std::get_if<RedisReply::Integer>(&fields->items[1].value);
        const auto* master = std::get_if<RedisReply::Array>(&fields->items[2].value);
        if (!first || !last || !master || master->items.size() < 3) continue;
        if (first->value <= slot && slot <= last->value) {
            const auto* id = std::get_if<RedisReply::Bulk>(&master->items[2].value);
            return id ? id->bytes : std::string{};
        }
    }
    return {};
}

// Each master's config epoch as `node` knows it (node id, epoch text), from CLUSTER NODES.
std::map<std::string, std::string> epochs_seen_by(client::Connection& node) {
    std::map<std::string, std::string> epochs;
    auto reply = node.command({"CLUSTER", "NODES"});
    const auto* text = reply ? std::get_if<RedisReply::Bulk>(&reply->value) : nullptr;
    if (!text) return epochs;
    std::istringstream lines(text->bytes);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, address, flags, master, ping, pong, epoch;
        if (!(fields >> id >> address >> flags >> master >> ping >> pong >> epoch)) continue;
        if (flags.find("master") != std::string::npos) epochs[id] = epoch;
    }
    return epochs;
}

// The masters of a cluster of its own, told directly, as a resharding tells them.
class SlotMover {
  public:
    SlotMover(const std::vector<std::unique_ptr<client::Connection>>& nodes,
              const std::vector<std::string>& ids, std::uint16_t slot)
        : nodes_(nodes), ids_(ids), slot_(std::to_string(slot)), slot_number_(slot) {}

    // Moves the slot from `from` to `to`; done once every master's map names `to`.
    void move(const std::string& from, const std::string& to) {
        ASSERT_NO_FATAL_FAILURE(settle(from));
        // A master bumps its epoch when it takes a slot out of an import, but only to one past the
        // greatest it knows. Had it not heard of a bump made since (the last move's), both masters
        // could end with one epoch, and the collision rule could hand the slot back to the old
        // owner while the old owner, told, names the new one: nobody claims the slot. So every
        // master first knows every master's epoch.
        ASSERT_NO_FATAL_FAILURE(wait_for_known_epochs());
        const auto target = index_of(to);
        const auto source = index_of(from);
        send(target, {"CLUSTER", "SETSLOT", slot_, "IMPORTING", from});
        send(source, {"CLUSTER", "SETSLOT", slot_, "MIGRATING", to});
        // The new owner first: its epoch is now the greatest, so no stale claim of the old owner
        // wins the slot back.
        send(target, {"CLUSTER", "SETSLOT", slot_, "NODE", to});
        send(source, {"CLUSTER", "SETSLOT", slot_, "NODE", to});
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (i != target && i != source) send(i, {"CLUSTER", "SETSLOT", slot_, "NODE", to});
        ASSERT_NO_FATAL_FAILURE(settle(to));
    }

    // Waits until every master names `owner`. When they do not within 3 s (a run that failed
    // earlier left the slot between owners), `owner` takes the greatest epoch and every master is
    // told again.
    void settle(const std::string& owner) {
        const auto started = std::chrono::steady_clock::now();
        auto told = started;
        while (!agreed(owner) &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
            if (std::chrono::steady_clock::now() - told > std::chrono::seconds(3)) {
                const auto i = index_of(owner);
                send(i, {"CLUSTER", "BUMPEPOCH"});
                send(i, {"CLUSTER", "SETSLOT", slot_, "STABLE"});
                send(i, {"CLUSTER", "SETSLOT", slot_, "NODE", owner});
                for (std::size_t other = 0; other < nodes_.size(); ++other) {
                    if (other == i) continue;
                    send(other, {"CLUSTER", "SETSLOT", slot_, "STABLE"});
                    send(other, {"CLUSTER", "SETSLOT", slot_, "NODE", owner});
                }
                told = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(agreed(owner))
            << "the masters do not agree that slot " << slot_ << " is " << owner << "'s";
    }

  private:
    bool agreed(const std::string& owner) const {
        return std::all_of(nodes_.begin(), nodes_.end(), [&](const auto& node) {
            return owner_seen_by(*node, slot_number_) == owner;
        });
    }

    void wait_for_known_epochs() const {
        const auto known = [&] {
            const auto first = epochs_seen_by(*nodes_.front());
            return first.size() == nodes_.size() &&
                   std::all_of(nodes_.begin(), nodes_.end(),
                               [&](const auto& node) { return epochs_seen_by(*node) == first; });
        };
        // Masters hear each other's epochs in their pings, at least every half node time-out.
        const auto started = std::chrono::steady_clock::now();
        while (!known() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(known()) << "the masters do not know one another's epochs";
    }

    std::size_t index_of(const std::string& id) const {
        return static_cast<std::size_t>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    }

    void send(std::size_t i, const CommandWords& words) const {
        ASSERT_LT(i, nodes_.size());
        auto reply = nodes_[i]->command(words);
        ASSERT_TRUE(reply) << reply.error().text;
        ASSERT_FALSE(std::holds_alternative<RedisReply::Error>(reply->value))
            << std::get<RedisReply::Error>(reply->value).text;
    }

    const std::vector<std::unique_ptr<client::Connection>>& nodes_;
    const std::vector<std::string>& ids_;
    std::string slot_;
    std::uint16_t slot_number_;
};

// Tests that move slots run on a cluster no other test uses.
class RedisSlotCluster : public RedisClusterDriver {
  protected:
    void SetUp() override {
        // Moving or dropping a slot changes the whole cluster's state (a slot without a master
        // fails every command): one test at a time, across test processes too.
        lock_.emplace("redis-slot-cluster-" + std::to_string(static_cast<int>(GetParam())));
        VELMO_REQUIRE_SERVER(cluster, slot_cluster_of(GetParam()));
        connect_to(cluster);
    }
    std::optional<::velmo::test::ServerLock> lock_;
    // A connection to every node, and the node ids in the same order.
    void open_nodes() {
        for (int port : cluster_.ports) {
            client::ConnectInfo info;
            info.host = cluster_.host;
            info.port = static_cast<std::uint16_t>(port);
            auto opened = client::Connection::open(info, std::chrono::seconds(5));
            ASSERT_TRUE(opened) << opened.error().text;
            auto id = (*opened)->command({"CLUSTER", "MYID"});
            ASSERT_TRUE(id);
            ids_.push_back(std::get<RedisReply::Bulk>(id->value).bytes);
            nodes_.push_back(std::move(*opened));
        }
    }
    std::vector<std::unique_ptr<client::Connection>> nodes_;
    std::vector<std::string> ids_;
};

// The driver's slot map goes stale when a slot moves: batches follow the redirection, and a
// transaction the server discarded for it is sent once more to the new owner.
TEST_P(RedisSlotCluster, ASlotThatMovedIsFollowed) {
    const std::string moved_key = "{velmo-moved-slot}" + prefix_;
    const auto slot = key_slot(moved_key);
    ASSERT_NO_FATAL_FAILURE(open_nodes());
    const auto& nodes = nodes_;
    const auto& ids = ids_;
    // The owner of the slot, as the driver's map has it.
    std::string owner;
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    for (const auto& node : topology->nodes) {
        for (const auto& [first, last] : node.slot_ranges) {
            if (first <= slot && slot <= last && node.id) owner = *node.id;
        }
    }
    ASSERT_FALSE(owner.empty());
    const auto other =
        *std::find_if(ids.begin(), ids.end(), [&](const std::string& id) { return id != owner; });

    // Away and back: each time the map the driver holds is stale.
    SlotMover mover(nodes, ids, slot);
    for (const auto& [from, to, value] :
         {std::tuple{owner, other, "moved"}, std::tuple{other, owner, "back"}}) {
        ASSERT_NO_FATAL_FAILURE(mover.move(from, to));
        auto applied = driver_->apply_key_edits(0, {edit::SetString{moved_key, value}});
        EXPECT_TRUE(applied) << applied.error().display();
        auto read = driver_->run_pipeline(0, {{"GET", moved_key}, {"DEL", moved_key}});
        ASSERT_TRUE(read) << read.error().display();
        const auto* bytes = std::get_if<RedisReply::Bulk>(&(*read)[0].value);
        ASSERT_TRUE(bytes) << value;
        EXPECT_EQ(bytes->bytes, value);
    }
}

// A slot that no master serves is refused by number, not sent to some other master.
TEST_P(RedisSlotCluster, ASlotWithoutAMasterIsRefused) {
    const std::string orphan_key = "{velmo-orphan-slot}" + prefix_;
    const auto slot = key_slot(orphan_key);
    ASSERT_NO_FATAL_FAILURE(open_nodes());
    const auto& nodes = nodes_;
    const auto& ids = ids_;
    SlotMover mover(nodes, ids, slot);
    const std::string owner = owner_seen_by(*nodes.front(), slot);
    ASSERT_FALSE(owner.empty());
    ASSERT_NO_FATAL_FAILURE(mover.settle(owner));
    const auto owner_node =
        static_cast<std::size_t>(std::find(ids.begin(), ids.end(), owner) - ids.begin());
    ASSERT_LT(owner_node, nodes.size());

    const auto told = [](client::Connection& node, const CommandWords& words) {
        auto reply = node.command(words);
        return reply && !std::holds_alternative<RedisReply::Error>(reply->value);
    };
    for (const auto& node : nodes)
        ASSERT_TRUE(told(*node, {"CLUSTER", "DELSLOTS", std::to_string(slot)}));
    auto plain = driver_->apply_key_edits(0, {edit::SetString{orphan_key, "x"}});
    auto guarded = driver_->run_guarded_edits(0, {edit::SetString{orphan_key, "x"}},
                                              EditGuard{orphan_key, {}});
    // The slot back to its owner before anything is checked.
    ASSERT_TRUE(told(*nodes[owner_node], {"CLUSTER", "ADDSLOTS", std::to_string(slot)}));
    ASSERT_NO_FATAL_FAILURE(mover.settle(owner));

    const std::string refusal = "Query failed: No master serves slot " + std::to_string(slot);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().display(), refusal);
    ASSERT_FALSE(guarded.outcome);
    EXPECT_EQ(guarded.outcome.error().display(), refusal);
    EXPECT_TRUE(driver_->apply_key_edits(0, {edit::SetString{orphan_key, "x"}}));
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", orphan_key}}));
}

// Commands the user types that act on the whole database reach every master, in the console
// and in command files, and their replies are joined into the cluster's; those whose answer is
// one node's are refused with the reason. The slot cluster is held alone, so it may be emptied.
TEST_P(RedisSlotCluster, WholeDatabaseCommandsReachEveryMaster) {
    ASSERT_NO_FATAL_FAILURE(open_nodes());
    const auto node_keys = [&] {
        std::int64_t keys = 0;
        for (const auto& node : nodes_) {
            auto size = node->command({"DBSIZE"});
            if (size) keys += std::get<RedisReply::Integer>(size->value).value;
        }
        return keys;
    };
    std::vector<CommandWords> writes;
    for (int i = 0; i < 60; ++i) writes.push_back({"SET", key(i), "v"});
    ASSERT_TRUE(driver_->run_pipeline(0, writes));
    auto session = driver_->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    const auto console = [&](const CommandWords& words) {
        auto output = (*session)->run(words, 10000);
        EXPECT_TRUE(output) << words[0] << ": " << output.error().display();
        return output ? output->reply : RedisReply{};
    };
    const auto integer = [](const RedisReply& reply) {
        const auto* number = std::get_if<RedisReply::Integer>(&reply.value);
        return number ? number->value : -1;
    };
    const auto item_count = [](const RedisReply& reply) {
        const auto* items = std::get_if<RedisReply::Array>(&reply.value);
        return items ? static_cast<std::int64_t>(items->items.size()) : -1;
    };

    const auto file = driver_->run_pipeline(0, {{"DBSIZE"}, {"KEYS", prefix_ + "*"}});
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(integer((*file)[0]), node_keys());
    EXPECT_EQ(item_count((*file)[1]), 60);
    EXPECT_EQ(integer(console({"DBSIZE"})), node_keys());
    EXPECT_EQ(item_count(console({"KEYS", prefix_ + "*"})), 60);

    // A script loaded from the console runs on whichever master holds the key it names.
    auto topology = driver_->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    const auto& first = *std::find_if(topology->nodes.begin(), topology->nodes.end(),
                                      [](const auto& n) { return n.role == NodeRole::Master; });
    std::string far_key;
    for (int i = 0; far_key.empty(); ++i) {
        const auto slot = key_slot(key(1000 + i));
        if (std::none_of(first.slot_ranges.begin(), first.slot_ranges.end(),
                         [&](const auto& r) { return r.first <= slot && slot <= r.second; }))
            far_key = key(1000 + i);
    }
    const auto loaded = console({"SCRIPT", "LOAD", "return 7"});
    ASSERT_TRUE(std::holds_alternative<RedisReply::Bulk>(loaded.value));
    const auto sha = std::get<RedisReply::Bulk>(loaded.value).bytes;
    EXPECT_EQ(integer(console({"EVALSHA", sha, "1", far_key})), 7);

    EXPECT_EQ(std::get<RedisReply::Status>(console({"FLUSHDB"}).value).text, "OK");
    EXPECT_EQ(node_keys(), 0);
    // A key on a master other than the first is the one random key there is.
    ASSERT_TRUE(driver_->run_pipeline(0, {{"SET", far_key, "v"}}));
    const auto random = console({"RANDOMKEY"});
    ASSERT_TRUE(std::holds_alternative<RedisReply::Bulk>(random.value));
    EXPECT_EQ(std::get<RedisReply::Bulk>(random.value).bytes, far_key);
    // In a command file each master keeps the commands' order: the write before the flush goes.
    const auto flushed = driver_->run_pipeline(0, {{"SET", key(1), "v"}, {"FLUSHALL"}, {"DBSIZE"}});
    ASSERT_TRUE(flushed) << flushed.error().display();
    EXPECT_EQ(std::get<RedisReply::Status>((*flushed)[1].value).text, "OK");
    EXPECT_EQ(integer((*flushed)[2]), 0);
    EXPECT_EQ(node_keys(), 0);

    const struct {
        CommandWords words;
        std::string reply;
    } refused[] = {
        {{"SCAN", "0"},
         "ERR SCAN is not run on a cluster from here: each master keeps its own cursor; the key "
         "browser scans every master"},
        {{"info", "keyspace"},
         "ERR INFO reports on one node: on a cluster, read it on the node, in the server view"},
        {{"MEMORY", "stats"},
         "ERR MEMORY STATS reports on one node: on a cluster, read it on the node, in the server "
         "view"},
    };
    for (const auto& c : refused) {
        const auto reply = console(c.words);
        ASSERT_TRUE(std::holds_alternative<RedisReply::Error>(reply.value)) << c.words[0];
        EXPECT_EQ(std::get<RedisReply::Error>(reply.value).text, c.reply);
        const auto in_file = driver_->run_pipeline(0, {c.words});
        ASSERT_TRUE(in_file) << in_file.error().display();
        ASSERT_TRUE(std::holds_alternative<RedisReply::Error>((*in_file)[0].value));
        EXPECT_EQ(std::get<RedisReply::Error>((*in_file)[0].value).text, c.reply);
    }
    // The driver's own one-node reads are not the user's commands: they still answer.
    EXPECT_TRUE(driver_->info("keyspace"));
}

TEST_P(RedisClusterDriver, AGuardedCommitRunsOnTheKeysNodeAndSeesOtherWriters) {
    const auto k = key(7);
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", k}, {"RPUSH", k, "a", "b"}}));
    const EditGuard guard{k,
                          {{{"TYPE", k}, "list"}, {{"LINDEX", k, "1"}, "b"}, {{"LLEN", k}, "2"}}};
    auto done = driver_->run_guarded_edits(
        0, {edit::ListSet{k, 1, "B"}, edit::ListPush{k, "c", false}}, guard);
    ASSERT_TRUE(done.outcome) << done.outcome.error().display();
    EXPECT_EQ(done.ran, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(driver_->list_page(0, k, 0, 10).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"a", "B", "c"}));
    // The guard now reads a changed list: refused.
    EXPECT_TRUE(driver_->run_guarded_edits(0, {edit::ListSet{k, 1, "x"}}, guard).key_changed);
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", k}}));

    // A field renamed onto one the hash holds is refused with its own message, and nothing runs.
    ASSERT_TRUE(driver_->run_pipeline(0, {{"HSET", k, "f1", "v1", "f2", "v2"}}));
    const EditGuard rename{k,
                           {{{"TYPE", k}, "hash"},
                            {{"HGET", k, "f1"}, "v1"},
                            {{"HEXISTS", k, "f2"}, "0", false, name_taken_message("f2")}}};
    auto refused = driver_->run_guarded_edits(
        0, {edit::HashDelete{k, "f1"}, edit::HashSet{k, "f2", "v1"}}, rename);
    ASSERT_FALSE(refused.outcome);
    EXPECT_NE(refused.outcome.error().display().find(name_taken_message("f2")), std::string::npos)
        << refused.outcome.error().display();
    EXPECT_FALSE(refused.key_changed);
    EXPECT_TRUE(refused.ran.empty());
    auto held = driver_->hash_page(0, k, 0, std::nullopt, 10);
    ASSERT_TRUE(held) << held.error().display();
    EXPECT_EQ(held->entries.size(), 2u);
    ASSERT_TRUE(driver_->run_pipeline(0, {{"DEL", k}}));
}

// A cluster console cannot stop a command: a cancel while one blocks is refused with a plain
// message and the command runs to its own end.
TEST_P(RedisClusterDriver, TheConsoleRefusesToCancelARunningCommand) {
    auto session = driver_->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    auto handle = (*session)->cancel_handle();
    const auto ticket = (*session)->take_ticket();
    auto blocked = std::async(std::launch::async, [&] {
        return (*session)->run({"BLPOP", key(0), "1"}, 10, ticket);
    });
    const auto cancelled = handle->cancel(ticket);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().display(),
              "Cancelling a command is not supported in the cluster console");
    const auto ended = blocked.get();
    ASSERT_TRUE(ended) << ended.error().display();
    EXPECT_TRUE(std::holds_alternative<RedisReply::Nil>(ended->reply.value));
    const auto after = (*session)->run({"PING"}, 10);
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(std::get<RedisReply::Status>(after->reply.value).text, "PONG");
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisClusterDriver,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);
INSTANTIATE_TEST_SUITE_P(Servers, RedisSlotCluster,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
