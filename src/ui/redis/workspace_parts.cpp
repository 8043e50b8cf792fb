/*
 * Turns facts about a Redis connection into plain values for the workspace to show, keeping no
 * state between calls and creating no widgets. The stored record describes the connection at
 * first; once a topology has been read, it alone decides whether this is a cluster or a sentinel
 * setup. The starting database also comes from the record and, while marked pending, can be
 * replaced by a remembered one picked from the listed databases. A missing record gives the strict
 * answers: read-only, and writes to be confirmed.
 */
#include "ui/redis/workspace_parts.h"

#include <algorithm>
#include <iterator>

#include "lib/decimal_text.h"
#include "storage/engine_options.h"
#include "ui/app_state/last_database_choice.h"
#include "ui/brand/tag_color.h"
#include "ui/kit/text.h"
#include "ui/title_bar/workspace_title.h"

namespace velmo::ui::redis::workspace {

using storage::RedisMode;
using storage::WriteProtection;

// Copies a fixed table whose empty entries are separators, so the order of the table is the order
// of the menu. It yields 14 entries, or 13 without Topology; the separators stay put because the
// group Topology leaves still has other entries.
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
    // Each entry is taken by value, since the table is constant and enabled is changed per call.
    for (MoreEntry entry : kEntries) {
        if (entry.action == MoreAction::Topology && !sentinel_or_cluster) continue;
        // Export and Backup only read the database, so they stay enabled when writes is false.
        if (entry.action == MoreAction::Import || entry.action == MoreAction::Restore)
            entry.enabled = writes;
        out.push_back(entry);
    }
    return out;
}

// Without a record the connection id stands in for the name and the kind is Redis, while the
// colour and both protection flags keep the card's defaults.
connection_switcher::ConnectionCard workspace_card(const CardFacts& facts) {
    connection_switcher::ConnectionCard card;
    const auto& record = facts.record;
    card.name = record ? record->name : facts.connection_id;
    card.kind = record ? record->kind : storage::DbKind::Redis;
    if (record) {
        card.color = brand::tag_color(record->color);
        // At most one of the two flags is set, since both compare the same protection value.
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
        // A sentinel topology that lists no master leaves the subtitle as the server label alone.
        if (master != nodes.end())
            subtitle += " \u00b7 " + kit::to_utf8(kit::tr("redis.workspace.sentinel_master_tip",
                                                          {{"addr", master->address}}));
    }
    card.subtitle = subtitle;
    // A cluster shows its label in place of a number; otherwise database 3 reads "db3".
    card.database = facts.cluster ? kit::to_utf8(kit::tr("redis.workspace.cluster_label"))
                                  : "db" + std::to_string(facts.database);
    return card;
}

// The view is copied into a string because the storage parser takes an optional string; no text is
// passed on as no value.
std::uint32_t parse_db_index(std::optional<std::string_view> text) {
    return storage::redis_db_index(text ? std::optional<std::string>(*text) : std::nullopt);
}

std::optional<std::string> choose_initial_database(
    const std::optional<std::string>& record_database,
    const std::optional<std::string>& last_database, const std::string& current,
    const std::vector<std::string>& listed) {
    return app_state::pick_remembered_database(record_database, last_database, current, listed);
}

// The choice is made on text, so the numbers become decimal names and the answer is parsed back.
// With databases 0 and 3 listed, the candidates are "0" and "3", and an answer of "3" returns 3.
std::optional<std::uint32_t> remembered_database(
    const std::optional<storage::StoredConnectionConfig>& record,
    const std::optional<std::string>& last_database, std::uint32_t current,
    const std::vector<db::redis::RedisDatabase>& listed) {
    std::vector<std::string> names;
    names.reserve(listed.size());
    for (const auto& database : listed) names.push_back(std::to_string(database.index));
    const auto answer = choose_initial_database(record ? record->database : std::nullopt,
                                                last_database, std::to_string(current), names);
    if (!answer) return std::nullopt;
    return lib::parse_database_number(*answer);
}

// Without a record the start is database 0 but still pending, so a remembered database can replace
// it. For a cluster the record's database is ignored.
StartDatabase start_database(const std::optional<storage::StoredConnectionConfig>& record) {
    if (!record) return {0, true};
    if (record->redis.mode == RedisMode::Cluster) return {0, false};
    return {storage::redis_db_index(record->database), true};
}

// A topology counts as a cluster when it has no sentinel and at least one node carries an id. Once
// a topology is present the record is not consulted, even if it says Cluster.
bool is_cluster(const std::optional<db::redis::RedisTopology>& topology,
                const std::optional<storage::StoredConnectionConfig>& record) {
    if (topology)
        return !topology->sentinel && std::ranges::any_of(topology->nodes, [](const auto& node) {
            return node.id.has_value();
        });
    return record && record->redis.mode == RedisMode::Cluster;
}

// A topology with neither a sentinel nor a node id answers false here, whatever mode the record
// holds.
bool is_sentinel_or_cluster(const std::optional<db::redis::RedisTopology>& topology,
                            const std::optional<storage::StoredConnectionConfig>& record) {
    if (topology) return topology->sentinel.has_value() || is_cluster(topology, record);
    return record && record->redis.mode != RedisMode::Standalone;
}

// A record set to Confirm is not read-only, and one set to ReadOnly does not confirm; both
// functions are true together only when there is no record.
bool is_read_only(const std::optional<storage::StoredConnectionConfig>& record) {
    return !record || record->write_protection == WriteProtection::ReadOnly;
}

bool confirms_writes(const std::optional<storage::StoredConnectionConfig>& record) {
    return !record || record->write_protection == WriteProtection::Confirm;
}

// An unlisted database gives no value rather than 0, which keeps "unknown" apart from "empty". The
// loop runs to the end, so the last entry wins if an index is listed twice.
std::optional<std::uint64_t> database_keys(const std::vector<db::redis::RedisDatabase>& databases,
                                           std::uint32_t database) {
    std::optional<std::uint64_t> count;
    for (const auto& listed : databases)
        if (listed.index == database) count = listed.keys;
    return count;
}

// Page 2 stays 2, while 7 becomes 3.
std::uint8_t overview_server_page(std::uint8_t page) {
    return std::min<std::uint8_t>(page, 3);
}

// Connecting shares the final return, so a value outside the three phases also answers 0.
std::uint8_t rail_status(ConnectionPhase phase) {
    switch (phase) {
        case ConnectionPhase::Connected:
            return 1;
        case ConnectionPhase::Failed:
            return 2;
        case ConnectionPhase::Connecting:
            break;
    }
    return 0;
}

connection_switcher::CardStatus card_status(ConnectionPhase phase) {
    switch (phase) {
        case ConnectionPhase::Connected:
            return connection_switcher::CardStatus::Connected;
        case ConnectionPhase::Failed:
            return connection_switcher::CardStatus::Failed;
        case ConnectionPhase::Connecting:
            break;
    }
    return connection_switcher::CardStatus::Connecting;
}

// No TLS state stays distinct from Plain, so an unread state is not shown as an unencrypted
// connection.
std::optional<connection_status::ConnectionSecurity> security_of(
    const std::optional<db::redis::TlsState>& tls) {
    if (!tls) return std::nullopt;
    if (*tls == db::redis::TlsState::Encrypted) return connection_status::Tls{};
    return connection_status::Plain{};
}

// Each flag is derived from the facts alone, so the same facts give the same look and the caller
// can recompute it after any change.
WorkspaceLook workspace_look(const LookFacts& facts) {
    // The write-mode badge shortens where the menu and the tools would crowd it.
    const int badge_compact_below = facts.menu_in_title ? 648 : 510;
    // A width of 0 means not laid out yet, and then neither the badge nor the menu is shortened.
    // At 600 the badge is compact with the menu in the title (below 648) but full without it (510
    // or more).
    const bool laid_out = facts.width > 0;
    const bool connected = facts.phase == ConnectionPhase::Connected;
    WorkspaceLook look;
    look.tools_enabled = connected;
    look.badge_visible = facts.has_record;
    look.badge_compact = facts.has_record && laid_out && facts.width < badge_compact_below;
    look.menu_collapsed = laid_out && facts.width < title_bar::kMenuCollapseWidthPx;
    look.status_bar_visible = facts.has_record;
    look.backup_offered = connected;
    // Restoring writes, so it needs a stored record that is not read-only as well as a connection;
    // backing up needs only the connection.
    look.restore_offered = connected && facts.has_record && !facts.read_only;
    look.database_switcher = connected && !facts.cluster;
    // Open tabs matter only while connected; the other two phases take the main area even when
    // tabs exist.
    switch (facts.phase) {
        case ConnectionPhase::Failed:
            look.page = MainPage::Failed;
            break;
        case ConnectionPhase::Connecting:
            look.page = MainPage::Connecting;
            break;
        case ConnectionPhase::Connected:
            look.page = facts.has_tabs ? MainPage::Tabs : MainPage::Overview;
            break;
    }
    return look;
}

}  // namespace velmo::ui::redis::workspace
