// The Redis workspace's More menu and card, decided without a window.
#include "ui/redis/workspace_parts.h"

#include <gtest/gtest.h>

namespace velmo::ui::redis::workspace {
namespace {

std::string ids(const std::vector<MoreEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += ' ';
        out += e.action == MoreAction::Separator ? std::string("|")
                                                 : (e.enabled ? "" : "-") + std::string(e.id);
    }
    return out;
}

TEST(RedisWorkspaceParts,
     TheMoreMenuOffersTopologyOnlyOnASentinelOrClusterAndWritesOnlyWhenWritable) {
    EXPECT_EQ(ids(more_menu_entries(false, true)),
              "redis-more-server-info redis-more-clients redis-more-slowlog redis-more-config | "
              "redis-more-pubsub redis-more-acl | redis-more-export redis-more-import | "
              "redis-more-backup redis-more-restore");
    EXPECT_EQ(ids(more_menu_entries(true, false)),
              "redis-more-server-info redis-more-clients redis-more-slowlog redis-more-config "
              "redis-more-topology | redis-more-pubsub redis-more-acl | redis-more-export "
              "-redis-more-import | redis-more-backup -redis-more-restore");
}

TEST(RedisWorkspaceParts, TheCardNamesTheSentinelsMasterAndTheDatabaseOrTheCluster) {
    std::optional<storage::StoredConnectionConfig> record = storage::StoredConnectionConfig{};
    record->name = "cache";
    record->kind = storage::DbKind::Valkey;
    record->write_protection = storage::WriteProtection::ReadOnly;
    db::redis::RedisTopology sentinel;
    sentinel.sentinel = db::redis::SentinelPart{};
    sentinel.nodes.emplace_back().address = "10.0.0.2:6379";
    sentinel.nodes.back().role = db::redis::NodeRole::Master;
    const std::optional<db::redis::RedisTopology> topology = sentinel;
    const std::string id = "c1";
    const auto card = workspace_card(
        {record, id, connection_switcher::CardStatus::Connected, "Valkey 8.0", topology, false, 3});
    EXPECT_EQ(card.name, "cache");
    EXPECT_TRUE(card.read_only);
    EXPECT_TRUE(card.subtitle.starts_with("Valkey 8.0 \u00b7 "));
    EXPECT_NE(card.subtitle.find("10.0.0.2:6379"), std::string::npos);
    EXPECT_EQ(card.database, "db3");

    const std::optional<storage::StoredConnectionConfig> none;
    const std::optional<db::redis::RedisTopology> no_topology;
    const auto before = workspace_card(
        {none, id, connection_switcher::CardStatus::Connecting, "", no_topology, true, 0});
    EXPECT_EQ(before.name, "c1");
    EXPECT_EQ(before.subtitle, "Redis");
    EXPECT_NE(before.database, "db0");
}

}  // namespace
}  // namespace velmo::ui::redis::workspace
