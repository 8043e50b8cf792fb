#pragma once

// The context menus of the tree's object rows without a window: which entries a table, view,
// routine, schema object or extensions folder offers, in which order, with which icon, and when an
// entry is disabled. Each entry names the action the view runs for it; the view only draws them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/schema_objects.h"
#include "storage/connection_enums.h"
#include "ui/object_ops/object_actions.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {

enum class EntryAction : std::uint8_t {
    Separator,
    Open,
    CopyName,
    NewQuery,
    ShowInErDiagram,
    Export,
    Rename,     // `mode`: the rename form's mode
    CopyTable,  // `mode` 3
    ImportCsv,
    ImportCollection,
    TableAction,   // `table_action`
    Refresh,       // `concurrently`
    ObjectAction,  // `object_action`, through the confirmation
    ResetSequence,
    DropRoutine,
    InstallExtension,
    // The tree's own menus (folders, the panel, the New button).
    NewTable,
    NewCollection,
    ImportNew,    // into a new table, or on MongoDB a new collection
    NewTemplate,  // `mode`: the template kind
    SchemaErDiagram,
    RefreshTree,
    DropDatabase,  // MongoDB
    NewQueryTab,
};

struct MenuEntry {
    EntryAction action = EntryAction::Separator;
    std::string label;
    std::string icon;  // the kit icon path, empty for none
    bool enabled = true;
    bool danger = false;  // label in the theme's danger colour
    std::uint8_t mode = 0;
    TableActionKind table_action = TableActionKind::DropTable;
    bool concurrently = false;
    std::optional<ObjectAction> object_action;
};

// Rename form modes, and the statements of the New Table form.
inline constexpr std::uint8_t kRenameView = 0, kRenameMaterializedView = 1, kRenameTable = 2,
                              kCopyTable = 3, kCreateTable = 4;

struct TableMenuContext {
    std::string name;
    bool is_table = true;
    bool materialized = false;  // a view the schema's objects list as materialized
    bool read_only = false;
    storage::DbKind kind = storage::DbKind::Postgres;
    bool has_new_query = true;  // a starter statement could be built
};

std::vector<MenuEntry> table_menu_entries(const TableMenuContext& context);

struct ObjectMenuContext {
    db::driver::SchemaObject object;
    bool read_only = false;
    std::optional<std::uint8_t> dialect;
};
std::vector<MenuEntry> object_menu_entries(const ObjectMenuContext& context);

std::vector<MenuEntry> routine_menu_entries(const db::driver::RoutineInfo& routine, bool read_only);
std::vector<MenuEntry> extensions_folder_entries(bool read_only);

// Appends a separator unless the list is empty or already ends with one.
void add_separator(std::vector<MenuEntry>& entries);

}  // namespace velmo::ui::object_ops
