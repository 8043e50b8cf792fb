/*
 * Stands in for the windows and connection state around a connection attempt, so a test can
 * compare what the attempt did with a plain list of strings. A test sets the three flags, passes
 * hooks() to the flow, and reads calls and failures afterwards.
 */
#pragma once

// Hooks that write down what an attempt asked for, in order.

#include <string>
#include <vector>

#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow::testing {

struct AttemptRecorder {
    bool current = true;
    bool open = false;
    bool connecting_again = false;
    std::vector<std::string> calls;
    std::vector<std::string> failures;

    // The hooks capture this, so the recorder must stay alive and in place until the last one has
    // run. Flags are read when a hook is called, so changing one later still takes effect.
    AttemptHooks hooks() {
        AttemptHooks h;
        h.finish_connecting = [this](const std::string&, std::uint64_t) { return current; };
        h.is_open = [this](const std::string&) { return open; };
        h.is_connecting = [this](const std::string&) { return connecting_again; };
        h.mark_opened = [this](const std::string& id) { calls.push_back("mark_opened " + id); };
        h.open_in_window = [this](const std::string& id, app_state::WindowRef target) {
            // A target whose window was destroyed tests false, which gives "open_in_closed_window
            // a" instead of "open_in_window a".
            calls.push_back(std::string(target ? "open_in_window " : "open_in_closed_window ") +
                            id);
        };
        h.open_in_new_window = [this](const std::string& id) {
            calls.push_back("open_in_new_window " + id);
        };
        h.activate_window = [this](QWidget*) { calls.push_back("activate"); };
        h.handle_failure = [this](const storage::StorageError& error, const std::string& id,
                                  const std::string& name, const app_state::WindowRef&,
                                  const app_state::WindowRef&) {
            calls.push_back("failure " + id + " " + name);
            // The error text is kept apart, so calls can be compared without knowing its wording.
            failures.push_back(error.display());
        };
        h.resume_restore_queue = [this](const std::string& id) { calls.push_back("resume " + id); };
        h.close_welcome_if_idle = [this](QWidget*) { calls.push_back("close_welcome"); };
        h.release = [this](const std::string& id) { calls.push_back("release " + id); };
        return h;
    }
};

}  // namespace velmo::ui::connect_flow::testing
