#include "ui/content/content_view.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "db/driver/driver.h"
#include "lib/log.h"
#include "storage/engine_options.h"
#include "ui/app_state/connection_list.h"
#include "ui/content/mongo_server_view.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/process_view.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/tab_number.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_view.h"
#include "ui/content/users_view.h"
#include "ui/er/tab/er_canvas.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sql_editor/schema_cache_columns.h"
#include "ui/tab_strip/tab_strip.h"
#include "ui/workspace/workspace_jobs.h"

namespace velmo::ui::content {

namespace {

namespace tab = session_state::tab;

QString key_text(std::string_view keystroke) {
    return QString::fromStdString(shortcuts::display_keystroke(keystroke));
}

// The ER tab as a tab of the frame; it saves its schema.
class ErTabView : public TabView {
  public:
    ErTabView(er::tab::ErTab* tab, QWidget* parent) : TabView(parent), tab_(tab) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        tab->setParent(this);
        column->addWidget(tab);
    }
    std::optional<session_state::TabSession> session_record() const override {
        return tab::Er{tab_->schema()};
    }
    bool confirm_close(std::function<void()>) override { return true; }
    void take_focus() override { tab_->canvas()->setFocus(Qt::OtherFocusReason); }
    void refresh() override { tab_->reload(); }
    er::tab::ErTab* er_tab() const { return tab_; }

  private:
    er::tab::ErTab* tab_;
};

// MongoDB and ClickHouse have no ER tabs.
bool draws_er(const db::driver::Driver& driver) {
    return driver.dialect() != db::driver::kDialectNone &&
           driver.dialect() != db::driver::kDialectClickHouse;
}

kit::Button* icon_button(const char* id, const char* icon, const QString& tooltip,
                         QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    button->set_icon_path(icon);
    button->set_compact(true);
    button->setToolTip(tooltip);
    return button;
}

// The processes and Mongo server and users tabs always have one.
QString fixed_title(ContentTabKind kind) {
    return fixed_tab_title(kind).value_or(QString());
}

}  // namespace

ContentView::ContentView(const workspace::ChildContext& context)
    : ContentPane(context.parent),
      connection_id_(context.connection_id),
      manager_(context.manager),
      connection_list_(context.connection_list) {
    // The content view's own connection is known from its stored record at once, so a run never
    // waits for the tree to hand the profile over.
    if (connection_list_) {
        if (const auto record = connection_list_->find(connection_id_)) {
            own_profile_ = workspace::ConnectionProfile{record->name, record->write_protection};
        }
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_row_ = new QWidget(this);
    bar_row_->setObjectName("content-tab-row");
    auto* row = new QHBoxLayout(bar_row_);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(2);
    // A control's tooltip names its shortcut after the text, in the language now in use.
    const auto tooltip_following_language = [](QWidget* button, const char* key,
                                               const char* keystroke) {
        kit::follow_language(button, [button, key, keystroke] {
            button->setToolTip(kit::tr(key) + " (" + key_text(keystroke) + ")");
        });
    };
    back_ = icon_button("tab-back", "icons/chevron-left.svg", QString(), bar_row_);
    tooltip_following_language(back_, "common.back", "secondary-[");
    connect(back_, &QPushButton::clicked, this, [this] { go_back(); });
    row->addWidget(back_);
    forward_ = icon_button("tab-forward", "icons/chevron-right.svg", QString(), bar_row_);
    tooltip_following_language(forward_, "common.forward", "secondary-]");
    connect(forward_, &QPushButton::clicked, this, [this] { go_forward(); });
    row->addWidget(forward_);
    bar_ = new tab_strip::TabBar(bar_row_);
    bar_->setObjectName("content-tabs");
    row->addWidget(bar_, 1);
    new_query_ = icon_button("new-query-tab", "icons/plus.svg", QString(), bar_row_);
    tooltip_following_language(new_query_, "table.tab.new_query", "secondary-t");
    connect(new_query_, &QPushButton::clicked, this, [this] { new_query_tab(); });
    row->addWidget(new_query_);
    column->addWidget(bar_row_);

    pages_ = new QStackedWidget(this);
    // A MongoDB connection lists collections, every other engine tables.
    const bool mongo = stored_as_mongo(connection_id_);
    auto* empty =
        status_bar::icon_item("icons/inbox.svg", QString(), std::nullopt, nullptr, pages_);
    empty_ = empty;
    empty_->setObjectName("content-empty");
    QLabel* hint = empty->title_label();
    hint->setObjectName("content-empty-hint");
    kit::follow_language(hint, [hint, mongo] {
        hint->setText(kit::tr(mongo ? "table.empty.select_collection" : "table.empty.select_table",
                              {{"key", kit::to_utf8(key_text("secondary-t"))}}));
    });
    pages_->addWidget(empty_);
    column->addWidget(pages_, 1);
    // Tabs whose kind names them take the name in the new language; the others keep their own.
    kit::follow_language(this, [this] {
        for (auto& tab : tabs_) {
            if (auto title = fixed_tab_title(tab.kind)) tab.title = std::move(*title);
        }
        apply();
    });
}

ContentView::~ContentView() = default;

workspace::ContentState ContentView::state() const {
    workspace::ContentState state;
    state.tab_count = tabs_.size();
    state.active = active_.value_or(0);
    if (active_) {
        const auto& tab = tabs_[*active_];
        state.active_kind = tab.kind == ContentTabKind::Query   ? workspace::TabKind::Query
                            : tab.kind == ContentTabKind::Table ? workspace::TabKind::Table
                                                                : workspace::TabKind::Other;
        if (const auto* split = query_split(tab.tab_id)) state.query_panes = split->panes().size();
    }
    state.history_length = history_.ids().size();
    state.history_position = history_.position();
    return state;
}

std::optional<workspace::TableTarget> ContentView::active_table_target() const {
    if (!active_ || tabs_[*active_].kind != ContentTabKind::Table) return std::nullopt;
    const auto object = tabs_[*active_].view->object();
    if (!object) return std::nullopt;
    return workspace::TableTarget{object->connection_id, object->schema, object->table};
}

QWidget* ContentView::active_detail_source() const {
    if (!active_) return nullptr;
    if (const auto* split = query_split(tabs_[*active_].tab_id)) return split->active_pane();
    if (const auto* table = qobject_cast<TableView*>(tabs_[*active_].view))
        return table->table_tab();
    return nullptr;
}

std::size_t ContentView::pending_change_count() const {
    std::size_t count = 0;
    for (const auto& tab : tabs_) {
        if (tab.view->needs_close_confirm()) ++count;
    }
    return count;
}

std::vector<session_state::TabSession> ContentView::tab_records() const {
    std::vector<session_state::TabSession> records;
    for (const auto& tab : tabs_) {
        auto record = tab.view->session_record();
        if (!record) continue;
        // A preview tab is saved as one; the tab, not its view, knows whether it was kept.
        if (auto* table = std::get_if<tab::Table>(&*record)) table->pinned = tab.pinned;
        records.push_back(std::move(*record));
    }
    return records;
}

std::optional<std::uint64_t> ContentView::active_tab_record() const {
    if (!active_) return std::nullopt;
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool saved = tabs_[i].view->session_record().has_value();
        if (i == *active_) return saved ? std::optional<std::uint64_t>(position) : std::nullopt;
        if (saved) ++position;
    }
    return std::nullopt;
}

void ContentView::set_profiles(const workspace::ProfileMap& profiles) {
    if (profiles == profiles_) return;
    // A connection that became or stopped being read-only, or came or went, runs its next
    // statement on a fresh session opened under the new protection.
    const auto read_only = [](const workspace::ConnectionProfile& profile) {
        return profile.write_protection == storage::WriteProtection::ReadOnly;
    };
    // The connections whose sessions may have to go, with their read-only state now (none: gone).
    std::map<std::string, std::optional<bool>> changed;
    for (const auto& [id, profile] : profiles) {
        const auto old = profiles_.find(id);
        if (old == profiles_.end() || read_only(old->second) != read_only(profile))
            changed.emplace(id, read_only(profile));
    }
    for (const auto& [id, profile] : profiles_)
        if (!profiles.contains(id)) changed.emplace(id, std::nullopt);
    profiles_ = profiles;
    for (const auto& tab : tabs_) {
        auto* split = query_split(tab.tab_id);
        if (!split) continue;
        for (const auto& pane : split->panes()) {
            if (!pane || pane->connection_id().empty()) continue;
            if (const auto found = changed.find(pane->connection_id()); found != changed.end())
                pane->runner().reset_session(found->second);
        }
    }
    apply();
}

bool ContentView::stored_as_mongo(const std::string& connection_id) const {
    if (!connection_list_) return false;
    const auto record = connection_list_->find(connection_id);
    return record && record->kind == storage::DbKind::MongoDb;
}

std::optional<query_tab::GuardProfile> ContentView::profile_of(
    const std::string& connection_id) const {
    if (const auto found = profiles_.find(connection_id); found != profiles_.end()) {
        return query_tab::GuardProfile{found->second.name, found->second.write_protection};
    }
    if (connection_id == connection_id_) {
        // The stored record is read again, so a change of write protection counts at once.
        if (connection_list_) {
            if (const auto record = connection_list_->find(connection_id_))
                return query_tab::GuardProfile{record->name, record->write_protection};
        }
        if (own_profile_)
            return query_tab::GuardProfile{own_profile_->name, own_profile_->write_protection};
    }
    return std::nullopt;
}

void ContentView::set_default_database(std::optional<std::string> database) {
    default_database_ = std::move(database);
}

std::string ContentView::working_database() const {
    if (session_ && !session_->database.empty()) return session_->database;
    return default_database_.value_or("");
}

std::optional<std::size_t> ContentView::index_of(std::uint64_t tab_id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].tab_id == tab_id) return i;
    }
    return std::nullopt;
}

QuerySplit* ContentView::query_split(std::uint64_t tab_id) const {
    const auto index = index_of(tab_id);
    if (!index || tabs_[*index].kind != ContentTabKind::Query) return nullptr;
    return static_cast<QuerySplit*>(tabs_[*index].view);
}

ContentTab ContentView::adopt_tab(ContentTabKind kind, QString title, TabView* view, bool pinned,
                                  std::optional<std::uint64_t> id) {
    ContentTab tab;
    tab.tab_id = id ? *id : next_tab_id_++;
    tab.kind = kind;
    tab.title = std::move(title);
    tab.view = view;
    tab.pinned = pinned;
    adopt(view);
    return tab;
}

std::uint64_t ContentView::insert_tab(ContentTabKind kind, QString title, TabView* view,
                                      bool pinned, std::optional<std::uint64_t> id) {
    if (!id) drop_pending_open();
    ContentTab tab = adopt_tab(kind, std::move(title), view, pinned, id);
    tabs_.push_back(tab);
    make_active(tabs_.size() - 1, true);
    return tab.tab_id;
}

std::uint64_t ContentView::replace_tab(std::size_t index, ContentTabKind kind, QString title,
                                       TabView* view, bool pinned,
                                       std::optional<std::uint64_t> id) {
    ContentTab tab = adopt_tab(kind, std::move(title), view, pinned, id);
    TabView* old = tabs_[index].view;
    const bool focus_inside = old->isAncestorOf(QApplication::focusWidget());
    tabs_[index] = tab;
    pages_->removeWidget(old);
    old->deleteLater();
    make_active(index, true);
    if (focus_inside) view->take_focus();
    return tab.tab_id;
}

void ContentView::place_table_tab(QString title, TabView* view, bool pinned, bool may_replace) {
    if (!pinned && may_replace) {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].kind == ContentTabKind::Table && !tabs_[i].pinned) {
                replace_tab(i, ContentTabKind::Table, std::move(title), view, false);
                return;
            }
        }
    }
    insert_tab(ContentTabKind::Table, std::move(title), view, pinned);
}

void ContentView::start_pending_open(TabView* view, QString title, bool pinned,
                                     const ObjectName& object) {
    drop_pending_open();
    PendingOpen open;
    open.ticket = next_tab_id_++;
    open.view = view;
    open.title = std::move(title);
    open.pinned = pinned;
    open.object = object;
    if (!pinned) {
        for (const auto& tab : tabs_) {
            if (tab.kind == ContentTabKind::Table && !tab.pinned) {
                open.replaces = tab.tab_id;
                break;
            }
        }
    }
    view->hide();
    const auto ticket = open.ticket;
    open.fallback = new QTimer(this);
    open.fallback->setSingleShot(true);
    connect(open.fallback, &QTimer::timeout, this,
            [this, ticket] { complete_pending_open(ticket); });
    open.fallback->start(200);
    auto* table = qobject_cast<TableView*>(view);
    const bool loading = table && table->table_tab()->loading();
    if (table) {
        connect(table->table_tab(), &table_tab::TableTab::page_shown, open.fallback,
                [this, ticket] { complete_pending_open(ticket); });
    }
    pending_open_ = std::move(open);
    if (!loading) complete_pending_open(ticket);
}

void ContentView::complete_pending_open(std::uint64_t ticket) {
    if (!pending_open_ || pending_open_->ticket != ticket) return;
    PendingOpen open = std::move(*pending_open_);
    pending_open_.reset();
    // Ends both waits: for the first page and for the 200 ms.
    open.fallback->stop();
    open.fallback->disconnect(this);
    open.fallback->deleteLater();
    if (open.replaces) {
        const auto index = index_of(*open.replaces);
        if (index && !tabs_[*index].pinned) {
            replace_tab(*index, ContentTabKind::Table, std::move(open.title), open.view,
                        open.pinned, open.ticket);
            return;
        }
    }
    insert_tab(ContentTabKind::Table, std::move(open.title), open.view, open.pinned, open.ticket);
}

void ContentView::drop_pending_open() {
    if (!pending_open_) return;
    PendingOpen open = std::move(*pending_open_);
    pending_open_.reset();
    open.fallback->stop();
    open.fallback->disconnect(this);
    open.fallback->deleteLater();
    open.view->deleteLater();
}

void ContentView::pin_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index || tabs_[*index].pinned) return;
    tabs_[*index].pinned = true;
    apply();
}

void ContentView::make_active(std::size_t index, bool record_visit) {
    if (index >= tabs_.size()) return;
    // The keys follow a new tab from the tab before it, from the content area itself, or from
    // nowhere; typing in the tree or the console keeps them there.
    QWidget* focused = QApplication::focusWidget();
    const bool focus_inside =
        focused == this || (active_ && tabs_[*active_].view->isAncestorOf(focused));
    active_ = index;
    if (record_visit) history_.push(tabs_[index].tab_id);
    apply();
    if (focus_inside || !focused) {
        QPointer<TabView> view = tabs_[index].view;
        QTimer::singleShot(0, this, [view] {
            if (view && !QApplication::activeModalWidget()) view->take_focus();
        });
    }
}

void ContentView::activate_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index) return;
    drop_pending_open();
    make_active(*index, true);
}

QuerySplit* ContentView::add_query_tab(
    QString title, const std::optional<std::string>& database, const QString& sql,
    const std::map<std::string, storage::DriverHandle>& drivers) {
    if (title.isEmpty()) title = next_query_title();
    QPointer<ContentView> self(this);
    auto* split = new QuerySplit(
        [self](const std::string& id) -> std::optional<query_tab::GuardProfile> {
            if (!self) return std::nullopt;
            return self->profile_of(id);
        },
        title, pages_,
        [cache = schema_cache_](const std::shared_ptr<const query_tab::TabDatabase>& database)
            -> std::shared_ptr<db::sql::completion::ColumnCache> {
            // Columns any view of the workspace read serve completion; the key names the
            // tab's own database, as it is when the completion asks.
            return std::make_shared<sql_editor::SchemaCacheColumns<SchemaCache, SchemaKey>>(
                cache, [database](const std::string& connection_id, const std::string& schema,
                                  const std::string& table) {
                    return table_key(connection_id, database->get(), schema, table);
                });
        });
    split->set_structure_cache(schema_cache_);
    const std::string db = database.value_or(working_database());
    storage::DriverHandle driver = session_ ? session_->driver : nullptr;
    if (const auto found = drivers.find(db); found != drivers.end()) driver = found->second;
    split->add_pane(connection_id_, driver, db, sql);
    connect(split, &QuerySplit::schema_changed, this, [this](const QString& name) {
        schema_cache_->retain(connection_id_, name.toStdString());
        emit refresh_objects({}, name);
    });
    insert_tab(ContentTabKind::Query, title, split);
    if (!driver) ensure_driver();
    return split;
}

void ContentView::open_sql(const QString& sql) {
    add_query_tab({}, std::nullopt, sql, {});
}

void ContentView::open_titled_sql(const QString& title, const QString& sql) {
    add_query_tab(title, std::nullopt, sql, {});
}

void ContentView::new_query_tab() {
    // A new query tab is for typing: its editor takes the keys wherever the request came from.
    if (auto* split = add_query_tab({}, std::nullopt, {}, {})) split->take_focus();
}

QString ContentView::next_query_title() const {
    // One past the highest number any query tab's title shows, in either language.
    std::uint64_t highest = 0;
    for (const auto& tab : tabs_) {
        if (tab.kind != ContentTabKind::Query) continue;
        if (const auto number = query_tab::parse_query_number(kit::to_utf8(tab.title)))
            highest = std::max(highest, *number);
    }
    return kit::tr("table.tab.query_n", {{"n", std::to_string(highest + 1)}});
}

void ContentView::insert_sql(const QString& sql) {
    QuerySplit* split = active_ ? query_split(tabs_[*active_].tab_id) : nullptr;
    if (auto* pane = split ? split->active_pane() : nullptr) {
        pane->insert_sql(sql, false);
        return;
    }
    split = add_query_tab({}, std::nullopt, {}, {});
    if (auto* pane = split ? split->active_pane() : nullptr) pane->insert_sql(sql, true);
}

void ContentView::split_right() {
    if (!active_) return;
    auto* split = query_split(tabs_[*active_].tab_id);
    if (!split || split->panes().size() >= kMaxQueryPanes) return;
    const auto* from = split->active_pane();
    // The new pane works where the active one does, on a session of its own.
    const bool connected = from && from->runner().driver() && from->database();
    split->insert_pane(connection_id_, connected ? from->runner().driver() : nullptr,
                       connected ? from->database() : std::nullopt);
    emit changed();
}

void ContentView::add_placeholder(ContentTabKind kind, QString title,
                                  std::optional<session_state::TabSession> record,
                                  std::optional<ObjectName> object, bool pinned, bool may_replace) {
    auto* view = new PlaceholderTab(kind, title, std::move(record), std::move(object), pages_);
    if (kind == ContentTabKind::Table)
        place_table_tab(std::move(title), view, pinned, may_replace);
    else
        insert_tab(kind, std::move(title), view);
    // The stand-in becomes its view once the connection's driver arrives.
    ensure_driver();
}

void ContentView::adopt(TabView* view) {
    view->setParent(pages_);
    pages_->addWidget(view);
    connect(view, &TabView::changed, this, [this] {
        // The strip's unsaved-changes dots follow edits, discards and commits in any tab.
        if (dirty_marks() != shown_dirty_) apply();
        emit changed();
    });
}

std::vector<bool> ContentView::dirty_marks() const {
    std::vector<bool> marks;
    marks.reserve(tabs_.size());
    for (const auto& tab : tabs_) marks.push_back(tab.view->has_pending_work());
    return marks;
}

void ContentView::swap_in(std::uint64_t tab_id, QString title, TabView* view) {
    const auto index = index_of(tab_id);
    if (!index) {
        view->deleteLater();
        return;
    }
    adopt(view);
    auto& tab = tabs_[*index];
    TabView* stand_in = tab.view;
    tab.view = view;
    tab.title = std::move(title);
    const bool focus_inside = stand_in->isAncestorOf(QApplication::focusWidget());
    pages_->removeWidget(stand_in);
    stand_in->deleteLater();
    apply();
    if (focus_inside) view->take_focus();
}

void ContentView::build_waiting_tabs() {
    if (!session_ || !session_->driver) return;
    std::vector<std::uint64_t> waiting;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& tab = tabs_[i];
        // A restored table reads its rows only once it is shown.
        if (tab.kind == ContentTabKind::Table && active_ != i) continue;
        if (qobject_cast<PlaceholderTab*>(tab.view)) waiting.push_back(tab.tab_id);
    }
    for (const auto id : waiting) build_waiting_tab(id);
}

void ContentView::build_waiting_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    auto* stand_in = index ? qobject_cast<PlaceholderTab*>(tabs_[*index].view) : nullptr;
    if (!stand_in || !session_ || !session_->driver) return;
    const auto driver = session_->driver;
    const auto record = stand_in->session_record();
    switch (stand_in->kind()) {
        case ContentTabKind::Table: {
            const auto* table = record ? std::get_if<tab::Table>(&*record) : nullptr;
            const auto object = stand_in->object();
            if (!table || !object) return;
            // A table in a schema of another database reads through that database's own driver.
            if (!table->schema || table->database.empty() ||
                table->database == session_->database) {
                swap_in(tab_id, QString::fromStdString(table->table),
                        table_view(driver, *table, *object));
                return;
            }
            if (!manager_ || !opening_tabs_.insert(tab_id).second) return;
            kit::run_in_background(
                this,
                [manager = manager_, id = connection_id_, database = table->database] {
                    return workspace::open_database_job(*manager, id, database);
                },
                [this, tab_id, saved = *table, object = *object](
                    std::expected<storage::DriverHandle, storage::StorageError> opened) {
                    opening_tabs_.erase(tab_id);
                    const auto at = index_of(tab_id);
                    auto* still = at ? qobject_cast<PlaceholderTab*>(tabs_[*at].view) : nullptr;
                    if (!still) return;
                    if (!opened) {
                        still->set_reason(kit::tr("shell.workspace.failed_open_connection",
                                                  {{"err", opened.error().display()}}));
                        return;
                    }
                    swap_in(tab_id, QString::fromStdString(saved.table),
                            table_view(*opened, saved, object));
                });
            return;
        }
        case ContentTabKind::Processes:
            if (const auto* saved = record ? std::get_if<tab::Processes>(&*record) : nullptr)
                swap_in(tab_id, fixed_title(ContentTabKind::Processes),
                        process_view(driver, saved->database));
            return;
        case ContentTabKind::Users:
            // A record saved for an engine without accounts opens no tab.
            if (!has_accounts(*driver)) {
                remove_tab(tab_id);
                return;
            }
            if (const auto* saved = record ? std::get_if<tab::Users>(&*record) : nullptr)
                swap_in(tab_id, users_title(*driver), users_view(driver, saved->database));
            return;
        case ContentTabKind::ErDiagram: {
            const auto* saved = record ? std::get_if<tab::Er>(&*record) : nullptr;
            if (!saved) return;
            const std::string database = working_database();
            const std::string schema =
                saved->database.empty() ? working_schema(driver, database) : saved->database;
            if (auto* view = er_view(driver, database, schema, std::nullopt)) {
                swap_in(tab_id, kit::tr("table.tab.er_diagram", {{"database", database}}), view);
            } else {
                stand_in->set_reason(kit::tr("content.placeholder.no_er_diagram"));
            }
            return;
        }
        case ContentTabKind::MongoServer:
            swap_in(tab_id, fixed_title(ContentTabKind::MongoServer),
                    new MongoServerView(driver, connection_id_, pages_));
            return;
        case ContentTabKind::MongoUsers:
            swap_in(tab_id, fixed_title(ContentTabKind::MongoUsers), mongo_users_view(driver));
            return;
        case ContentTabKind::Query:
            return;
    }
}

// Without a connection the stand-ins say why they cannot open.
void ContentView::tell_waiting_tabs(const QString& reason) {
    for (const auto& tab : tabs_)
        if (auto* stand_in = qobject_cast<PlaceholderTab*>(tab.view)) stand_in->set_reason(reason);
}

// Without a driver yet (a restore before the connection opened) the tab keeps its record in a
// stand-in until the driver arrives.
void ContentView::add_table_tab(const storage::DriverHandle& driver, tab::Table record,
                                const ObjectName& object, bool may_replace) {
    const QString title = QString::fromStdString(record.table);
    const bool pinned = record.pinned;
    if (!driver) {
        add_placeholder(ContentTabKind::Table, title, std::move(record), object, pinned,
                        may_replace);
        return;
    }
    place_table_tab(title, table_view(driver, record, object), pinned, may_replace);
}

TabView* ContentView::table_view(const storage::DriverHandle& driver, const tab::Table& record,
                                 const ObjectName& object) {
    auto* view = new TableView(driver, record, object, pages_, schema_cache_);
    // A foreign-key jump opens the referenced table filtered to the rows the cell points at.
    connect(view->table_tab(), &table_tab::TableTab::open_referenced, this,
            [this, driver, database = record.database](const table_tab::ReferencedRows& rows) {
                // Always a tab of its own, beside the tab the jump came from.
                tab::Table target;
                target.database = database;
                target.table = rows.table;
                target.pinned = false;
                if (!rows.schema.empty()) target.schema = rows.schema;
                auto* opened = static_cast<TableView*>(table_view(
                    driver, target, ObjectName{connection_id_, database, rows.schema, rows.table}));
                insert_tab(ContentTabKind::Table, QString::fromStdString(rows.table), opened,
                           false);
                opened->table_tab()->open_filtered(table_tab::referenced_filter(rows));
            });
    // Staging an edit keeps a preview tab: its edits are not replaced by the next preview.
    connect(view->table_tab(), &table_tab::TableTab::changes_staged, this, [this, view] {
        if (!view->has_pending_work()) return;
        for (const auto& tab : tabs_) {
            if (tab.view == view) {
                pin_tab(tab.tab_id);
                return;
            }
        }
    });
    connect(view->table_tab(), &table_tab::TableTab::structure_applied, this,
            [this, tab = view->table_tab()] {
                const auto& address = tab->model().address();
                emit table_structure_changed(QString::fromStdString(address.schema),
                                             QString::fromStdString(address.table));
            });
    connect(view->table_tab(), &table_tab::TableTab::open_query, this,
            [this, database = record.database](const QString& title, const QString& text) {
                add_query_tab(title, database, text, {});
            });
    view->table_tab()->set_write_protection_source(
        [self = QPointer<ContentView>(this),
         id = object.connection_id]() -> std::optional<storage::WriteProtection> {
            const auto profile = self ? self->profile_of(id) : std::nullopt;
            return profile ? std::optional(profile->write_protection) : std::nullopt;
        });
    return view;
}

void ContentView::open_er_diagram() {
    if (er_context_) {
        open_er_diagram_tab(er_context_->driver, er_context_->database, er_context_->schema,
                            std::nullopt);
        return;
    }
    const auto driver = session_ ? session_->driver : nullptr;
    const std::string database = working_database();
    open_er_diagram_tab(driver, database,
                        session_ && !session_->schema.empty() ? session_->schema : "",
                        std::nullopt);
}

std::string ContentView::working_schema(const storage::DriverHandle& driver,
                                        const std::string& database) const {
    if (session_ && !session_->schema.empty() && session_->database == database)
        return session_->schema;
    switch (driver ? driver->dialect() : db::driver::kDialectNone) {
        case db::driver::kDialectPostgres:
            return "public";
        case db::driver::kDialectSqlite:
        case db::driver::kDialectDuckDb:
            return "main";
        case db::driver::kDialectSqlServer:
            return "dbo";
        default:
            return database;
    }
}

void ContentView::open_er_diagram_tab(storage::DriverHandle driver, const std::string& database,
                                      const std::string& requested_schema,
                                      const std::optional<std::string>& table) {
    if (!driver) driver = session_ ? session_->driver : nullptr;
    const std::string schema =
        requested_schema.empty() ? working_schema(driver, database) : requested_schema;
    // Named by its database; a second schema of one database is a diagram of its own all the same.
    const QString title = kit::tr("table.tab.er_diagram", {{"database", database}});
    if (!driver) {  // restored before the connection opened: the record waits in a stand-in
        add_placeholder(ContentTabKind::ErDiagram, title, tab::Er{requested_schema}, std::nullopt);
        return;
    }
    if (!draws_er(*driver)) return;
    for (const auto& open : tabs_) {
        auto* view = dynamic_cast<ErTabView*>(open.view);
        if (!view || view->er_tab()->database() != database || view->er_tab()->schema() != schema)
            continue;
        er_context_ = workspace::ContentSession{driver, database, schema};
        activate_tab(open.tab_id);
        if (table) view->er_tab()->focus_table(*table);
        return;
    }
    insert_tab(ContentTabKind::ErDiagram, title, er_view(driver, database, schema, table));
}

// None on the engines without ER tabs.
TabView* ContentView::er_view(const storage::DriverHandle& driver, const std::string& database,
                              const std::string& schema, const std::optional<std::string>& table) {
    if (!draws_er(*driver)) return nullptr;
    er_context_ = workspace::ContentSession{driver, database, schema};
    auto* er = new er::tab::ErTab(driver, database, schema, table);
    auto* view = new ErTabView(er, pages_);
    connect(er, &er::tab::ErTab::open_table, this,
            [this, driver, database, schema](const QString& name, bool structure) {
                open_table_tab(driver, {workspace::ObjectRequestKind::OpenTableTab, database,
                                        schema, name.toStdString()});
                if (!structure) return;
                // The table may still be on its way into the strip.
                TabView* target = pending_view();
                if (!target && active_) target = tabs_[*active_].view;
                if (auto* opened = qobject_cast<TableView*>(target)) {
                    opened->table_tab()->switch_view_mode(grid::documents::ViewMode::Structure);
                    // The diagram asks about the table's columns, not the section left open.
                    opened->table_tab()->structure_view()->set_section(
                        db::structure::StructureSection::Columns);
                }
            });
    connect(er, &er::tab::ErTab::open_query, this,
            [this, database](const QString& query_title, const QString& sql) {
                add_query_tab(query_title, database, sql, {});
            });
    return view;
}

// One processes tab per connection; SQLite and DuckDB have no sessions to list.
void ContentView::open_process_list(const workspace::ContentSession& session) {
    if (!session_) session_ = session;
    build_waiting_tabs();
    if (!session.driver) return;
    const auto dialect = session.driver->dialect();
    if (dialect == db::driver::kDialectSqlite || dialect == db::driver::kDialectDuckDb) return;
    for (const auto& tab : tabs_) {
        if (tab.kind == ContentTabKind::Processes && qobject_cast<ProcessView*>(tab.view)) {
            activate_tab(tab.tab_id);
            return;
        }
    }
    add_process_tab(session.driver, session.database);
}

void ContentView::add_process_tab(storage::DriverHandle driver, const std::string& database) {
    insert_tab(ContentTabKind::Processes, fixed_title(ContentTabKind::Processes),
               process_view(std::move(driver), database));
}

std::function<std::optional<storage::WriteProtection>()> ContentView::write_protection_source() {
    return [self = QPointer<ContentView>(this),
            id = connection_id_]() -> std::optional<storage::WriteProtection> {
        const auto profile = self ? self->profile_of(id) : std::nullopt;
        return profile ? std::optional(profile->write_protection) : std::nullopt;
    };
}

TabView* ContentView::process_view(storage::DriverHandle driver, const std::string& database) {
    auto is_mongo = [self = QPointer<ContentView>(this), id = connection_id_] {
        return self && self->stored_as_mongo(id);
    };
    auto* view = new ProcessView({connection_id_, database, std::move(driver),
                                  write_protection_source(), std::move(is_mongo)},
                                 pages_);
    connect(view->process_tab(), &process_tab::ProcessTab::open_in_query_tab, this,
            [this, database](const QString& sql) { add_query_tab({}, database, sql, {}); });
    return view;
}

// One users tab per connection, titled Roles on the engines that have roles only. Nothing opens
// without the connection's driver, nor for the engines that have no accounts.
void ContentView::open_users() {
    const auto driver = session_ ? session_->driver : nullptr;
    if (connection_id_.empty() || !driver) return;
    if (!has_accounts(*driver)) return;
    for (const auto& tab : tabs_) {
        if (tab.kind == ContentTabKind::Users && qobject_cast<UsersView*>(tab.view)) {
            activate_tab(tab.tab_id);
            return;
        }
    }
    add_users_tab(driver, working_database());
}

void ContentView::add_users_tab(storage::DriverHandle driver, const std::string& database) {
    const QString title = users_title(*driver);
    insert_tab(ContentTabKind::Users, title, users_view(std::move(driver), database));
}

bool ContentView::has_accounts(const db::driver::Driver& driver) {
    const auto dialect = driver.dialect();
    return dialect != db::driver::kDialectSqlite && dialect != db::driver::kDialectDuckDb &&
           dialect != db::driver::kDialectNone;
}

QString ContentView::users_title(const db::driver::Driver& driver) {
    return kit::tr(driver.dialect() == db::driver::kDialectPostgres ? "table.tab.roles"
                                                                    : "table.tab.users");
}

TabView* ContentView::users_view(storage::DriverHandle driver, const std::string& database) {
    return new UsersView({connection_id_, database, std::move(driver), write_protection_source()},
                         pages_);
}

void ContentView::open_mongo_server_status() {
    // One status tab per connection: a second request brings it to the front.
    for (const auto& tab : tabs_) {
        if (tab.kind == ContentTabKind::MongoServer && qobject_cast<MongoServerView*>(tab.view)) {
            activate_tab(tab.tab_id);
            return;
        }
    }
    const auto driver = session_ ? session_->driver : nullptr;
    if (!driver) {
        add_placeholder(ContentTabKind::MongoServer, fixed_title(ContentTabKind::MongoServer),
                        std::nullopt, std::nullopt);
        return;
    }
    insert_tab(ContentTabKind::MongoServer, fixed_title(ContentTabKind::MongoServer),
               new MongoServerView(driver, connection_id_, pages_));
}

void ContentView::open_mongo_users() {
    for (const auto& tab : tabs_) {
        if (tab.kind == ContentTabKind::MongoUsers && qobject_cast<MongoUsersView*>(tab.view)) {
            activate_tab(tab.tab_id);
            return;
        }
    }
    const auto driver = session_ ? session_->driver : nullptr;
    if (!driver) {
        add_placeholder(ContentTabKind::MongoUsers, fixed_title(ContentTabKind::MongoUsers),
                        std::nullopt, std::nullopt);
        return;
    }
    insert_tab(ContentTabKind::MongoUsers, fixed_title(ContentTabKind::MongoUsers),
               mongo_users_view(driver));
}

TabView* ContentView::mongo_users_view(storage::DriverHandle driver) {
    auto read_only = [self = QPointer<ContentView>(this), id = connection_id_] {
        const auto profile = self ? self->profile_of(id) : std::nullopt;
        return profile && profile->write_protection == storage::WriteProtection::ReadOnly;
    };
    return new MongoUsersView(std::move(driver), connection_id_, std::move(read_only), pages_);
}

void ContentView::open_table_with_session(workspace::ContentSession session,
                                          const std::string& table) {
    use_session(session);
    workspace::ObjectRequest request;
    request.kind = workspace::ObjectRequestKind::OpenTableTab;
    request.database = session.database;
    request.schema = session.schema;
    request.table = table;
    open_table_tab(session.driver, request);
}

void ContentView::open_table_tab(storage::DriverHandle driver,
                                 const workspace::ObjectRequest& request) {
    const ObjectName object{connection_id_, request.database, request.schema, request.table};
    const bool pinned = request.kind == workspace::ObjectRequestKind::OpenTableTabPinned;
    // The same table already on its way: a pinned open keeps the coming tab.
    if (pending_open_ && pending_open_->object == object) {
        if (pinned) pending_open_->pinned = true;
        return;
    }
    if (const auto existing = tabs_of_object(object); !existing.empty()) {
        if (pinned) pin_tab(existing.front());
        activate_tab(existing.front());
        return;
    }
    tab::Table record;
    record.database = request.database;
    record.table = request.table;
    record.pinned = pinned;
    if (!request.schema.empty()) record.schema = request.schema;
    const auto table_driver = driver ? driver : (session_ ? session_->driver : nullptr);
    if (!table_driver) {
        add_table_tab(nullptr, std::move(record), object, true);
        return;
    }
    start_pending_open(table_view(table_driver, record, object),
                       QString::fromStdString(record.table), pinned, object);
}

void ContentView::use_session(workspace::ContentSession session) {
    session_ = std::move(session);
    // The active query pane follows the tree's choice of database when it is idle; one with an
    // open transaction keeps its session rather than lose the transaction unasked.
    if (active_) {
        if (auto* split = query_split(tabs_[*active_].tab_id)) {
            if (auto* pane = split->active_pane();
                pane && !pane->runner().running() && !pane->has_pending_work()) {
                pane->set_connection(connection_id_, session_->driver, session_->database);
            }
        }
    }
    give_driver_to_panes();
    build_waiting_tabs();
    // Without an active tab the overview follows the session's database.
    apply();
}

void ContentView::give_driver_to_panes() {
    if (!session_ || !session_->driver) return;
    for (const auto& tab : tabs_) {
        auto* split = query_split(tab.tab_id);
        if (!split) continue;
        for (const auto& pane : split->panes()) {
            if (pane && !pane->runner().driver()) {
                const auto database = pane->database().value_or(session_->database);
                pane->set_connection(connection_id_, session_->driver,
                                     database.empty() ? session_->database : database);
            }
        }
    }
}

// Opens the connection's driver when a query tab or a stand-in needs one before the tree handed it
// over.
void ContentView::ensure_driver() {
    if (session_ || opening_driver_ || !manager_) return;
    opening_driver_ = true;
    kit::run_in_background(
        this,
        [manager = manager_, id = connection_id_] {
            return workspace::open_connection_job(*manager, id);
        },
        [this](std::expected<workspace::OpenedSession, storage::StorageError> opened) {
            opening_driver_ = false;
            if (!opened) {
                const auto text = opened.error().display();
                lib::log::error("a tab could not open its connection: " + text);
                tell_waiting_tabs(
                    kit::tr("shell.workspace.failed_open_connection", {{"err", text}}));
                return;
            }
            if (!default_database_) default_database_ = opened->default_database;
            if (!session_)
                session_ =
                    workspace::ContentSession{opened->driver, default_database_.value_or(""), ""};
            give_driver_to_panes();
            build_waiting_tabs();
            emit changed();
        });
}

void ContentView::restore_tabs(const workspace::RestoreData& data,
                               const std::map<std::string, storage::DriverHandle>& drivers) {
    // A database's driver: the restored one for it, else the session's (none before the
    // connection opened).
    const auto driver_for = [&](const std::string& database) -> storage::DriverHandle {
        if (const auto found = drivers.find(database); found != drivers.end()) return found->second;
        return session_ ? session_->driver : nullptr;
    };
    std::vector<std::uint64_t> ids;
    for (const auto& record : data.tabs) {
        std::visit(
            [&](const auto& saved) {
                using T = std::decay_t<decltype(saved)>;
                if constexpr (std::is_same_v<T, tab::Query>) {
                    auto* split = add_query_tab(QString::fromStdString(saved.title), saved.database,
                                                QString::fromStdString(saved.sql), drivers);
                    for (const auto& pane : saved.panes) {
                        const std::string db = pane.database.value_or(working_database());
                        split->add_pane(connection_id_, driver_for(db), db,
                                        QString::fromStdString(pane.sql));
                    }
                } else if constexpr (std::is_same_v<T, tab::Table>) {
                    // A stand-in until first shown: restored tables load when looked at.
                    add_placeholder(ContentTabKind::Table, QString::fromStdString(saved.table),
                                    saved,
                                    ObjectName{connection_id_, saved.database,
                                               saved.schema.value_or(""), saved.table},
                                    saved.pinned, false);
                } else if constexpr (std::is_same_v<T, tab::Processes>) {
                    if (const auto driver = driver_for(saved.database)) {
                        add_process_tab(driver, saved.database);
                    } else {
                        add_placeholder(ContentTabKind::Processes,
                                        fixed_title(ContentTabKind::Processes), saved,
                                        std::nullopt);
                    }
                } else if constexpr (std::is_same_v<T, tab::Users>) {
                    if (const auto driver = driver_for(saved.database)) {
                        if (!has_accounts(*driver)) return;  // an engine without accounts
                        add_users_tab(driver, saved.database);
                    } else {
                        add_placeholder(ContentTabKind::Users, kit::tr("table.tab.users"), saved,
                                        std::nullopt);
                    }
                } else if constexpr (std::is_same_v<T, tab::Er>) {
                    const std::string database = working_database();
                    const auto count = tabs_.size();
                    open_er_diagram_tab(driver_for(database), database, saved.database,
                                        std::nullopt);
                    if (tabs_.size() == count) return;  // an engine without ER tabs
                } else {
                    return;  // Redis records belong to the Redis workspace
                }
                ids.push_back(tabs_.back().tab_id);
            },
            record);
    }
    if (data.active && *data.active < ids.size()) activate_tab(ids[*data.active]);
    emit changed();
}

void ContentView::next_tab() {
    if (!active_ || tabs_.empty()) return;
    make_active((*active_ + 1) % tabs_.size(), true);
}

void ContentView::prev_tab() {
    if (!active_ || tabs_.empty()) return;
    make_active((*active_ + tabs_.size() - 1) % tabs_.size(), true);
}

void ContentView::go_back() {
    const auto id = history_.back();
    if (!id) return;
    if (const auto index = index_of(*id)) {
        make_active(*index, false);
    } else {
        apply();
    }
}

void ContentView::go_forward() {
    const auto id = history_.forward();
    if (!id) return;
    if (const auto index = index_of(*id)) {
        make_active(*index, false);
    } else {
        apply();
    }
}

void ContentView::close_active() {
    if (!active_) return;
    // A query tab of several panes closes its active pane and stays.
    if (tabs_[*active_].view->close_active_part()) return;
    request_close_tab(tabs_[*active_].tab_id);
}

void ContentView::refresh_active() {
    if (active_) {
        tabs_[*active_].view->refresh();
    } else if (overview_ && pages_->currentWidget() == overview_) {
        overview_->load();
    }
}

void ContentView::request_close_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index) return;
    QPointer<ContentView> self(this);
    if (tabs_[*index].view->confirm_close([self, tab_id] {
            if (self) self->remove_tab(tab_id);
        })) {
        remove_tab(tab_id);
    }
}

// The tabs with nothing to lose close at once; of the others only the first asks, in front.
void ContentView::close_tabs(const std::vector<std::uint64_t>& tab_ids) {
    std::vector<std::uint64_t> asking;
    for (const auto id : tab_ids) {
        const auto index = index_of(id);
        if (!index) continue;
        if (tabs_[*index].view->needs_close_confirm())
            asking.push_back(id);
        else
            remove_tab(id);
    }
    if (asking.empty()) return;
    activate_tab(asking.front());
    request_close_tab(asking.front());
}

std::vector<std::uint64_t> ContentView::tabs_of_object(const ObjectName& object) const {
    std::vector<std::uint64_t> ids;
    for (const auto& tab : tabs_) {
        if (tab.view->object() == object) ids.push_back(tab.tab_id);
    }
    return ids;
}

void ContentView::close_object_tabs(const ObjectName& object) {
    for (const auto id : tabs_of_object(object)) remove_tab(id);
}

void ContentView::apply_object_event(const workspace::ObjectEvent& event) {
    if (event.kind == workspace::ObjectEventKind::ConnectionRefreshed) {
        schema_cache_->invalidate_connection(connection_id_);
        return;
    }
    const ObjectName object{connection_id_, event.database, event.schema, event.name};
    if (event.kind == workspace::ObjectEventKind::DatabaseRestored)
        schema_cache_->retain(connection_id_, event.database);
    else if (event.kind != workspace::ObjectEventKind::DataChanged)
        schema_cache_->invalidate(
            table_key(connection_id_, event.database, event.schema, event.name));
    switch (event.kind) {
        case workspace::ObjectEventKind::Dropped:
            // Nor does a tab of the dropped table still on its way come in.
            if (pending_open_ && pending_open_->object == object) drop_pending_open();
            close_object_tabs(object);
            break;
        case workspace::ObjectEventKind::Renamed:
            for (const auto id : tabs_of_object(object)) {
                const auto index = index_of(id);
                if (!index) continue;
                auto& tab = tabs_[*index];
                tab.title = QString::fromStdString(event.new_name);
                if (auto* table = qobject_cast<TableView*>(tab.view)) table->rename(event.new_name);
            }
            break;
        case workspace::ObjectEventKind::DataChanged:
            // Staged edits are not dropped unasked: the reload asks first.
            for (const auto id : tabs_of_object(object)) {
                const auto index = index_of(id);
                if (!index) continue;
                if (auto* table = qobject_cast<TableView*>(tabs_[*index].view)) {
                    QPointer<table_tab::TableTab> tab = table->table_tab();
                    tab->guarded([tab] {
                        if (tab) tab->load_page(true);
                    });
                }
            }
            break;
        case workspace::ObjectEventKind::ConnectionRefreshed:
            break;
        case workspace::ObjectEventKind::DatabaseRestored:
            for (const auto& tab : tabs_) {
                const auto name = tab.view->object();
                // A tab of an engine without schemas names none.
                if (!name || name->connection_id != connection_id_ ||
                    name->database != event.database ||
                    (!name->schema.empty() && name->schema != event.schema))
                    continue;
                if (auto* table = qobject_cast<TableView*>(tab.view)) table->table_tab()->refresh();
            }
            break;
    }
    // The overview lists tables, their sizes and relations: every change of the tree alters them.
    if (overview_) overview_->load();
    apply();
    emit changed();
}

void ContentView::remove_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index) return;
    TabView* view = tabs_[*index].view;
    const bool was_active = active_ == index;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(*index));
    history_.forget(tab_id);
    pages_->removeWidget(view);
    view->deleteLater();
    if (tabs_.empty()) {
        active_.reset();
    } else if (was_active) {
        // The tab that moved into the closed one's place, or the new last.
        make_active(std::min(*index, tabs_.size() - 1), true);
        return;
    } else if (active_ && *active_ > *index) {
        --*active_;
    }
    if (active_) history_.push(tabs_[*active_].tab_id);
    apply();
}

void ContentView::take_focus() {
    if (active_) tabs_[*active_].view->take_focus();
}

void ContentView::apply() {
    if (applying_) return;
    applying_ = true;
    std::vector<tab_strip::TabStripItem> items;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& tab = tabs_[i];
        tab_strip::TabStripItem item;
        item.title = tab.title;
        item.id = tab.tab_id;
        // A table tab's icon follows its own driver: documents on MongoDB.
        const auto* table = qobject_cast<const TableView*>(tab.view);
        const bool mongo = table && table->table_tab()->driver() &&
                           table->table_tab()->driver()->dialect() == db::driver::kDialectNone;
        item.icon = tab_icon(tab.kind, mongo);
        item.active = active_ == i;
        item.italic = tab.kind == ContentTabKind::Table && !tab.pinned;
        item.dirty = tab.view->has_pending_work();
        items.push_back(std::move(item));
    }
    shown_dirty_ = dirty_marks();
    tab_strip::TabStripHandlers handlers;
    handlers.on_select = [this](std::uint64_t id) { activate_tab(id); };
    handlers.on_close = [this](std::uint64_t id) { request_close_tab(id); };
    handlers.on_double_click = [this](std::uint64_t id) { pin_tab(id); };
    handlers.on_close_others = [this](std::uint64_t id) {
        std::vector<std::uint64_t> others;
        for (const auto& tab : tabs_) {
            if (tab.tab_id != id) others.push_back(tab.tab_id);
        }
        close_tabs(others);
    };
    handlers.on_close_right = [this](std::uint64_t id) {
        std::vector<std::uint64_t> right;
        bool after = false;
        for (const auto& tab : tabs_) {
            if (after) right.push_back(tab.tab_id);
            if (tab.tab_id == id) after = true;
        }
        close_tabs(right);
    };
    handlers.close_on_middle_click = true;
    bar_->set_tabs(items, handlers);
    bar_row_->setVisible(!tabs_.empty());
    back_->setEnabled(history_.can_go_back());
    forward_->setEnabled(history_.can_go_forward());
    pages_->setCurrentWidget(active_ ? static_cast<QWidget*>(tabs_[*active_].view)
                                     : overview_page());
    // A restored table shown for the first time opens once this update is over.
    if (active_ && tabs_[*active_].kind == ContentTabKind::Table &&
        qobject_cast<PlaceholderTab*>(tabs_[*active_].view) && session_ && session_->driver) {
        QTimer::singleShot(0, this, [this, id = tabs_[*active_].tab_id] {
            const auto index = index_of(id);
            if (index && active_ == index) build_waiting_tab(id);
        });
    }
    applying_ = false;
    emit changed();
}

namespace {

const char* engine_name(db::driver::SqlDialect dialect) {
    switch (dialect) {
        case db::driver::kDialectMySql:
            return "MySQL";
        case db::driver::kDialectPostgres:
            return "PostgreSQL";
        case db::driver::kDialectSqlite:
            return "SQLite";
        case db::driver::kDialectDuckDb:
            return "DuckDB";
        case db::driver::kDialectClickHouse:
            return "ClickHouse";
        case db::driver::kDialectSqlServer:
            return "SQL Server";
        default:
            return "MongoDB";
    }
}

}  // namespace

QWidget* ContentView::overview_page() {
    if (!session_ || !session_->driver) return empty_;
    const std::string database = working_database();
    if (overview_) {
        const auto& source = overview_->source();
        if (source.connection_id == connection_id_ && source.driver == session_->driver &&
            source.database == database)
            return overview_;
        delete overview_;
        overview_ = nullptr;
    }
    overview::OverviewSource source;
    source.connection_id = connection_id_;
    source.driver = session_->driver;
    source.database = database;
    source.schema = session_->schema.empty()
                        ? query_tab::default_schema(*session_->driver, database)
                        : session_->schema;
    const auto profile = profile_of(connection_id_);
    const auto record = connection_list_ ? connection_list_->find(connection_id_) : std::nullopt;
    if (profile) {
        // The record names the engine: MariaDB and TiDB share MySQL's dialect, CockroachDB
        // PostgreSQL's.
        source.kind_label = record ? std::string(storage::engine_display_name(record->kind))
                                   : engine_name(session_->driver->dialect());
        source.read_only = profile->write_protection == storage::WriteProtection::ReadOnly;
    }
    if (record) source.via_ssh_tunnel = record->ssh.has_value();
    source.library = query_library::QueryLibrary::global();
    overview_ = new overview::OverviewPage(std::move(source), pages_);
    pages_->addWidget(overview_);
    connect(overview_, &overview::OverviewPage::new_query, this, [this] { new_query_tab(); });
    connect(overview_, &overview::OverviewPage::open_query, this,
            [this](const QString& title, const QString& sql) {
                add_query_tab(title, std::nullopt, sql, {});
            });
    connect(overview_, &overview::OverviewPage::run_query, this,
            [this](const QString& title, const QString& sql) {
                auto* split = add_query_tab(title, std::nullopt, sql, {});
                if (auto* pane = split ? split->active_pane() : nullptr) {
                    pane->editor()->selectAll();
                    pane->execute(false);
                }
            });
    connect(overview_, &overview::OverviewPage::open_er_diagram, this,
            [this] { open_er_diagram(); });
    connect(overview_, &overview::OverviewPage::open_table, this, [this](const QString& name) {
        if (!session_) return;
        workspace::ContentSession session = *session_;
        if (session.schema.empty()) session.schema = overview_->source().schema;
        open_table_with_session(session, name.toStdString());
    });
    return overview_;
}

workspace::ContentPane* make_content_view(const workspace::ChildContext& context) {
    return new ContentView(context);
}

}  // namespace velmo::ui::content
