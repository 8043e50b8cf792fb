/*
 * Reopens the saved workspaces once the connection list is known. restore_last_session reads the
 * records and starts the sign-ins, then restores at once or waits for the list's changed signal.
 * restore_workspaces filters and groups the records, parks them in pending_restores by connection
 * id, and starts one queue per window.
 */
#include <QTimer>

#include "storage/connection_manager.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/session_restore.h"

namespace velmo::ui::app_state {

void restore_workspaces(std::vector<session_state::WorkspaceSession> records) {
    auto* state = AppState::global();
    if (!state) return;
    auto groups = keep_stored_connections(group_by_window(std::move(records)),
                                          state->connection_list().records());
    for (auto& group : groups) {
        RestoreQueue queue;
        for (auto& record : group) {
            // The first record marked active decides; further marks in the same group are ignored.
            if (!queue.active && record.window_active) queue.active = record.connection_id;
            queue.ids.push_back(record.connection_id);
            const std::uint64_t order = state->next_open_order();
            // Copied before the call below, because that call moves the record the id belongs to.
            std::string id = record.connection_id;
            state->pending_restores().insert_or_assign(std::move(id),
                                                       PendingRestore{order, std::move(record)});
        }
        run_restore_queue(std::move(queue));
    }
}

void restore_last_session() {
    auto* state = AppState::global();
    if (!state || !state->preferences().restore_session) return;
    auto records = state->load_session();
    if (records.empty()) return;
    // The connections it reopens sign in while the list loads and their windows are built; each
    // attempt then takes its sign-in, or its failure, as its own.
    for (const auto& record : records)
        storage::sign_in_ahead(state->connection_manager(), record.connection_id);
    ConnectionList& list = state->connection_list();
    // The stored ids decide which records survive, so filtering against a list that is still
    // loading could drop valid workspaces.
    if (!list.loading()) {
        restore_workspaces(std::move(records));
        return;
    }
    QObject::disconnect(state->pending_restore());
    // Taken once: later notifications of the list find nothing.
    auto waiting = std::make_shared<std::optional<std::vector<session_state::WorkspaceSession>>>(
        std::move(records));
    state->pending_restore() = QObject::connect(&list, &ConnectionList::changed, state, [waiting] {
        auto* current = AppState::global();
        if (!current || current->connection_list().loading() || !*waiting) return;
        auto taken = std::move(**waiting);
        // Emptied before the restore starts, so a changed signal raised during it returns early.
        waiting->reset();
        // The connection is dropped on a later turn of the event loop, after this slot has
        // returned. Until then the emptied `waiting` turns further signals away.
        QTimer::singleShot(0, current, [] {
            if (auto* s = AppState::global()) QObject::disconnect(s->pending_restore());
        });
        restore_workspaces(std::move(taken));
    });
}

}  // namespace velmo::ui::app_state
