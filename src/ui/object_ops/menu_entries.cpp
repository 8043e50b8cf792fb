/*
 * Builds the context menus as plain lists. Each builder pushes its entries in display order and
 * calls add_separator between groups, while small helpers make an entry and then add the danger
 * mark, the mode or the action to it. Read-only does not remove entries: those that change
 * something stay in the list disabled, while opening and copying a name remain enabled. Which
 * entries appear depends on the database kind, the object kind or the dialect.
 */
#include "ui/object_ops/menu_entries.h"

#include "lib/i18n.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;

// Decided by exclusion, so a kind added to DbKind counts as SQL until it is named here.
bool is_sql(DbKind kind) {
    return kind != DbKind::Redis && kind != DbKind::Valkey && kind != DbKind::MongoDb;
}

MenuEntry entry(EntryAction action, std::string label, std::string icon, bool enabled = true) {
    MenuEntry e;
    e.action = action;
    e.label = std::move(label);
    e.icon = std::move(icon);
    e.enabled = enabled;
    return e;
}

MenuEntry danger(MenuEntry e) {
    e.danger = true;
    return e;
}

MenuEntry table_action(TableActionKind kind, const char* key, const char* icon, bool read_only) {
    auto e = danger(entry(EntryAction::TableAction, i18n::t(key), icon, !read_only));
    // Set for each table action, because an untouched MenuEntry already says DropTable; a truncate
    // entry without this line would drop the table.
    e.table_action = kind;
    return e;
}

MenuEntry with_mode(MenuEntry e, std::uint8_t mode) {
    e.mode = mode;
    return e;
}

MenuEntry action_entry(const std::string& label, const char* icon, ObjectAction action,
                       bool read_only) {
    auto e = entry(EntryAction::ObjectAction, label, icon, !read_only);
    e.object_action = std::move(action);
    return e;
}

}  // namespace

void add_separator(std::vector<MenuEntry>& entries) {
    // This lets callers ask for a separator before a group without knowing whether the group
    // before it produced anything.
    if (entries.empty() || entries.back().action == EntryAction::Separator) return;
    // A default MenuEntry is a separator.
    entries.push_back({});
}

std::vector<MenuEntry> table_menu_entries(const TableMenuContext& c) {
    const bool mongo = c.kind == DbKind::MongoDb;
    const bool ro = c.read_only;
    std::vector<MenuEntry> out;
    out.push_back(entry(EntryAction::Open, i18n::t("shell.table_ops.open"), "icons/table.svg"));
    out.push_back(
        entry(EntryAction::CopyName, i18n::t("shell.table_ops.copy_name"), "icons/copy.svg"));
    if (c.has_new_query)
        out.push_back(entry(EntryAction::NewQuery, i18n::t("shell.table_ops.new_query"),
                            "icons/square-terminal.svg"));
    // ClickHouse passes is_sql and has to be excluded by name.
    if (c.is_table && is_sql(c.kind) && c.kind != DbKind::ClickHouse)
        out.push_back(entry(EntryAction::ShowInErDiagram, i18n::t("shell.table_ops.show_in_er"),
                            "icons/network.svg"));
    // Leaves out Redis and Valkey, the two kinds that are neither MongoDB nor SQL.
    if (mongo || is_sql(c.kind))
        out.push_back(entry(EntryAction::Export, i18n::t("shell.table_ops.export_ellipsis"),
                            "icons/download.svg"));

    // The table branch returns at its end, so everything after it deals with views.
    if (c.is_table) {
        add_separator(out);
        out.push_back(with_mode(
            entry(EntryAction::Rename, i18n::t("shell.table_ops.rename"), "icons/pencil.svg", !ro),
            kRenameTable));
        // MongoDB gets no copy entry, in line with submit_table_name, which refuses mode 3 for a
        // collection. Its import has an action of its own instead of the CSV one.
        if (!mongo) {
            out.push_back(
                with_mode(entry(EntryAction::CopyTable, i18n::t("shell.table_ops.copy_table"),
                                "icons/copy.svg", !ro),
                          kCopyTable));
            if (is_sql(c.kind))
                out.push_back(entry(EntryAction::ImportCsv, i18n::t("shell.table_ops.import_csv"),
                                    "icons/upload.svg", !ro));
        } else {
            out.push_back(entry(EntryAction::ImportCollection,
                                i18n::t("shell.table_ops.import_ellipsis"), "icons/upload.svg",
                                !ro));
        }
        add_separator(out);
        out.push_back(table_action(TableActionKind::Truncate,
                                   "shell.table_ops.truncate_table_menu_item", "icons/eraser.svg",
                                   ro));
        out.push_back(table_action(TableActionKind::DropTable,
                                   "shell.table_ops.drop_table_menu_item", "icons/delete.svg", ro));
        return out;
    }

    // Named one by one, the opposite of is_sql: a new kind offers no refresh until it is added
    // here.
    const bool refresh_engine = c.kind == DbKind::MySql || c.kind == DbKind::MariaDb ||
                                c.kind == DbKind::Postgres || c.kind == DbKind::Sqlite ||
                                c.kind == DbKind::SqlServer || c.kind == DbKind::TiDb ||
                                c.kind == DbKind::CockroachDb;
    if (c.materialized && refresh_engine) {
        add_separator(out);
        auto refresh =
            entry(EntryAction::Refresh, i18n::t("shell.object_ops.refresh_materialized_view"),
                  "icons/refresh-cw.svg", !ro);
        // push_back copies the entry, so the same variable can be changed and pushed again. The
        // second entry keeps the action and the enabled state, and differs in label, missing icon
        // and the concurrently flag.
        out.push_back(refresh);
        refresh.label = i18n::t("shell.object_ops.refresh_concurrently");
        refresh.icon.clear();
        refresh.concurrently = true;
        out.push_back(refresh);
    }
    add_separator(out);
    // When rename is left out, the separator just added stands directly before the drop entry. For
    // a materialized Postgres view the order is refresh, refresh concurrently, separator, rename,
    // separator, drop.
    if (is_sql(c.kind) && c.kind != DbKind::Sqlite) {
        out.push_back(with_mode(
            entry(EntryAction::Rename, i18n::t("shell.table_ops.rename"), "icons/pencil.svg", !ro),
            c.materialized ? kRenameMaterializedView : kRenameView));
        add_separator(out);
    }
    out.push_back(table_action(
        c.materialized ? TableActionKind::DropMaterializedView : TableActionKind::DropView,
        "shell.table_ops.drop_view_menu_item", "icons/delete.svg", ro));
    return out;
}

std::vector<MenuEntry> object_menu_entries(const ObjectMenuContext& c) {
    using db::driver::SchemaObjectKind;
    const auto& o = c.object;
    const bool ro = c.read_only;
    std::vector<MenuEntry> out;
    // A dictionary gets another label, but the action is still Open.
    out.push_back(entry(
        EntryAction::Open,
        i18n::t(o.kind == SchemaObjectKind::Dictionary ? "shell.object_ops.view_object_definition"
                                                       : "shell.object_ops.open_object_action"),
        "icons/pencil.svg"));
    out.push_back(
        entry(EntryAction::CopyName, i18n::t("shell.object_ops.copy_name"), "icons/copy.svg"));
    add_separator(out);
    switch (o.kind) {
        case SchemaObjectKind::Event:
            // The text must match exactly; any other detail, an empty one included, offers to
            // enable the event. The action carries the state to reach, not the present one: an
            // "ENABLED" event yields SetEventEnabled with false.
            if (o.detail == "ENABLED")
                out.push_back(action_entry(i18n::t("shell.object_ops.disable_object_action"),
                                           "icons/pause.svg", SetEventEnabled{o.name, false}, ro));
            else
                out.push_back(action_entry(i18n::t("shell.object_ops.enable_object_action"),
                                           "icons/play.svg", SetEventEnabled{o.name, true}, ro));
            break;
        case SchemaObjectKind::Dictionary:
            out.push_back(action_entry(i18n::t("shell.object_ops.reload"), "icons/refresh-cw.svg",
                                       ReloadDictionary{o.name}, ro));
            break;
        case SchemaObjectKind::Sequence:
            // The has-value test comes first, so an object without a dialect gets no reset entry
            // and the optional is not read.
            if (c.dialect &&
                (*c.dialect == 0 || *c.dialect == 1 || *c.dialect == 2 || *c.dialect == 4))
                out.push_back(entry(EntryAction::ResetSequence,
                                    i18n::t("shell.object_ops.reset_ellipsis"),
                                    "icons/rotate-ccw.svg", !ro));
            break;
        // Other kinds have no entry of their own, so drop follows the separator directly.
        default:
            break;
    }
    // The drop action is given the whole object, where the actions above take just its name.
    out.push_back(danger(action_entry(
        i18n::t("shell.object_ops.drop_object_ellipsis", {{"kind", object_kind_label(o.kind)}}),
        "icons/delete.svg", DropObject{o}, ro)));
    return out;
}

std::vector<MenuEntry> routine_menu_entries(const db::driver::RoutineInfo& routine,
                                            bool read_only) {
    std::vector<MenuEntry> out;
    out.push_back(entry(EntryAction::Open, i18n::t("shell.routine_ops.open"), "icons/pencil.svg"));
    out.push_back(
        entry(EntryAction::CopyName, i18n::t("shell.routine_ops.copy_name"), "icons/copy.svg"));
    add_separator(out);
    // The entry carries no routine, so whoever handles DropRoutine must know which one the menu
    // was opened for.
    out.push_back(danger(entry(EntryAction::DropRoutine,
                               i18n::t("shell.routine_ops.drop_routine_menu_item",
                                       {{"p0", routine_kind_label(routine.kind)}}),
                               "icons/delete.svg", !read_only)));
    return out;
}

std::vector<MenuEntry> extensions_folder_entries(bool read_only) {
    return {entry(EntryAction::InstallExtension, i18n::t("shell.object_ops.install_extension"),
                  "icons/plus.svg", !read_only)};
}

}  // namespace velmo::ui::object_ops
