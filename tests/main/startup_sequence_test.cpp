/*
 * Checks how a launch is decided and carried out: which arguments select the bridge, in what order
 * finish_launching runs its steps, and how the start line reads. No real step runs here;
 * recording_steps fills a LaunchSteps with callbacks that append their name to a vector, and the
 * tests compare that vector with the expected order.
 */
#include "main/startup_sequence.h"

#include <gtest/gtest.h>

#include "main/launch_mode.h"

namespace velmo::main {
namespace {

TEST(LaunchMode, OnlyAnExactFirstArgumentSelectsTheBridge) {
    struct Case {
        std::vector<const char*> argv;
        LaunchMode expected;
    };
    const Case cases[] = {
        {{"velmo", "--mcp"}, LaunchMode::McpBridge},
        {{"velmo", "--mcp", "extra"}, LaunchMode::McpBridge},
        {{"velmo"}, LaunchMode::Window},
        {{"velmo", "x", "--mcp"}, LaunchMode::Window},
        {{"velmo", "--MCP"}, LaunchMode::Window},
        {{"velmo", "--mcp=1"}, LaunchMode::Window},
        {{"velmo", " --mcp"}, LaunchMode::Window},
        {{"velmo", ""}, LaunchMode::Window},
    };
    // The vector of {"velmo"} has one element, so argv[1] is read only when it exists.
    for (const auto& c : cases)
        EXPECT_EQ(select_launch_mode(c.argv), c.expected) << (c.argv.size() > 1 ? c.argv[1] : "");
}

// The callbacks hold order by reference, so the vector must outlive the returned steps; each name
// is copied, since record's parameter is gone by the time a callback runs.
LaunchSteps recording_steps(std::vector<std::string>& order, bool update_check_runs) {
    auto record = [&order](std::string name) { return [&order, name] { order.push_back(name); }; };
    LaunchSteps steps;
    steps.init_ui_kit = record("ui kit");
    steps.init_text_lookup = record("text lookup");
    steps.log_start_line = record("start line");
    steps.bind_keys = {record("fixed keys"), record("default keymap"), record("er keys"),
                       record("welcome keys"), record("favorite form keys")};
    steps.register_action_handlers = record("actions");
    steps.build_app_state = record("app state");
    // The one step here with a result: finish_launching runs on_update_check_started only when it
    // is true.
    steps.start_update_check = [&order, update_check_runs] {
        order.push_back("update check");
        return update_check_runs;
    };
    steps.on_update_check_started = record("quit hook");
    steps.install_menus = record("menus");
    steps.install_window_closed_rule = record("window closed rule");
    steps.open_connections_window = record("connections window");
    steps.restore_last_session = record("session restore");
    steps.start_open_url_task = record("open url task");
    return steps;
}

TEST(FinishLaunching, RunsTheStepsInTheirFixedOrder) {
    for (const bool update_check_runs : {true, false}) {
        std::vector<std::string> order;
        finish_launching(recording_steps(order, update_check_runs));
        std::vector<std::string> expected = {"ui kit",       "text lookup",        "start line",
                                             "fixed keys",   "default keymap",     "er keys",
                                             "welcome keys", "favorite form keys", "actions",
                                             "app state",    "update check"};
        // 17 entries when the check runs, 16 when not: "menus" then follows "update check"
        // directly.
        if (update_check_runs) expected.push_back("quit hook");
        for (const auto* rest : {"menus", "window closed rule", "connections window",
                                 "session restore", "open url task"})
            expected.push_back(rest);
        EXPECT_EQ(order, expected) << update_check_runs;
    }
}

// A step left unset must be passed over, the update check included, and must not stop the later
// ones: the restore is still reached.
TEST(FinishLaunching, SkipsStepsNoPieceHasFilled) {
    std::vector<std::string> order;
    LaunchSteps steps;
    steps.restore_last_session = [&order] { order.push_back("session restore"); };
    finish_launching(steps);
    EXPECT_EQ(order, std::vector<std::string>{"session restore"});
}

TEST(StartLine, NamesVersionSystemAndArchitecture) {
    EXPECT_EQ(start_line(), "Velmo 0.8.2 started (linux x86_64)");
}

}  // namespace
}  // namespace velmo::main
