/*
 * Supplies the read and write functions behind the settings pages, over the global application
 * state or over a shared record. Both read by copy and write a whole record.
 */
#include "ui/preferences_window/preference_access.h"

#include "ui/app_state/app_state.h"

namespace velmo::ui::preferences_window {

PreferenceAccess app_preference_access() {
    return {[] { return app_state::preferences(); },
            [](app_state::Preferences next) {
                if (auto* state = app_state::AppState::global())
                    state->update_preferences(std::move(next));
            }};
}

PreferenceAccess local_preference_access(std::shared_ptr<app_state::Preferences> record) {
    // Both functions share ownership of the record, so it lives as long as either does.
    return {[record] { return *record; },
            [record](app_state::Preferences next) {
                // Normalised before it is stored, so later reads see the normalised values.
                next.normalize();
                *record = std::move(next);
            }};
}

}  // namespace velmo::ui::preferences_window
