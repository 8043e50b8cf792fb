/*
 * Checks the context menus of tables, views, schema objects, routines and the extensions folder as
 * ordered lists of labels. The entry functions take a description of the clicked row and return
 * plain entries, which shown flattens to strings, so that order, separators and disabled state are
 * compared in one step. What a label cannot show, such as the action, the rename mode and the
 * danger flag, is read from the entries directly. The table tests start from the table helper and
 * change single fields before asking for the menu.
 */
#include "ui/object_ops/menu_entries.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops {
namespace {

using db::driver::SchemaObjectKind;
using storage::DbKind;

// The labels, "-" for a separator, "(off)" after a disabled entry.
std::vector<std::string> shown(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    // A separator is recognised by its action, and its label and enabled flag are ignored.
    for (const auto& e : entries)
        out.push_back(e.action == EntryAction::Separator ? "-"
                                                         : e.label + (e.enabled ? "" : " (off)"));
    return out;
}

// Leaves read_only and materialized at their defaults; the lists without "(off)" depend on
// read_only starting out false.
TableMenuContext table(DbKind kind, bool is_table = true) {
    TableMenuContext c;
    c.name = "orders";
    c.kind = kind;
    c.is_table = is_table;
    c.has_new_query = kind != DbKind::Redis;
    return c;
}

// The engines differ by leaving entries out, not by disabling them. Against Postgres, ClickHouse
// lacks the ER diagram, and MongoDB also lacks Copy Table and says "Import…" without CSV. Views
// lose the diagram, copy, import and truncate entries.
TEST(TableMenu, EntriesPerRowAndEngine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(shown(table_menu_entries(table(DbKind::Postgres))),
              (V{"Open", "Copy Name", "New Query", "Show in ER Diagram", "Export…", "-", "Rename…",
                 "Copy Table…", "Import from CSV…", "-", "Truncate Table…", "Drop Table…"}));
    EXPECT_EQ(shown(table_menu_entries(table(DbKind::MongoDb))),
              (V{"Open", "Copy Name", "New Query", "Export…", "-", "Rename…", "Import…", "-",
                 "Truncate Table…", "Drop Table…"}));
    EXPECT_EQ(shown(table_menu_entries(table(DbKind::ClickHouse))),
              (V{"Open", "Copy Name", "New Query", "Export…", "-", "Rename…", "Copy Table…",
                 "Import from CSV…", "-", "Truncate Table…", "Drop Table…"}));
    // A SQLite view cannot be renamed: one separator, then Drop View….
    EXPECT_EQ(shown(table_menu_entries(table(DbKind::Sqlite, false))),
              (V{"Open", "Copy Name", "New Query", "Export…", "-", "Drop View…"}));
    auto matview = table(DbKind::Postgres, false);
    // The flag is set on a context that is not a table. It adds the refresh entries as a group of
    // their own, with a separator on both sides, ahead of Rename.
    matview.materialized = true;
    EXPECT_EQ(shown(table_menu_entries(matview)),
              (V{"Open", "Copy Name", "New Query", "Export…", "-", "Refresh Materialized View",
                 "Refresh Concurrently (CONCURRENTLY)", "-", "Rename…", "-", "Drop View…"}));
    // DuckDB materialized views get no refresh entries but still drop as materialized.
    auto duck = table(DbKind::DuckDb, false);
    duck.materialized = true;
    const auto entries = table_menu_entries(duck);
    EXPECT_EQ(shown(entries),
              (V{"Open", "Copy Name", "New Query", "Export…", "-", "Rename…", "-", "Drop View…"}));
    // Plain and materialized views share the label "Drop View…", so only the action shows which
    // kind of drop will run.
    EXPECT_EQ(entries.back().table_action, TableActionKind::DropMaterializedView);
    // Separators count in the index: Open is 0, Copy Name 1, New Query 2, Export 3, the separator
    // 4 and Rename 5.
    EXPECT_EQ(entries[5].mode, kRenameMaterializedView);
}

// Read-only keeps every entry in its place and only turns off those that change data or schema, so
// the menu has the same twelve rows as for a writable table.
TEST(TableMenu, ReadOnlyDisablesOnlyTheChanges) {
    auto c = table(DbKind::MySql);
    c.read_only = true;
    EXPECT_EQ(shown(table_menu_entries(c)),
              (std::vector<std::string>{"Open", "Copy Name", "New Query", "Show in ER Diagram",
                                        "Export…", "-", "Rename… (off)", "Copy Table… (off)",
                                        "Import from CSV… (off)", "-", "Truncate Table… (off)",
                                        "Drop Table… (off)"}));
    const auto entries = table_menu_entries(c);
    // The danger flag does not depend on the enabled state: the drop entry is off here and still
    // marked.
    EXPECT_TRUE(entries.back().danger);
    EXPECT_EQ(entries.back().table_action, TableActionKind::DropTable);
    EXPECT_FALSE(entries.front().danger);
}

// The fourth place, counting the separator, holds the action special to the kind: a toggle for
// events, Reload for dictionaries, Reset for sequences. Where there is none, Drop moves up into
// it.
TEST(ObjectMenu, FourthEntryByKind) {
    using V = std::vector<std::string>;
    auto menu = [](SchemaObjectKind kind, std::optional<std::string> detail,
                   std::optional<std::uint8_t> dialect, bool ro = false) {
        // The initialiser follows the field order: the object's name, detail and kind, then
        // read-only, then the dialect. Reordering these fields would change what the rows below
        // test.
        return shown(object_menu_entries({{"x", std::move(detail), kind}, ro, dialect}));
    };
    EXPECT_EQ(menu(SchemaObjectKind::Event, "ENABLED", 0),
              (V{"Open", "Copy Name", "-", "Disable", "Drop Event…"}));
    // The state is compared with its exact case: only "ENABLED" offers Disable, while "enabled" or
    // no detail at all offers Enable.
    EXPECT_EQ(menu(SchemaObjectKind::Event, "enabled", 0),
              (V{"Open", "Copy Name", "-", "Enable", "Drop Event…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Event, std::nullopt, 0),
              (V{"Open", "Copy Name", "-", "Enable", "Drop Event…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Dictionary, std::nullopt, 4),
              (V{"View Definition", "Copy Name", "-", "Reload", "Drop Dictionary…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Sequence, std::nullopt, 1),
              (V{"Open", "Copy Name", "-", "Reset…", "Drop Sequence…"}));
    // Of the dialects tried here, 1 offers Reset for a sequence, and 3 and 5 leave it out instead
    // of disabling it.
    EXPECT_EQ(menu(SchemaObjectKind::Sequence, std::nullopt, 3),
              (V{"Open", "Copy Name", "-", "Drop Sequence…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Sequence, std::nullopt, 5),
              (V{"Open", "Copy Name", "-", "Drop Sequence…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Type, "domain", 1),
              (V{"Open", "Copy Name", "-", "Drop Type…"}));
    EXPECT_EQ(menu(SchemaObjectKind::Sequence, std::nullopt, 1, true),
              (V{"Open", "Copy Name", "-", "Reset… (off)", "Drop Sequence… (off)"}));
}

TEST(RoutineAndFolderMenus, LabelsAndStates) {
    using db::driver::RoutineKind;
    // The second argument is the read-only state, which turns off Drop but leaves Open and Copy
    // Name usable. The detail "integer" does not show up in a label.
    EXPECT_EQ(shown(routine_menu_entries({"f", "integer", RoutineKind::Function}, true)),
              (std::vector<std::string>{"Open", "Copy Name", "-", "Drop Function… (off)"}));
    EXPECT_EQ(shown(routine_menu_entries({"p", std::nullopt, RoutineKind::Procedure}, false)),
              (std::vector<std::string>{"Open", "Copy Name", "-", "Drop Stored Procedure…"}));
    EXPECT_EQ(shown(extensions_folder_entries(true)),
              (std::vector<std::string>{"Install Extension… (off)"}));
}

}  // namespace
}  // namespace velmo::ui::object_ops
