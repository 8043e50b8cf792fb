#pragma once

// The start callback's fixed order. Each step is a slot that the pieces of the application fill;
// an empty slot is skipped, so a piece plugs its step in without touching the order.

#include <functional>
#include <string>
#include <vector>

namespace velmo::main {

struct LaunchSteps {
    std::function<void()> init_ui_kit;
    std::function<void()> init_text_lookup;
    std::function<void()> log_start_line;
    // Fixed keys, default key map, ER diagram, connections window, favourite form: in this order.
    std::vector<std::function<void()>> bind_keys;
    std::function<void()> register_action_handlers;
    std::function<void()> build_app_state;
    // True when the update check is running; only then does `on_update_check_started` run (the
    // quit hook that cleans it up and the listener for its quit request).
    std::function<bool()> start_update_check;
    std::function<void()> on_update_check_started;
    std::function<void()> install_menus;
    std::function<void()> install_window_closed_rule;
    std::function<void()> open_connections_window;
    std::function<void()> restore_last_session;
    std::function<void()> start_open_url_task;
};

// Runs the steps in their fixed order, each once.
void finish_launching(const LaunchSteps& steps);

// "Velmo <version> started (<os> <arch>)".
std::string start_line();

}  // namespace velmo::main
