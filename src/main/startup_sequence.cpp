/*
 * Walks the slots of a `LaunchSteps` in one synchronous pass, so a step that throws ends the pass
 * before the later ones, and separately formats the start line from the build's constants.
 */
#include "main/startup_sequence.h"

#include <fmt/format.h>

#include "lib/build_info.h"

namespace velmo::main {

namespace {
void run(const std::function<void()>& step) {
    if (step) step();
}
}  // namespace

void finish_launching(const LaunchSteps& steps) {
    run(steps.init_ui_kit);
    run(steps.init_text_lookup);
    run(steps.log_start_line);
    for (const auto& bind : steps.bind_keys) run(bind);
    run(steps.register_action_handlers);
    run(steps.build_app_state);
    // Tested before the call, since calling an empty std::function throws; an empty slot skips the
    // follow-up as false does.
    if (steps.start_update_check && steps.start_update_check()) run(steps.on_update_check_started);
    run(steps.install_menus);
    run(steps.install_window_closed_rule);
    run(steps.open_connections_window);
    run(steps.restore_last_session);
    run(steps.start_open_url_task);
}

std::string start_line() {
    return fmt::format("Velmo {} started ({} {})", lib::kProgramVersion, lib::build_os(),
                       lib::build_arch());
}

}  // namespace velmo::main
