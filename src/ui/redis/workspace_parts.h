#pragma once

// What the Redis workspace shows beside its tabs, decided without a window: the More menu's
// entries and when each is offered or enabled, and the connection card.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "storage/connection_record.h"
#include "ui/connection_switcher/connection_card.h"

namespace velmo::ui::redis::workspace {

enum class MoreAction : std::uint8_t {
    Separator,
    ServerInfo,
    Clients,
    Slowlog,
    Config,
    Topology,
    PubSub,
    Acl,
    ExportAll,
    Import,
    Backup,
    Restore,
};

struct MoreEntry {
    MoreAction action = MoreAction::Separator;
    const char* id = "";
    const char* text_key = "";
    bool enabled = true;
};

// The server pages, Topology only on a sentinel or cluster, then Pub/Sub and the users, the
// transfers; what writes is disabled on a read-only connection.
std::vector<MoreEntry> more_menu_entries(bool sentinel_or_cluster, bool writes);

struct CardFacts {
    const std::optional<storage::StoredConnectionConfig>& record;
    const std::string& connection_id;
    connection_switcher::CardStatus status = connection_switcher::CardStatus::Connecting;
    std::string server_label;  // the connected server's, empty before
    const std::optional<db::redis::RedisTopology>& topology;
    bool cluster = false;
    std::uint32_t database = 0;
};
// The card without its database switcher, which the view adds while connected.
connection_switcher::ConnectionCard workspace_card(const CardFacts& facts);

}  // namespace velmo::ui::redis::workspace
