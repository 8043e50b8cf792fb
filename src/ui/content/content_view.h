#pragma once

// The tab area of one workspace: the open tabs of its connection in strip order, at most one
// active, with back and forward over the visit history, the new-query button, and an empty state
// when no tab is open. Every tab enters through `insert_tab` and leaves through `remove_tab`,
// after its view agreed to close.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/content/content_tab.h"
#include "ui/content/query_tab/run_guard.h"
#include "ui/content/schema_cache/schema_cache.h"
#include "ui/content/tab_history.h"
#include "ui/content/tab_kind/tab_kind.h"
#include "ui/workspace/panes.h"

namespace velmo::ui::app_state {
class ConnectionList;
}

class QStackedWidget;
class QTimer;

namespace velmo::ui::kit {
class Button;
}
namespace velmo::ui::tab_strip {
class TabBar;
}

namespace velmo::ui::content::overview {
class OverviewPage;
}

namespace velmo::ui::content {

class QuerySplit;

class ContentView : public workspace::ContentPane, private TabHost {
    Q_OBJECT

  public:
    explicit ContentView(const workspace::ChildContext& context);
    ~ContentView() override;

    // ContentPane
    workspace::ContentState state() const override;
    std::optional<workspace::ContentSession> session() const override { return session_; }
    std::optional<workspace::TableTarget> active_table_target() const override;
    QWidget* active_detail_source() const override;
    std::size_t pending_change_count() const override;
    std::vector<session_state::TabSession> tab_records() const override;
    std::optional<std::uint64_t> active_tab_record() const override;
    void set_profiles(const workspace::ProfileMap& profiles) override;
    void set_default_database(std::optional<std::string> database) override;
    void set_current_catalog(std::optional<std::string> catalog) override {
        catalog_ = std::move(catalog);
    }
    std::optional<std::string> current_catalog() const override { return catalog_; }
    void open_sql(const QString& sql) override;
    void open_titled_sql(const QString& title, const QString& sql) override;
    void insert_sql(const QString& sql) override;
    void new_query_tab() override;
    void split_right() override;
    void open_er_diagram() override;
    void open_process_list(const workspace::ContentSession& session) override;
    void open_users() override;
    void open_mongo_server_status() override;
    void open_mongo_users() override;
    void next_tab() override;
    void prev_tab() override;
    void go_back() override;
    void go_forward() override;
    // The active tab's refresh; without one, the overview's.
    void refresh_active() override;
    void close_active() override;
    void toggle_filter() override {
        if (active_) tabs_[*active_].view->toggle_filter();
    }
    void take_focus() override;
    void use_session(workspace::ContentSession session) override;
    void open_table_with_session(workspace::ContentSession session,
                                 const std::string& table) override;
    void open_er_diagram_tab(storage::DriverHandle driver, const std::string& database,
                             const std::string& schema,
                             const std::optional<std::string>& table) override;
    void open_table_tab(storage::DriverHandle driver,
                        const workspace::ObjectRequest& request) override;
    void restore_tabs(const workspace::RestoreData& data,
                      const std::map<std::string, storage::DriverHandle>& drivers) override;

    // Tabs, by id.
    const std::vector<ContentTab>& tabs() const { return tabs_; }
    std::optional<std::size_t> active_index() const { return active_; }
    const TabHistory& history() const { return history_; }
    void activate_tab(std::uint64_t tab_id);
    // Keeps a preview table tab: the next preview open no longer replaces it.
    void pin_tab(std::uint64_t tab_id);
    // The table tab about to enter the strip, while its first page loads.
    TabView* pending_view() const { return pending_open_ ? pending_open_->view : nullptr; }
    // Asks the tab's view, then removes it.
    void request_close_tab(std::uint64_t tab_id);
    void close_tabs(const std::vector<std::uint64_t>& tab_ids);
    // Tree events: closes every tab of exactly this object (whole name, schema included).
    void close_object_tabs(const ObjectName& object);
    void apply_object_event(const workspace::ObjectEvent& event) override;
    std::vector<std::uint64_t> tabs_of_object(const ObjectName& object) const;
    QuerySplit* query_split(std::uint64_t tab_id) const;
    const std::shared_ptr<SchemaCache>& schema_cache() const override { return schema_cache_; }
    tab_strip::TabBar* tab_bar() const { return bar_; }

  private:
    // Every new tab but a waiting table's takes the next id; `id` is the waiting table's ticket.
    std::uint64_t insert_tab(ContentTabKind kind, QString title, TabView* view, bool pinned = true,
                             std::optional<std::uint64_t> id = std::nullopt);
    // A new tab in the place of the tab at `index`, whose id stays in the history.
    std::uint64_t replace_tab(std::size_t index, ContentTabKind kind, QString title, TabView* view,
                              bool pinned, std::optional<std::uint64_t> id = std::nullopt);
    // A new table tab enters the strip once its first page is shown, or after 200 ms; until
    // then the tab in front stays in front.
    void start_pending_open(ContentTabKind kind, TabView* view, QString title, bool pinned,
                            const ObjectName& object);
    void complete_pending_open(std::uint64_t ticket);
    void drop_pending_open();
    // A preview (unpinned) tab takes the place of the first other preview tab.
    void place_preview_tab(ContentTabKind kind, QString title, TabView* view, bool pinned,
                           bool may_replace);
    void remove_tab(std::uint64_t tab_id);
    std::optional<std::size_t> index_of(std::uint64_t tab_id) const;
    void make_active(std::size_t index, bool record_visit);
    QString next_query_title() const;
    QuerySplit* add_query_tab(QString title, const std::optional<std::string>& database,
                              const QString& sql,
                              const std::map<std::string, storage::DriverHandle>& drivers);
    void add_placeholder(ContentTabKind kind, QString title,
                         std::optional<session_state::TabSession> record,
                         std::optional<ObjectName> object, bool pinned = true,
                         bool may_replace = false);
    void add_table_tab(const storage::DriverHandle& driver, session_state::tab::Table record,
                       const ObjectName& object, bool may_replace);
    // A kind's request for a record over `driver`, in the database the record names.
    TabRequest request_of(const TabKind& kind,
                          const std::optional<session_state::TabSession>& record,
                          storage::DriverHandle driver);
    // The kind's view, made without entering the strip; none when it makes none of the request.
    TabView* build(const TabKind& kind, const TabRequest& request);
    QString title_of(const TabKind& kind, const TabRequest& request) const;
    void open_kind_tab(const TabKind& kind, const TabRequest& request);
    // Brings the open tab of the kind (not a stand-in) to the front; false when there is none.
    bool activate_open(const TabKind& kind);
    void open_single(const TabKind& kind);
    // A saved record's tab through its kind's entry; none when it opened none.
    std::optional<std::uint64_t> restore_tab(const TabKind& kind,
                                             const session_state::TabSession& record,
                                             const RestoredDrivers& drivers);

    // TabHost
    QWidget* tab_parent() const override;
    const std::string& connection_id() const override { return connection_id_; }
    std::function<std::optional<storage::WriteProtection>()> write_protection_source() override;
    std::function<bool()> mongo_source() override;
    storage::DriverHandle driver_for(const std::string& database,
                                     const RestoredDrivers& drivers) const override;
    TabView* open_query(const QString& title, const std::optional<std::string>& database,
                        const QString& sql, const RestoredDrivers& drivers) override;
    void open_table(storage::DriverHandle driver, const workspace::ObjectRequest& request) override;
    TabView* opened_view() const override;
    void add_tab(ContentTabKind kind, QString title, TabView* view, bool pinned) override;
    void structure_changed(const QString& schema, const QString& table) override;
    void remember_context(ContentTabKind kind, workspace::ContentSession context) override;

    void adopt(TabView* view);
    // The strip's record of a new tab (a fresh id unless one is given), its view adopted.
    ContentTab adopt_tab(ContentTabKind kind, QString title, TabView* view, bool pinned,
                         std::optional<std::uint64_t> id);
    // Puts `view` in the place of the tab's stand-in.
    void swap_in(std::uint64_t tab_id, QString title, TabView* view);
    // Every stand-in becomes its view over the session's driver, or says why it cannot.
    void build_waiting_tabs();
    void build_waiting_tab(std::uint64_t tab_id);
    void tell_waiting_tabs(const QString& reason);
    std::optional<query_tab::GuardProfile> profile_of(const std::string& connection_id) const;
    // The stored connection's engine is MongoDB, read now; false when it is not stored.
    bool stored_as_mongo(const std::string& connection_id) const;
    std::string working_database() const override;
    // The namespace an ER tab of the session draws when none is named.
    std::string working_schema(const storage::DriverHandle& driver,
                               const std::string& database) const override;
    void ensure_driver();
    void give_driver_to_panes();
    // The overview of the current connection and database, made again only when either changes.
    QWidget* overview_page();
    void apply();

    std::string connection_id_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    QPointer<app_state::ConnectionList> connection_list_;
    workspace::ProfileMap profiles_;
    std::optional<workspace::ConnectionProfile> own_profile_;
    std::optional<workspace::ContentSession> session_;
    std::optional<std::string> default_database_;
    std::optional<std::string> catalog_;
    std::shared_ptr<SchemaCache> schema_cache_ = std::make_shared<SchemaCache>();
    // The last (driver, database, schema) of each kind's tabs, for its next open naming none.
    std::map<ContentTabKind, workspace::ContentSession> last_context_;
    bool opening_driver_ = false;
    // Stand-ins of tables whose own database's driver is being opened.
    std::set<std::uint64_t> opening_tabs_;

    struct PendingOpen {
        std::uint64_t ticket = 0;
        ContentTabKind kind = ContentTabKind::Table;
        TabView* view = nullptr;
        QString title;
        bool pinned = false;
        ObjectName object;
        // The preview tab it takes the place of, when that one is still a preview then.
        std::optional<std::uint64_t> replaces;
        QTimer* fallback = nullptr;
    };
    std::optional<PendingOpen> pending_open_;

    std::vector<ContentTab> tabs_;
    std::optional<std::size_t> active_;
    TabHistory history_;
    std::uint64_t next_tab_id_ = 1;

    QWidget* bar_row_ = nullptr;
    tab_strip::TabBar* bar_ = nullptr;
    kit::Button* back_ = nullptr;
    kit::Button* forward_ = nullptr;
    kit::Button* new_query_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* empty_ = nullptr;
    overview::OverviewPage* overview_ = nullptr;
    bool applying_ = false;
    // The unsaved-changes dots the strip shows, one per tab.
    std::vector<bool> shown_dirty_;
    std::vector<bool> dirty_marks() const;
};

// The maker the workspace registers for its content pane.
workspace::ContentPane* make_content_view(const workspace::ChildContext& context);

}  // namespace velmo::ui::content
