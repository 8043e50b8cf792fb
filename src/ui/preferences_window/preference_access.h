#pragma once

// How the settings pages reach the preferences: every control reads its field from `current()`
// and writes a change as a whole new record through `update()`. The running program passes the
// application state; tests pass a record of their own.

#include <functional>

#include "ui/app_state/preferences.h"

namespace velmo::ui::preferences_window {

struct PreferenceAccess {
    std::function<app_state::Preferences()> current;
    std::function<void(app_state::Preferences)> update;
};

// Over the installed application state: the defaults and no effect before it exists.
PreferenceAccess app_preference_access();

// A record held here: what a test window edits.
PreferenceAccess local_preference_access(std::shared_ptr<app_state::Preferences> record);

}  // namespace velmo::ui::preferences_window
