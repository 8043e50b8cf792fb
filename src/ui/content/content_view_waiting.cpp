// The content view's tabs that wait for the connection: stand-ins that keep their record until a
// driver arrives, the driver opened on demand, and the sessions handed to the query panes.
#include <QApplication>
#include <QStackedWidget>

#include "lib/log.h"
#include "ui/content/content_view.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/query_split.h"
#include "ui/content/tab_kinds.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/workspace/workspace_jobs.h"

namespace velmo::ui::content {

void ContentView::add_placeholder(ContentTabKind kind, QString title,
                                  std::optional<session_state::TabSession> record,
                                  std::optional<ObjectName> object, bool pinned, bool may_replace) {
    auto* view = new PlaceholderTab(kind, title, std::move(record), std::move(object), pages_);
    if (tab_kind(kind).previews)
        place_preview_tab(kind, std::move(title), view, pinned, may_replace);
    else
        insert_tab(kind, std::move(title), view);
    // The stand-in becomes its view once the connection's driver arrives.
    ensure_driver();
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
        if (tab_kind(tab.kind).builds_when_shown && active_ != i) continue;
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
    const TabKind& kind = tab_kind(stand_in->kind());
    if (kind.offered && !kind.offered(*driver)) {
        // A record saved for an engine without the kind says so, or opens no tab.
        if (kind.not_offered_reason)
            stand_in->set_reason(kit::tr(kind.not_offered_reason));
        else
            remove_tab(tab_id);
        return;
    }
    TabRequest request = request_of(kind, record, driver);
    request.object = stand_in->object();
    const auto own =
        record && kind.own_database ? kind.own_database(*record, session_->database) : std::nullopt;
    if (!own) {
        if (auto* view = build(kind, request)) swap_in(tab_id, title_of(kind, request), view);
        return;
    }
    if (!manager_ || !opening_tabs_.insert(tab_id).second) return;
    kit::run_in_background(
        this,
        [manager = manager_, id = connection_id_, database = *own] {
            return workspace::open_database_job(*manager, id, database);
        },
        [this, tab_id, kind = &kind, request = std::move(request)](
            std::expected<storage::DriverHandle, storage::StorageError> opened) mutable {
            opening_tabs_.erase(tab_id);
            const auto at = index_of(tab_id);
            auto* still = at ? qobject_cast<PlaceholderTab*>(tabs_[*at].view) : nullptr;
            if (!still) return;
            if (!opened) {
                still->set_reason(kit::tr("shell.workspace.failed_open_connection",
                                          {{"err", opened.error().display()}}));
                return;
            }
            request.driver = *opened;
            if (auto* view = build(*kind, request)) swap_in(tab_id, title_of(*kind, request), view);
        });
}

// Without a connection the stand-ins say why they cannot open.
void ContentView::tell_waiting_tabs(const QString& reason) {
    for (const auto& tab : tabs_)
        if (auto* stand_in = qobject_cast<PlaceholderTab*>(tab.view)) stand_in->set_reason(reason);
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
            // A pane restored without a database stays without one.
            if (pane && !pane->runner().driver()) {
                pane->set_connection(connection_id_, session_->driver,
                                     pane->database().value_or(session_->database));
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

}  // namespace velmo::ui::content
