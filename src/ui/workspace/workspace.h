#pragma once

// The workspace of one SQL or MongoDB connection: the object tree with the connection card and the
// Objects / Favorites / History tabs, the content view (optionally over the SQL console), the
// details panel, and the title row with back and forward, search, write-mode badge and tool
// buttons. The workspace builds all its children at once and carries every message between them;
// the children never refer to each other.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "storage/connection_manager.h"
#include "ui/app_state/driver_sources.h"
#include "ui/app_state/hosted_views.h"
#include "ui/connection_host/connection_host.h"
#include "ui/workspace/panes.h"
#include "ui/workspace/workspace_jobs.h"
#include "ui/workspace/workspace_layout.h"

class QMenu;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmo::ui::app_state {
class ConnectionList;
struct WorkspaceRequest;
}  // namespace velmo::ui::app_state

namespace velmo::ui::kit {
class SegmentedStrip;
}
namespace velmo::ui::connection_switcher {
class SwitcherSlot;
class ConnectionCardView;
}  // namespace velmo::ui::connection_switcher

namespace velmo::ui::workspace {

class TitleRow;

class Workspace : public QWidget,
                  public app_state::WorkspaceView,
                  public connection_host::HostedViewHooks {
    Q_OBJECT

  public:
    Workspace(std::shared_ptr<storage::ConnectionManager> manager,
              app_state::ConnectionList* connection_list, std::string connection_id,
              QWidget* parent = nullptr, const ChildViews& views = child_views());
    ~Workspace() override;

    const std::string& connection_id() const { return connection_id_; }
    const std::shared_ptr<storage::ConnectionManager>& connection_manager() const {
        return manager_;
    }

    SidebarPane* sidebar() const { return sidebar_; }
    ContentPane* content() const { return content_; }
    DetailsPane* details_panel() const { return details_; }
    LibraryPane* favorites_panel() const { return favorites_; }
    LibraryPane* history_panel() const { return history_; }
    ConsolePane* sql_console() const { return console_; }
    SearchPane* global_search() const { return search_; }
    QWidget* focus_handle() const { return focus_handle_; }
    QMenuBar* menu_bar() const { return menu_bar_; }
    // The MongoDB driver source for tabs and pages: over the tree's record, else the stored one;
    // none for a connection of any other kind or without a record.
    app_state::SharedMongoDriverSource mongo_driver_source() const;

    bool sidebar_visible() const { return sidebar_visible_; }
    bool details_visible() const { return details_visible_; }
    bool console_visible() const { return console_visible_; }
    // Whether the details panel is drawn now: wanted, and a tab is open beside it.
    bool details_drawn() const;
    std::uint8_t left_tab() const { return left_tab_; }
    float sidebar_width() const { return sidebar_width_; }
    float details_width() const { return details_width_; }
    float host_inset() const { return host_inset_; }
    void set_host_inset(float inset) override;
    void set_left_tab(std::uint8_t tab);

    // The element id of the horizontal split as it stands.
    std::string split_id() const;
    TitleFlags title_flags() const;
    MoreMenuState more_menu_state() const;
    // The More menu with its entries enabled as the state says; it dispatches through the
    // workspace's focus handle.
    QMenu* more_menu(QWidget* parent);
    QSplitter* split() const { return split_; }
    QWidget* title_row() const;

    // The split's resize callback: sizes from left to right.
    void on_split_resized(const std::vector<float>& sizes);

    // The connection card's switcher: opened fresh from the tree's model, closed by the card.
    void toggle_switcher(bool open);
    void open_switcher();
    connection_switcher::SwitcherSlot* switcher() const { return switcher_; }

    // Commands.
    void focus_content();
    void show_process_list();
    void show_users();
    void show_server_status();
    void show_mongo_users();
    void spawn_object_task(const ObjectRequest& request);
    // Right after construction for a workspace of the last session.
    void restore_session(const session_state::WorkspaceSession& record);

    // WorkspaceView
    std::optional<session_state::WorkspaceSession> session_record() const override;
    std::size_t pending_change_count() const override;
    void apply_restored_state(const session_state::WorkspaceSession& record) override;
    void refresh_tree() override;
    void record_saved(const storage::StoredConnectionConfig& record) override;

    // HostedViewHooks
    std::uint8_t rail_status() const override;
    QWidget* focus_target() override { return focus_handle_; }

    // Applies the state to the child widgets; runs after every change.
    void render();

  signals:
    void state_changed();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The Tab stops as the parts are read: title row, side column, tab area, console, details.
    std::vector<QWidget*> reading_order() const;
    void fit_details_minimum();
    void fit_sidebar_width(bool new_text_size);
    // The side column's width: the stored one, or the switcher's whole width where that is wider,
    // until the user drags the column.
    float shown_sidebar_width() const;
    void build_children(const ChildViews& views);
    void build_layout();
    void wire();
    void register_handlers();
    void update_conditional_handlers();
    void sync_from_sidebar();
    void sync_connection_names();
    void on_content_changed();
    void toggle_sidebar();
    void toggle_details();
    void toggle_console();
    void close_tab_or_connection();
    void with_session(std::function<void(ContentPane&, const ContentSession&)> step);
    void restore_tabs_in_content(const RestoreData& data);
    std::optional<storage::StoredConnectionConfig> stored_record() const;

    std::string connection_id_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    // The last session's record until its tabs are back in the content: a session saved while
    // the connection is still opening (or failed to) keeps it whole.
    std::optional<session_state::WorkspaceSession> unrestored_;
    QPointer<app_state::ConnectionList> connection_list_;

    SidebarPane* sidebar_ = nullptr;
    ContentPane* content_ = nullptr;
    DetailsPane* details_ = nullptr;
    LibraryPane* favorites_ = nullptr;
    LibraryPane* history_ = nullptr;
    ConsolePane* console_ = nullptr;
    SearchPane* search_ = nullptr;
    QWidget* focus_handle_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;

    float host_inset_ = 12;
    float sidebar_width_ = 240;
    float details_width_ = 280;
    bool sidebar_visible_ = true;
    bool details_visible_ = true;
    bool console_visible_ = false;
    std::uint8_t left_tab_ = 0;

    connection_switcher::SwitcherSlot* switcher_ = nullptr;
    connection_switcher::CardWidth card_width_;

    TitleRow* title_ = nullptr;
    QSplitter* split_ = nullptr;
    QSplitter* console_split_ = nullptr;
    QWidget* side_column_ = nullptr;
    QWidget* card_box_ = nullptr;
    connection_switcher::ConnectionCardView* card_view_ = nullptr;
    QVBoxLayout* tabs_layout_ = nullptr;
    kit::SegmentedStrip* left_tabs_ = nullptr;
    std::uint8_t left_tabs_applied_ = 0;
    bool left_tabs_built_ = false;
    QStackedWidget* side_stack_ = nullptr;
    QWidget* console_box_ = nullptr;
    QWidget* details_box_ = nullptr;
    QWidget* side_box_ = nullptr;
    bool rendering_ = false;
    std::string applied_split_id_;
    int sidebar_fit_ = 0;
    bool sidebar_fitted_ = true;
};

// The slot `ViewFactories::make_workspace`: a workspace for SQL and MongoDB connections, the Redis
// workspace for Redis and Valkey.
QWidget* make_workspace_view(const app_state::WorkspaceRequest& request);

}  // namespace velmo::ui::workspace
