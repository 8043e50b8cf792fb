/*
 * Checks the action catalogue and the global registry against each other and against the key
 * bindings, then exercises dispatch from a widget upwards. The tests on names read the registry
 * without changing it. The dispatch test adds an application-wide handler, which would outlive the
 * test's local variables, so it clears that handler before it ends.
 */
#include "ui/actions/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/shortcuts/keymap/commands.h"
#include "ui/shortcuts/keymap/fixed_bindings.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::actions {
namespace {

TEST(ActionCatalogue, NamesAreUniqueAndFormedAsNamespaceAndName) {
    const auto names = own_action_names();
    std::set<std::string_view> distinct(names.begin(), names.end());
    // These totals cover the whole catalogue: an action with a new name moves this one, and a new
    // namespace moves the 22 below as well.
    EXPECT_EQ(distinct.size(), 103u);
    std::set<std::string_view> namespaces;
    for (const auto name : names) {
        const auto colons = name.find("::");
        ASSERT_NE(colons, std::string_view::npos) << name;
        namespaces.insert(name.substr(0, colons));
        // In "sql_editor::ExecuteSql" the colons are found at 10, so index 12 is the 'E'. The
        // assertion above has to come first, because npos + 2 wraps round to 1.
        const char first = name[colons + 2];
        EXPECT_TRUE(first >= 'A' && first <= 'Z') << name;
    }
    EXPECT_EQ(namespaces.size(), 22u);
    EXPECT_EQ(sql_editor::ExecuteSql, "sql_editor::ExecuteSql");
    // The C++ namespaces kit_input and kit_ui differ from the prefixes in their action names,
    // "input" and "ui".
    EXPECT_EQ(kit_input::Undo, "input::Undo");
    EXPECT_EQ(kit_ui::Cancel, "ui::Cancel");
}

TEST(ActionCatalogue, RegistryHoldsEveryActionWithFiveDocumented) {
    const auto& registry = ActionRegistry::global();
    std::vector<std::string> documented;
    for (const auto name : own_action_names()) {
        const auto* type = registry.find(name);
        ASSERT_TRUE(type) << name;
        if (!type->documentation.empty()) documented.push_back(type->name);
    }
    std::sort(documented.begin(), documented.end());
    EXPECT_EQ(documented, (std::vector<std::string>{
                              "app::CloseConnection", "connection_host::AddConnection",
                              "workspace::BackupDatabase", "workspace::FocusSidebarFilter",
                              "workspace::RestoreDatabase"}));
    for (const auto name : kit_action_names()) EXPECT_TRUE(registry.known(name)) << name;

    // Every action a binding dispatches is known to the registry.
    for (const auto& spec : shortcuts::keymap::all_fixed_key_specs())
        EXPECT_TRUE(registry.known(spec.action)) << spec.action;
    for (const auto& command : shortcuts::keymap::shortcut_commands())
        EXPECT_TRUE(registry.known(command.action)) << command.id;
}

TEST(ActionCatalogue, UnitActionsAreBuiltFromAnyJsonAndCompareByType) {
    const auto& registry = ActionRegistry::global();
    const nlohmann::json inputs[] = {nullptr, 42, "text", nlohmann::json::array({1, 2}),
                                     nlohmann::json{{"unexpected", true}}};
    // The reference action has a null payload, so equality with it shows that build drops whatever
    // JSON it is given for this action.
    const Action close{std::string(content_tabs::CloseTab), nullptr};
    for (const auto& input : inputs) {
        const auto built = registry.build(content_tabs::CloseTab, input);
        ASSERT_TRUE(built) << input.dump();
        EXPECT_EQ(*built, close) << input.dump();
    }
    // Equal names after the colons are not enough: the namespace is part of an action's identity.
    EXPECT_NE(*registry.build(welcome::FocusSearch), *registry.build(er_diagram::FocusSearch));
    EXPECT_NE(*registry.build(welcome::SearchUp), *registry.build(global_search::SearchUp));
    EXPECT_FALSE(registry.build("connection_host::ActivateConnection0"));
    EXPECT_FALSE(registry.build("connection_host::ActivateConnection10"));
}

TEST(ActionCatalogue, RailActionsExistForPositionsOneToNine) {
    EXPECT_EQ(activate_connection_action(1), connection_host::ActivateConnection1);
    EXPECT_EQ(activate_connection_action(9), connection_host::ActivateConnection9);
    EXPECT_EQ(activate_connection_action(0), "");
    EXPECT_EQ(activate_connection_action(10), "");
}

TEST(ActionDispatch, FocusPathThenApplicationHandlers) {
    QWidget root;
    // The handler goes on the parent and dispatch starts at the child, so the action has to climb
    // to be handled.
    QWidget* child = new QWidget(&root);
    std::string ran;
    on_action(&root, std::string(content_tabs::CloseTab), [&](const Action&) { ran = "root"; });
    on_app_action(std::string(content_tabs::CloseTab), [&](const Action&) { ran = "app"; });
    EXPECT_TRUE(dispatch(content_tabs::CloseTab, child));
    // Had the application handler run as well, after the widget's, this would read "app".
    EXPECT_EQ(ran, "root");
    remove_action(&root, content_tabs::CloseTab);
    EXPECT_TRUE(dispatch(content_tabs::CloseTab, child));
    EXPECT_EQ(ran, "app");
    clear_app_actions();
    EXPECT_FALSE(dispatch(content_tabs::CloseTab, child));
}

}  // namespace
}  // namespace velmo::ui::actions
