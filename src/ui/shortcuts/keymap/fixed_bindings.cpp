/*
 * Holds four constant tables of shortcut rows, each row a keystroke text, an action and an
 * optional context, and turns them into Binding objects on request. Every table is offered in two
 * forms: a span over the rows themselves and a freshly built vector for a keymap. Both forms keep
 * the row order, which matters because Keymap searches its bindings from the end, so a later row
 * goes before an earlier one at the same context level. all_fixed_key_specs joins the raw rows of
 * the four tables, so a search for clashes needs no keymap.
 */
#include "ui/shortcuts/keymap/fixed_bindings.h"

#include <array>

#include "ui/actions/catalogue.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

namespace a = velmo::ui::actions;
// A row without context applies wherever the focus is. Keymap::matches lists such bindings after
// those matched through a context, so a row for one panel can reuse the same keystroke.
constexpr std::optional<std::string_view> kEverywhere = std::nullopt;

// Several keystrokes occur more than once and are told apart by context. "secondary-n" is
// SwitcherCreate in "SwitcherPanel" and NewKey without context: when both match, Keymap::matches
// gives SwitcherCreate first and NewKey after it. Where one action has two keys, as
// DeleteStructureRow has "backspace" and then "delete", the order also decides which of them a
// hint shows, since binding_for_action takes the last one. "secondary--" is Ctrl with the minus
// key.
constexpr std::array kFixedKeys = {
    BindingSpec{"secondary-i", a::filter_bar::InsertFilter, "FilterBar"},
    BindingSpec{"secondary-shift-i", a::filter_bar::RemoveFilter, "FilterBar"},
    BindingSpec{"secondary-shift-i", a::filter_bar::RemoveFilter, "FilterBar > Input"},
    BindingSpec{"secondary-b", a::filter_bar::ToggleFilterEnabled, "FilterBar"},
    BindingSpec{"secondary-enter", a::create_table_form::SubmitCreateTable, "CreateTableForm"},
    BindingSpec{"secondary-c", a::data_grid::CopySelection, "DataGrid"},
    BindingSpec{"shift-up", a::data_grid::ExtendCellUp, "DataGrid"},
    BindingSpec{"shift-down", a::data_grid::ExtendCellDown, "DataGrid"},
    BindingSpec{"shift-left", a::data_grid::ExtendCellLeft, "DataGrid"},
    BindingSpec{"shift-right", a::data_grid::ExtendCellRight, "DataGrid"},
    BindingSpec{"backspace", a::structure_grid::DeleteStructureRow, "StructureGrid"},
    BindingSpec{"delete", a::structure_grid::DeleteStructureRow, "StructureGrid"},
    BindingSpec{"enter", a::structure_grid::EditStructureCell, "StructureGrid"},
    BindingSpec{"secondary-z", a::structure_grid::UndoStructureChange, "StructureGrid"},
    BindingSpec{"up", a::plan_graph::PlanGraphUp, "PlanGraph"},
    BindingSpec{"down", a::plan_graph::PlanGraphDown, "PlanGraph"},
    BindingSpec{"left", a::plan_graph::PlanGraphLeft, "PlanGraph"},
    BindingSpec{"right", a::plan_graph::PlanGraphRight, "PlanGraph"},
    BindingSpec{"escape", a::plan_graph::PlanGraphDeselect, "PlanGraph"},
    BindingSpec{"secondary-=", a::er_diagram::ZoomIn, "PlanGraph"},
    BindingSpec{"secondary-+", a::er_diagram::ZoomIn, "PlanGraph"},
    BindingSpec{"secondary--", a::er_diagram::ZoomOut, "PlanGraph"},
    BindingSpec{"secondary-0", a::er_diagram::ZoomToFit, "PlanGraph"},
    BindingSpec{"secondary-n", a::switcher::SwitcherCreate, "SwitcherPanel"},
    BindingSpec{"up", a::global_search::SearchUp, "GlobalSearch"},
    BindingSpec{"down", a::global_search::SearchDown, "GlobalSearch"},
    BindingSpec{"escape", a::global_search::SearchCancel, "GlobalSearch"},
    BindingSpec{"secondary-1", a::connection_host::ActivateConnection1, kEverywhere},
    BindingSpec{"secondary-2", a::connection_host::ActivateConnection2, kEverywhere},
    BindingSpec{"secondary-3", a::connection_host::ActivateConnection3, kEverywhere},
    BindingSpec{"secondary-4", a::connection_host::ActivateConnection4, kEverywhere},
    BindingSpec{"secondary-5", a::connection_host::ActivateConnection5, kEverywhere},
    BindingSpec{"secondary-6", a::connection_host::ActivateConnection6, kEverywhere},
    BindingSpec{"secondary-7", a::connection_host::ActivateConnection7, kEverywhere},
    BindingSpec{"secondary-8", a::connection_host::ActivateConnection8, kEverywhere},
    BindingSpec{"secondary-9", a::connection_host::ActivateConnection9, kEverywhere},
    BindingSpec{"secondary-n", a::redis_workspace::NewKey, kEverywhere},
    BindingSpec{"alt-up", a::redis_console::PrevCommand, "RedisConsole"},
    BindingSpec{"alt-down", a::redis_console::NextCommand, "RedisConsole"},
    BindingSpec{"left", a::connection_window::SelectPrevKind, "KindPicker"},
    BindingSpec{"up", a::connection_window::SelectKindAbove, "KindPicker"},
    BindingSpec{"right", a::connection_window::SelectNextKind, "KindPicker"},
    BindingSpec{"down", a::connection_window::SelectKindBelow, "KindPicker"},
    BindingSpec{"enter", a::connection_window::ConfirmKind, "KindPicker"},
    BindingSpec{"escape", a::connection_window::CloseConnectionWindow, "ConnectionWindow"},
    BindingSpec{"escape", a::preferences_window::ClosePreferences, "PreferencesWindow"},
    BindingSpec{"secondary-,", a::app::ShowPreferences, kEverywhere},
    BindingSpec{"secondary-up", a::kit_input::MoveToStart, "FilterBar"},
    BindingSpec{"secondary-down", a::kit_input::MoveToEnd, "FilterBar"},
    BindingSpec{"secondary-q", a::app::Quit, kEverywhere},
};
// Adding or removing a row stops the build until this count is changed, a reminder that the header
// states the same number.
static_assert(kFixedKeys.size() == 50);

// The zoom actions are the ones the "PlanGraph" rows of the main table use, so one action serves
// both views and the context decides where a key reaches it. "enter" is tied to "ErCanvas" and the
// other rows to "ErDiagram", so it does not depend on the same declared context as they do.
constexpr std::array kErDiagramKeys = {
    BindingSpec{"secondary-=", a::er_diagram::ZoomIn, "ErDiagram"},
    BindingSpec{"secondary-+", a::er_diagram::ZoomIn, "ErDiagram"},
    BindingSpec{"secondary--", a::er_diagram::ZoomOut, "ErDiagram"},
    BindingSpec{"secondary-0", a::er_diagram::ZoomToFit, "ErDiagram"},
    BindingSpec{"secondary-f", a::er_diagram::FocusSearch, "ErDiagram"},
    BindingSpec{"enter", a::er_diagram::OpenSelected, "ErCanvas"},
    BindingSpec{"escape", a::er_diagram::CancelJoin, "ErDiagram"},
    BindingSpec{"secondary-enter", a::er_diagram::OpenJoinSql, "ErDiagram"},
};

// The order of the modifier words is free: "alt-secondary-up" parses to the same keystroke as
// "secondary-alt-up", with the canonical text "ctrl-alt-up". The plain arrows are tied to
// "WelcomeSearch", not to "Welcome" like the other rows.
constexpr std::array kWelcomeKeys = {
    BindingSpec{"secondary-backspace", a::welcome::DeleteConnection, "Welcome"},
    BindingSpec{"secondary-n", a::welcome::NewConnection, "Welcome"},
    BindingSpec{"secondary-f", a::welcome::FocusSearch, "Welcome"},
    BindingSpec{"alt-secondary-up", a::welcome::MoveConnectionUp, "Welcome"},
    BindingSpec{"alt-secondary-down", a::welcome::MoveConnectionDown, "Welcome"},
    BindingSpec{"up", a::welcome::SearchUp, "WelcomeSearch"},
    BindingSpec{"down", a::welcome::SearchDown, "WelcomeSearch"},
    BindingSpec{"escape", a::kit_ui::Cancel, "Welcome"},
};

constexpr std::array kFavoriteFormKeys = {
    BindingSpec{"secondary-s", a::favorite_form::SaveFavorite, "FavoriteForm"},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run and a caller may keep
// it.
std::span<const BindingSpec> fixed_key_table() {
    return kFixedKeys;
}
std::span<const BindingSpec> er_diagram_key_table() {
    return kErDiagramKeys;
}
std::span<const BindingSpec> welcome_key_table() {
    return kWelcomeKeys;
}
std::span<const BindingSpec> favorite_form_key_table() {
    return kFavoriteFormKeys;
}

// Gives one Binding per row, in row order; an empty table gives an empty vector.
std::vector<Binding> bind_table(std::span<const BindingSpec> table) {
    std::vector<Binding> out;
    out.reserve(table.size());
    for (const auto& spec : table) out.push_back(binding_with_context(spec));
    return out;
}

// Each call builds new objects. Passing the result to Keymap::bind_keys twice leaves two copies in
// the keymap, as nothing there looks for duplicates.
std::vector<Binding> bind_fixed_keys() {
    return bind_table(kFixedKeys);
}
std::vector<Binding> bind_er_diagram_keys() {
    return bind_table(kErDiagramKeys);
}
std::vector<Binding> bind_welcome_keys() {
    return bind_table(kWelcomeKeys);
}
std::vector<Binding> bind_favorite_form_keys() {
    return bind_table(kFavoriteFormKeys);
}

// Copies 50 + 8 + 8 + 1 = 67 rows into one vector. A keystroke used in several contexts stays in
// it once per row, so the first row with a given keystroke need not be the only one.
std::vector<BindingSpec> all_fixed_key_specs() {
    std::vector<BindingSpec> out;
    for (const auto table : {fixed_key_table(), er_diagram_key_table(), welcome_key_table(),
                             favorite_form_key_table()})
        out.insert(out.end(), table.begin(), table.end());
    return out;
}

}  // namespace velmo::ui::shortcuts::keymap
