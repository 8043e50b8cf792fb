/*
 * Opens stored connections into workspace windows and works through a queue of connections to
 * restore, one after another. connect_by_id registers an attempt with the application state, then
 * passes a request to the wired-in flow or to connect_plainly, which opens the driver in a
 * background job and handles the result in a second callback. When an attempt ends or is
 * cancelled, resume_restore_queue picks up the queue parked under that id and run_restore_queue
 * goes on with the next one. Connections left behind by a restore share a window reference through
 * left_behind.
 */
#include <QTimer>
#include <map>
#include <memory>

#include "lib/log.h"
#include "storage/sidebar_state.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"

namespace velmo::ui::app_state {

namespace {

bool is_key_value(storage::DbKind kind) {
    return kind == storage::DbKind::Redis || kind == storage::DbKind::Valkey;
}

// The connect flow used when none is wired in: opens the driver in the background, then places
// the workspace or tells the origin window why it failed.
void connect_plainly(ConnectRequest request) {
    auto* state = AppState::global();
    // The job holds its own copies of the record and manager, because the request is moved into
    // the completion callback below. An empty result means success, a string is the failure text.
    auto job = [record = request.record,
                manager = request.manager]() -> std::optional<std::string> {
        if (is_key_value(record.kind)) {
            auto driver = manager->get_kv_driver(record);
            if (!driver) return driver.error().display();
        } else {
            auto driver = manager->get_driver(record);
            if (!driver) return driver.error().display();
        }
        return std::nullopt;
    };
    kit::run_in_background(
        state, std::move(job), [request = std::move(request)](std::optional<std::string> failure) {
            const std::string& id = request.record.id;
            const std::string& name = request.record.name;
            if (!finish_connecting(id, request.attempt)) {
                // A stale attempt: release what it opened unless the connection is in use again.
                if (!failure && !window_of_connection(id) && !is_connecting(id)) {
                    // `id` refers into the request, but capturing it by value copies the string,
                    // so the pool job does not depend on this callback's lifetime.
                    kit::background_pool().start(
                        [manager = request.manager, id] { manager->disconnect(id); });
                }
                // A queue parked under this id waits for this call, so the early exit has to make
                // it too, or the remaining ids would stay unopened.
                resume_restore_queue(id);
                return;
            }
            if (failure) {
                if (request.origin) {
                    lib::log::error("Connection \"" + name + "\" failed: " + *failure);
                    notify_window(request.origin, kit::ToastKind::Error,
                                  kit::tr("connection.connect_flow.failed_connect_name",
                                          {{"name", name}, {"err", *failure}}));
                } else {
                    lib::log::warn("Originating window for connection \"" + name +
                                   "\" closed; subsequent prompt not shown");
                }
            } else {
                const auto now = storage::opened_at_now();
                kit::background_pool().start([manager = request.manager, id, now] {
                    (void)manager->record_opened(id, now);
                });
                if (request.destination) {
                    windows::open_connection_workspace(id, request.destination);
                } else {
                    windows::open_workspace_window(id);
                }
                windows::close_welcome_if_idle(request.origin);
            }
            resume_restore_queue(id);
        });
}

}  // namespace

void connect_by_id(const std::string& id, WindowRef destination, WindowRef origin) {
    auto* state = AppState::global();
    if (!state) return;
    if (window_of_connection(id)) {
        windows::open_workspace_window(id);
        return;
    }
    auto record = state->connection_list().find(id);
    if (!record) return;
    // The attempt is registered here and not in the timer callback, so is_connecting can already
    // report it when this function returns. run_restore_queue checks that right after its call.
    const auto attempt = state->begin_connecting(id, destination);
    if (!attempt) return;
    ConnectRequest request{std::move(*record), state->connection_manager(), *attempt,
                           std::move(destination), std::move(origin)};
    // Starts the flow from the event loop with the state as context, so nothing runs if the state
    // is destroyed first.
    QTimer::singleShot(0, state, [request = std::move(request)]() mutable {
        auto* current = AppState::global();
        if (!current) return;
        if (current->views().connect_in_background) {
            current->views().connect_in_background(std::move(request));
        } else {
            connect_plainly(std::move(request));
        }
    });
}

void cancel_opening(const std::string& id) {
    auto* state = AppState::global();
    // Once the attempt is dropped, a job still running for it ends in the stale branch of
    // connect_plainly.
    if (!state || !state->drop_connecting(id)) return;
    lib::log::info("Connection " + id + " cancelled while opening");
    state->connection_manager()->cancel_open(id);
    resume_restore_queue(id);
}

namespace {

// Members of a restored group that were left behind, with the group's window as it becomes known.
std::map<std::string, std::shared_ptr<WindowRef>>& left_behind() {
    // Members of one group hold the same pointer. If A and B both wait and B opens first in window
    // W, W is written through B's entry and restore_window_of(A) returns it as well.
    static std::map<std::string, std::shared_ptr<WindowRef>> groups;
    return groups;
}

}  // namespace

// An empty result means either that the id is not waiting or that its group has no window yet;
// restore_waits_for tells the two apart.
WindowRef restore_window_of(const std::string& id) {
    const auto it = left_behind().find(id);
    return it != left_behind().end() ? *it->second : WindowRef();
}

void forget_restore_window(const std::string& id) {
    left_behind().erase(id);
}

bool restore_waits_for(const std::string& id) {
    return left_behind().contains(id);
}

// `queue.group` must not be null, as it is written through without a check.
void run_restore_queue(RestoreQueue queue) {
    auto* state = AppState::global();
    if (!state) return;
    if (queue.window) *queue.group = queue.window;
    while (!queue.ids.empty()) {
        const std::string id = std::move(queue.ids.front());
        queue.ids.pop_front();
        if (queue.window) {
            connect_by_id(id, queue.window, queue.window);
        } else {
            windows::open_connection(id, {});
        }
        if (is_connecting(id)) {
            // Parks the rest and stops. With ids A, B, C and A still connecting, the queue holding
            // B and C is stored under A until A's attempt ends.
            state->parked_restores().insert_or_assign(id, std::move(queue));
            return;
        }
        if (!queue.window) queue.window = window_of_connection(id);
        if (queue.window) *queue.group = queue.window;
    }
    if (queue.active && window_of_connection(*queue.active))
        windows::open_workspace_window(*queue.active);
}

void resume_restore_queue(const std::string& id) {
    auto* state = AppState::global();
    if (!state) return;
    // The one attempt after the restore's prompt has ended: opened, it gives a group without a
    // window its window; failed, the connection is the restore's no more.
    if (auto late = left_behind().find(id); late != left_behind().end()) {
        if (const WindowRef opened = window_of_connection(id); opened && !*late->second)
            *late->second = opened;
        // Erasing comes before the insert further down, which may enter the same id again for the
        // queue resumed now.
        left_behind().erase(late);
    }
    // The entry is taken out before the queue runs, since the run may park it again under another
    // id, and a second call for this id then finds nothing.
    auto node = state->parked_restores().extract(id);
    if (!node) return;
    RestoreQueue queue = std::move(node.mapped());
    // Still not open (it waits for a secret): when it opens, it joins the group's window.
    if (!window_of_connection(id)) left_behind().insert_or_assign(id, queue.group);
    if (!queue.window) queue.window = window_of_connection(id);
    run_restore_queue(std::move(queue));
}

}  // namespace velmo::ui::app_state
