#include "ui/redis/workspace_parts.h"

#include <algorithm>
#include <iterator>

#include "ui/brand/tag_color.h"
#include "ui/kit/text.h"

namespace velmo::ui::redis::workspace {

using storage::WriteProtection;

std::vector<MoreEntry> more_menu_entries(bool sentinel_or_cluster, bool writes) {
    static constexpr MoreEntry kEntries[] = {
        {MoreAction::ServerInfo, "redis-more-server-info", "redis.workspace.server_info"},
        {MoreAction::Clients, "redis-more-clients", "redis.workspace.clients"},
        {MoreAction::Slowlog, "redis-more-slowlog", "redis.workspace.slowlog"},
        {MoreAction::Config, "redis-more-config", "redis.workspace.config"},
        {MoreAction::Topology, "redis-more-topology", "redis.workspace.topology"},
        {},
        {MoreAction::PubSub, "redis-more-pubsub", "redis.workspace.pubsub"},
        {MoreAction::Acl, "redis-more-acl", "redis.workspace.users_privileges"},
        {},
        {MoreAction::ExportAll, "redis-more-export", "redis.workspace.export_all_keys"},
        {MoreAction::Import, "redis-more-import", "redis.workspace.import_command_file"},
        {},
        {MoreAction::Backup, "redis-more-backup", "redis.workspace.backup_current_db"},
        {MoreAction::Restore, "redis-more-restore", "redis.workspace.restore_from_backup"},
    };
    std::vector<MoreEntry> out;
    out.reserve(std::size(kEntries));
    for (MoreEntry entry : kEntries) {
        if (entry.action == MoreAction::Topology && !sentinel_or_cluster) continue;
        if (entry.action == MoreAction::Import || entry.action == MoreAction::Restore)
            entry.enabled = writes;
        out.push_back(entry);
    }
    return out;
}

connection_switcher::ConnectionCard workspace_card(const CardFacts& facts) {
    connection_switcher::ConnectionCard card;
    const auto& record = facts.record;
    card.name = record ? record->name : facts.connection_id;
    card.kind = record ? record->kind : storage::DbKind::Redis;
    if (record) {
        card.color = brand::tag_color(record->color);
        card.read_only = record->write_protection == WriteProtection::ReadOnly;
        card.guarded = record->write_protection == WriteProtection::Confirm;
    }
    card.status = facts.status;
    std::string subtitle = facts.server_label.empty() ? std::string("Redis") : facts.server_label;
    if (facts.topology && facts.topology->sentinel) {
        const auto& nodes = facts.topology->nodes;
        const auto master = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) {
            return n.role == db::redis::NodeRole::Master;
        });
        if (master != nodes.end())
            subtitle += " \u00b7 " + kit::to_utf8(kit::tr("redis.workspace.sentinel_master_tip",
                                                          {{"addr", master->address}}));
    }
    card.subtitle = subtitle;
    card.database = facts.cluster ? kit::to_utf8(kit::tr("redis.workspace.cluster_label"))
                                  : "db" + std::to_string(facts.database);
    return card;
}

}  // namespace velmo::ui::redis::workspace
