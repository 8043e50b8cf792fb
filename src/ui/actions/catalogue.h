/*
 * Holds the names of the user commands as two macro lists from which the constants and the name
 * arrays are generated. Each list takes a macro X and applies it once per row: here that yields
 * one string constant per action, and catalogue.cpp passes other macros to build the arrays from
 * which register_catalogue() fills a registry. Code that names an action through its constant
 * fails to compile when the name is misspelt, instead of finding no handler at run time. The lists
 * stay defined after this header, while the two declaring macros are removed.
 */
#pragma once

// The program's own actions, one line each: `actions::sql_editor::ExecuteSql` is the name
// "sql_editor::ExecuteSql". None carries data. The registry knows every one of them (and the kit's
// text-input and list actions below) before the first lookup.

#include <span>
#include <string_view>

// A new row is enough to get a constant, a place in own_action_names() and a registration; the
// count asserted in catalogue.cpp must then rise from 103 to 104. Row order is the order of the
// names and of their registration. A Name may repeat under another namespace, as SearchUp does in
// welcome and global_search, since the full strings differ; the same pair twice would define one
// constant twice and fail to compile. Each row but the last ends in a backslash, because the macro
// ends at the first line without one.
#define VELMO_OWN_ACTIONS(X)                    \
    X(app, ShowConnections)                     \
    X(app, HideOtherApps)                       \
    X(app, ShowAllApps)                         \
    X(app, ShowPreferences)                     \
    X(app, CloseConnection)                     \
    X(app, Quit)                                \
    X(app, HideApp)                             \
    X(app_window, MinimizeWindow)               \
    X(app_window, ZoomWindow)                   \
    X(app_window, CheckForUpdates)              \
    X(app_window, OpenSampleDatabase)           \
    X(app_window, ShowLogs)                     \
    X(app_window, ReportIssue)                  \
    X(connection_host, ActivateConnection1)     \
    X(connection_host, ActivateConnection2)     \
    X(connection_host, ActivateConnection3)     \
    X(connection_host, ActivateConnection4)     \
    X(connection_host, ActivateConnection5)     \
    X(connection_host, ActivateConnection6)     \
    X(connection_host, ActivateConnection7)     \
    X(connection_host, ActivateConnection8)     \
    X(connection_host, ActivateConnection9)     \
    X(connection_host, AddConnection)           \
    X(connection_window, CloseConnectionWindow) \
    X(connection_window, ConfirmKind)           \
    X(connection_window, SelectPrevKind)        \
    X(connection_window, SelectNextKind)        \
    X(connection_window, SelectKindAbove)       \
    X(connection_window, SelectKindBelow)       \
    X(switcher, SwitcherCreate)                 \
    X(welcome, NewConnection)                   \
    X(welcome, DeleteConnection)                \
    X(welcome, MoveConnectionUp)                \
    X(welcome, MoveConnectionDown)              \
    X(welcome, FocusSearch)                     \
    X(welcome, SearchUp)                        \
    X(welcome, SearchDown)                      \
    X(preferences_window, ClosePreferences)     \
    X(workspace, ToggleSidebar)                 \
    X(workspace, ToggleConsole)                 \
    X(workspace, FocusSidebarFilter)            \
    X(workspace, BackupDatabase)                \
    X(workspace, RestoreDatabase)               \
    X(content_tabs, NewQueryTab)                \
    X(content_tabs, CloseTab)                   \
    X(content_tabs, NextTab)                    \
    X(content_tabs, PrevTab)                    \
    X(content_tabs, GoBack)                     \
    X(content_tabs, GoForward)                  \
    X(content_tabs, RefreshTab)                 \
    X(content_tabs, SplitQueryPane)             \
    X(content_tabs, ShowServerStatus)           \
    X(content_tabs, ShowErDiagram)              \
    X(content_tabs, ShowProcessList)            \
    X(content_tabs, ShowUsers)                  \
    X(quick_open, QuickOpenTable)               \
    X(quick_open, SwitchDatabase)               \
    X(global_search, SearchUp)                  \
    X(global_search, SearchDown)                \
    X(global_search, SearchCancel)              \
    X(favorite_form, SaveFavorite)              \
    X(sql_editor, ExecuteSql)                   \
    X(sql_editor, ExecuteAllSql)                \
    X(sql_editor, CancelQuery)                  \
    X(sql_editor, FormatSql)                    \
    X(sql_editor, ExplainSql)                   \
    X(sql_editor, ExplainAnalyzeSql)            \
    X(sql_editor, SetNull)                      \
    X(table_tab, CommitChanges)                 \
    X(table_tab, DiscardChanges)                \
    X(table_tab, AddRow)                        \
    X(table_tab, DuplicateRow)                  \
    X(table_tab, DeleteRow)                     \
    X(table_tab, ToggleFilter)                  \
    X(table_tab, ToggleRowDetail)               \
    X(data_grid, CopySelection)                 \
    X(data_grid, ExtendCellUp)                  \
    X(data_grid, ExtendCellDown)                \
    X(data_grid, ExtendCellLeft)                \
    X(data_grid, ExtendCellRight)               \
    X(filter_bar, InsertFilter)                 \
    X(filter_bar, RemoveFilter)                 \
    X(filter_bar, ToggleFilterEnabled)          \
    X(structure_grid, EditStructureCell)        \
    X(structure_grid, DeleteStructureRow)       \
    X(structure_grid, UndoStructureChange)      \
    X(create_table_form, SubmitCreateTable)     \
    X(plan_graph, PlanGraphUp)                  \
    X(plan_graph, PlanGraphDown)                \
    X(plan_graph, PlanGraphLeft)                \
    X(plan_graph, PlanGraphRight)               \
    X(plan_graph, PlanGraphDeselect)            \
    X(er_diagram, ZoomIn)                       \
    X(er_diagram, ZoomOut)                      \
    X(er_diagram, ZoomToFit)                    \
    X(er_diagram, FocusSearch)                  \
    X(er_diagram, OpenSelected)                 \
    X(er_diagram, OpenJoinSql)                  \
    X(er_diagram, CancelJoin)                   \
    X(redis_workspace, RefreshKeys)             \
    X(redis_workspace, NewKey)                  \
    X(redis_console, PrevCommand)               \
    X(redis_console, NextCommand)

// Actions of the kit's text input ("input::") and lists ("ui::") that the program binds, puts in
// its menus or handles. `actions::kit_input::Undo` is "input::Undo", `actions::kit_ui::Cancel` is
// "ui::Cancel".
#define VELMO_KIT_ACTIONS(X)          \
    X(kit_input, input, Undo)         \
    X(kit_input, input, Redo)         \
    X(kit_input, input, Cut)          \
    X(kit_input, input, Copy)         \
    X(kit_input, input, Paste)        \
    X(kit_input, input, SelectAll)    \
    X(kit_input, input, MoveToStart)  \
    X(kit_input, input, MoveToEnd)    \
    X(kit_input, input, Escape)       \
    X(kit_input, input, Enter)        \
    X(kit_input, input, MoveUp)       \
    X(kit_input, input, MoveDown)     \
    X(kit_input, input, IndentInline) \
    X(kit_ui, ui, Cancel)             \
    X(kit_ui, ui, Confirm)            \
    X(kit_ui, ui, SelectUp)           \
    X(kit_ui, ui, SelectDown)

namespace velmo::ui::actions {

// The # operator turns an argument into a string literal and adjacent literals join, so the row
// (app, Quit) becomes the constant app::Quit with the value "app" "::" "Quit", that is
// "app::Quit". The C++ name and the registered name therefore cannot drift apart, and renaming a
// row also changes the string that a lookup by text has to use. With inline, the source files that
// include the header share one constant, and the literal behind the view lives for the whole run.
#define VELMO_DECLARE_OWN_ACTION(ns, Name)                   \
    namespace ns {                                           \
    inline constexpr std::string_view Name = #ns "::" #Name; \
    }
// Each row opens its namespace anew, which C++ allows: the seven app rows open app seven times and
// add one constant each. They lie inside velmo::ui::actions, so code elsewhere in velmo::ui writes
// actions::app::Quit. The expansion has to come before the macro is removed on the next line. A
// row has two arguments here and three in the kit list, where the alias names the C++ namespace
// and the second argument goes into the string.
VELMO_OWN_ACTIONS(VELMO_DECLARE_OWN_ACTION)
#undef VELMO_DECLARE_OWN_ACTION

#define VELMO_DECLARE_KIT_ACTION(alias, ns, Name)            \
    namespace alias {                                        \
    inline constexpr std::string_view Name = #ns "::" #Name; \
    }
VELMO_KIT_ACTIONS(VELMO_DECLARE_KIT_ACTION)
#undef VELMO_DECLARE_KIT_ACTION

// The program's own actions in catalogue order (103).
std::span<const std::string_view> own_action_names();
// The kit actions above.
std::span<const std::string_view> kit_action_names();

// The rail action of a position 1 to 9 (9 stands for the last connection); empty otherwise.
std::string_view activate_connection_action(int position);

// A declaration is enough, as register_catalogue() takes the registry by reference. Files that
// need only the names are thus spared action.h with its Qt and JSON headers; a caller that creates
// or reads a registry has to include action.h itself.
class ActionRegistry;
// Enters every action above into `registry`, with the documentation of the five that carry one.
void register_catalogue(ActionRegistry& registry);

}  // namespace velmo::ui::actions
