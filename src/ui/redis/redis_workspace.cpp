/*
 * Shows one Redis connection in a window: a title bar, a sidebar with the connection card, key
 * browser and status bar, and a main area that switches between the connecting page, the error,
 * the overview and the tabs. A background run connects and fills state_; from then on the driver,
 * the database list and the topology are read again as needed, and answers overtaken by a newer
 * run are dropped by comparing counters. Handlers of the browser, overview, tab and menu events
 * change the members and then call render(), which derives the visible state from them. A change
 * of database goes through a check for staged edits first, because switching closes the key tabs.
 * Saved tabs wait until a connection exists.
 */
#include "ui/redis/redis_workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "lib/decimal_text.h"
#include "lib/log.h"
#include "storage/connection_manager.h"
#include "storage/engine_options.h"
#include "ui/actions/action.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/windows.h"
#include "ui/brand/tag_color.h"
#include "ui/connection_status/status_bar.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/redis_switcher.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/icon_button.h"
#include "ui/redis/transfer/transfer_dialog.h"
#include "ui/redis/workspace_parts.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/title_bar/title_bar_parts.h"
#include "ui/title_bar/workspace_title.h"

namespace velmo::ui::redis::workspace {

namespace {

using storage::WriteProtection;

}  // namespace

// The record may be absent; the name then falls back to the connection id, and the connect run
// looks the record up in storage by that id. The order of the body matters: render() uses the
// widgets built before it, and connect_server() comes last so that the window already shows its
// connecting state while the background run is under way.
RedisWorkspace::RedisWorkspace(std::shared_ptr<storage::ConnectionManager> manager,
                               std::string connection_id,
                               std::optional<storage::StoredConnectionConfig> record,
                               QWidget* window)
    : QWidget(window),
      manager_(std::move(manager)),
      connection_id_(std::move(connection_id)),
      connection_(std::move(record)),
      window_(window) {
    setObjectName("redis-workspace");
    setFocusPolicy(Qt::StrongFocus);
    // The starting database can be provisional. While the pending flag is set, the first
    // successful connect may still move to the remembered database, once the list of databases is
    // there to choose from.
    const auto start = start_database(connection_);
    database_ = start.database;
    initial_database_pending_ = start.pending;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: the host's inset, the write-mode badge and the tools.
    inset_ = new QWidget;
    auto* tools = new QWidget;
    auto* tool_row = new QHBoxLayout(tools);
    tool_row->setContentsMargins(8, 0, 0, 0);
    tool_row->setSpacing(4);
    badge_ = title_bar::render_write_mode(std::nullopt, false, false, false, tools);
    tool_row->addWidget(badge_);
    refresh_button_ = icon_button("redis-refresh", "icons/refresh-cw.svg", {}, tools);
    auto* console = icon_button("redis-open-console", "icons/square-terminal.svg", {}, tools);
    more_button_ = icon_button("redis-more", "icons/ellipsis.svg", {}, tools);
    // The toggle dispatches the action instead of calling toggle_sidebar(), so the button and a
    // bound key take the same path through register_actions().
    sidebar_toggle_ = title_bar::title_bar_toggle(
        "redis-toggle-sidebar", "icons/panel-left.svg", {}, true,
        [this] { actions::dispatch("workspace::ToggleSidebar", this); }, tools);
    // The four buttons are created with an empty text and get their tooltips here. The console
    // button is a local of the constructor, so its pointer is captured by value; a reference would
    // dangle if the callback ran after the constructor returned.
    shortcuts::follow_keymap(tools, [this, console] {
        refresh_button_->setToolTip(
            shortcuts::text_naming_key("redis.workspace.refresh_shortcut", "data.refresh"));
        console->setToolTip(
            shortcuts::text_naming_key("redis.workspace.open_console", "tabs.new_query"));
        more_button_->setToolTip(kit::tr("redis.workspace.more"));
        sidebar_toggle_->setToolTip(kit::tr("redis.workspace.toggle_sidebar"));
    });
    tool_row->addWidget(refresh_button_);
    tool_row->addWidget(console);
    tool_row->addWidget(more_button_);
    tool_row->addWidget(sidebar_toggle_);
    connect(refresh_button_, &QPushButton::clicked, this,
            [this] { actions::dispatch("content_tabs::RefreshTab", this); });
    connect(console, &QPushButton::clicked, this, [this] { open_console_tab(); });
    // A fresh menu is built for each click, so its entries follow the present topology and write
    // protection. Deleting it on close matters because its parent is the workspace: without the
    // attribute, one more menu would pile up with every click.
    connect(more_button_, &QPushButton::clicked, this, [this] {
        auto* menu = more_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more_button_->mapToGlobal(QPoint(0, more_button_->height())));
    });
    // The application menu leads the header and folds into one button on narrow windows.
    menu_bar_ = new app_menu::AppMenuBar(this);
    auto* menu_area = new QWidget;
    auto* menu_row = new QHBoxLayout(menu_area);
    menu_row->setContentsMargins(8, 0, 0, 0);
    menu_slot_ = title_bar::render_menu(false, menu_bar_, this, menu_area);
    menu_row->addWidget(title_bar::title_bar_fill(menu_slot_, menu_area), 0, Qt::AlignVCenter);
    menu_row->addStretch(1);
    title_bar_ = title_bar::title_bar_row(0, inset_, menu_area, nullptr, tools, this);
    column->addWidget(title_bar_);

    // Body: the sidebar and the main area.
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("redis-split-true");
    // Dragging the handle cannot squeeze the sidebar to nothing. It stays between 180 and 480
    // pixels, and hiding it is left to sidebar_visible_, which the title bar also goes by.
    split_->setChildrenCollapsible(false);
    sidebar_ = new QWidget(split_);
    sidebar_->setObjectName("redis-sidebar");
    sidebar_->setMinimumWidth(180);
    sidebar_->setMaximumWidth(480);
    auto* side = new QVBoxLayout(sidebar_);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    card_ = new connection_switcher::ConnectionCardView({}, sidebar_);
    side->addWidget(card_);
    picker_ = new connection_switcher::SwitcherSlot(this, [this] { render(); });
    key_browser_ = new key_browser::KeyBrowser(sidebar_);
    side->addWidget(key_browser_, 1);
    // Built before any connection exists, hence the false and the empty TLS state; render()
    // applies the real values later.
    status_bar_ = new connection_status::ConnectionStatusBarView(
        connection_status::status_bar_for(connection_ ? &*connection_ : nullptr, false,
                                          std::nullopt, {}),
        sidebar_);
    side->addWidget(status_bar_);

    main_ = new QStackedWidget(split_);
    main_->setObjectName("redis-main");
    connecting_page_ = ui::content::status_bar::icon_item(
        "icons/loader.svg", kit::tr("redis.workspace.connecting_workspace_state"), std::nullopt,
        nullptr, main_);
    connecting_page_->setObjectName("redis-connecting");
    // The error is the second line, shown as the server wrote it.
    failed_page_ = ui::content::status_bar::icon_item(
        "icons/triangle-alert.svg", kit::tr("redis.workspace.cannot_connect_state"), QString(),
        nullptr, main_);
    failed_page_->setObjectName("redis-failed");
    failed_page_->description_label()->setObjectName("redis-failed-error");
    // By default a QLabel guesses whether its text is rich text, so an error containing tags could
    // be rendered as markup instead of being shown literally.
    failed_page_->description_label()->setTextFormat(Qt::PlainText);
    tabs_ = new tabs::RedisTabs(main_);
    overview_view_ = tabs::tab_views().overview ? tabs::tab_views().overview(tab_args()) : nullptr;
    overview_ = overview_view_;
    if (overview_view_) {
        QPointer<RedisWorkspace> self(this);
        overview_view_->set_event_sink([self](const tabs::OverviewEvent& event) {
            if (self) self->on_overview_event(event);
        });
    }
    if (!overview_) {
        overview_ = tabs::standin_page(kit::tr("redis.workspace.overview"),
                                       "redis-overview-standin", main_);
        if (auto* label = overview_->findChild<QLabel*>("redis-standin-text")) {
            label->setText(kit::tr("redis.tabs.select_key_on_left"));
        }
    }
    main_->addWidget(connecting_page_);
    main_->addWidget(failed_page_);
    main_->addWidget(tabs_);
    main_->addWidget(overview_);
    // The order fixes the indexes: 0 is the sidebar and 1 the main area. follow_sidebar_width()
    // takes the first size as the sidebar's, and the stretch factor on index 1 gives extra window
    // width to the main area.
    split_->addWidget(sidebar_);
    split_->addWidget(main_);
    split_->setStretchFactor(1, 1);
    split_->setSizes({260, 900});
    column->addWidget(split_, 1);
    // Dragging the handle does not go through render(), so the title bar has to be told of the new
    // width here.
    connect(split_, &QSplitter::splitterMoved, this, [this] { follow_sidebar_width(); });

    // The event callbacks hold a QPointer and test it, so an event delivered once the workspace is
    // gone does nothing.
    QPointer<RedisWorkspace> self(this);
    key_browser_->set_event_handler([self](const key_browser::KeyBrowserEvent& event) {
        if (self) self->on_key_browser_event(event);
    });
    tabs_->set_event_sink([self](const tabs::RedisTabsEvent& event) {
        if (self) self->on_tab_event(event);
    });
    // Opening the first tab or closing the last one changes which main page is due, and render()
    // is where that choice is made.
    connect(tabs_, &tabs::RedisTabs::changed, this, [this] { render(); });
    register_actions();
    render();
    connect_server();
}

// Takes the wake callback back, so that a master switch reported from now on has nothing of this
// workspace left to call.
RedisWorkspace::~RedisWorkspace() {
    if (master_watch_) master_watch_->set_wake(nullptr);
}

// Registers the actions that exist for the whole life of the workspace. Those that come and go
// with the connection state, such as users, process list, backup and restore, are added and
// removed in render() instead.
void RedisWorkspace::register_actions() {
    const auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    on("workspace::ToggleSidebar", [this] { toggle_sidebar(); });
    on("redis_workspace::RefreshKeys", [this] { refresh_all(); });
    on("quick_open::SwitchDatabase", [this] { toggle_database_picker(true); });
    on("redis_workspace::NewKey", [this] { key_browser_->open_new_key_dialog(std::nullopt); });
    on("content_tabs::CloseTab", [this] { close_active_tab(); });
    on("table_tab::CommitChanges", [this] { tabs_->commit_active(); });
    on("table_tab::DiscardChanges", [this] { tabs_->discard_active(); });
    on("content_tabs::NewQueryTab", [this] { open_console_tab(); });
    on("content_tabs::RefreshTab", [this] { refresh_active_tab(); });
}

// The pointer leads into state_ and holds until state_ is next assigned. Code that goes on in the
// background therefore copies the driver's shared pointer out of it rather than keeping this one.
const ConnectedServer* RedisWorkspace::server() const {
    return std::get_if<ConnectedServer>(&state_);
}

bool RedisWorkspace::connected() const {
    return server() != nullptr;
}

// Judged from the topology last read together with the stored record, so the question can be asked
// before a topology has been read.
bool RedisWorkspace::cluster() const {
    return is_cluster(topology_, connection_);
}

bool RedisWorkspace::sentinel_or_cluster() const {
    return is_sentinel_or_cluster(topology_, connection_);
}

bool RedisWorkspace::read_only() const {
    return is_read_only(connection_);
}

// A state that is neither connected nor failed counts as connecting, which covers the time before
// the first answer.
ConnectionPhase RedisWorkspace::phase() const {
    if (connected()) return ConnectionPhase::Connected;
    return std::holds_alternative<Failed>(state_) ? ConnectionPhase::Failed
                                                  : ConnectionPhase::Connecting;
}

// The host window is held weakly; when it is missing or already gone, the toast goes to the window
// that contains this widget.
void RedisWorkspace::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window_ ? window_.data() : window(), kit::make_notification(kind, text));
}

// Raising the counter makes the answers of earlier runs stale. state_ keeps its value until the
// new answer arrives, and only the TLS state of the previous connection is cleared at once.
void RedisWorkspace::connect_server() {
    tls_state_.reset();
    const auto generation = ++generation_;
    // The first function runs in the background, so it works on copies of the manager and the id
    // and touches no member. Its errors are turned into text there, and the second function takes
    // the finished result.
    kit::run_in_background(
        this,
        [manager = manager_, id = connection_id_]() -> std::expected<ConnectedServer, std::string> {
            if (!manager) return std::unexpected(storage::StorageError::not_found(id).display());
            auto record = storage::find_connection(*manager, id);
            if (!record) return std::unexpected(record.error().display());
            // Two levels are told apart: an error means that storage could not be read, while an
            // empty optional means that it was read and holds no such record.
            if (!*record) return std::unexpected(storage::StorageError::not_found(id).display());
            auto driver = manager->get_kv_driver(**record);
            if (!driver) return std::unexpected(driver.error().display());
            ConnectedServer server;
            server.driver = *driver;
            auto version = server.driver->redis_version();
            if (!version) return std::unexpected(version.error().display());
            server.server_version = std::move(*version);
            auto label = server.driver->server_version();
            if (!label) return std::unexpected(label.error().display());
            server.server_label = std::move(*label);
            auto databases = server.driver->list_databases();
            if (!databases) return std::unexpected(databases.error().display());
            server.databases = std::move(*databases);
            return server;
        },
        [this, generation](std::expected<ConnectedServer, std::string> result) {
            apply_connect_result(generation, std::move(result));
            // Called whatever the outcome, as restore_pending_tabs() checks for itself that there
            // is a connection and something to restore.
            restore_pending_tabs();
        });
}

// Takes over the answer of a connect run, unless a newer run has begun: an answer started as
// number 4 is ignored once the counter stands at 5. The new state must be stored first, because
// the steps below read the driver and the database list through server().
void RedisWorkspace::apply_connect_result(std::uint64_t generation,
                                          std::expected<ConnectedServer, std::string> result) {
    if (generation != generation_) return;
    if (!result) {
        lib::log::write(lib::log::LogLevel::Error,
                        "Failed to open Redis connection: " + result.error());
        state_ = Failed{result.error()};
    } else {
        state_ = std::move(*result);
    }
    if (connected() && initial_database_pending_) {
        // Cleared before the switch, so that the remembered database is considered once and a
        // later reconnect does not pull the user away from the database in use.
        initial_database_pending_ = false;
        if (const auto number =
                remembered_database(connection_, app_state::last_database(connection_id_),
                                    database_, server()->databases))
            confirm_discard_key_edits(*number);
    }
    // Comes after the database has been settled, so the browser and the overview are given the
    // right one. After a failed connect it returns without doing anything.
    attach_driver();
    if (connected()) {
        load_tls_state();
        load_topology();
        // The previous watch belongs to the earlier connection; its callback is removed before the
        // pointer is replaced, so it cannot go on waking this workspace.
        if (master_watch_) master_watch_->set_wake(nullptr);
        master_watch_ = server()->driver->master_switches();
        if (master_watch_) {
            QPointer<RedisWorkspace> self(this);
            // The wake itself reads no member. It posts the poll, and the inner test of the
            // pointer drops a poll that arrives after the workspace has been destroyed.
            master_watch_->set_wake([self] {
                kit::post_while(self, [self] {
                    if (self) self->poll_master_switches();
                });
            });
            // A switch queued before the wake was set would have called nothing, so the queue is
            // emptied once by hand.
            poll_master_switches();
        }
    }
    render();
}

// Takes switches until the queue is empty, so one wake may cover several of them. A further poll
// that finds nothing left simply ends.
void RedisWorkspace::poll_master_switches() {
    if (!master_watch_) return;
    while (auto change = master_watch_->try_receive()) on_master_switched(change->from, change->to);
}

// The topology held here and the one shown in topology tabs both describe the old master after a
// switch, so each is read again.
void RedisWorkspace::on_master_switched(const std::string& from, const std::string& to) {
    notify(kit::ToastKind::Warning,
           kit::tr("redis.workspace.master_switched", {{"from", from}, {"to", to}}));
    load_topology();
    tabs_->reload_topology_tabs();
    render();
}

// Hands the driver and the current database to the browser and the overview. It has to run after
// either of the two changes; otherwise those views would go on reading from the earlier one.
// Without a connection it does nothing, and the next successful connect calls it.
void RedisWorkspace::attach_driver() {
    const auto* connected_server = server();
    if (!connected_server) return;
    key_browser_->set_driver(connected_server->driver, database_);
    if (overview_view_)
        overview_view_->set_connection(connected_server->driver, database_, cluster());
    sync_children();
}

// Passes on what the children need to know beyond the driver: the write protection of the record
// and the key count of the current database. A missing record gives false for read-only. Without a
// connection nothing is sent, and attach_driver() makes up for it later.
void RedisWorkspace::sync_children() {
    const auto* connected_server = server();
    if (!connected_server) return;
    const bool record_read_only =
        connection_ && connection_->write_protection == WriteProtection::ReadOnly;
    key_browser_->set_facts(record_read_only,
                            database_keys(connected_server->databases, database_));
    tabs_->set_read_only(record_read_only);
}

// Takes the counter as it stands instead of raising it, since this read belongs to the run that
// started it. The answer is dropped if a newer run has begun by the time it arrives.
void RedisWorkspace::load_tls_state() {
    const auto* connected_server = server();
    if (!connected_server) return;
    const auto generation = generation_;
    kit::run_in_background(
        this, [driver = connected_server->driver] { return driver->tls_state(); },
        [this, generation](db::redis::TlsState tls) {
            if (generation != generation_) return;
            tls_state_ = tls;
            render();
        });
}

// Topology reads have a counter of their own, because a master switch starts them too and should
// not make a running connect or list refresh stale.
void RedisWorkspace::load_topology() {
    const auto* connected_server = server();
    if (!connected_server) return;
    const auto read = ++topology_generation_;
    const auto driver = connected_server->driver;
    kit::run_in_background(
        this, [driver] { return driver->topology(); },
        [this, read, driver](db::redis::KvResult<db::redis::RedisTopology> topology) {
            take_topology_read(read, driver, std::move(topology));
        });
}

// Two tests guard against late answers. The number drops a read overtaken by a newer one: if a
// switch starts read 4 while read 3 is running, the old master in 3 must not overwrite the new
// one. The driver comparison drops a read made over a connection that has since been replaced or
// lost.
void RedisWorkspace::take_topology_read(std::uint64_t read,
                                        const std::shared_ptr<db::redis::KvDriver>& driver,
                                        db::redis::KvResult<db::redis::RedisTopology> topology) {
    const auto* now = server();
    if (read != topology_generation_ || !now || now->driver != driver) return;
    apply_topology(std::move(topology));
}

// A failed read is logged and leaves the earlier topology in place. The cluster test after it runs
// in both cases, as cluster() also looks at the record.
void RedisWorkspace::apply_topology(db::redis::KvResult<db::redis::RedisTopology> topology) {
    if (!topology) {
        lib::log::write(lib::log::LogLevel::Error,
                        "Failed to read Redis topology: " + topology.error().display());
    } else {
        topology_ = std::move(*topology);
    }
    // A cluster has only database 0; the switch asks first when key tabs hold staged edits.
    if (cluster() && database_ != 0) confirm_discard_key_edits(0);
    render();
}

// Reads the database list again, or connects when there is no connection, which makes a refresh
// the way to retry after a failure. Of several refreshes in a row the last one counts, since each
// raises the counter.
void RedisWorkspace::refresh_databases() {
    const auto* connected_server = server();
    if (!connected_server) {
        connect_server();
        return;
    }
    const auto generation = ++generation_;
    kit::run_in_background(
        this, [driver = connected_server->driver] { return driver->list_databases(); },
        [this, generation](db::redis::KvResult<std::vector<db::redis::RedisDatabase>> databases) {
            if (generation != generation_) return;
            // A failed refresh is logged and keeps the old list; the children are still updated
            // afterwards. On success the list is stored through a new lookup in state_, because
            // the pointer taken at the start is not carried across the background run.
            if (!databases) {
                lib::log::write(lib::log::LogLevel::Error, "Failed to refresh Redis databases: " +
                                                               databases.error().display());
            } else if (auto* connected_server = std::get_if<ConnectedServer>(&state_)) {
                connected_server->databases = std::move(*databases);
            }
            sync_children();
            if (overview_view_) overview_view_->reload();
            render();
        });
}

// Without a connection this comes down to a connect attempt. The browser has no driver until the
// first connect succeeds, so it is asked before being reloaded.
void RedisWorkspace::refresh_all() {
    if (overview_view_ && connected()) overview_view_->reload();
    refresh_databases();
    if (key_browser_->driver()) key_browser_->reload();
}

// Replaces the stored record and lets the children know of a changed write protection. The open
// driver is left alone: new settings of the record do not cause a reconnect here.
void RedisWorkspace::set_connection(std::optional<storage::StoredConnectionConfig> record) {
    connection_ = std::move(record);
    sync_children();
    render();
}

// Changes the copy held here and saves nothing. With no record, or with the level already in
// place, there is nothing to redraw.
void RedisWorkspace::apply_ai_access(storage::AiAccess level) {
    if (!connection_ || connection_->ai_access == level) return;
    connection_->ai_access = level;
    render();
}

void RedisWorkspace::record_saved(const storage::StoredConnectionConfig& record) {
    set_connection(record);
}

// The gate for changing the database: set_redis_database() closes the key tabs, and staged edits
// would go with them. With none staged the switch happens at once; otherwise it happens in the
// dialog's callback, so callers must not assume that database_ has changed on return. With 2 edits
// staged in database 0, a call for 3 opens the dialog for 2 changes and stays on 0 until it is
// confirmed.
void RedisWorkspace::confirm_discard_key_edits(std::uint32_t database) {
    if (database == database_) return;
    const auto count = tabs_->staged_edit_count();
    if (count == 0) {
        set_redis_database(database);
        return;
    }
    QPointer<RedisWorkspace> self(this);
    discard_dialog::confirm_discard(window_ ? window_.data() : window(),
                                    discard_dialog::title(count),
                                    kit::tr("redis.workspace.discard_changes_warning"),
                                    std::nullopt, [self, database](QWidget*) {
                                        if (self) self->set_redis_database(database);
                                    });
}

// Does the switch without asking, so it is to be reached through confirm_discard_key_edits().
// database_ is set first because attach_driver() and render() read it. Clearing the pending flag
// keeps a connect still under way from replacing this choice with the remembered database. It also
// works before connecting: the driver is then attached later with the new number.
void RedisWorkspace::set_redis_database(std::uint32_t database) {
    database_ = database;
    initial_database_pending_ = false;
    app_state::remember_last_database(connection_id_, std::to_string(database));
    app_state::schedule_session_save();
    tabs_->close_key_tabs();
    attach_driver();
    render();
}

// Collects a snapshot of the present state for a new tab. The driver is empty without a
// connection, which is why the methods opening tabs check connected() before they call this.
tabs::TabArgs RedisWorkspace::tab_args() const {
    tabs::TabArgs args;
    if (const auto* connected_server = server()) args.driver = connected_server->driver;
    args.database = database_;
    args.cluster = cluster();
    args.read_only = read_only();
    args.confirm_writes = confirms_writes(connection_);
    args.connection_id = connection_id_;
    args.connection_name = connection_ ? connection_->name : connection_id_;
    args.topology = topology_;
    args.window = window_;
    return args;
}

void RedisWorkspace::open_console_tab() {
    if (!connected()) return;
    tabs_->open_console(tab_args());
    render();
}

// There is one server tab, so the wanted page travels in the arguments instead of leading to a tab
// per page.
void RedisWorkspace::open_server_tab(tabs::ServerPage page) {
    if (!connected()) return;
    auto args = tab_args();
    args.page = page;
    tabs_->open_server(args);
    render();
}

void RedisWorkspace::open_topology_tab() {
    if (!connected()) return;
    tabs_->open_topology(tab_args());
    render();
}

void RedisWorkspace::open_pubsub_tab() {
    if (!connected()) return;
    tabs_->open_pub_sub(tab_args());
    render();
}

void RedisWorkspace::open_acl_tab() {
    if (!connected()) return;
    tabs_->open_acl(tab_args());
    render();
}

void RedisWorkspace::open_transfer(const TransferRequest& request) {
    if (!connected()) return;
    // Import and restore are the requests that write keys; they are refused here on a read-only
    // connection, whichever menu entry or action they came from. A new kind of request that writes
    // has to be added to this test.
    const bool writes = std::holds_alternative<TransferRequest::Import>(request.what) ||
                        std::holds_alternative<TransferRequest::Restore>(request.what);
    if (writes && read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("redis.workspace.readonly_cannot_import_restore"));
        return;
    }
    namespace td = transfer_dialog;
    // The target fixes the driver and the database number now, so a dialog left open keeps working
    // on the database it was opened for even if the workspace moves to another.
    td::RedisTransferTarget target{server()->server_version,
                                   connection_ ? connection_->name : connection_id_,
                                   server()->driver, database_, cluster()};
    QWidget* host = window_ ? window_.data() : window();
    // Keys an import or restore wrote show in the browser and the database counts.
    const auto changed = [self = QPointer<RedisWorkspace>(this)] {
        // The dialog may finish after the workspace is gone. Otherwise the browser is reloaded
        // here, and the event reuses the existing handler to refresh the database counts and the
        // clean key tabs.
        if (!self) return;
        self->key_browser_->reload();
        self->on_key_browser_event({key_browser::KeyBrowserEvent::KeysChanged{}});
    };
    // The last branch takes whatever the tests before it did not name, which today is Restore. A
    // new kind of request needs its own branch, or it would open the restore dialog.
    std::visit(
        [&](const auto& what) {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, TransferRequest::Export>) {
                td::ExportScope scope;
                // The scope holds either a list of chosen keys or a pattern; when it is not the
                // list, it is read as the pattern.
                if (const auto* keys = std::get_if<std::vector<std::string>>(&what.scope.what))
                    scope.what = td::ExportScope::Keys{*keys};
                else
                    scope.what = td::ExportScope::Pattern{std::get<std::string>(what.scope.what)};
                td::open_dialog(std::move(target), td::mode::Export{std::move(scope)}, host);
            } else if constexpr (std::is_same_v<T, TransferRequest::ExportAll>) {
                td::open_dialog(std::move(target), td::mode::Export{{td::ExportScope::AllKeys{}}},
                                host);
            } else if constexpr (std::is_same_v<T, TransferRequest::Backup>) {
                td::open_dialog(std::move(target), td::mode::Backup{}, host);
            } else if constexpr (std::is_same_v<T, TransferRequest::Import>) {
                td::open_import(target, host, changed);
            } else {
                td::open_restore(target, host, changed);
            }
        },
        request.what);
}

// With a tab open, the refresh stays with that tab and the database list; the result of the tab
// call is ignored, so the list is read whatever kind of tab is active. With no tab the overview is
// in view, and everything is refreshed.
void RedisWorkspace::refresh_active_tab() {
    if (tabs_->active_tab()) {
        tabs_->refresh_active_key_tab();
        refresh_databases();
        return;
    }
    refresh_all();
}

// close_active() answers true whenever there was a tab, even if it first has to ask about staged
// edits. A false therefore means that no tab is left, and the command closes the connection
// instead.
void RedisWorkspace::close_active_tab() {
    if (tabs_->close_active()) {
        render();
        return;
    }
    // Put off to the next turn of the event loop, because closing the connection can take down
    // this workspace while its own action handler is still running. The function captures nothing
    // of it.
    QTimer::singleShot(0, [] { app_state::windows::close_connection_in_host(); });
}

// The caller has to arrange for the menu to be deleted after use. Entries are computed on each
// call from the topology and the write protection, so a menu should not be kept for later.
QMenu* RedisWorkspace::more_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("redis-more-menu");
    QPointer<RedisWorkspace> self(this);
    for (const auto& entry : more_menu_entries(sentinel_or_cluster(), !read_only())) {
        if (entry.action == MoreAction::Separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(kit::tr(entry.text_key));
        action->setObjectName(entry.id);
        action->setEnabled(entry.enabled);
        // The menu is the context of the connection, which ends with it. The action value is
        // copied into the function, since the entry it comes from lasts only for its turn of the
        // loop.
        connect(action, &QAction::triggered, menu, [self, what = entry.action] {
            if (self) self->run_more(what);
        });
    }
    return menu;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when one is added. Separators get no triggered handler in more_menu() and do nothing here.
void RedisWorkspace::run_more(MoreAction action) {
    switch (action) {
        case MoreAction::Separator:
            return;
        case MoreAction::ServerInfo:
            return open_server_tab(tabs::ServerPage::Info);
        case MoreAction::Clients:
            return open_server_tab(tabs::ServerPage::Clients);
        case MoreAction::Slowlog:
            return open_server_tab(tabs::ServerPage::Slowlog);
        case MoreAction::Config:
            return open_server_tab(tabs::ServerPage::Config);
        case MoreAction::Topology:
            return open_topology_tab();
        case MoreAction::PubSub:
            return open_pubsub_tab();
        case MoreAction::Acl:
            return open_acl_tab();
        case MoreAction::ExportAll:
            return open_transfer({TransferRequest::ExportAll{}});
        case MoreAction::Import:
            return open_transfer({TransferRequest::Import{}});
        case MoreAction::Backup:
            return open_transfer({TransferRequest::Backup{}});
        case MoreAction::Restore:
            return open_transfer({TransferRequest::Restore{}});
    }
}

void RedisWorkspace::toggle_sidebar() {
    sidebar_visible_ = !sidebar_visible_;
    render();
}

// Closing redraws only when the picker reports that it did close. A cluster has no database to
// choose, so opening is silently ignored there, whereas a missing connection is explained with a
// toast.
void RedisWorkspace::toggle_database_picker(bool open) {
    if (!open) {
        if (picker_->close()) render();
        return;
    }
    if (cluster()) return;
    const auto* connected_server = server();
    if (!connected_server) {
        notify(kit::ToastKind::Warning, kit::tr("redis.workspace.connection_not_yet_established"));
        return;
    }
    // The entries are copied out of state_, so the open picker does not depend on a list that a
    // refresh may replace. Picking one leads through the check for staged edits.
    std::vector<connection_switcher::RedisDatabase> databases;
    databases.reserve(connected_server->databases.size());
    for (const auto& d : connected_server->databases) databases.push_back({d.index, d.keys});
    QPointer<RedisWorkspace> self(this);
    picker_->open(
        connection_switcher::redis_switcher_model(databases, database_,
                                                  [self](std::uint32_t number, QWidget*) {
                                                      if (self)
                                                          self->confirm_discard_key_edits(number);
                                                  }),
        card_width_, window_ ? window_.data() : window());
    // The picker is shown by the card in the sidebar, so a hidden sidebar is brought back;
    // otherwise the shortcut would open something that cannot be seen.
    sidebar_visible_ = true;
    render();
}

void RedisWorkspace::on_key_browser_event(const key_browser::KeyBrowserEvent& event) {
    using E = key_browser::KeyBrowserEvent;
    // Handled before the connection test, since refresh_databases() copes with a missing
    // connection itself. A finished import or restore enters here as well.
    if (std::holds_alternative<E::KeysChanged>(event.event)) {
        refresh_databases();
        tabs_->reload_clean_key_tabs();
        return;
    }
    if (!connected()) return;
    // Reads server() without a test and so relies on the return just above. The tab is bound to
    // the database selected at the moment of the event.
    const auto key_args = [this](const std::string& key) {
        return tabs::KeyTabArgs{server()->driver, database_, key, read_only(), window_};
    };
    if (const auto* open = std::get_if<E::OpenKey>(&event.event)) {
        // A key chosen in the browser may land in the preview tab that the next one replaces; a
        // key just created gets a pinned tab, so it is not replaced while its value is being
        // entered.
        tabs_->open_key(key_args(open->key));
    } else if (const auto* created = std::get_if<E::KeyCreated>(&event.event)) {
        tabs_->open_key_pinned(key_args(created->key));
    } else if (const auto* exported = std::get_if<E::ExportRequest>(&event.event)) {
        open_transfer({TransferRequest::Export{exported->scope}});
    } else if (const auto* action = std::get_if<E::KeyActionRequest>(&event.event)) {
        tabs_->open_key_for(key_args(action->key), action->action);
    }
    render();
}

// Requests from the overview take the same routes as the other controls, including their
// connection checks. The final branch is a choice of database and goes through the check for
// staged edits.
void RedisWorkspace::on_overview_event(const tabs::OverviewEvent& event) {
    using E = tabs::OverviewEvent;
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::OpenConsole>) {
                open_console_tab();
            } else if constexpr (std::is_same_v<T, E::NewKey>) {
                key_browser_->open_new_key_dialog(std::nullopt);
            } else if constexpr (std::is_same_v<T, E::SearchKeys>) {
                key_browser_->search_input()->setFocus(Qt::OtherFocusReason);
            } else if constexpr (std::is_same_v<T, E::OpenServer>) {
                // The number from overview_server_page() is cast straight to ServerPage, so its
                // mapping has to be kept in step with the enumerators.
                open_server_tab(static_cast<tabs::ServerPage>(overview_server_page(e.page)));
            } else if constexpr (std::is_same_v<T, E::OpenKey>) {
                // The event names its own database, which need not be the current one: a key of
                // database 2 opens while the browser stays on 0.
                if (connected())
                    tabs_->open_key({server()->driver, e.database, e.key, read_only(), window_});
            } else {
                confirm_discard_key_edits(e.database);
            }
        },
        event.event);
    render();
}

// Spreads a change made in one key tab to the counts, the browser and the other tabs. Tabs are
// matched by the database of the event, so those outside the current database are reached too.
void RedisWorkspace::on_tab_event(const tabs::RedisTabsEvent& event) {
    refresh_databases();
    std::vector<std::string> keys;
    std::visit(
        [&keys](const auto& change) {
            using T = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<T, key_browser::KeyChange::Renamed>) {
                // A rename concerns two names. If tab 7 renames a to b, clean tabs on either a or
                // b in that database are reloaded, and tab 7 itself is left out.
                keys = {change.from, change.to};
            } else {
                keys = {change.key};
            }
        },
        event.change.change);
    // The browser lists one database; a change made in another one is not its business.
    if (event.database == database_) key_browser_->apply_key_change(event.change);
    tabs_->reload_key_tabs_of(event.database, keys, event.tab);
}

// Describes the workspace for the saved session. While restored tabs still wait for a connection,
// they are written back as they came; recording the open tabs instead would save an empty set and
// lose them.
std::optional<session_state::WorkspaceSession> RedisWorkspace::session_record() const {
    session_state::WorkspaceSession record;
    record.connection_id = connection_id_;
    record.database = std::to_string(database_);
    if (pending_tabs_) {
        record.tabs = pending_tabs_->tabs;
        record.active = pending_tabs_->active;
    } else {
        record.tabs = tabs_->tab_sessions();
        record.active = tabs_->active_session_index();
    }
    return record;
}

std::size_t RedisWorkspace::pending_change_count() const {
    return tabs_->staged_edit_count();
}

// Works before or after connecting. The pending flag is cleared first, so that the database of the
// session wins over the remembered one. The switch precedes the tabs because it closes key tabs
// and because the restored ones are given the current database. Text that is not a number, or a
// cluster, leaves the database as it is.
void RedisWorkspace::apply_restored_state(const session_state::WorkspaceSession& record) {
    initial_database_pending_ = false;
    if (record.database) {
        if (const auto number = lib::parse_database_number(*record.database);
            number && !cluster()) {
            confirm_discard_key_edits(*number);
        }
    }
    if (!record.tabs.empty()) pending_tabs_ = PendingTabs{record.tabs, record.active};
    restore_pending_tabs();
}

// Called both when a connect ends and when a session is applied; whichever comes second finds both
// conditions met. The record is moved out and cleared before the tabs are built, so it is used
// once, and a session saved from then on describes the open tabs.
void RedisWorkspace::restore_pending_tabs() {
    if (!connected() || !pending_tabs_) return;
    auto pending = std::move(*pending_tabs_);
    pending_tabs_.reset();
    tabs_->restore_tabs(pending.tabs, pending.active, tab_args());
    render();
}

std::uint8_t RedisWorkspace::rail_status() const {
    return workspace::rail_status(phase());
}

// The workspace takes focus itself, so it passes it on to the active tab, where typing is
// expected.
void RedisWorkspace::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (tabs_) tabs_->focus_active_tab();
}

// An unchanged inset ends here without a redraw. render() cuts it to whole pixels, so 72.6 gives a
// spacer of 72.
void RedisWorkspace::set_host_inset(float inset) {
    if (inset == host_inset_) return;
    host_inset_ = inset;
    render();
}

// The title bar is given the sidebar's width as it is laid out (none while it is hidden).
void RedisWorkspace::follow_sidebar_width() {
    const auto sizes = split_->sizes();
    // The flag decides and not the sizes alone: with sizes of 260 and 900 the length is 260 while
    // the sidebar is shown and 0 once it is hidden.
    title_bar_->set_length(sidebar_visible_ && !sizes.isEmpty() ? sizes.front() : 0);
}

// The width is one of the inputs of workspace_look(), so the folding of the menu and the compact
// badge have to be decided again.
void RedisWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render();
}

// Brings every widget in line with the members and can be repeated at will. It is called after a
// change of state, so a new piece of visible state belongs in the members, with its effect applied
// here.
void RedisWorkspace::render() {
    inset_->setFixedWidth(static_cast<int>(host_inset_));
    const bool is_connected = connected();
    // The usable width is what the host's inset leaves over, never below zero: 1160 with an inset
    // of 72 gives 1088, while 50 with the same inset gives 0.
    const auto look = workspace_look({phase(), connection_.has_value(), read_only(), cluster(),
                                      !tabs_->tabs().empty(), menu_slot_ != nullptr,
                                      std::max(0, this->width() - static_cast<int>(host_inset_))});
    refresh_button_->setEnabled(look.tools_enabled);
    more_button_->setEnabled(look.tools_enabled);
    sidebar_toggle_->setChecked(sidebar_visible_);
    badge_->setVisible(look.badge_visible);
    if (menu_slot_) menu_slot_->set_collapsed(look.menu_collapsed);
    if (connection_) {
        badge_->set_state(brand::tag_color(connection_->color),
                          connection_->write_protection == WriteProtection::ReadOnly,
                          connection_->write_protection == WriteProtection::Confirm,
                          look.badge_compact);
    }
    // The application's Users and Process List reach the more menu's ACL tab and Clients page
    // while that menu is offered.
    if (look.tools_enabled) {
        actions::on_action(this, "content_tabs::ShowUsers",
                           [this](const actions::Action&) { open_acl_tab(); });
        actions::on_action(this, "content_tabs::ShowProcessList", [this](const actions::Action&) {
            open_server_tab(tabs::ServerPage::Clients);
        });
    } else {
        actions::remove_action(this, "content_tabs::ShowUsers");
        actions::remove_action(this, "content_tabs::ShowProcessList");
    }
    // Backup and restore have separate flags, so one can be offered without the other. Removing an
    // action withdraws it from the application menu's reach while it does not apply.
    if (look.backup_offered) {
        actions::on_action(this, "workspace::BackupDatabase", [this](const actions::Action&) {
            open_transfer({TransferRequest::Backup{}});
        });
    } else {
        actions::remove_action(this, "workspace::BackupDatabase");
    }
    if (look.restore_offered) {
        actions::on_action(this, "workspace::RestoreDatabase", [this](const actions::Action&) {
            open_transfer({TransferRequest::Restore{}});
        });
    } else {
        actions::remove_action(this, "workspace::RestoreDatabase");
    }

    // Visibility is set before the title bar is measured against the sidebar. The splitter's
    // object name then changes with it, so a lookup by name has to expect both forms.
    sidebar_->setVisible(sidebar_visible_);
    follow_sidebar_width();
    split_->setObjectName(sidebar_visible_ ? "redis-split-true" : "redis-split-false");

    // The server label is read only when connected, as server() is null otherwise. The card is put
    // together anew each time and takes the picker's open state and panel from picker_, which
    // outlives it.
    auto card = workspace_card({connection_, connection_id_, card_status(phase()),
                                is_connected ? server()->server_label : std::string(), topology_,
                                cluster(), database_});
    if (look.database_switcher) {
        QPointer<RedisWorkspace> self(this);
        card = std::move(card).with_switcher(picker_->is_open(), picker_->panel(), card_width_,
                                             [self](bool open, QWidget*) {
                                                 if (self) self->toggle_database_picker(open);
                                             });
    }
    card_->apply(std::move(card));
    // Read after apply(), so the minimum height fits the card as it is now.
    card_->setMinimumHeight(card_->button()->minimumHeight());

    status_bar_->setVisible(look.status_bar_visible);
    status_bar_->apply(connection_status::status_bar_for(
        connection_ ? &*connection_ : nullptr, is_connected, security_of(tls_state_), {}));

    // The page was chosen from the phase and the presence of tabs. The Failed case relies on
    // state_ really holding Failed, because std::get throws on another alternative; a change to
    // the choice of page has to keep the two in step.
    switch (look.page) {
        case MainPage::Failed:
            failed_page_->set_description(QString::fromStdString(std::get<Failed>(state_).text));
            main_->setCurrentWidget(failed_page_);
            break;
        case MainPage::Connecting:
            main_->setCurrentWidget(connecting_page_);
            break;
        case MainPage::Overview:
            main_->setCurrentWidget(overview_);
            break;
        case MainPage::Tabs:
            main_->setCurrentWidget(tabs_);
            break;
    }
}

}  // namespace velmo::ui::redis::workspace
