#pragma once

// The connect flow: one attempt to open a stored connection. The driver is opened and proved with
// one first request on the background pool; back on the UI thread the attempt either places the
// connection as a workspace or hands its failure to the window it came from. The application
// state starts attempts (connect_by_id) and keeps the connecting set; the attempt only reports
// back through `AttemptHooks`, so it can be driven without the whole application in tests.

#include <QPointer>
#include <QWidget>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "storage/connection_manager.h"
#include "storage/connection_record.h"
#include "storage/storage_error.h"
#include "ui/app_state/app_state.h"

namespace velmo::ui::connect_flow {

// What the background job of an attempt gives back.
using ProbeOutcome = std::expected<void, storage::StorageError>;

// The shared logged SQL driver of the record (SQL Server asks its Entra token first).
std::expected<storage::DriverHandle, storage::StorageError> open_sql_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record);

// The background job: opens the connection and proves it with one first request. Blocking.
ProbeOutcome open_and_probe(storage::ConnectionManager& manager,
                            const storage::StoredConnectionConfig& record);

// What an attempt calls back on the UI thread. `app_state_hooks()` fills every slot from the
// application state and its window registry.
struct AttemptHooks {
    // True when this attempt is still the current one for the id (it then leaves the set).
    std::function<bool(const std::string& id, std::uint64_t attempt)> finish_connecting;
    std::function<bool(const std::string& id)> is_open;
    std::function<bool(const std::string& id)> is_connecting;
    // Records the opening time for the recent connections.
    std::function<void(const std::string& id)> mark_opened;
    // Places the opened connection into `target` (a host window), else a new window.
    std::function<void(const std::string& id, app_state::WindowRef target)> open_in_window;
    std::function<void(const std::string& id)> open_in_new_window;
    std::function<void(QWidget* window)> activate_window;
    // After a workspace was placed: secret prompts still waiting come back in front of its window.
    std::function<void(const std::string& id)> bring_prompts_forward;
    // The failure hand-off, run with the origin window still open.
    std::function<void(const storage::StorageError& error, const std::string& id,
                       const std::string& name, const app_state::WindowRef& destination,
                       const app_state::WindowRef& origin)>
        handle_failure;
    std::function<void(const std::string& id)> resume_restore_queue;
    // Closes the connections window when `origin` is it and nothing is being opened any more.
    std::function<void(QWidget* origin)> close_welcome_if_idle;
    // Drops what a cancelled attempt left open for the id (runs in the background).
    std::function<void(const std::string& id)> release;
};

AttemptHooks app_state_hooks();

// Runs one attempt: the job in the background, then the outcome on the UI thread. Returns at once.
void connect_in_background(app_state::ConnectRequest request, AttemptHooks hooks);
// The same with the application state's hooks; the slot `ViewFactories::connect_in_background`.
void connect_in_background(app_state::ConnectRequest request);

// The UI-thread end of an attempt, once the job has answered. `had_destination` tells a target
// window closed meanwhile (the workspace then opens in a new window) from none at all.
void finish_attempt(const app_state::ConnectRequest& request, bool had_destination,
                    ProbeOutcome outcome, const AttemptHooks& hooks);

// The failure hand-off, in the origin window: the secret prompt for a missing secret, the trust
// question for an unknown SSH host, else the error toast.
void handle_connect_failure(const storage::StorageError& error, const std::string& id,
                            const std::string& name, const app_state::WindowRef& destination,
                            const app_state::WindowRef& origin);

}  // namespace velmo::ui::connect_flow
