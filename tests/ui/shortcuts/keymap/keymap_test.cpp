/*
 * Checks the keymap as a single ordered list in which the configurable bindings take up one
 * contiguous range. Start-up puts the fixed bindings before that range and the view tables after
 * it, and a rebind has to swap the range without moving its neighbours. Lookup then goes through
 * the same list with a keystroke and a stack of contexts, outermost first, and returns matches
 * from the innermost context outwards.
 */
#include "ui/shortcuts/keymap/keymap.h"

#include <gtest/gtest.h>

#include "ui/actions/catalogue.h"
#include "ui/shortcuts/keymap/fixed_bindings.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

namespace a = velmo::ui::actions;

// The keymap as start-up leaves it.
Keymap startup_keymap() {
    // The order of the calls decides the positions tested below: 50 fixed bindings fill 0 to 49,
    // the 31 configurable ones fill 50 to 80, and the view tables follow from 81.
    Keymap keymap;
    keymap.bind_keys(bind_fixed_keys());
    keymap.install_default_configurable();
    keymap.bind_keys(bind_er_diagram_keys());
    keymap.bind_keys(bind_welcome_keys());
    keymap.bind_keys(bind_favorite_form_keys());
    return keymap;
}

std::vector<std::string> matched_actions(const Keymap& keymap, std::string_view keys,
                                         std::vector<std::string> contexts) {
    // The parse result is dereferenced at once, so keys must be a text that parses. The span
    // presents that one keystroke as a sequence of length one without copying it.
    const auto stroke = parse_keystroke(keys);
    std::vector<std::string> out;
    for (const auto& m : keymap.matches(std::span(&*stroke, 1), contexts))
        out.push_back(m.binding->action);
    return out;
}

TEST(Keymap, RebindReplacesOnlyTheConfigurableStretch) {
    Keymap keymap = startup_keymap();
    EXPECT_EQ(keymap.configurable_range(), (ConfigurableBindingRange{50, 31}));
    ASSERT_EQ(keymap.bindings().size(), 50u + 31 + 8 + 8 + 1);
    // Index 81 is 50 + 31, the first binding behind the range. It is copied as a string, because
    // the rebind may move or replace the stored bindings.
    const std::string after = keymap.bindings()[81].action;

    const auto ignored = keymap.rebind_configurable(
        {{"query.execute", "ctrl-e"}, {"query.cancel", "ctrl-win-e"}, {"x.y", "alt-x"}});
    EXPECT_EQ(ignored.size(), 2u) << "the Windows key and the unknown id";
    EXPECT_EQ(keymap.configurable_range(), (ConfigurableBindingRange{50, 31}));
    // Execute is the first configurable command, so its override appears at the start of the
    // range. The two ignored entries leave defaults in place, which keeps the range at 31 and the
    // total at 98.
    EXPECT_EQ(keymap.bindings()[50].keys, "ctrl-e");
    EXPECT_EQ(keymap.bindings()[50].action, a::sql_editor::ExecuteSql);
    EXPECT_EQ(keymap.bindings()[49].action, a::app::Quit);
    EXPECT_EQ(keymap.bindings()[81].action, after);
    EXPECT_EQ(keymap.bindings().size(), 98u);
    EXPECT_EQ(keymap.binding_for_action(a::sql_editor::ExecuteSql)->keys, "ctrl-e");
}

TEST(Keymap, RebindAppendsWhenTheKeymapIsShorterThanItsRange) {
    Keymap keymap;
    keymap.bind_keys(bind_fixed_keys());
    keymap.install_default_configurable();
    // After the clear, only one binding is added, so the range installed at 50 lies beyond the end
    // of the list. The rebind then appends behind that binding and records the new start, 1.
    keymap.clear();
    keymap.bind_keys(bind_favorite_form_keys());
    (void)keymap.rebind_configurable({});
    EXPECT_EQ(keymap.configurable_range(), (ConfigurableBindingRange{1, 31}));
    EXPECT_EQ(keymap.bindings().front().action, a::favorite_form::SaveFavorite);

    // Without an earlier install there is no range to replace, so the 31 bindings go behind the 8
    // welcome ones.
    Keymap never_installed;
    never_installed.bind_keys(bind_welcome_keys());
    (void)never_installed.rebind_configurable({});
    EXPECT_EQ(never_installed.configurable_range(), (ConfigurableBindingRange{8, 31}));
}

TEST(Keymap, InnermostContextFirstThenBindingsWithoutContext) {
    const Keymap keymap = startup_keymap();
    struct Case {
        std::string_view keys;
        std::vector<std::string> contexts;
        std::vector<std::string> actions;
    };
    const auto s = [](std::string_view v) { return std::string(v); };
    // Matching needs the exact keystroke: "up" finds nothing in DataGrid, where only shift-up is
    // bound. "ctrl-enter" finds bindings written as "secondary-enter", as both parse to the same
    // stroke. ToggleFilter is listed twice because its two bindings both match and are not merged.
    const Case cases[] = {
        {"secondary-n", {}, {s(a::redis_workspace::NewKey)}},
        {"secondary-n", {"Welcome"}, {s(a::welcome::NewConnection), s(a::redis_workspace::NewKey)}},
        {"secondary-n",
         {"Welcome", "SwitcherPanel"},
         {s(a::switcher::SwitcherCreate), s(a::welcome::NewConnection),
          s(a::redis_workspace::NewKey)}},
        {"escape",
         {"Welcome", "GlobalSearch"},
         {s(a::global_search::SearchCancel), s(a::kit_ui::Cancel)}},
        {"secondary-f",
         {"FilterBar", "Input"},
         {s(a::table_tab::ToggleFilter), s(a::table_tab::ToggleFilter)}},
        {"secondary-i",
         {"TableTab", "FilterBar"},
         {s(a::filter_bar::InsertFilter), s(a::table_tab::AddRow)}},
        {"secondary-i", {"QueryTab"}, {s(a::sql_editor::FormatSql)}},
        {"secondary-i", {}, {}},
        {"up", {"DataGrid"}, {}},
        {"ctrl-enter",
         {"ErDiagram"},
         {s(a::er_diagram::OpenJoinSql), s(a::sql_editor::ExecuteSql)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matched_actions(keymap, c.keys, c.contexts), c.actions) << c.keys;

    const auto nested = keymap.matches(std::vector{*parse_keystroke("secondary-f")},
                                       std::vector<std::string>{"FilterBar", "Input"});
    ASSERT_EQ(nested.size(), 2u);
    // Depth is the index of the matched context in the stack, so Input in {FilterBar, Input} gives
    // 1. A binding without a context gets -1, which places it behind every real context.
    EXPECT_EQ(nested[0].depth, 1);
    EXPECT_EQ(nested[1].depth, -1);
}

}  // namespace
}  // namespace velmo::ui::shortcuts::keymap
