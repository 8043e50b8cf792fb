#pragma once

// The records of the application state that are written while the program runs, and when each
// write starts: the session one second after the last request, window positions and last
// databases at every change, the preferences 400 ms after the last change. Every write takes a
// generation on the UI thread and goes through its store's sequence rule, so a write that started
// earlier but finishes later never replaces a newer file. UI thread only; the background jobs get
// copies and the shared store handles.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "last_database/last_database_store.h"
#include "session_state/sequenced_file.h"
#include "session_state/session_store.h"
#include "ui/app_state/preferences.h"
#include "ui/app_state/task_runner.h"
#include "window_state/window_state_store.h"

namespace velmo::ui::app_state {

inline constexpr std::chrono::milliseconds kSessionSaveDelay{1000};
inline constexpr std::chrono::milliseconds kPreferencesSaveDelay{400};

// What start-up read and opened; in-memory stores where a file could not be located.
struct StoredRecords {
    Preferences preferences;
    session_state::SequencedFile preferences_file;
    window_state::WindowStates window_states;
    window_state::WindowStateStore window_state_store;
    last_database::LastDatabases last_databases;
    last_database::LastDatabaseStore last_databases_store;
    session_state::SessionStore session_store;
};

class RecordSaving {
  public:
    using SessionSnapshot = std::function<session_state::SessionState()>;

    // `runner` and the snapshot must outlive this object; it lives as long as the application.
    RecordSaving(TaskRunner& runner, SessionSnapshot snapshot);

    // Takes what start-up read; the preferences are not marked dirty.
    void install(StoredRecords records);

    // Session: a burst of requests ends in one background write, one second after the last.
    void schedule_session_save();
    bool session_save_pending() const { return pending_session_save_.has_value(); }
    // The snapshot written at once on this thread (the quit path).
    void save_session_now();
    const session_state::SessionStore& session_store() const { return session_store_; }

    // Window positions: recorded, and written in the background when they changed.
    void note_window_bounds(const window_state::WindowKey& key,
                            const window_state::SavedBounds& bounds);
    // The same bounds under several keys, written once.
    void note_window_bounds(const std::vector<window_state::WindowKey>& keys,
                            const window_state::SavedBounds& bounds);
    void persist_window_state();
    const window_state::WindowStates& window_states() const { return window_states_; }

    // Last database per connection: every change starts one background write.
    void remember_last_database(const std::string& connection_id, std::string database);
    std::optional<std::string> last_database(const std::string& connection_id) const;
    void schedule_last_databases_save();

    // A deleted connection: its remembered database and window position are dropped, and each
    // file is written only when it held something of it.
    void forget_connection(const std::string& connection_id);

    // Preferences: the normalised value is stored; an equal value changes and saves nothing.
    // True when the record changed (the caller then applies it).
    bool update_preferences(Preferences next);
    const Preferences& preferences() const { return preferences_; }
    bool preferences_dirty() const { return preferences_dirty_; }
    // The quit path: writes at once on this thread when a change is not yet written.
    void save_preferences_now();

  private:
    void start_preferences_write(std::uint64_t generation);
    void report_preferences_write(std::uint64_t generation, bool succeeded);

    TaskRunner& runner_;
    SessionSnapshot snapshot_;

    Preferences preferences_;
    bool preferences_dirty_ = false;
    std::uint64_t preferences_save_generation_ = 0;
    session_state::SequencedFile preferences_file_;
    std::optional<DelayedTask> pending_preferences_save_;

    window_state::WindowStates window_states_;
    window_state::WindowStateStore window_state_store_;
    std::uint64_t window_state_generation_ = 0;

    last_database::LastDatabases last_databases_;
    last_database::LastDatabaseStore last_databases_store_;
    std::uint64_t last_databases_generation_ = 0;

    session_state::SessionStore session_store_;
    std::uint64_t session_sequence_ = 0;
    std::optional<DelayedTask> pending_session_save_;
};

// Writes "preferences.json" under the file's sequence rule; logs a failure. No path: nothing.
bool save_preferences(const session_state::SequencedFile& file, const Preferences& preferences,
                      std::uint64_t generation);

}  // namespace velmo::ui::app_state
