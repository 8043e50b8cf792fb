#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "lib/log.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/kit/text.h"

namespace velmo::ui::app_state::windows {

namespace {

constexpr const char* kAsking = "velmo_close_question_open";

// Holds `owner` marked as asking for as long as a copy of the question's callback lives: every
// way a dialog closes (confirmed, cancelled, Escape, its window gone) drops that callback.
class AskingMark {
  public:
    explicit AskingMark(QObject* owner) : owner_(owner) { owner->setProperty(kAsking, true); }
    AskingMark(const AskingMark&) = delete;
    AskingMark& operator=(const AskingMark&) = delete;
    ~AskingMark() {
        if (owner_) owner_->setProperty(kAsking, QVariant());
    }

  private:
    QPointer<QObject> owner_;
};

bool is_asking(const QObject* owner) {
    return owner && owner->property(kAsking).toBool();
}

// The question already open in `window`, brought to the front instead of asking a second time.
void bring_question_forward(QWidget* window) {
    bring_forward_across_desktops(window);
    for (auto* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->isVisible()) continue;
        dialog->raise();
        dialog->activateWindow();
    }
}

// The registry's confirmation, or a plain message box when no dialog area is wired in. At most
// one question per window: while one is open, asking again brings it forward and drops `confirmed`.
void ask(QWidget* window, const CloseQuestion& question, std::function<void()> confirmed) {
    if (is_asking(window)) {
        bring_question_forward(window);
        return;
    }
    confirmed = [mark = std::make_shared<AskingMark>(window),
                 confirmed = std::move(confirmed)]() mutable {
        mark.reset();  // answered: the window may be asked again from here on
        confirmed();
    };
    const QString label = kit::tr("connection.app_state.discard_and_close");
    auto* state = AppState::global();
    if (state && state->views().confirm) {
        state->views().confirm(window, question.title, question.message, label,
                               std::move(confirmed));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, question.title, question.message,
                                QMessageBox::NoButton, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    auto* discard = box->addButton(label, QMessageBox::DestructiveRole);
    box->addButton(kit::tr("common.cancel"), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [discard, confirmed = std::move(confirmed)](QAbstractButton* button) {
                         if (button == discard) confirmed();
                     });
    box->open();
}

std::vector<std::string> connections_in_window(const AppState& state, QWidget* window) {
    std::vector<std::string> ids;
    for (const auto& [id, open] : state.open_connections()) {
        if (open.window == window) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What closing these connections of one window would ask; none when nothing would be lost.
std::optional<CloseQuestion> close_question(const std::vector<std::string>& ids) {
    std::vector<std::pair<std::string, PendingChanges>> losing;
    for (const auto& id : ids) {
        if (auto pending = count_pending_changes(id)) losing.emplace_back(id, std::move(*pending));
    }
    if (losing.empty()) return std::nullopt;
    if (losing.size() == 1)
        return confirm_close_connection_dialog(losing[0].first, losing[0].second.count,
                                               losing[0].second.unit);
    return CloseQuestion{kit::tr("connection.app_state.confirm_close_window"),
                         kit::tr("connection.app_state.close_window_discard_warning",
                                 {{"count", std::to_string(losing.size())}})};
}

}  // namespace

std::optional<PendingChanges> count_pending_changes(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return std::nullopt;
    auto it = state->open_connections().find(connection_id);
    if (it == state->open_connections().end()) return std::nullopt;
    auto* view = workspace_view(it->second.workspace.data());
    const std::size_t count = view ? view->pending_change_count() : 0;
    if (count == 0) return std::nullopt;
    return PendingChanges{count, kit::tr(it->second.kind == WorkspaceKind::Redis
                                             ? "connection.app_state.uncommitted_changes_unit"
                                             : "connection.app_state.tabs_pending_changes")};
}

CloseQuestion confirm_close_connection_dialog(const std::string& connection_id, std::size_t count,
                                              const QString& unit) {
    std::string name;
    if (auto* state = AppState::global()) {
        if (auto record = state->connection_list().find(connection_id)) name = record->name;
    }
    return {kit::tr("connection.app_state.confirm_close_connection", {{"name", name}}),
            kit::tr("connection.app_state.close_connection_discard_warning",
                    {{"count", std::to_string(count)}, {"unit", unit.toStdString()}})};
}

void confirm_close_connection(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return;
    auto it = state->open_connections().find(connection_id);
    if (it == state->open_connections().end()) return;
    const auto pending = count_pending_changes(connection_id);
    if (!pending) {
        close_connection_later(connection_id);
        return;
    }
    ask(it->second.window,
        confirm_close_connection_dialog(connection_id, pending->count, pending->unit),
        [connection_id] { close_connection_later(connection_id); });
}

void close_connection_later(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return;
    QTimer::singleShot(0, state, [connection_id] { close_connection(connection_id); });
}

void close_connection(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return;
    auto& open = state->open_connections();
    auto it = open.find(connection_id);
    if (it == open.end()) return;
    const OpenConnection entry = it->second;
    // The window it leaves is the one it opens as next time.
    state->remember_window_of(connection_id, entry.window);
    // Out of the registry first, so the window's own close check no longer counts it.
    open.erase(it);
    auto* host = dynamic_cast<HostView*>(entry.host.data());
    if (entry.window && host) {
        host->remove_connection(connection_id);
        if (host->hosted().empty()) entry.window->close();
    } else {
        lib::log::warn("Window unavailable when closing connection " + connection_id);
    }
    state->connection_manager()->disconnect(connection_id);
    emit state->open_connections_changed();
    if (open.empty()) open_welcome_window();
    schedule_session_save();
}

bool confirm_close_window(QWidget* window) {
    auto* state = AppState::global();
    // Quitting keeps every workspace in the session, staged work included: nothing to ask.
    if (!state || state->quitting()) return true;
    const auto ids = connections_in_window(*state, window);
    const auto question = close_question(ids);
    if (!question) return true;
    // Every connection of the window goes, not only those that would lose work.
    ask(window, *question, [ids] {
        for (const auto& id : ids) close_connection_later(id);
    });
    return false;
}

namespace {

// The windows' questions one after another; the next is asked once the last was confirmed.
void ask_in_turn(std::vector<QPointer<QWidget>> windows, std::size_t at, std::function<void()> quit,
                 std::shared_ptr<AskingMark> round) {
    auto* state = AppState::global();
    if (!state) return;
    for (; at < windows.size(); ++at) {
        QWidget* window = windows[at];
        if (!window) continue;
        const auto question = close_question(connections_in_window(*state, window));
        if (!question) continue;
        bring_forward_across_desktops(window);
        ask(window, *question,
            [windows = std::move(windows), at, quit = std::move(quit),
             round = std::move(round)]() mutable {
                ask_in_turn(std::move(windows), at + 1, std::move(quit), std::move(round));
            });
        return;
    }
    quit();
}

}  // namespace

void confirm_quit(std::function<void()> quit) {
    auto* state = AppState::global();
    if (!state) {
        quit();
        return;
    }
    std::vector<QPointer<QWidget>> windows;
    for (const auto& [id, open] : state->open_connections()) {
        if (open.window && std::ranges::find(windows, open.window) == windows.end())
            windows.emplace_back(open.window);
    }
    // A round already under way: its open question comes forward, no second round starts.
    if (is_asking(state)) {
        for (const auto& window : windows) {
            if (is_asking(window)) bring_question_forward(window);
        }
        return;
    }
    ask_in_turn(std::move(windows), 0, std::move(quit), std::make_shared<AskingMark>(state));
}

void close_connection_in_host() {
    auto* state = AppState::global();
    QWidget* active = QApplication::activeWindow();
    if (!state || !active || state->open_connections().empty()) return;
    HostView* host = nullptr;
    for (const auto& [id, open] : state->open_connections()) {
        if (open.window == active) {
            host = dynamic_cast<HostView*>(open.host.data());
            break;
        }
    }
    if (!host) return;
    const auto hosted = host->hosted();
    const auto index = host->active_index();
    if (!index || *index >= hosted.size()) return;
    confirm_close_connection(hosted[*index].connection_id);
}

void refresh_workspace_tree(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return;
    auto it = state->open_connections().find(connection_id);
    if (it == state->open_connections().end()) return;
    if (auto* view = workspace_view(it->second.workspace.data())) view->refresh_tree();
}

}  // namespace velmo::ui::app_state::windows
