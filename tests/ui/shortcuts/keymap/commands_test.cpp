/*
 * Checks the shortcuts a user can change and the fixed bindings that stand beside them. An
 * override map from command id to keystroke text goes through effective_keystrokes, which picks it
 * or the default, and bind_configurable_commands turns the outcome into bindings.
 * check_new_shortcut and check_restore_default judge a keystroke against both tables before it is
 * taken. The expected counts and rows are written out by hand, so a change to either table has to
 * be repeated here.
 */
#include "ui/shortcuts/keymap/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "ui/actions/catalogue.h"
#include "ui/shortcuts/keymap/fixed_bindings.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

namespace a = velmo::ui::actions;
using Kind = ShortcutCheck::Kind;

// The result points into the caller's vector, so that vector must stay alive and unchanged while
// the pointers are read. Matches keep their table order, which the filter[0] and filter[1] checks
// below depend on.
std::vector<const Binding*> bindings_of(const std::vector<Binding>& all, std::string_view action) {
    std::vector<const Binding*> out;
    for (const auto& b : all)
        if (b.action == action) out.push_back(&b);
    return out;
}

TEST(ConfigurableCommands, DefaultsGiveOneBindingPerCommandAndContext) {
    // The count and the set work together: 29 entries that collapse to 29 distinct ids prove that
    // no id is used twice. A duplicate would leave 28 in the set.
    ASSERT_EQ(shortcut_commands().size(), 29u);
    std::set<std::string_view> ids;
    for (const auto& c : shortcut_commands()) ids.insert(c.id);
    EXPECT_EQ(ids.size(), 29u);

    // An empty override map means pure defaults. The total is above 29 because one command can
    // give several bindings: the filter toggle alone gives two, one per context.
    const auto bindings = bind_configurable_commands({});
    EXPECT_EQ(bindings.size(), 31u);
    // "ctrl-enter" is the same keystroke as "secondary-enter" here, so it is bound once.
    const auto execute = bindings_of(bindings, a::sql_editor::ExecuteSql);
    // The size is asserted, not just expected, because the next line indexes the vector and would
    // read past its end if nothing was bound.
    ASSERT_EQ(execute.size(), 1u);
    EXPECT_EQ(execute[0]->keys, "secondary-enter");
    // The toggle is bound once without a context and once for the input nested in the filter bar.
    // An empty context text stands for the binding that applies everywhere.
    const auto filter = bindings_of(bindings, a::table_tab::ToggleFilter);
    ASSERT_EQ(filter.size(), 2u);
    EXPECT_EQ(filter[0]->context_text(), "");
    EXPECT_EQ(filter[1]->context_text(), "FilterBar > Input");
}

// Compares each pair of commands once by starting j after i, so 29 commands give 29 * 28 / 2 = 406
// pairs. Keystrokes are normalized before the comparison, since "secondary-enter" and "ctrl-enter"
// differ as text but are the same key press.
TEST(ConfigurableCommands, NoTwoDefaultsShareAKeyWhereBothCanBeReached) {
    const auto commands = shortcut_commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        for (std::size_t j = i + 1; j < commands.size(); ++j) {
            // Two commands may share a key as long as their contexts cannot be active together, so
            // such pairs are skipped. Without this line Format and Add Row, both on secondary-i,
            // would fail the test.
            if (!contexts_meet(commands[i], commands[j])) continue;
            for (const auto& left : effective_keystrokes(commands[i], {}))
                for (const auto& right : effective_keystrokes(commands[j], {}))
                    EXPECT_NE(normalize_keystroke(left), normalize_keystroke(right))
                        << commands[i].id << " and " << commands[j].id << " share " << left;
        }
    }
    // Format and Add Row keep their one key, each in its own tab.
    const auto* format = find_shortcut_command("query.format");
    const auto* add_row = find_shortcut_command("data.add_row");
    ASSERT_TRUE(format && add_row);
    // This is the fact that lets the loop above skip the pair. If either command gained a context
    // that meets the other's, their shared secondary-i would become a real collision.
    EXPECT_FALSE(contexts_meet(*format, *add_row));
    EXPECT_EQ(add_row->contexts, (std::vector<std::optional<std::string_view>>{"TableTab"}));
}

TEST(ConfigurableCommands, OverridesThatCannotApplyAreIgnored) {
    const auto* execute = find_shortcut_command("query.execute");
    ASSERT_TRUE(execute);
    // A usable override replaces the whole default list and is not added to it, so the old
    // keystroke stops working for this command.
    EXPECT_EQ(effective_keystrokes(*execute, {{"query.execute", "ctrl-e"}}),
              std::vector<std::string>{"ctrl-e"});

    const std::vector<std::string> defaults = {"secondary-enter"};
    // The five texts fail for different reasons. "ctrl-win-e" is a well-formed keystroke but uses
    // the Windows key; the others do not parse, because of a leading space, a space inside, no
    // text at all, and a modifier that does not exist. In each case the command falls back to its
    // default and does not end up without a shortcut.
    for (const std::string bad : {"ctrl-win-e", " ctrl-e", "ctrl e", "", "hyper-e"}) {
        const ShortcutOverrides overrides = {{"query.execute", bad}};
        EXPECT_EQ(effective_keystrokes(*execute, overrides), defaults) << bad;
        // The rejected entry is reported with its id and its text exactly as written, including
        // the leading space of " ctrl-e", so the user can find it again.
        const auto ignored = ignored_overrides(overrides);
        ASSERT_EQ(ignored.size(), 1u) << bad;
        EXPECT_EQ(ignored[0], (std::pair<std::string, std::string>{"query.execute", bad}));
    }
    // Only the unknown id is reported, since alt-w is a usable key for tabs.close. The binding
    // count stays at 31: the unknown id adds nothing, and alt-w takes the place of a default.
    const ShortcutOverrides unknown = {{"query.nothing", "ctrl-e"}, {"tabs.close", "alt-w"}};
    EXPECT_EQ(ignored_overrides(unknown),
              (std::vector<std::pair<std::string, std::string>>{{"query.nothing", "ctrl-e"}}));
    EXPECT_EQ(bind_configurable_commands(unknown).size(), 31u);
}

// Runs check_new_shortcut over a table of command, candidate keystroke and overrides in force. The
// possible answers are accepted, needs a modifier, reserved, or used by a named command or action.
TEST(ShortcutCheck, RecordedKeystrokes) {
    struct Case {
        std::string_view command;
        std::string_view keys;
        ShortcutOverrides overrides;
        ShortcutCheck expected;
    };
    // An empty id marks a collision with a fixed binding, which belongs to no configurable
    // command; the action then tells what holds the key.
    const auto used_by = [](std::string_view id, std::string_view action) {
        return ShortcutCheck::used_by(std::string(id), std::string(action));
    };
    const auto accepted = ShortcutCheck::accepted_check();
    const auto needs = ShortcutCheck::needs_modifier();
    const auto reserved = ShortcutCheck::reserved();
    // The rows also pin which answer wins. "secondary-," and "secondary-1" are both in the fixed
    // table without a context, yet the answer is reserved and not used-by, so the reserved test
    // comes first. Shift alone does not count as a modifier, so "shift-a" is refused like "a". F5
    // and F12 may stand alone but F13 may not, and a text that does not parse gets the
    // needs-modifier answer too.
    const Case cases[] = {
        // A shared default in two contexts is each command's own.
        {"query.format", "secondary-i", {}, accepted},
        {"data.add_row", "secondary-i", {}, accepted},
        // Refresh is bound everywhere, so also in the query tab, where Format has the key.
        {"data.refresh", "secondary-i", {}, used_by("query.format", a::sql_editor::FormatSql)},
        {"query.explain", "secondary-i", {}, used_by("query.format", a::sql_editor::FormatSql)},
        {"data.commit", "secondary-i", {}, used_by("query.format", a::sql_editor::FormatSql)},
        {"data.refresh", "shift-a", {}, needs},
        {"data.refresh", "a", {}, needs},
        {"data.refresh", "f13", {}, needs},
        {"data.refresh", "not a key", {}, needs},
        {"data.refresh", "f5", {}, accepted},
        {"data.refresh", "f12", {}, accepted},
        {"data.refresh", "alt-f4", {}, reserved},
        {"data.refresh", "ctrl-y", {}, reserved},
        {"data.refresh", "secondary-z", {}, reserved},
        {"data.refresh", "secondary-shift-z", {}, reserved},
        {"data.refresh", "secondary-,", {}, reserved},
        {"data.refresh", "secondary-1", {}, reserved},
        {"data.refresh", "ctrl-win-r", {}, reserved},
        {"data.refresh", "win-f5", {}, reserved},
        // Fixed bindings count in the same context.
        {"data.refresh", "secondary-n", {}, used_by("", a::redis_workspace::NewKey)},
        {"data.toggle_filter", "secondary-shift-i", {}, used_by("", a::filter_bar::RemoveFilter)},
        {"query.format", "secondary-n", {}, accepted},
        {"query.format",
         "secondary-shift-e",
         {},
         used_by("query.explain", a::sql_editor::ExplainSql)},
        // A bound fixed keystroke in another context does not collide.
        {"data.refresh", "shift-up", {}, needs},
        {"data.refresh", "alt-up", {}, accepted},
        // The own default is checked too: another command may hold it now.
        {"data.refresh",
         "secondary-r",
         {{"data.commit", "secondary-r"}},
         used_by("data.commit", a::table_tab::CommitChanges)},
        {"data.refresh", "ctrl-r", {}, accepted},
        // A hand-written duplicate: the first command in table order is named.
        {"tabs.close",
         "secondary-k",
         {{"data.commit", "ctrl-k"}},
         used_by("data.commit", a::table_tab::CommitChanges)},
        // An override moves the command off its default.
        {"tabs.close", "secondary-s", {{"data.commit", "alt-s"}}, accepted},
        {"no.such.command", "alt-s", {}, accepted},
    };
    // Overrides change what counts as taken, in both directions. With data.commit moved to alt-s,
    // its default secondary-s is free for tabs.close; with data.commit moved to secondary-r, the
    // default of data.refresh is taken even for data.refresh itself.
    for (const auto& c : cases)
        EXPECT_EQ(check_new_shortcut(c.command, c.keys, c.overrides), c.expected)
            << c.command << " " << c.keys;
}

TEST(ShortcutCheck, RestoreDefaultIsCheckedAgainstTheOtherBindings) {
    // With no overrides, restoring a default must succeed for every command. This also compares
    // the defaults with the fixed bindings, which the pairwise test above leaves out.
    for (const auto& command : shortcut_commands())
        EXPECT_TRUE(check_restore_default(command.id, {}).accepted())
            << command.id << ": the defaults must not collide";

    // Commit has taken the default key of Refresh, and Refresh has moved to F5. Refresh cannot go
    // back while Commit holds secondary-r, but Commit can, because its own default secondary-s is
    // not the key Refresh uses now.
    const ShortcutOverrides overrides = {{"data.commit", "secondary-r"}, {"data.refresh", "f5"}};
    EXPECT_EQ(check_restore_default("data.refresh", overrides),
              ShortcutCheck::used_by("data.commit", std::string(a::table_tab::CommitChanges)));
    EXPECT_TRUE(check_restore_default("data.commit", overrides).accepted());
    // An id that is not in the table has no default that could collide, so the answer is accepted
    // and not an error.
    EXPECT_TRUE(check_restore_default("no.such.command", overrides).accepted());
}

// Each row as written down for the product: a wrong key, action or context in one row is caught,
// not only a wrong count.
TEST(FixedBindings, EveryRowHasItsKeystrokeActionAndContext) {
    struct Row {
        std::string_view keys;
        std::string_view action;
        std::string_view context;  // empty: every window and view
    };
    // These 50 rows are compared by position, so their order is part of the expectation. The last
    // one, Quit, sits at index 49, which the keymap test uses as the neighbour just before the
    // configurable bindings.
    const Row main[] = {
        {"secondary-i", "filter_bar::InsertFilter", "FilterBar"},
        {"secondary-shift-i", "filter_bar::RemoveFilter", "FilterBar"},
        {"secondary-shift-i", "filter_bar::RemoveFilter", "FilterBar > Input"},
        {"secondary-b", "filter_bar::ToggleFilterEnabled", "FilterBar"},
        {"secondary-enter", "create_table_form::SubmitCreateTable", "CreateTableForm"},
        {"secondary-c", "data_grid::CopySelection", "DataGrid"},
        {"shift-up", "data_grid::ExtendCellUp", "DataGrid"},
        {"shift-down", "data_grid::ExtendCellDown", "DataGrid"},
        {"shift-left", "data_grid::ExtendCellLeft", "DataGrid"},
        {"shift-right", "data_grid::ExtendCellRight", "DataGrid"},
        {"backspace", "structure_grid::DeleteStructureRow", "StructureGrid"},
        {"delete", "structure_grid::DeleteStructureRow", "StructureGrid"},
        {"enter", "structure_grid::EditStructureCell", "StructureGrid"},
        {"secondary-z", "structure_grid::UndoStructureChange", "StructureGrid"},
        {"up", "plan_graph::PlanGraphUp", "PlanGraph"},
        {"down", "plan_graph::PlanGraphDown", "PlanGraph"},
        {"left", "plan_graph::PlanGraphLeft", "PlanGraph"},
        {"right", "plan_graph::PlanGraphRight", "PlanGraph"},
        {"escape", "plan_graph::PlanGraphDeselect", "PlanGraph"},
        {"secondary-=", "er_diagram::ZoomIn", "PlanGraph"},
        {"secondary-+", "er_diagram::ZoomIn", "PlanGraph"},
        {"secondary--", "er_diagram::ZoomOut", "PlanGraph"},
        {"secondary-0", "er_diagram::ZoomToFit", "PlanGraph"},
        {"secondary-n", "switcher::SwitcherCreate", "SwitcherPanel"},
        {"up", "global_search::SearchUp", "GlobalSearch"},
        {"down", "global_search::SearchDown", "GlobalSearch"},
        {"escape", "global_search::SearchCancel", "GlobalSearch"},
        {"secondary-1", "connection_host::ActivateConnection1", ""},
        {"secondary-2", "connection_host::ActivateConnection2", ""},
        {"secondary-3", "connection_host::ActivateConnection3", ""},
        {"secondary-4", "connection_host::ActivateConnection4", ""},
        {"secondary-5", "connection_host::ActivateConnection5", ""},
        {"secondary-6", "connection_host::ActivateConnection6", ""},
        {"secondary-7", "connection_host::ActivateConnection7", ""},
        {"secondary-8", "connection_host::ActivateConnection8", ""},
        {"secondary-9", "connection_host::ActivateConnection9", ""},
        {"secondary-n", "redis_workspace::NewKey", ""},
        {"alt-up", "redis_console::PrevCommand", "RedisConsole"},
        {"alt-down", "redis_console::NextCommand", "RedisConsole"},
        {"left", "connection_window::SelectPrevKind", "KindPicker"},
        {"up", "connection_window::SelectKindAbove", "KindPicker"},
        {"right", "connection_window::SelectNextKind", "KindPicker"},
        {"down", "connection_window::SelectKindBelow", "KindPicker"},
        {"enter", "connection_window::ConfirmKind", "KindPicker"},
        {"escape", "connection_window::CloseConnectionWindow", "ConnectionWindow"},
        {"escape", "preferences_window::ClosePreferences", "PreferencesWindow"},
        {"secondary-,", "app::ShowPreferences", ""},
        {"secondary-up", "input::MoveToStart", "FilterBar"},
        {"secondary-down", "input::MoveToEnd", "FilterBar"},
        {"secondary-q", "app::Quit", ""},
    };
    // The zoom actions also appear in the main table under PlanGraph, so one action can be bound
    // in two views. In "secondary--" the second dash is the minus key itself.
    const Row er_diagram[] = {
        {"secondary-=", "er_diagram::ZoomIn", "ErDiagram"},
        {"secondary-+", "er_diagram::ZoomIn", "ErDiagram"},
        {"secondary--", "er_diagram::ZoomOut", "ErDiagram"},
        {"secondary-0", "er_diagram::ZoomToFit", "ErDiagram"},
        {"secondary-f", "er_diagram::FocusSearch", "ErDiagram"},
        {"enter", "er_diagram::OpenSelected", "ErCanvas"},
        {"escape", "er_diagram::CancelJoin", "ErDiagram"},
        {"secondary-enter", "er_diagram::OpenJoinSql", "ErDiagram"},
    };
    // Some keys here are bound elsewhere as well: secondary-n also creates a Redis key from the
    // main table, without a context. The Welcome context is what lets the row here come first.
    const Row welcome[] = {
        {"secondary-backspace", "welcome::DeleteConnection", "Welcome"},
        {"secondary-n", "welcome::NewConnection", "Welcome"},
        {"secondary-f", "welcome::FocusSearch", "Welcome"},
        {"alt-secondary-up", "welcome::MoveConnectionUp", "Welcome"},
        {"alt-secondary-down", "welcome::MoveConnectionDown", "Welcome"},
        {"up", "welcome::SearchUp", "WelcomeSearch"},
        {"down", "welcome::SearchDown", "WelcomeSearch"},
        {"escape", "ui::Cancel", "Welcome"},
    };
    const Row favorite_form[] = {
        {"secondary-s", "favorite_form::SaveFavorite", "FavoriteForm"},
    };

    const auto check = [](const std::vector<Binding>& bindings, std::span<const Row> rows,
                          std::string_view table) {
        // ASSERT leaves only this lambda, so a wrong size in one table does not stop the checks of
        // the next. It also guards the loop, which indexes both sequences by the same i.
        ASSERT_EQ(bindings.size(), rows.size()) << table;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(bindings[i].keys, rows[i].keys) << table << " row " << i + 1;
            EXPECT_EQ(bindings[i].action, rows[i].action) << table << " row " << i + 1;
            EXPECT_EQ(bindings[i].context_text(), rows[i].context) << table << " row " << i + 1;
        }
    };
    check(bind_fixed_keys(), main, "main");
    check(bind_er_diagram_keys(), er_diagram, "ER diagram");
    check(bind_welcome_keys(), welcome, "welcome");
    check(bind_favorite_form_keys(), favorite_form, "favourite form");
    // The sum of the four tables: 50 + 8 + 8 + 1 = 67. A table added to the combined list, or left
    // out of it, shows up here.
    EXPECT_EQ(all_fixed_key_specs().size(), 67u);
}

TEST(FixedBindingsDeathTest, ATableDefectStopsTheProgram) {
    // Each call has exactly one defect, so the message can come from one cause only. The key is
    // valid here and the context holds a space; in the next call there is no context and "hyper"
    // is not a modifier. EXPECT_DEATH runs the statement in a child process and matches the text
    // against its error output.
    EXPECT_DEATH(binding_with_context("secondary-s", "a::B", "Bad Context"),
                 "shortcut context predicate must parse");
    EXPECT_DEATH(binding_with_context("hyper-s", "a::B", std::nullopt),
                 "shortcut hyper-s does not parse");
}

}  // namespace
}  // namespace velmo::ui::shortcuts::keymap
