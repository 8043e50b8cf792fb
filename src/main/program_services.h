#pragma once

// The services structs the program hands its views, filled as the program runs them: kept apart
// from main so that a test builds them the same way and finds a hook left empty.

#include "ui/app_state/app_state.h"
#include "ui/connection_window/connection_window.h"
#include "ui/preferences_window/preferences_applier.h"

namespace velmo::main {

// What a connection window of the registry is given: the dialog, the file prompt of "Import
// Connection…" and the hand-off to the welcome window.
ui::connection_window::ConnectionWindowServices connection_window_services();

// How a change of the preferences reaches the running program.
ui::preferences_window::PreferenceHooks preference_hooks();

// What start-up hands the application state. Registers the views of the other areas as it goes.
ui::app_state::AppServices app_services();

}  // namespace velmo::main
