/*
 * Keeps the records in memory on the UI thread and turns changes to them into numbered writes.
 * Session and preferences requests wait in a replaceable delayed task, while window states and
 * last databases are queued as soon as their record reports a change. The four kinds have separate
 * counters, raised before the write is queued, and the store receives the number together with the
 * data. Only preferences report their result back, through a dirty flag.
 */
#include "ui/app_state/record_saving.h"

#include "lib/log.h"

namespace velmo::ui::app_state {

RecordSaving::RecordSaving(TaskRunner& runner, SessionSnapshot snapshot)
    : runner_(runner), snapshot_(std::move(snapshot)) {}

void RecordSaving::install(StoredRecords records) {
    // Replaces the records and the store handles only. The counters, the dirty flag and tasks
    // already waiting keep their state.
    preferences_ = std::move(records.preferences);
    preferences_file_ = std::move(records.preferences_file);
    window_states_ = std::move(records.window_states);
    window_state_store_ = std::move(records.window_state_store);
    last_databases_ = std::move(records.last_databases);
    last_databases_store_ = std::move(records.last_databases_store);
    session_store_ = std::move(records.session_store);
}

void RecordSaving::schedule_session_save() {
    // Replacing the handle cancels the body still waiting.
    pending_session_save_ = runner_.run_later(kSessionSaveDelay, [this] {
        // Taken when the timer fires, not when the save was requested, so it shows the state after
        // the whole burst. Requests at 0 and 600 ms give one snapshot at about 1600 ms.
        auto snapshot = snapshot_();
        // From here session_save_pending() reports false, although the write has not been queued
        // yet.
        pending_session_save_.reset();
        const std::uint64_t sequence = ++session_sequence_;
        runner_.run_in_background(
            [store = session_store_, snapshot = std::move(snapshot), sequence] {
                if (auto saved = session_state::save(store, snapshot, sequence); !saved) {
                    lib::log::error("Failed to save last session: " + saved.error().display());
                }
            });
    });
}

void RecordSaving::save_session_now() {
    const auto snapshot = snapshot_();
    // The next number is higher than that of any session write already queued, so an older one
    // finishing later cannot replace this file. A delayed save still waiting is not cancelled.
    const std::uint64_t sequence = ++session_sequence_;
    if (auto saved = session_state::save(session_store_, snapshot, sequence); !saved) {
        lib::log::error("Failed to save last session: " + saved.error().display());
    }
}

void RecordSaving::note_window_bounds(const window_state::WindowKey& key,
                                      const window_state::SavedBounds& bounds) {
    note_window_bounds(std::vector<window_state::WindowKey>{key}, bounds);
}

void RecordSaving::note_window_bounds(const std::vector<window_state::WindowKey>& keys,
                                      const window_state::SavedBounds& bounds) {
    bool changed = false;
    // set_bounds stands on the left so that it runs for every key. With `changed ||` in front, the
    // first change would skip the remaining keys.
    for (const auto& key : keys) changed = window_states_.set_bounds(key, bounds) || changed;
    if (changed) persist_window_state();
}

void RecordSaving::persist_window_state() {
    const std::uint64_t generation = ++window_state_generation_;
    runner_.run_in_background([store = window_state_store_, states = window_states_, generation] {
        if (auto saved = store.save(states, generation); !saved) {
            lib::log::error("Failed to save window position: " + saved.error().display());
        }
    });
}

void RecordSaving::remember_last_database(const std::string& connection_id, std::string database) {
    if (last_databases_.set(connection_id, std::move(database))) schedule_last_databases_save();
}

std::optional<std::string> RecordSaving::last_database(const std::string& connection_id) const {
    return last_databases_.get(connection_id);
}

void RecordSaving::schedule_last_databases_save() {
    const std::uint64_t generation = ++last_databases_generation_;
    runner_.run_in_background(
        [store = last_databases_store_, record = last_databases_, generation] {
            if (auto saved = store.save(record, generation); !saved) {
                lib::log::error("Failed to save last database: " + saved.error().display());
            }
        });
}

void RecordSaving::forget_connection(const std::string& connection_id) {
    if (window_states_.forget_workspace(connection_id)) persist_window_state();
    if (last_databases_.forget(connection_id)) schedule_last_databases_save();
}

bool RecordSaving::update_preferences(Preferences next) {
    // Normalised before the comparison, so a value that differs only in what normalize() evens out
    // counts as equal and starts no write.
    next.normalize();
    if (next == preferences_) return false;
    preferences_ = std::move(next);
    // Raising the generation also makes a write in flight outdated: its success no longer clears
    // the dirty flag.
    const std::uint64_t generation = ++preferences_save_generation_;
    preferences_dirty_ = true;
    pending_preferences_save_ = runner_.run_later(kPreferencesSaveDelay, [this, generation] {
        pending_preferences_save_.reset();
        // A body overtaken by a newer change or by save_preferences_now() finds another generation
        // or a clean flag, and writes nothing.
        if (generation != preferences_save_generation_ || !preferences_dirty_) return;
        start_preferences_write(generation);
    });
    return true;
}

// The change stays dirty until a write of the newest generation has succeeded, so a failed write
// is tried again at the next save or at quit instead of being lost.
void RecordSaving::start_preferences_write(std::uint64_t generation) {
    // Unlike the other jobs this one captures `this`, to post its result. The flag is still
    // changed on the UI thread only, which is why the report goes through run_on_ui.
    runner_.run_in_background(
        [this, file = preferences_file_, snapshot = preferences_, generation] {
            const bool ok = save_preferences(file, snapshot, generation);
            runner_.run_on_ui([this, generation, ok] { report_preferences_write(generation, ok); });
        });
}

void RecordSaving::report_preferences_write(std::uint64_t generation, bool succeeded) {
    // If write 3 succeeds after a change has raised the generation to 4, its report is ignored and
    // the record stays dirty until 4 is written.
    if (succeeded && generation == preferences_save_generation_) preferences_dirty_ = false;
}

void RecordSaving::save_preferences_now() {
    if (!preferences_dirty_) return;
    // A newer generation than any write in flight, so none of them can overwrite this one.
    const std::uint64_t generation = ++preferences_save_generation_;
    // The waiting body would write the same change again, so it is cancelled.
    pending_preferences_save_.reset();
    // After a failure the flag stays set, so another call tries again under a new generation.
    if (save_preferences(preferences_file_, preferences_, generation)) preferences_dirty_ = false;
}

bool save_preferences(const session_state::SequencedFile& file, const Preferences& preferences,
                      std::uint64_t generation) {
    auto saved = file.save(preferences, generation);
    if (!saved) {
        lib::log::error("failed to save preferences: " + saved.error().display());
        return false;
    }
    return true;
}

}  // namespace velmo::ui::app_state
