/*
 * Keeps a connection's open tabs as a list beside a stack of their pages, a visit history and the
 * active index. Opening goes through insert_tab or replace_tab and closing through remove_tab;
 * they change list and stack first, then make_active or apply redraws the strip, the buttons and
 * the visible page from that state. A view that is still loading can wait outside the list as the
 * pending open until its first page shows. Indexes shift when tabs close, so delayed callbacks
 * hold tab ids and look the index up again.
 */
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
#include "ui/content/overview/overview_page.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab_kind.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/tab_kinds.h"
#include "ui/content/tab_list.h"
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

// The callers here pass an empty tooltip, because the real text depends on language and keymap and
// is written by tooltip_following_language.
kit::Button* icon_button(const char* id, const char* icon, const QString& tooltip,
                         QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    button->set_icon_path(icon);
    button->set_compact(true);
    button->setToolTip(tooltip);
    return button;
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
        // This copy is the last resort of profile_of, for when neither the handed-over profiles
        // nor the connection list has the record.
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
    // A control's tooltip names its command's current key after the text, in the language now
    // in use.
    const auto tooltip_following_language = [](QWidget* button, const char* key,
                                               const char* command) {
        // The lambda outlives the constructor. It may keep `key` and `command` as bare pointers
        // because the calls below pass string literals.
        shortcuts::follow_keymap(button, [button, key, command] {
            button->setToolTip(kit::tr(key) + " (" + shortcuts::shortcut_label(command) + ")");
        });
    };
    back_ = icon_button("tab-back", "icons/chevron-left.svg", QString(), bar_row_);
    tooltip_following_language(back_, "common.back", "tabs.back");
    connect(back_, &QPushButton::clicked, this, [this] { go_back(); });
    row->addWidget(back_);
    forward_ = icon_button("tab-forward", "icons/chevron-right.svg", QString(), bar_row_);
    tooltip_following_language(forward_, "common.forward", "tabs.forward");
    connect(forward_, &QPushButton::clicked, this, [this] { go_forward(); });
    row->addWidget(forward_);
    bar_ = new tab_strip::TabBar(bar_row_);
    bar_->setObjectName("content-tabs");
    // The stretch of 1 gives the tabs all spare width, which keeps the new-query button at the
    // right end of the row.
    row->addWidget(bar_, 1);
    new_query_ = icon_button("new-query-tab", "icons/plus.svg", QString(), bar_row_);
    tooltip_following_language(new_query_, "table.tab.new_query", "tabs.new_query");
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
    // Whether the connection is a MongoDB one was read once above and is captured as a value;
    // later runs change only the language and the key in the hint.
    shortcuts::follow_keymap(hint, [hint, mongo] {
        hint->setText(
            kit::tr(mongo ? "table.empty.select_collection" : "table.empty.select_table",
                    {{"key", kit::to_utf8(shortcuts::shortcut_label("tabs.new_query"))}}));
    });
    pages_->addWidget(empty_);
    column->addWidget(pages_, 1);
    // Tabs whose kind names them take the name in the new language; the others keep their own.
    kit::follow_language(this, [this] {
        for (auto& tab : tabs_) {
            if (auto title = fixed_tab_title(tab.kind)) tab.title = std::move(*title);
        }
        // The strip is given copies of the titles, so it has to be rebuilt after they change.
        apply();
    });
}

ContentView::~ContentView() = default;

workspace::ContentState ContentView::state() const {
    workspace::ContentState state;
    state.tab_count = tabs_.size();
    // Zero stands both for the first tab and for no active tab; tab_count tells an empty view
    // apart. The kind and the pane count are filled in only when a tab is active.
    state.active = active_.value_or(0);
    if (active_) {
        const auto& tab = tabs_[*active_];
        state.active_kind = tab_kind(tab.kind).workspace_kind;
        if (const auto* split = query_split(tab.tab_id)) state.query_panes = split->panes().size();
    }
    state.history_length = history_.ids().size();
    state.history_position = history_.position();
    return state;
}

std::optional<workspace::TableTarget> ContentView::active_table_target() const {
    if (!active_ || tab_kind(tabs_[*active_].kind).workspace_kind != workspace::TabKind::Table)
        return std::nullopt;
    const auto object = tabs_[*active_].view->object();
    if (!object) return std::nullopt;
    return workspace::TableTarget{object->connection_id, object->schema, object->table};
}

QWidget* ContentView::active_detail_source() const {
    if (!active_) return nullptr;
    return tabs_[*active_].view->detail_source();
}

std::size_t ContentView::pending_change_count() const {
    std::size_t count = 0;
    // Counts tabs, not single edits: a tab with several staged edits and a running write adds one.
    // Kinds that hold no work are not asked.
    for (const auto& tab : tabs_) {
        if (tab_kind(tab.kind).holds_work &&
            (tab.view->needs_close_confirm() || tab.view->runs_write()))
            ++count;
    }
    return count;
}

std::vector<session_state::TabSession> ContentView::tab_records() const {
    std::vector<session_state::TabSession> records;
    for (const auto& tab : tabs_) {
        // Views without a record are left out, so a record's place in the result can differ from
        // the tab's index. active_tab_record counts in the same way.
        auto record = tab.view->session_record();
        if (!record) continue;
        // A preview tab is saved as one; the tab, not its view, knows whether it was kept.
        if (const auto& kind = tab_kind(tab.kind); kind.pin_record)
            kind.pin_record(*record, tab.pinned);
        records.push_back(std::move(*record));
    }
    return records;
}

// The active tab's place among the saved records, not among the tabs. With tabs A, B and C of
// which B has no record, an active C gives 1 although its index is 2, and an active B gives none.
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
    // An equal map ends here, so handing over the same profiles again resets no session.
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
    // Replaced only after both loops have compared old with new, and before the sessions are
    // reset, so that a profile_of call during the reset already finds the new protection.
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

// Three sources in turn: the profiles handed over, the stored record, and the copy taken at
// construction. The last two serve only this view's own connection; an unknown id of another
// connection gives none.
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

// The open session's database wins when it names one, then the default; empty text means that
// neither is known.
std::string ContentView::working_database() const {
    if (session_ && !session_->database.empty()) return session_->database;
    return default_database_.value_or("");
}

std::optional<std::size_t> ContentView::index_of(std::uint64_t tab_id) const {
    return content::index_of(tabs_, tab_id);
}

// Null for an unknown id and also for a tab whose view is no query split, so callers use the
// result as their test for a query tab.
QuerySplit* ContentView::query_split(std::uint64_t tab_id) const {
    const auto index = index_of(tab_id);
    if (!index) return nullptr;
    return qobject_cast<QuerySplit*>(tabs_[*index].view);
}

// Builds the tab and puts its view into the stack, but leaves `tabs_` alone: the caller must store
// the result. A given id must come from next_tab_id_, as a pending open's ticket does, or two tabs
// could share one.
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
    // Without an id this is a new request, which cancels a view still on its way.
    // complete_pending_open passes its ticket as the id and has already cleared the pending open.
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
    // Asked while the old page is still in place. make_active cannot find this out later, since by
    // then the entry holds the new view, which does not contain the focused widget.
    const bool focus_inside = old->isAncestorOf(QApplication::focusWidget());
    tabs_[index] = tab;
    pages_->removeWidget(old);
    // Deleted later rather than now, because the call may have started in one of the old view's
    // own signals.
    old->deleteLater();
    make_active(index, true);
    if (focus_inside) view->take_focus();
    return tab.tab_id;
}

void ContentView::place_preview_tab(ContentTabKind kind, QString title, TabView* view, bool pinned,
                                    bool may_replace) {
    // Only an unpinned tab may take the place of the current preview; in the other cases the view
    // gets a tab of its own.
    if (!pinned && may_replace) {
        if (const auto preview = preview_index(tabs_)) {
            replace_tab(*preview, kind, std::move(title), view, false);
            return;
        }
    }
    insert_tab(kind, std::move(title), view, pinned);
}

// Lets a view load out of sight and brings it in when its first page shows or after 200 ms,
// whichever comes first. Only one open can wait: starting another drops the one before. The ticket
// is drawn from the tab ids and becomes the tab's id.
void ContentView::start_pending_open(ContentTabKind kind, TabView* view, QString title, bool pinned,
                                     const ObjectName& object) {
    drop_pending_open();
    PendingOpen open;
    open.ticket = next_tab_id_++;
    open.kind = kind;
    open.view = view;
    open.title = std::move(title);
    open.pinned = pinned;
    open.object = object;
    // The preview to replace is remembered by id, since its index may shift during the wait.
    if (const auto preview = pinned ? std::nullopt : preview_index(tabs_))
        open.replaces = tabs_[*preview].tab_id;
    view->hide();
    const auto ticket = open.ticket;
    open.fallback = new QTimer(this);
    open.fallback->setSingleShot(true);
    connect(open.fallback, &QTimer::timeout, this,
            [this, ticket] { complete_pending_open(ticket); });
    open.fallback->start(200);
    const bool loading = view->loading();
    // The timer is the context of this connection, so deleting the timer also ends the wait for
    // the page.
    connect(view, &TabView::page_shown, open.fallback,
            [this, ticket] { complete_pending_open(ticket); });
    pending_open_ = std::move(open);
    // A view with nothing left to load comes in at once. This has to follow the assignment to
    // pending_open_, because complete_pending_open does nothing without it.
    if (!loading) complete_pending_open(ticket);
}

void ContentView::complete_pending_open(std::uint64_t ticket) {
    // A timer or page signal that belongs to an earlier open carries an old ticket and is ignored.
    if (!pending_open_ || pending_open_->ticket != ticket) return;
    // Moved out and cleared before any tab is touched, so that whatever runs during the insertion
    // finds no pending open and cannot drop this view.
    PendingOpen open = std::move(*pending_open_);
    pending_open_.reset();
    // Ends both waits: for the first page and for the 200 ms.
    open.fallback->stop();
    open.fallback->disconnect(this);
    open.fallback->deleteLater();
    if (open.replaces) {
        const auto index = index_of(*open.replaces);
        // The preview may have been closed or pinned during the wait; then it is left alone and
        // the view gets a new tab.
        if (index && !tabs_[*index].pinned) {
            replace_tab(*index, open.kind, std::move(open.title), open.view, open.pinned,
                        open.ticket);
            return;
        }
    }
    insert_tab(open.kind, std::move(open.title), open.view, open.pinned, open.ticket);
}

void ContentView::drop_pending_open() {
    if (!pending_open_) return;
    PendingOpen open = std::move(*pending_open_);
    pending_open_.reset();
    open.fallback->stop();
    open.fallback->disconnect(this);
    open.fallback->deleteLater();
    // The view belongs to no tab yet, so there is no list entry or history to clean up.
    open.view->deleteLater();
}

void ContentView::pin_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index || tabs_[*index].pinned) return;
    tabs_[*index].pinned = true;
    // Redraws the strip, where the title loses the italics of a preview.
    apply();
}

void ContentView::make_active(std::size_t index, bool record_visit) {
    if (index >= tabs_.size()) return;
    // The keys follow a new tab from the tab before it, from the content area itself, or from
    // nowhere; typing in the tree or the console keeps them there.
    QWidget* focused = QApplication::focusWidget();
    const bool focus_inside =
        focused == this || (active_ && tabs_[*active_].view->isAncestorOf(focused));
    // Changed only after the focus test above, which needs the index of the tab being left.
    active_ = index;
    // Back and forward pass false here: moving through the history must not add to it.
    if (record_visit) history_.push(tabs_[index].tab_id);
    apply();
    if (focus_inside || !focused) {
        QPointer<TabView> view = tabs_[index].view;
        // Waits until the current event is over. By then the view may be deleted, hence the
        // guarded pointer, or a dialog may be open, which then keeps the keys.
        QTimer::singleShot(0, this, [view] {
            if (view && !QApplication::activeModalWidget()) view->take_focus();
        });
    }
}

void ContentView::activate_tab(std::uint64_t tab_id) {
    const auto index = index_of(tab_id);
    if (!index) return;
    // Choosing a tab cancels a view still loading, which would otherwise come to the front over
    // the choice.
    drop_pending_open();
    make_active(*index, true);
}

QuerySplit* ContentView::add_query_tab(
    QString title, const std::optional<std::string>& database, const QString& sql,
    const std::map<std::string, storage::DriverHandle>& drivers) {
    if (title.isEmpty()) title = next_query_title();
    // The split asks for profiles later on, possibly when this view is gone; the guarded pointer
    // then makes the answer none.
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
    // Before the connection opened nothing is known yet: the pane takes the session's database
    // when the driver comes (an empty one is a choice of none).
    std::optional<std::string> db = database;
    // A database named by the caller stands. Without one and before a session, a default of "shop"
    // gives "shop" and no default gives none; with a session, the result may be the empty text.
    if (const std::string working = working_database(); !db && (session_ || !working.empty()))
        db = working;
    storage::DriverHandle driver = session_ ? session_->driver : nullptr;
    // A driver already open for this database goes before the session's. With no database chosen
    // the lookup is skipped.
    if (const auto found = db ? drivers.find(*db) : drivers.end(); found != drivers.end())
        driver = found->second;
    split->add_pane(connection_id_, driver, db, sql);
    connect(split, &QuerySplit::schema_changed, this, [this](const QString& name) {
        schema_cache_->retain(connection_id_, name.toStdString());
        emit refresh_objects({}, name);
    });
    insert_tab(query_tab_kind().kind, title, split);
    // Requested last, when the tab with its waiting pane is already in the list.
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

// Reads the titles of query tabs only, so a table named like a query tab does not influence the
// number.
QString ContentView::next_query_title() const {
    std::vector<std::string> titles;
    for (const auto& tab : tabs_)
        if (qobject_cast<QuerySplit*>(tab.view)) titles.push_back(kit::to_utf8(tab.title));
    return kit::tr("table.tab.query_n", {{"n", std::to_string(next_query_number(titles))}});
}

void ContentView::insert_sql(const QString& sql) {
    // The text goes to the active pane when a query tab is in front; with another kind of tab or
    // none, a new query tab is opened for it.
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
    // Driver and database are passed on together or not at all, so the new pane does not start
    // with a driver but no database.
    split->insert_pane(connection_id_, connected ? from->runner().driver() : nullptr,
                       connected ? from->database() : std::nullopt);
    // The strip shows nothing of the panes, so it is not redrawn; listeners still need the signal,
    // because state() reports the pane count.
    emit changed();
}

void ContentView::adopt(TabView* view) {
    view->setParent(pages_);
    // Connected below without a tab id, because a view is adopted before its tab is in the list.
    pages_->addWidget(view);
    connect(view, &TabView::changed, this, [this] {
        // The strip's unsaved-changes dots follow edits, discards and commits in any tab.
        if (dirty_marks() != shown_dirty_) apply();
        emit changed();
    });
    // Staging work keeps a preview tab: its work is not replaced by the next preview.
    connect(view, &TabView::work_staged, this, [this, view] {
        if (!view->has_pending_work()) return;
        // The tab is found by its view at the time of the signal. A view whose tab has been closed
        // or replaced meanwhile matches none, and nothing is pinned.
        for (const auto& tab : tabs_) {
            if (tab.view == view) {
                if (tab_kind(tab.kind).holds_work) pin_tab(tab.tab_id);
                return;
            }
        }
    });
}

std::vector<bool> ContentView::dirty_marks() const {
    std::vector<bool> marks;
    marks.reserve(tabs_.size());
    for (const auto& tab : tabs_) marks.push_back(tab.view->has_pending_work());
    return marks;
}

std::function<std::optional<storage::WriteProtection>()> ContentView::write_protection_source() {
    // The protection is looked up on each call, so a view that is already open follows a change.
    // Once the content view is gone, the answer is none.
    return [self = QPointer<ContentView>(this),
            id = connection_id_]() -> std::optional<storage::WriteProtection> {
        const auto profile = self ? self->profile_of(id) : std::nullopt;
        return profile ? std::optional(profile->write_protection) : std::nullopt;
    };
}

QWidget* ContentView::tab_parent() const {
    return pages_;
}

std::function<bool()> ContentView::mongo_source() {
    // Answers false once the content view is gone, the same as for an engine that is not MongoDB.
    return [self = QPointer<ContentView>(this), id = connection_id_] {
        return self && self->stored_as_mongo(id);
    };
}

storage::DriverHandle ContentView::driver_for(const std::string& database,
                                              const RestoredDrivers& drivers) const {
    // A restored driver for the database goes first; otherwise the session's driver serves, or
    // null before the connection is open.
    if (const auto found = drivers.find(database); found != drivers.end()) return found->second;
    return session_ ? session_->driver : nullptr;
}

TabView* ContentView::open_query(const QString& title, const std::optional<std::string>& database,
                                 const QString& sql, const RestoredDrivers& drivers) {
    return add_query_tab(title, database, sql, drivers);
}

void ContentView::open_table(storage::DriverHandle driver,
                             const workspace::ObjectRequest& request) {
    open_table_tab(std::move(driver), request);
}

TabView* ContentView::opened_view() const {
    // A view just opened may still be waiting outside the list, so the pending one is preferred to
    // the active tab.
    TabView* target = pending_view();
    if (!target && active_) target = tabs_[*active_].view;
    return target;
}

void ContentView::add_tab(ContentTabKind kind, QString title, TabView* view, bool pinned) {
    insert_tab(kind, std::move(title), view, pinned);
}

void ContentView::structure_changed(const QString& schema, const QString& table) {
    emit table_structure_changed(schema, table);
}

void ContentView::remember_context(ContentTabKind kind, workspace::ContentSession context) {
    last_context_[kind] = std::move(context);
}

void ContentView::next_tab() {
    if (!active_ || tabs_.empty()) return;
    // Wraps at the end: with three tabs, index 2 leads to (2 + 1) % 3 = 0.
    make_active((*active_ + 1) % tabs_.size(), true);
}

void ContentView::prev_tab() {
    if (!active_ || tabs_.empty()) return;
    // The size is added before 1 is taken off because the index is unsigned: with three tabs,
    // index 0 leads to (0 + 3 - 1) % 3 = 2.
    make_active((*active_ + tabs_.size() - 1) % tabs_.size(), true);
}

void ContentView::go_back() {
    const auto id = history_.back();
    if (!id) return;
    if (const auto index = index_of(*id)) {
        make_active(*index, false);
    } else {
        // The history can name a tab that is gone, since replace_tab does not remove the old id.
        // The page then stays and only the strip and its buttons are updated.
        apply();
    }
}

void ContentView::go_forward() {
    const auto id = history_.forward();
    if (!id) return;
    if (const auto index = index_of(*id)) {
        make_active(*index, false);
    } else {
        // As in go_back, an id without a tab leaves the current page in front.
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
    // True means that the tab can close now. Otherwise the view may run the callback later, after
    // an answer, so the callback holds the id and a guarded pointer instead of the index.
    if (tabs_[*index].view->confirm_close([self, tab_id] {
            if (self) self->remove_tab(tab_id);
        })) {
        remove_tab(tab_id);
    }
}

// The tabs with nothing to lose close at once; of the others only the first asks, in front.
void ContentView::close_tabs(const std::vector<std::uint64_t>& tab_ids) {
    std::vector<std::uint64_t> asking;
    // Works with ids because each remove_tab shifts the indexes behind it. An id whose tab is
    // already gone is skipped.
    for (const auto id : tab_ids) {
        const auto index = index_of(id);
        if (!index) continue;
        if (tab_kind(tabs_[*index].kind).holds_work && tabs_[*index].view->needs_close_confirm())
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
        // A view without an object gives an empty optional, which equals no object, so such tabs
        // are never matched.
        if (tab.view->object() == object) ids.push_back(tab.tab_id);
    }
    return ids;
}

void ContentView::close_object_tabs(const ObjectName& object) {
    // Closes without a question, unlike close_tabs. The ids are collected first, since remove_tab
    // erases from the list that the search walks through.
    for (const auto id : tabs_of_object(object)) remove_tab(id);
}

void ContentView::apply_object_event(const workspace::ObjectEvent& event) {
    // A refreshed connection only empties the cached structure; tabs and overview are left as they
    // are. The same case in the switch below is therefore not reached.
    if (event.kind == workspace::ObjectEventKind::ConnectionRefreshed) {
        schema_cache_->invalidate_connection(connection_id_);
        return;
    }
    const ObjectName object{connection_id_, event.database, event.schema, event.name};
    // A restore concerns the whole database, the other events one table. Changed data leaves the
    // cache alone, because rows do not alter a table's structure; a rename drops the entry under
    // the old name.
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
            // The tabs are still found by the old name here, so the ids are gathered before any
            // view is renamed.
            for (const auto id : tabs_of_object(object)) {
                const auto index = index_of(id);
                if (!index) continue;
                auto& tab = tabs_[*index];
                tab.title = QString::fromStdString(event.new_name);
                tab.view->rename(event.new_name);
            }
            break;
        case workspace::ObjectEventKind::DataChanged:
            // Staged edits are not dropped unasked: the reload asks first.
            for (const auto id : tabs_of_object(object)) {
                // Looked up afresh in each round, in case a tab goes while an earlier one is
                // asking.
                const auto index = index_of(id);
                if (!index) continue;
                tabs_[*index].view->reload_changed_data();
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
                // Refreshed directly, whereas changed data goes through reload_changed_data.
                tab.view->refresh();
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
    // Asked before the page goes: Qt moves the focus off it, often nowhere near the tabs. The
    // window's own focus, so a tab closed from a question still open in front counts too.
    QWidget* focused = window()->focusWidget();
    const bool had_keys =
        focused && (focused == this || view == focused || view->isAncestorOf(focused));
    // List and history both lose the tab before a successor is chosen, so neither can lead back to
    // it.
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(*index));
    history_.forget(tab_id);
    pages_->removeWidget(view);
    view->deleteLater();
    // Takes the active index from before the removal and the count from after it: closing tab 0 of
    // three while tab 1 is active passes 1, 0 and 2.
    const auto after = active_after_close(active_, *index, tabs_.size());
    if (after.activate && after.active) {
        // The closed tab is no longer there to be the one before.
        active_.reset();
        make_active(*after.active, true);
        // At once: in a window behind a question this only marks where its keys go back to.
        if (had_keys) tabs_[*after.active].view->take_focus();
        return;
    }
    // No other tab comes forward here, but the active one may have moved by one place, so its new
    // index is taken over.
    active_ = after.active;
    if (active_) history_.push(tabs_[*active_].tab_id);
    apply();
}

void ContentView::take_focus() {
    if (active_) tabs_[*active_].view->take_focus();
}

void ContentView::apply() {
    // Filling the strip or switching the page can send signals that lead back here; such a nested
    // call returns at once instead of rebuilding a half-built strip.
    if (applying_) return;
    applying_ = true;
    std::vector<tab_strip::TabStripItem> items;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& tab = tabs_[i];
        tab_strip::TabStripItem item;
        item.title = tab.title;
        item.id = tab.tab_id;
        item.icon = tab_icon(tab.kind, tab.view->shows_documents());
        // An empty active_ equals no index, so without an active tab no item is marked.
        item.active = active_ == i;
        item.italic = previewing(tab);
        item.dirty = tab.view->has_pending_work();
        items.push_back(std::move(item));
    }
    // Remembered so that the handler in adopt can tell whether a change alters any dot and needs a
    // new strip.
    shown_dirty_ = dirty_marks();
    tab_strip::TabStripHandlers handlers;
    handlers.on_select = [this](std::uint64_t id) { activate_tab(id); };
    handlers.on_close = [this](std::uint64_t id) { request_close_tab(id); };
    handlers.on_double_click = [this](std::uint64_t id) { pin_tab(id); };
    // The ids are worked out when the command is chosen, from the tabs open at that moment.
    handlers.on_close_others = [this](std::uint64_t id) { close_tabs(ids_other_than(tabs_, id)); };
    handlers.on_close_right = [this](std::uint64_t id) { close_tabs(ids_right_of(tabs_, id)); };
    handlers.close_on_middle_click = true;
    bar_->set_tabs(items, handlers);
    // Without tabs the whole row goes, including the back, forward and new-query buttons.
    bar_row_->setVisible(!tabs_.empty());
    back_->setEnabled(history_.can_go_back());
    forward_->setEnabled(history_.can_go_forward());
    pages_->setCurrentWidget(active_ ? static_cast<QWidget*>(tabs_[*active_].view)
                                     : overview_page());
    // A restored table shown for the first time opens once this update is over.
    if (active_ && tab_kind(tabs_[*active_].kind).builds_when_shown &&
        qobject_cast<PlaceholderTab*>(tabs_[*active_].view) && session_ && session_->driver) {
        // Building inside this update would go wrong, because applying_ makes a nested apply do
        // nothing. By the time this runs the tab may be closed or no longer in front, so both are
        // checked, and a table nobody looks at stays unbuilt.
        QTimer::singleShot(0, this, [this, id = tabs_[*active_].tab_id] {
            const auto index = index_of(id);
            if (index && active_ == index) build_waiting_tab(id);
        });
    }
    // Cleared before the signal, so that a listener may cause another full update.
    applying_ = false;
    emit changed();
}

// Returns the base type, so the caller needs no knowledge of ContentView; the parent in the
// context is handed on to the pane.
workspace::ContentPane* make_content_view(const workspace::ChildContext& context) {
    return new ContentView(context);
}

}  // namespace velmo::ui::content
