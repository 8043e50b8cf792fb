#pragma once

// The window content of a Redis or Valkey connection: it connects in the background, keeps the
// server's version, database list, encryption state and topology, follows Sentinel master
// switches, and draws its title bar, the sidebar (connection card, key browser, status bar) and
// the tab area. Every server call is a background job; results of an older generation (a newer
// connect or database-list read started) are dropped.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "session_state/session_records.h"
#include "storage/connection_record.h"
#include "ui/app_state/hosted_views.h"
#include "ui/connection_host/connection_host.h"
#include "ui/kit/toast.h"
#include "ui/redis/key_browser.h"
#include "ui/redis/redis_tabs.h"
#include "ui/redis/workspace_parts.h"

class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace velmo::storage {
class ConnectionManager;
}
namespace velmo::ui::connection_switcher {
class ConnectionCardView;
class SwitcherSlot;
}  // namespace velmo::ui::connection_switcher
namespace velmo::ui::connection_status {
class ConnectionStatusBarView;
}
namespace velmo::ui::content::status_bar {
class EmptyState;
}
namespace velmo::ui::title_bar {
class MenuSlot;
class TitleBarRow;
class WriteModeBadge;
}  // namespace velmo::ui::title_bar
namespace velmo::ui::kit {
class Button;
enum class ToastKind : std::uint8_t;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::workspace {

struct ConnectedServer {
    std::string server_version;
    std::string server_label;
    std::vector<db::redis::RedisDatabase> databases;
    std::shared_ptr<db::redis::KvDriver> driver;
};
struct Connecting {};
struct Failed {
    std::string text;
};
using RedisConnectionState = std::variant<Connecting, ConnectedServer, Failed>;

// What the transfer window is opened for.
struct TransferRequest {
    struct Export {
        key_browser::ExportScope scope;
    };
    struct ExportAll {};
    struct Backup {};
    struct Import {};
    struct Restore {};
    std::variant<Export, ExportAll, Backup, Import, Restore> what;
};

class RedisWorkspace : public QWidget,
                       public app_state::WorkspaceView,
                       public connection_host::HostedViewHooks {
    Q_OBJECT

  public:
    RedisWorkspace(std::shared_ptr<storage::ConnectionManager> manager, std::string connection_id,
                   std::optional<storage::StoredConnectionConfig> record, QWidget* window);
    ~RedisWorkspace() override;

    // WorkspaceView.
    std::optional<session_state::WorkspaceSession> session_record() const override;
    std::size_t pending_change_count() const override;
    void apply_restored_state(const session_state::WorkspaceSession& record) override;
    void record_saved(const storage::StoredConnectionConfig& record) override;
    // A restore or import from outside: the workspace, its overview and key browser reload.
    void refresh_tree() override { refresh_all(); }
    // HostedViewHooks.
    std::uint8_t rail_status() const override;
    void set_host_inset(float inset) override;

    void connect_server();
    void refresh_databases();
    void refresh_all();
    void set_connection(std::optional<storage::StoredConnectionConfig> record);
    // A level set from a list (welcome, preferences) changes the record without saving it.
    void apply_ai_access(storage::AiAccess level);
    // Switches after asking when key tabs hold staged edits; nothing for the shown database.
    void confirm_discard_key_edits(std::uint32_t database);
    // The switch itself: stores and remembers the number, closes the key tabs, re-attaches.
    void set_redis_database(std::uint32_t database);

    bool connected() const;
    bool cluster() const;
    bool sentinel_or_cluster() const;
    bool read_only() const;
    ConnectionPhase phase() const;

    void open_console_tab();
    void open_server_tab(tabs::ServerPage page);
    void open_topology_tab();
    void open_pubsub_tab();
    void open_acl_tab();
    void open_transfer(const TransferRequest& request);
    void refresh_active_tab();
    void close_active_tab();
    QMenu* more_menu();
    void run_more(MoreAction action);
    void toggle_sidebar();

    void on_key_browser_event(const key_browser::KeyBrowserEvent& event);
    void on_tab_event(const tabs::RedisTabsEvent& event);
    void on_overview_event(const tabs::OverviewEvent& event);
    void on_master_switched(const std::string& from, const std::string& to);
    // Takes a topology read (or its failure); a cluster then moves to database 0.
    void apply_topology(db::redis::KvResult<db::redis::RedisTopology> topology);
    // The answer of topology read number `read`, made on `driver`: only the newest read of the
    // current driver is applied; an older read or an earlier connection answering late is dropped.
    void take_topology_read(std::uint64_t read, const std::shared_ptr<db::redis::KvDriver>& driver,
                            db::redis::KvResult<db::redis::RedisTopology> topology);
    // How many topology reads were started: the newest one's number.
    std::uint64_t topology_reads() const { return topology_generation_; }

    const RedisConnectionState& state() const { return state_; }
    std::uint32_t database() const { return database_; }
    std::uint64_t generation() const { return generation_; }
    const std::optional<db::redis::RedisTopology>& topology() const { return topology_; }
    const std::optional<storage::StoredConnectionConfig>& connection() const { return connection_; }
    bool sidebar_visible() const { return sidebar_visible_; }
    bool has_pending_tabs() const { return pending_tabs_.has_value(); }
    key_browser::KeyBrowser* key_browser() const { return key_browser_; }
    title_bar::TitleBarRow* title_bar() const { return title_bar_; }
    tabs::RedisTabs* tabs() const { return tabs_; }

  protected:
    // The menus fold into one button below 1168 px; the write-mode badge loses its label below
    // 648 px (510 px without a menu bar).
    void resizeEvent(QResizeEvent* event) override;
    // Focus given to the workspace itself goes on into the active tab.
    void focusInEvent(QFocusEvent* event) override;

  private:
    void apply_connect_result(std::uint64_t generation,
                              std::expected<ConnectedServer, std::string> result);
    void attach_driver();
    void sync_children();
    void load_tls_state();
    void load_topology();
    void poll_master_switches();
    void restore_pending_tabs();
    tabs::TabArgs tab_args() const;
    const ConnectedServer* server() const;
    void register_actions();
    void toggle_database_picker(bool open);
    void notify(kit::ToastKind kind, const QString& text);
    void render();
    void follow_sidebar_width();

    std::shared_ptr<storage::ConnectionManager> manager_;
    std::string connection_id_;
    std::optional<storage::StoredConnectionConfig> connection_;
    QPointer<QWidget> window_;
    RedisConnectionState state_ = Connecting{};
    std::uint64_t generation_ = 0;
    std::uint64_t topology_generation_ = 0;
    std::uint32_t database_ = 0;
    bool initial_database_pending_ = true;
    std::optional<db::redis::TlsState> tls_state_;
    std::optional<db::redis::RedisTopology> topology_;
    std::optional<lib::Receiver<db::redis::MasterSwitch>> master_watch_;
    struct PendingTabs {
        std::vector<session_state::TabSession> tabs;
        std::optional<std::uint64_t> active;
    };
    std::optional<PendingTabs> pending_tabs_;
    bool sidebar_visible_ = true;
    float host_inset_ = 12;

    key_browser::KeyBrowser* key_browser_ = nullptr;
    tabs::RedisTabs* tabs_ = nullptr;
    QWidget* overview_ = nullptr;
    tabs::OverviewView* overview_view_ = nullptr;
    title_bar::TitleBarRow* title_bar_ = nullptr;
    QWidget* inset_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    title_bar::MenuSlot* menu_slot_ = nullptr;
    title_bar::WriteModeBadge* badge_ = nullptr;
    kit::Button* refresh_button_ = nullptr;
    kit::Button* more_button_ = nullptr;
    kit::Button* sidebar_toggle_ = nullptr;
    QSplitter* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    connection_switcher::ConnectionCardView* card_ = nullptr;
    connection_switcher::SwitcherSlot* picker_ = nullptr;
    std::shared_ptr<double> card_width_ = std::make_shared<double>(0);
    connection_status::ConnectionStatusBarView* status_bar_ = nullptr;
    QStackedWidget* main_ = nullptr;
    ui::content::status_bar::EmptyState* connecting_page_ = nullptr;
    ui::content::status_bar::EmptyState* failed_page_ = nullptr;
    QTimer* master_timer_ = nullptr;
};

}  // namespace velmo::ui::redis::workspace
