/*
 * Carries events from the MCP service's channel to the UI thread and the user's decisions back to
 * the proposal store. A wake of the channel queues a drain, which passes each current event to
 * handle_event; that updates the status model or looks at the proposals again, then has the views
 * redrawn. An approved proposal is watched and run in the background, and its finished status is
 * picked up at a later proposal event and shown as a toast. A generation counter separates the
 * events of one service run from those of the next.
 */
#include "ui/mcp_service/mcp_events.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "db/driver/exit_turns.h"
#include "lib/channel.h"
#include "lib/log.h"
#include "mcp/limits/limits.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/windows.h"
#include "ui/approval/approval_dialog.h"
#include "ui/kit/windows.h"
#include "ui/query_library/query_library.h"

namespace velmo::ui::mcp_service {
namespace {

McpStatusModel& mutable_status() {
    static McpStatusModel model;
    return model;
}

ProposalWatch& watch() {
    static ProposalWatch w;
    return w;
}

// Holds the number of the current service run. It is atomic because starting or stopping the
// service may happen on another thread than the drain that compares it.
std::atomic<std::uint64_t>& generation() {
    static std::atomic<std::uint64_t> g{0};
    return g;
}

// Queued even when the caller is already on the UI thread, so the work runs after the current
// handler returns and in the order it was posted. Without an application object the work is
// dropped.
void on_ui_thread(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

kit::ToastKind notice_kind(OutcomeTone tone) {
    switch (tone) {
        case OutcomeTone::Success:
            return kit::ToastKind::Success;
        case OutcomeTone::Error:
            return kit::ToastKind::Error;
        case OutcomeTone::Warning:
            return kit::ToastKind::Warning;
    }
    // Reached only by a value outside the enumerators; it gives every path a result.
    return kit::ToastKind::Info;
}

// Both callbacks ask for the store at call time, and a decision made in the dialog takes the same
// path as any other call of decide_proposal.
approval::ProposalSource approval_source() {
    return approval::ProposalSource{
        [] { return proposal_store()->list_pending(); },
        [](std::uint64_t id, bool approve, std::optional<std::string> note) {
            decide_proposal(id, approve, std::move(note));
        }};
}

// Runs on the UI thread for proposal events. It first reports runs that have finished, then deals
// with what is pending, so an outcome is shown even when no new proposal has come in.
void proposals_changed() {
    auto store = proposal_store();
    for (const auto& finished :
         watch().take_finished([&](std::uint64_t id) { return store->snapshot(id); })) {
        const auto toast = outcome_toast(finished);
        if (!toast) continue;
        if (QWidget* window = target_window(finished.connection_id))
            app_state::notify_window(window, notice_kind(toast->first),
                                     QString::fromStdString(toast->second));
    }
    const auto fresh = watch().take_new(store->list_pending());
    // Nothing new to ask about, but the pending list may have changed, so a dialog that is open is
    // refreshed and none is opened.
    if (!fresh) {
        if (auto* dialog = approval::ApprovalDialog::find_open()) dialog->refresh();
        return;
    }
    QWidget* window = target_window(fresh->connection_id);
    // With no window at all the welcome window is opened to carry the dialog; if that yields none
    // either, the approval window is not opened now.
    if (!window) {
        app_state::windows::open_welcome_window();
        window = target_window(fresh->connection_id);
    }
    if (!window) return;
    // Nobody is looking at the program: the window comes forward first, so the dialog opens over
    // it. Where the system refuses the activation the task bar still flashes.
    if (!QApplication::activeWindow()) {
        app_state::windows::bring_forward(window);
        QApplication::alert(window);
    }
    open_approval_window(window);
}

}  // namespace

McpUiNotifier& McpUiNotifier::global() {
    static McpUiNotifier notifier;
    return notifier;
}

std::shared_ptr<mcp::proposals::ProposalStore> proposal_store() {
    static auto store = std::make_shared<mcp::proposals::ProposalStore>();
    return store;
}

const McpStatusModel& status_model() {
    return mutable_status();
}

// Each call begins a new generation. For example, a service started as 1 and then stopped moves
// the counter to 2, and events still waiting in channel 1 are taken out but not handled.
mcp::McpEventSender make_ui_event_sender() {
    const auto mine = ++generation();
    auto [sender, receiver] = lib::make_channel<mcp::McpEvent>();
    auto shared = std::make_shared<lib::Receiver<mcp::McpEvent>>(std::move(receiver));
    auto drain = [shared, mine] {
        // Empties the channel at each wake, so a later wake may find nothing left and simply ends.
        // The generation is compared per event, since it can change while the loop runs.
        while (auto event = shared->try_receive())
            if (generation().load() == mine) handle_event(*event);
    };
    shared->set_wake([drain] { on_ui_thread(drain); });
    return sender;
}

void service_stopped() {
    // The counter moves at once while the reset waits in the queue, so an event of the old run
    // handled after the reset cannot bring its clients back. Events of a service started
    // afterwards are queued behind the reset and survive it.
    ++generation();
    on_ui_thread([] {
        mutable_status().reset();
        emit McpUiNotifier::global().status_changed();
    });
}

mcp::proposals::HistorySink ui_history_sink() {
    return [](library::HistoryEntry entry) {
        // `mutable` lets the entry be moved out of the capture. If no query library exists when
        // this runs, the entry is dropped.
        on_ui_thread([entry = std::move(entry)]() mutable {
            if (auto* library = query_library::QueryLibrary::global())
                library->record_history(std::move(entry));
        });
    };
}

// Touches the status model and widgets without a lock, so it must run on the UI thread. Every
// event type not named here is treated as a change of the proposals.
void handle_event(const mcp::McpEvent& event) {
    std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, mcp::ClientConnected>)
                mutable_status().client_connected(e.client_number, e.label);
            else if constexpr (std::is_same_v<E, mcp::ClientDisconnected>)
                mutable_status().client_disconnected(e.client_number);
            else if constexpr (std::is_same_v<E, mcp::Activity>)
                mutable_status().connection_busy(e.connection_id, e.started);
            else
                proposals_changed();
        },
        event);
    emit McpUiNotifier::global().status_changed();
    kit::redraw_all_windows();
}

void decide_proposal(std::uint64_t id, bool approve, std::optional<std::string> note) {
    auto store = proposal_store();
    auto decided = store->decide(id, approve, std::move(note));
    if (!decided) {
        lib::log::write(
            lib::log::LogLevel::Warn,
            "MCP proposal " + std::to_string(id) + " was not decided: " + decided.error().reason());
        return;
    }
    // A rejection is complete once the store has recorded it.
    if (!approve) return;
    auto* state = app_state::AppState::global();
    auto manager = state ? state->connection_manager() : nullptr;
    if (!manager) {
        store->set_status(id, mcp::proposals::ProposalStatus::finished(
                                  {mcp::proposals::StatusWord::Failed,
                                   "AI access to this connection was turned off.",
                                   {}}));
        return;
    }
    // Watched before the run starts, so that even a very quick finish finds the id in the watch
    // and can be told in a toast.
    watch().watch(id);
    // The change's statements may go over TLS: the exit waits for them, and once it has begun
    // none starts. Its connection is not woken by the exit: that would cut the change off inside
    // its transaction and report a failure for a commit that may have landed.
    const bool started = db::driver::run_detached_before_wakes(
        [store, manager, proposal = std::move(*decided), history = ui_history_sink()] {
            // A token of its own that nothing cancels: only the time limit stops an approved run.
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            // The limits are read when the run begins, so it uses the settings in force then, not
            // those at the time of the proposal.
            mcp::proposals::RunContext run{proposal.client, history,
                                           mcp::proposals::ChangeApproval::Approved,
                                           mcp::limits::read_limits(), cancel};
            auto outcome = mcp::proposals::run_in_transaction(
                *manager, mcp::proposals::change_request(proposal), run);
            store->set_status(proposal.id,
                              mcp::proposals::ProposalStatus::finished(std::move(outcome)));
        });
    // The work was refused and will never set a status itself, so the proposal is finished here
    // instead of staying approved without an end.
    if (!started)
        store->set_status(id, mcp::proposals::ProposalStatus::finished(
                                  {mcp::proposals::StatusWord::Failed, "Velmo is quitting.", {}}));
}

QWidget* target_window(const std::string& connection_id) {
    if (QWidget* window = app_state::window_of_connection(connection_id)) return window;
    // A dialog in front (the approval window itself) is no place for a toast, which would cover
    // its buttons: the window it belongs to is.
    QWidget* active = QApplication::activeWindow();
    // Climbs from dialog to owner: a dialog opened over the approval window over a workspace ends
    // at the workspace. A dialog without a parent stops the climb, and the first visible window
    // that is not a dialog is taken instead.
    while (active && qobject_cast<QDialog*>(active) && active->parentWidget())
        active = active->parentWidget()->window();
    if (active && !qobject_cast<QDialog*>(active)) return active->window();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isWindow() && top->isVisible() && !qobject_cast<QDialog*>(top)) return top;
    return nullptr;
}

void open_approval_window(QWidget* window) {
    approval::ApprovalDialog::open_in(window, approval_source());
}

}  // namespace velmo::ui::mcp_service
