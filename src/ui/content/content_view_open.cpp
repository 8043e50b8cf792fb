// How the content view opens and restores tabs of each kind through the registry: one tab of a
// kind per connection where the kind says so, a table's preview, and the saved records.
#include "ui/content/content_view.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/tab_kinds.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content {

namespace tab = session_state::tab;

// Without a driver yet (a restore before the connection opened) the tab keeps its record in a
// stand-in until the driver arrives.
void ContentView::add_table_tab(const storage::DriverHandle& driver, tab::Table record,
                                const ObjectName& object, bool may_replace) {
    const TabKind& kind = tab_kind(ContentTabKind::Table);
    const QString title = QString::fromStdString(record.table);
    // Title and pin are read before the call that moves the record away: the order in which a
    // call's arguments are evaluated is not fixed, so `record.pinned` must not stand beside
    // `std::move(record)`.
    const bool pinned = record.pinned;
    if (!driver) {
        add_placeholder(kind.kind, title, std::move(record), object, pinned, may_replace);
        return;
    }
    place_preview_tab(kind.kind, title, build(kind, {driver, record.database, record, object, {}}),
                      pinned, may_replace);
}

// Builds what the kind's callbacks need out of a saved record. The record's own database goes
// first: where `database_of` yields "shop", the request says "shop" though the session works on
// "main". Without a record, or without an answer from the kind, the working database is used. The
// object is filled from a record alone, so a caller that knows it from elsewhere sets it
// afterwards.
TabRequest ContentView::request_of(const TabKind& kind,
                                   const std::optional<session_state::TabSession>& record,
                                   storage::DriverHandle driver) {
    TabRequest request;
    request.database = record && kind.database_of
                           ? kind.database_of(*this, *record).value_or(working_database())
                           : working_database();
    request.driver = std::move(driver);
    request.record = record;
    if (record && kind.object_of) request.object = kind.object_of(connection_id_, *record);
    return request;
}

// Null for a kind that has no builder. The view is not a tab yet; the caller has to place it.
TabView* ContentView::build(const TabKind& kind, const TabRequest& request) {
    return kind.build ? kind.build(*this, request) : nullptr;
}

QString ContentView::title_of(const TabKind& kind, const TabRequest& request) const {
    if (kind.fixed_title) return kit::tr(kind.fixed_title);
    return kind.title ? kind.title(request.driver.get(), request.database, request.record)
                      : QString();
}

// Checks neither whether the engine offers the kind nor whether such a tab is open: callers do
// that first.
void ContentView::open_kind_tab(const TabKind& kind, const TabRequest& request) {
    insert_tab(kind.kind, title_of(kind, request), build(kind, request));
}

bool ContentView::activate_open(const TabKind& kind) {
    for (const auto& tab : tabs_) {
        if (tab.kind == kind.kind && !qobject_cast<PlaceholderTab*>(tab.view)) {
            activate_tab(tab.tab_id);
            return true;
        }
    }
    return false;
}

// One tab of the kind per connection: a second request brings it to the front.
void ContentView::open_single(const TabKind& kind) {
    if (activate_open(kind)) return;
    const auto driver = session_ ? session_->driver : nullptr;
    const auto request = request_of(kind, std::nullopt, driver);
    if (!driver) {
        add_placeholder(kind.kind, title_of(kind, request), std::nullopt, std::nullopt);
        return;
    }
    open_kind_tab(kind, request);
}

// Goes back to the diagram context remembered last, even when the session has since moved to
// another database; with none remembered it starts from the session.
void ContentView::open_er_diagram() {
    if (const auto found = last_context_.find(ContentTabKind::ErDiagram);
        found != last_context_.end()) {
        // A copy, because the call below takes database and schema by reference and may overwrite
        // this very map entry.
        const auto context = found->second;
        open_er_diagram_tab(context.driver, context.database, context.schema, std::nullopt);
        return;
    }
    const auto driver = session_ ? session_->driver : nullptr;
    const std::string database = working_database();
    // An empty schema means that none was asked for; `open_er_diagram_tab` then works one out
    // where it needs a name.
    open_er_diagram_tab(driver, database,
                        session_ && !session_->schema.empty() ? session_->schema : "",
                        std::nullopt);
}

// The session's schema counts for the session's own database alone. With the session on "shop" and
// schema "sales", "shop" gives "sales", while "archive" gives the driver's default schema there.
// Without a driver the database name stands in for the schema.
std::string ContentView::working_schema(const storage::DriverHandle& driver,
                                        const std::string& database) const {
    if (session_ && !session_->schema.empty() && session_->database == database)
        return session_->schema;
    return driver ? query_tab::default_schema(*driver, database) : database;
}

void ContentView::open_er_diagram_tab(storage::DriverHandle driver, const std::string& database,
                                      const std::string& requested_schema,
                                      const std::optional<std::string>& table) {
    if (!driver) driver = session_ ? session_->driver : nullptr;
    const TabKind& kind = tab_kind(ContentTabKind::ErDiagram);
    // The table travels in the request for a view built now; a diagram that is already open is
    // told through `focus_part` instead.
    const TabRequest request{driver, database, tab::Er{database, requested_schema}, std::nullopt,
                             table};
    const QString title = title_of(kind, request);
    if (!driver) {  // restored before the connection opened: the record waits in a stand-in
        add_placeholder(kind.kind, title, request.record, std::nullopt);
        return;
    }
    // `offered` and `shows` are called here without a test for null, so the diagram's entry in the
    // registry must define both.
    if (!kind.offered(*driver)) return;
    // Where a database is the schema (MySQL), a session on no database has nothing to draw.
    if (requested_schema.empty() && working_schema(driver, database).empty()) {
        kit::push_notification(
            window(),
            kit::make_notification(kit::ToastKind::Info, kit::tr("query.tab.er_no_database")));
        return;
    }
    for (const auto& open : tabs_) {
        if (open.kind != kind.kind || !kind.shows(*this, *open.view, request)) continue;
        const std::string schema =
            requested_schema.empty() ? working_schema(driver, database) : requested_schema;
        // Where `open_er_diagram` returns next time. An empty request is stored resolved, so that
        // call names a schema.
        last_context_[kind.kind] = workspace::ContentSession{driver, database, schema};
        // Id and view are copied out first: `open` refers into `tabs_`, which activating or
        // swapping may change.
        const std::uint64_t tab_id = open.tab_id;
        TabView* view = open.view;
        const auto shown = view->session_record();
        const auto* drawn = shown ? std::get_if<tab::Er>(&*shown) : nullptr;
        activate_tab(tab_id);
        // One diagram per database: asked for another of its schemas, it draws that one instead,
        // so the table asked for is on it.
        if (!requested_schema.empty() && drawn && drawn->schema != requested_schema) {
            // Replaced under the same id, so the tab stays where it is. With "sales" drawn and
            // "hr" asked for the view is rebuilt; with no schema asked for, the drawn one stays.
            swap_in(tab_id, title, build(kind, request));
            return;
        }
        if (table) view->focus_part(*table);
        return;
    }
    insert_tab(kind.kind, title, build(kind, request));
}

// One processes tab per connection, on the engines that have sessions to list.
void ContentView::open_process_list(const workspace::ContentSession& session) {
    if (!session_) session_ = session;
    build_waiting_tabs();
    if (!session.driver) return;
    const TabKind& kind = tab_kind(ContentTabKind::Processes);
    if (!kind.offered(*session.driver)) return;
    if (activate_open(kind)) return;
    open_kind_tab(kind, request_of(kind, tab::Processes{session.database}, session.driver));
}

// One users tab per connection. Nothing opens without the connection's driver, nor for the
// engines that have no accounts.
void ContentView::open_users() {
    const auto driver = session_ ? session_->driver : nullptr;
    if (connection_id_.empty() || !driver) return;
    const TabKind& kind = tab_kind(ContentTabKind::Users);
    if (!kind.offered(*driver)) return;
    if (activate_open(kind)) return;
    // A fresh record stands for one never saved, so `request_of` fills the request as it does for
    // a restored tab.
    open_kind_tab(kind, request_of(kind, tab::Users{working_database()}, driver));
}

void ContentView::open_mongo_server_status() {
    open_single(tab_kind(ContentTabKind::MongoServer));
}

void ContentView::open_mongo_users() {
    open_single(tab_kind(ContentTabKind::MongoUsers));
}

void ContentView::open_table_with_session(workspace::ContentSession session,
                                          const std::string& table) {
    // Handed over as a copy, since the fields are read again below, and done first so that
    // `session_` is current when the table opens.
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
        // A pinned open pins the tab it finds; a plain one leaves a pinned tab pinned.
        if (pinned) pin_tab(existing.front());
        activate_tab(existing.front());
        return;
    }
    tab::Table record;
    record.database = request.database;
    record.table = request.table;
    record.pinned = pinned;
    // Left unset rather than stored as an empty string, so the record tells "no schema" apart from
    // a name.
    if (!request.schema.empty()) record.schema = request.schema;
    const auto table_driver = driver ? driver : (session_ ? session_->driver : nullptr);
    if (!table_driver) {
        add_table_tab(nullptr, std::move(record), object, true);
        return;
    }
    const TabKind& kind = tab_kind(ContentTabKind::Table);
    const QString title = QString::fromStdString(record.table);
    start_pending_open(kind.kind, build(kind, {table_driver, record.database, record, object, {}}),
                       title, pinned, object);
}

void ContentView::restore_tabs(const workspace::RestoreData& data,
                               const std::map<std::string, storage::DriverHandle>& drivers) {
    std::vector<std::uint64_t> ids;
    for (const auto& record : data.tabs) {
        // Redis records belong to the Redis workspace.
        const auto* kind = tab_kind_of(record);
        if (!kind) continue;
        if (const auto id = restore_tab(*kind, record, drivers)) ids.push_back(*id);
    }
    if (data.active && *data.active < ids.size()) activate_tab(ids[*data.active]);
    emit changed();
}

std::optional<std::uint64_t> ContentView::restore_tab(const TabKind& kind,
                                                      const session_state::TabSession& record,
                                                      const RestoredDrivers& drivers) {
    // A kind with its own way to restore must append its tab when it answers true, because the id
    // is read from the back of `tabs_`.
    if (kind.restore) {
        if (!kind.restore(*this, record, drivers)) return std::nullopt;
        return tabs_.back().tab_id;
    }
    // Made without a driver at first: the request settles the database, and the database decides
    // which of the restored drivers fits.
    TabRequest request = request_of(kind, record, nullptr);
    request.driver = driver_for(request.database, drivers);
    // A stand-in until the connection opened; the kinds read only once looked at wait until then.
    if (!request.driver || kind.builds_when_shown) {
        // Kinds that keep no pin state count as pinned. The last argument forbids replacing, so
        // that restored tabs do not take each other's place.
        add_placeholder(kind.kind, title_of(kind, request), record, request.object,
                        kind.pinned_of ? kind.pinned_of(record) : true, false);
        return tabs_.back().tab_id;
    }
    if (kind.offered && !kind.offered(*request.driver)) return std::nullopt;
    if (kind.shows) {
        for (const auto& open : tabs_) {
            if (open.kind != kind.kind || !kind.shows(*this, *open.view, request)) continue;
            activate_tab(open.tab_id);
            return tabs_.back().tab_id;
        }
    }
    open_kind_tab(kind, request);
    return tabs_.back().tab_id;
}

}  // namespace velmo::ui::content
