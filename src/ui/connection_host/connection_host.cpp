#include "ui/connection_host/connection_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

#include "ui/actions/action.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/connection_rail/connection_rail.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/tab_order.h"
#include "ui/kit/theme.h"
#include "ui/title_bar/frameless.h"

namespace velmo::ui::connection_host {

namespace {

constexpr float kHostInset = 12;

HostedViewHooks* hooks_of(QWidget* view) {
    return dynamic_cast<HostedViewHooks*>(view);
}

}  // namespace

HostContext app_state_context() {
    HostContext context;
    context.find_record =
        [](const std::string& id) -> std::optional<storage::StoredConnectionConfig> {
        auto* state = app_state::AppState::global();
        if (!state) return std::nullopt;
        return state->connection_list().find(id);
    };
    context.frame = [](QWidget* window, const std::optional<std::string>& active, std::size_t count,
                       const std::optional<std::string>& last_title) {
        return app_state::host_frame(window, active, count, last_title);
    };
    context.show_connections = [](QWidget* window) {
        app_state::windows::show_connections(window);
    };
    context.cancel_opening = [](const std::string& id) { app_state::cancel_opening(id); };
    context.edit_connection = [](storage::StoredConnectionConfig record) {
        app_state::windows::open_connection_window(std::move(record));
    };
    context.close_connection = [](const std::string& id) {
        app_state::windows::confirm_close_connection(id);
    };
    context.observe = [](QObject* receiver, const std::function<void()>& on_change) {
        auto* state = app_state::AppState::global();
        if (!state) return;
        QObject::connect(&state->connection_list(), &app_state::ConnectionList::changed, receiver,
                         on_change);
        QObject::connect(state, &app_state::AppState::connecting_changed, receiver, on_change);
        QObject::connect(state, &app_state::AppState::open_connections_changed, receiver,
                         on_change);
    };
    return context;
}

ConnectionHost::ConnectionHost(QWidget* parent) : ConnectionHost(app_state_context(), parent) {}

ConnectionHost::ConnectionHost(HostContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName("connection-host");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    connection_rail::RailTargets targets;
    targets.activate = [this](std::size_t position) { activate_index(position); };
    targets.cancel_opening = [this](const std::string& id) {
        if (context_.cancel_opening) context_.cancel_opening(id);
    };
    targets.edit_connection = [this](storage::StoredConnectionConfig record) {
        if (context_.edit_connection) context_.edit_connection(std::move(record));
    };
    targets.close_connection = [this](const std::string& id) {
        if (context_.close_connection) context_.close_connection(id);
    };
    targets.add_connection = [this] { actions::dispatch("connection_host::AddConnection", this); };
    rail_ = new connection_rail::ConnectionRail(std::move(targets));
    rail_motion_ =
        kit::motion::animated("host-rail-appear", kit::motion::EnterFrom::Left, rail_, this);
    rail_motion_->setFixedWidth(connection_rail::kRailWidth);
    rail_motion_->hide();
    row->addWidget(rail_motion_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName("hosted");
    row->addWidget(stack_, 1);

    register_actions();
    connect(qApp, &QApplication::focusChanged, this, &ConnectionHost::on_focus_changed);
    if (context_.observe) context_.observe(this, [this] { queue_refresh(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { update(); });
    refresh();
}

ConnectionHost::~ConnectionHost() = default;

std::vector<app_state::HostView::Hosted> ConnectionHost::hosted() const {
    std::vector<Hosted> list;
    list.reserve(slots_.size());
    for (const auto& slot : slots_) list.push_back(slot.hosted);
    return list;
}

std::optional<std::size_t> ConnectionHost::active_index() const {
    if (!model_.active_valid()) return std::nullopt;
    return model_.active();
}

QWidget* ConnectionHost::active_view() const {
    if (!model_.active_valid()) return nullptr;
    return slots_[model_.active()].hosted.workspace;
}

void ConnectionHost::add_workspace(Hosted workspace, std::size_t position) {
    save_focus();
    const std::size_t at = model_.add({workspace.connection_id, ++next_view_key_}, position);
    QWidget* view = workspace.workspace;
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), {std::move(workspace), {}});
    if (view) {
        stack_->addWidget(view);
        if (view->metaObject()->indexOfSignal("state_changed()") >= 0) {
            connect(view, SIGNAL(state_changed()), this, SLOT(on_view_state_changed()));
        }
    }
    show_active();
    restore_focus();
    refresh();
}

bool ConnectionHost::select_connection(const std::string& connection_id) {
    const auto position = model_.find(connection_id);
    if (!position) return false;
    if (*position != model_.active()) switch_to(*position);
    return true;
}

void ConnectionHost::activate_index(std::size_t position) {
    if (position >= model_.size() || position == model_.active()) return;
    switch_to(position);
}

void ConnectionHost::switch_to(std::size_t position) {
    save_focus();
    model_.activate(position);
    kit::motion::suppress_for_switch(window_widget());
    show_active();
    restore_focus();
    refresh();
}

void ConnectionHost::remove_connection(const std::string& connection_id) {
    const auto outcome = model_.remove(connection_id);
    if (!outcome) return;
    QPointer<QWidget> view = slots_[outcome->position].hosted.workspace;
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(outcome->position));
    if (view) {
        stack_->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    // The connection in its place is drawn at once, as after a switch.
    if (outcome->active_changed && model_.active_valid())
        kit::motion::suppress_for_switch(window_widget());
    show_active();
    if (outcome->active_changed && model_.active_valid()) restore_focus();
    refresh();
}

void ConnectionHost::save_focus() {
    if (!model_.active_valid()) return;
    auto& slot = slots_[model_.active()];
    QWidget* view = slot.hosted.workspace;
    QWidget* focused = QApplication::focusWidget();
    if (view && focused && (focused == view || view->isAncestorOf(focused))) {
        slot.saved_focus = focused;
    } else {
        slot.saved_focus = nullptr;
    }
}

void ConnectionHost::restore_focus() {
    if (!model_.active_valid()) return;
    auto& slot = slots_[model_.active()];
    if (slot.saved_focus) {
        slot.saved_focus->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* view = slot.hosted.workspace;
    if (!view) return;
    QWidget* target = nullptr;
    if (auto* hooks = hooks_of(view)) target = hooks->focus_target();
    (target ? target : view)->setFocus(Qt::OtherFocusReason);
}

void ConnectionHost::show_active() {
    if (QWidget* view = active_view()) stack_->setCurrentWidget(view);
}

void ConnectionHost::on_focus_changed(QWidget* old_widget, QWidget* now) {
    if (now || !old_widget) return;
    QWidget* window = window_widget();
    if (!window || old_widget->window() != window) return;
    // Nothing has the focus any more (the focused element went away): decide once the event
    // that caused it is over, and only while the window is still the active one.
    QTimer::singleShot(0, this, [this, window] {
        if (QApplication::focusWidget() || !window->isActiveWindow()) return;
        if (!model_.active_valid()) return;
        slots_[model_.active()].saved_focus = nullptr;
        restore_focus();
    });
}

void ConnectionHost::register_actions() {
    for (int number = 1; number <= 9; ++number) {
        actions::on_action(this, "connection_host::ActivateConnection" + std::to_string(number),
                           [this, number](const actions::Action&) {
                               if (auto position = activation_position(number, model_.size())) {
                                   activate_index(*position);
                               }
                           });
    }
    actions::on_action(this, "connection_host::AddConnection", [this](const actions::Action&) {
        if (context_.show_connections) context_.show_connections(window_widget());
    });
}

// Tab from the rail's last stop goes into the active view at the start of its own order, Shift+Tab
// from the rail's first at its end; Qt's order would land on whatever widget the view made last.
bool ConnectionHost::focusNextPrevChild(bool next) {
    QWidget* from = QApplication::focusWidget();
    QWidget* view = active_view();
    if (!from || !view || !rail_motion_->isAncestorOf(from))
        return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> rail = kit::tab_stops_in_parts(rail_motion_, {});
    const auto at = std::find(rail.begin(), rail.end(), from);
    if (at == rail.end() || (next ? at + 1 != rail.end() : at != rail.begin()))
        return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> inside = kit::tab_stops_in_parts(view, {});
    if (inside.empty()) return QWidget::focusNextPrevChild(next);
    // A view that keeps an order of its own takes the focus and hands it on as Tab would.
    view->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (QApplication::focusWidget() == view || !view->isAncestorOf(QApplication::focusWidget()))
        kit::focus_as_tab(next ? inside.front() : inside.back(), next);
    return true;
}

void ConnectionHost::on_view_state_changed() {
    queue_refresh();
}

void ConnectionHost::queue_refresh() {
    if (refresh_queued_) return;
    refresh_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        refresh_queued_ = false;
        refresh();
    });
}

void ConnectionHost::refresh() {
    std::optional<std::string> active_id;
    if (model_.active_valid()) active_id = model_.entries()[model_.active()].connection_id;
    app_state::HostFrame frame;
    if (context_.frame) {
        frame = context_.frame(window_widget(), active_id, model_.size(), window_title_);
    } else {
        frame.rail_visible = model_.size() >= 2;
    }
    if (frame.title) {
        window_title_ = frame.title;
        if (QWidget* window = window_widget()) {
            window->setWindowTitle(QString::fromStdString(*frame.title));
        }
    }
    for (const auto& slot : slots_) {
        if (auto* hooks = hooks_of(slot.hosted.workspace)) hooks->set_host_inset(kHostInset);
    }
    if (frame.rail_visible) update_rail(frame.connecting);
    rail_motion_->setVisible(frame.rail_visible);
}

void ConnectionHost::update_rail(const std::vector<std::string>& opening_ids) {
    std::vector<connection_rail::RailItem> items;
    const auto& entries = model_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto record =
            context_.find_record ? context_.find_record(entries[i].connection_id) : std::nullopt;
        if (!record) continue;
        std::uint8_t status = connection_rail::kStatusConnected;
        if (auto* hooks = hooks_of(slots_[i].hosted.workspace)) status = hooks->rail_status();
        items.push_back({std::move(*record), i, status});
    }
    std::vector<storage::StoredConnectionConfig> opening;
    for (const auto& id : opening_ids) {
        if (auto record = context_.find_record ? context_.find_record(id) : std::nullopt) {
            opening.push_back(std::move(*record));
        }
    }
    rail_->set_state(std::move(items), std::move(opening), model_.active(), model_.size());
}

void ConnectionHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Theme::global().color("background"));
}

QWidget* ConnectionHost::window_widget() const {
    return window();
}

QWidget* make_host(QWidget* window) {
    // The workspace's title row is the caption, with its own window buttons.
    title_bar::make_frameless(window);
    return new ConnectionHost(window);
}

}  // namespace velmo::ui::connection_host
