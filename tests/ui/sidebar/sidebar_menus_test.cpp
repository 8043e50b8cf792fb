/*
 * Checks in memory, with no database or widget, which entries the panel, New and folder menus hold
 * and how the schema switcher groups its items. `loaded` takes a model through one full load and
 * sets its chosen schema, the menu functions read that model, and `shape` folds their entries into
 * one line. Comparing that line covers order, enabled state and separators at once. Every test
 * builds its own models, so no state passes between them.
 */
#include "ui/sidebar/sidebar_menus.h"

#include <gtest/gtest.h>

#include "ui/sidebar/sidebar_switcher.h"
#include "ui/sidebar/templates.h"

namespace velmo::ui::sidebar {
namespace {

using object_ops::EntryAction;
using storage::DbKind;

// A model with its schemas loaded and `schema` chosen (none: nothing chosen).
SidebarModel loaded(DbKind kind, std::optional<std::string> schema = "main",
                    storage::WriteProtection protection = storage::WriteProtection::Off,
                    std::vector<SchemaInfo> schemas = {{"main", false, false, std::nullopt}}) {
    SidebarModel model("c1");
    FullLoad load;
    load.record.id = "c1";
    load.record.kind = kind;
    load.record.write_protection = protection;
    load.schemas = std::move(schemas);
    // The load is applied under the number `begin_full_load` has just handed out; a result that
    // carries an older number would be dropped.
    model.apply_full_load(model.begin_full_load(), std::move(load));
    // Written straight into the field after the load, so a test can also leave it empty.
    model.selected_schema = std::move(schema);
    return model;
}

// "+Table" for an enabled entry, "-Table" for a disabled one, "|" for a separator.
std::string shape(const std::vector<object_ops::MenuEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        // The space goes in front of an entry, so an empty list gives "" and the line has no
        // trailing blank.
        if (!out.empty()) out += ' ';
        if (e.action == EntryAction::Separator) {
            out += '|';
            // A separator gets no sign: its enabled flag does not show in the result.
            continue;
        }
        out += e.enabled ? '+' : '-';
        switch (e.action) {
            case EntryAction::NewTable:
                out += "Table";
                break;
            case EntryAction::NewCollection:
                out += "Collection";
                break;
            case EntryAction::ImportNew:
                out += "Import";
                break;
            case EntryAction::NewTemplate:
                out += "Template";
                break;
            case EntryAction::SchemaErDiagram:
                out += "Er";
                break;
            case EntryAction::RefreshTree:
                out += "Refresh";
                break;
            case EntryAction::DropDatabase:
                out += "Drop";
                break;
            case EntryAction::NewQueryTab:
                out += "Query";
                break;
            case EntryAction::InstallExtension:
                out += "Extension";
                break;
            // An action without a word here still leaves a "?", so an unexpected entry breaks the
            // comparison instead of passing unseen.
            default:
                out += "?";
        }
    }
    return out;
}

TEST(SidebarMenus, ThePanelMenuFollowsTheEngineAndTheConnectionsProtection) {
    struct Case {
        DbKind kind;
        storage::WriteProtection protection;
        std::string expected;
    };
    // Read-only changes signs, not entries: PostgreSQL goes from "+Table +Import" to "-Table
    // -Import" while "+Er" and "+Refresh" stay. Redis has nothing to create, so its line starts
    // with the separator.
    const Case cases[] = {
        {DbKind::Postgres, storage::WriteProtection::Off, "+Table +Import +Er | +Refresh"},
        {DbKind::Postgres, storage::WriteProtection::ReadOnly, "-Table -Import +Er | +Refresh"},
        // A guarded connection still creates, after its confirmation.
        {DbKind::MySql, storage::WriteProtection::Confirm, "+Table +Import +Er | +Refresh"},
        {DbKind::ClickHouse, storage::WriteProtection::Off, "+Table +Import | +Refresh"},
        {DbKind::MongoDb, storage::WriteProtection::Off, "+Collection +Import | +Refresh | +Drop"},
        {DbKind::MongoDb, storage::WriteProtection::ReadOnly,
         "-Collection -Import | +Refresh | -Drop"},
        {DbKind::Redis, storage::WriteProtection::Off, "| +Refresh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(shape(database_menu_entries(loaded(c.kind, "main", c.protection))), c.expected);
    }
}

TEST(SidebarMenus, ThePanelMenuBeforeASchemaIsChosenOnlyRefreshesAndBeforeLoadingIsEmpty) {
    EXPECT_EQ(shape(database_menu_entries(loaded(DbKind::Postgres, std::nullopt))), "+Refresh");
    // This model has had no full load applied, unlike the one above, which is loaded but has no
    // choice.
    EXPECT_TRUE(database_menu_entries(SidebarModel("c1")).empty());
}

TEST(SidebarMenus, TheNewMenuNeedsASchemaAndAWritableConnectionButNewQueryNeverDoes) {
    const auto writable = new_menu_entries(loaded(DbKind::Sqlite));
    // Guards the indexing below: two entries are read from the front and two from the back, and
    // what lies between them is left open.
    ASSERT_GE(writable.size(), 4u);
    EXPECT_EQ(shape({writable[0], writable[1]}), "+Table +Import");
    EXPECT_EQ(shape({writable[writable.size() - 2], writable.back()}), "| +Query");
    // Without a schema the separators and New Query must be enabled and the rest disabled. Here a
    // separator's flag does count, though `shape` ignores it.
    for (const auto& e : new_menu_entries(loaded(DbKind::Sqlite, std::nullopt)))
        EXPECT_EQ(e.enabled,
                  e.action == EntryAction::Separator || e.action == EntryAction::NewQueryTab);
    EXPECT_EQ(shape(new_menu_entries(
                  loaded(DbKind::MongoDb, "main", storage::WriteProtection::ReadOnly))),
              "-Collection -Import | +Query");
    EXPECT_EQ(shape(new_menu_entries(loaded(DbKind::Valkey))), "| +Query");
}

TEST(SidebarMenus, AFolderOffersOneMoreOfItsKind) {
    EXPECT_EQ(shape(folder_menu_entries(loaded(DbKind::Postgres), FolderKind::Tables)),
              "+Table +Import");
    EXPECT_EQ(shape(folder_menu_entries(loaded(DbKind::Postgres), FolderKind::Views)), "+Template");
    EXPECT_EQ(shape(folder_menu_entries(
                  loaded(DbKind::Postgres, "main", storage::WriteProtection::ReadOnly),
                  FolderKind::Extensions)),
              "-Extension");
    EXPECT_EQ(shape(folder_menu_entries(loaded(DbKind::MongoDb), FolderKind::Tables)),
              "+Collection +Import");
    // Only PostgreSQL installs extensions; a dictionary folder has no menu.
    EXPECT_TRUE(folder_menu_entries(loaded(DbKind::DuckDb), FolderKind::Extensions).empty());
    EXPECT_TRUE(folder_menu_entries(loaded(DbKind::ClickHouse), FolderKind::Dictionaries).empty());
    const auto view = folder_menu_entries(loaded(DbKind::Postgres), FolderKind::Views);
    ASSERT_EQ(view.size(), 1u);
    // The template entry carries its kind as a plain value in `mode`, so it is cast back before
    // comparing.
    EXPECT_EQ(static_cast<TemplateKind>(view[0].mode), TemplateKind::View);
}

TEST(SidebarSwitcher, SystemSchemasStandApartAndAFileDatabaseListsNoSchemas) {
    const auto model =
        loaded(DbKind::Postgres, "public", storage::WriteProtection::Off,
               {{"public", false, true, 3}, {"pg_catalog", true, false, std::nullopt}});
    const auto switcher = switcher_sections(model);
    ASSERT_TRUE(switcher);
    // Ordinary schemas come first and system ones second; the count 3 of "public" turns into the
    // detail text "3".
    ASSERT_EQ(switcher->sections.size(), 2u);
    ASSERT_EQ(switcher->sections[0].items.size(), 1u);
    EXPECT_EQ(switcher->sections[0].items[0].value, "public");
    EXPECT_EQ(switcher->sections[0].items[0].detail, "3");
    EXPECT_TRUE(switcher->sections[0].items[0].current);
    EXPECT_EQ(switcher->sections[1].items[0].value, "pg_catalog");
    // A file database has a switcher with no sections, while a model that never loaded has no
    // switcher.
    EXPECT_TRUE(switcher_sections(loaded(DbKind::Sqlite))->sections.empty());
    EXPECT_FALSE(switcher_sections(SidebarModel("c1")));
}

}  // namespace
}  // namespace velmo::ui::sidebar
