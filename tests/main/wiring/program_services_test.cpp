// The services structs as the program builds them: a hook left empty is a control that does
// nothing in the running program, however well the view's own tests pass with a stub.

#include "main/program_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/qt_application.h"
#include "ui/welcome/welcome_view.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::main {
namespace {

// The names of the hooks that are empty.
struct Hooks {
    // Collected instead of failing at the first, so one run names every gap.
    std::vector<std::string> empty;
    // F is deduced from the std::function itself, so hooks of any signature fit, but a plain
    // lambda or function pointer would not compile here.
    template <typename F>
    Hooks& check(const char* name, const std::function<F>& hook) {
        // Only asks whether the hook has a target; none is called, so what the target does is not
        // tested.
        if (!hook) empty.emplace_back(name);
        // Returned by reference so that the calls chain on the one Hooks object.
        return *this;
    }
};

// The hooks are listed by hand: one added to a services struct is covered only after a check for
// it is added here, with the struct's name as prefix.
TEST(ProgramServices, EveryHookOfEveryServicesStructIsFilled) {
    Hooks hooks;
    const auto window = connection_window_services();
    hooks.check("connection window: show_connection_modal", window.show_connection_modal)
        .check("connection window: parse_address", window.parse_address)
        .check("connection window: choose_file", window.choose_file)
        .check("connection window: welcome_window_open", window.welcome_window_open)
        .check("connection window: open_welcome_window", window.open_welcome_window)
        .check("connection window: import_in_welcome", window.import_in_welcome);

    // These defaults come from the welcome view's own namespace, not from velmo::main like the
    // other three.
    const auto welcome = ui::welcome::default_welcome_services();
    hooks.check("welcome: connect", welcome.connect)
        .check("welcome: connect_in_new_window", welcome.connect_in_new_window)
        .check("welcome: cancel_connecting", welcome.cancel_connecting)
        .check("welcome: is_connecting", welcome.is_connecting)
        .check("welcome: open_connection_window", welcome.open_connection_window)
        .check("welcome: confirm", welcome.confirm)
        .check("welcome: choose_file", welcome.choose_file)
        .check("welcome: ask_name", welcome.ask_name)
        .check("welcome: open_transfer_picker", welcome.open_transfer_picker)
        .check("welcome: connection_url", welcome.connection_url);

    const auto preferences = preference_hooks();
    hooks.check("preferences: apply_language", preferences.apply_language)
        .check("preferences: locale_changed", preferences.locale_changed)
        .check("preferences: apply_appearance", preferences.apply_appearance)
        .check("preferences: rebind_shortcuts", preferences.rebind_shortcuts)
        .check("preferences: apply_mcp_settings", preferences.apply_mcp_settings);

    // The nested mcp and views structs are checked through their parent, and the name carries the
    // path. apply_mcp_settings also occurs among the preference hooks; the prefixes tell the two
    // apart in a failure.
    const auto app = app_services();
    hooks.check("app: known_folders", app.known_folders)
        .check("app: make_preference_handlers", app.make_preference_handlers)
        .check("app: load_theme_files", app.load_theme_files)
        .check("app: apply_mcp_settings", app.apply_mcp_settings)
        .check("app: mcp.is_running", app.mcp.is_running)
        .check("app: mcp.stop", app.mcp.stop)
        .check("app: views.prepare_window", app.views.prepare_window)
        .check("app: views.make_host", app.views.make_host)
        .check("app: views.make_workspace", app.views.make_workspace)
        .check("app: views.make_connection_window", app.views.make_connection_window)
        .check("app: views.make_welcome_view", app.views.make_welcome_view)
        .check("app: views.connect_in_background", app.views.connect_in_background)
        .check("app: views.notify", app.views.notify)
        .check("app: views.confirm", app.views.confirm);
    // Compared with an empty list rather than by size, so that a failure prints the missing names.
    EXPECT_EQ(hooks.empty, std::vector<std::string>{});
    // These are compared with null directly, as check takes only a std::function.
    EXPECT_NE(app.manager.credentials, nullptr);
    EXPECT_NE(app.manager.sign_in, nullptr);
    EXPECT_NE(app.manager.openers, nullptr);
}

}  // namespace
}  // namespace velmo::main
