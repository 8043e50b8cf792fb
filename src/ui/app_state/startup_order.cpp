/*
 * Runs the start-up steps in a fixed order: find the folders and files, build the connection
 * manager, install the state, fill it with the records read from disk, then apply theme,
 * preferences and settings. The steps arrive as callbacks, and one that is not set is skipped. A
 * location that cannot be had is logged and its store is left at its default, so the sequence goes
 * on to the end.
 */
#include "ui/app_state/startup_order.h"

#include "lib/i18n.h"
#include "lib/log.h"
#include "ui/app_state/data_folder.h"

namespace velmo::ui::app_state {

namespace {
// Calling an empty std::function throws, so unset steps are tested for here.
template <class F, class... Args>
void call_if_set(const F& step, Args&&... args) {
    if (step) step(std::forward<Args>(args)...);
}
}  // namespace

StartupOutcome run_startup(const StartupSteps& steps) {
    const auto folders = steps.known_folders ? steps.known_folders() : std::nullopt;
    // Comes before the paths below are chosen, so that they are looked up in the folders as the
    // migration leaves them.
    migrate_legacy_data_dir(folders);

    const ConnectionsFile connections_file = connections_file_path(folders);
    StartupOutcome outcome{storage::choose_connection_file(connections_file)};
    if (outcome.connection_file.is_fallback()) {
        lib::log::error("Failed to initialize ConnectionManager: " +
                        *outcome.connection_file.fallback_reason);
    }
    call_if_set(steps.build_connection_manager, outcome.connection_file.path);

    // Stays empty when the store cannot be opened, and install_state is told so.
    std::optional<std::filesystem::path> query_store;
    if (auto folder = open_query_store(connections_file)) {
        query_store = std::move(*folder);
    } else {
        lib::log::warn("Query history is not persistent: " + folder.error().display());
    }

    StoredRecords records;
    if (auto path = preferences_file_path(connections_file)) {
        records.preferences_file = session_state::SequencedFile(std::move(*path));
    } else {
        lib::log::warn("Preferences are not persistent: " + path.error().display());
    }
    // These two log their own fallback line.
    records.window_state_store = window_state::WindowStateStore::open(connections_file);
    records.last_databases_store = last_database::LastDatabaseStore::open(connections_file);
    if (auto session = session_state::session_file_path(connections_file)) {
        records.session_store = std::move(*session);
    } else {
        lib::log::warn("Last session is not persistent: " + session.error().display());
    }

    // Must precede write_records, which fills the state installed here.
    call_if_set(steps.install_state, query_store);

    records.preferences = load_preferences(records.preferences_file);
    records.window_states = records.window_state_store.load();
    records.last_databases = records.last_databases_store.load();
    // Copied before the records are moved away, since two later steps still need the preferences.
    const Preferences preferences = records.preferences;
    call_if_set(steps.write_records, std::move(records));

    call_if_set(steps.load_theme_files);
    call_if_set(steps.apply_preferences, preferences);
    call_if_set(steps.apply_mcp_settings, preferences.mcp);
    call_if_set(steps.register_quit_handler);
    return outcome;
}

std::optional<std::string> connection_store_notice(
    const storage::ConnectionFileLocation& location) {
    if (!location.is_fallback()) return std::nullopt;
    return lib::i18n::t("app_state.connection_store_fallback",
                        {{"path", location.path.string()}, {"reason", *location.fallback_reason}});
}

}  // namespace velmo::ui::app_state
