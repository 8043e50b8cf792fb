#pragma once

// What the Redis workspace shows beside its tabs, decided without a window: the More menu's
// entries and when each is offered or enabled, the connection card, the database it starts on,
// what the connection's shape and write protection allow, and what the title bar, the actions
// and the main area show in each state of the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/kv_driver.h"
#include "storage/connection_record.h"
#include "ui/connection_status/connection_security.h"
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

// A database number as the record holds it: blanks trimmed, one leading "+", decimal digits in
// the u32 range; anything else (a "-" included) is 0.
std::uint32_t parse_db_index(std::optional<std::string_view> text);
// The last used database to move to after the first connect, or none.
std::optional<std::string> choose_initial_database(
    const std::optional<std::string>& record_database,
    const std::optional<std::string>& last_database, const std::string& current,
    const std::vector<std::string>& listed);
// The number of the last used database to move to once the first connect lists `listed`, or
// none to stay on `current`.
std::optional<std::uint32_t> remembered_database(
    const std::optional<storage::StoredConnectionConfig>& record,
    const std::optional<std::string>& last_database, std::uint32_t current,
    const std::vector<db::redis::RedisDatabase>& listed);

// The database shown before the first connect, and whether the last used one may still replace it
// once the databases are listed. A cluster has only database 0 and keeps it.
struct StartDatabase {
    std::uint32_t database = 0;
    bool pending = true;
};
StartDatabase start_database(const std::optional<storage::StoredConnectionConfig>& record);

// The connection's shape as the topology reports it once read, else as the record says.
bool is_cluster(const std::optional<db::redis::RedisTopology>& topology,
                const std::optional<storage::StoredConnectionConfig>& record);
bool is_sentinel_or_cluster(const std::optional<db::redis::RedisTopology>& topology,
                            const std::optional<storage::StoredConnectionConfig>& record);
// Without a stored record nothing is written and, were it allowed, every write would be confirmed.
bool is_read_only(const std::optional<storage::StoredConnectionConfig>& record);
bool confirms_writes(const std::optional<storage::StoredConnectionConfig>& record);

// The keys the shown database holds, when the listing names it.
std::optional<std::uint64_t> database_keys(const std::vector<db::redis::RedisDatabase>& databases,
                                           std::uint32_t database);

// The server page (0 info, 1 clients, 2 slowlog, 3 configuration) an overview link asks for; a
// number past the last page opens the last.
std::uint8_t overview_server_page(std::uint8_t page);

enum class ConnectionPhase : std::uint8_t { Connecting, Connected, Failed };
// The rail's dot: 0 connecting, 1 connected, 2 failed.
std::uint8_t rail_status(ConnectionPhase phase);
connection_switcher::CardStatus card_status(ConnectionPhase phase);
// The status bar's lock once the TLS state is read; none before.
std::optional<connection_status::ConnectionSecurity> security_of(
    const std::optional<db::redis::TlsState>& tls);

enum class MainPage : std::uint8_t { Connecting, Failed, Overview, Tabs };

struct LookFacts {
    ConnectionPhase phase = ConnectionPhase::Connecting;
    bool has_record = false;
    bool read_only = true;
    bool cluster = false;
    bool has_tabs = false;
    bool menu_in_title = true;  // the application menu leads the title bar
    int width = 0;  // the workspace's, without the host's inset; 0 before it is laid out
};

struct WorkspaceLook {
    bool tools_enabled = false;  // Refresh and More
    bool badge_visible = false;
    bool badge_compact = false;
    bool menu_collapsed = false;
    bool status_bar_visible = false;
    bool backup_offered = false;   // the application's Backup action reaches this workspace
    bool restore_offered = false;  // and its Restore action, which writes
    bool database_switcher = false;
    MainPage page = MainPage::Connecting;
};
WorkspaceLook workspace_look(const LookFacts& facts);

}  // namespace velmo::ui::redis::workspace
