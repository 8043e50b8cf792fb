/*
 * Builds three menus as plain lists of entries, worked out from the model's current state without
 * changing it. Small helpers make single entries; the public functions pick those that suit the
 * engine, put them in display order and set their enabled flag from write protection and, for the
 * New menu, from whether a schema is selected. What an engine has no use for is left out, while
 * what a read-only connection forbids stays in the list, disabled. Nothing is cached, so a menu
 * has to be built again after the model changes.
 */
#include "ui/sidebar/sidebar_menus.h"

#include "lib/i18n.h"
#include "ui/object_ops/dialect_of_kind.h"
#include "ui/sidebar/templates.h"

namespace velmo::ui::sidebar {
namespace {

namespace i18n = lib::i18n;
using object_ops::EntryAction;
using object_ops::MenuEntry;
using storage::DbKind;

MenuEntry entry(EntryAction action, const char* key, const char* icon, bool enabled = true) {
    MenuEntry e;
    e.action = action;
    // The text is translated while the entry is built and the key is not kept, so a change of
    // language shows only in menus built afterwards.
    e.label = i18n::t(key);
    e.icon = icon;
    e.enabled = enabled;
    return e;
}

MenuEntry separator() {
    // A default-constructed entry, with no label or icon set, stands for the dividing line.
    return {};
}

MenuEntry import_new(const SidebarModel& model, bool enabled) {
    return entry(EntryAction::ImportNew,
                 model.is_mongo() ? "shell.sidebar.import_new_collection"
                                  : "shell.sidebar.import_csv_new_table",
                 "icons/upload.svg", enabled);
}

MenuEntry new_template(TemplateKind kind, bool enabled) {
    MenuEntry e;
    e.action = EntryAction::NewTemplate;
    e.label = i18n::t("shell.sidebar.new_item_ellipsis", {{"item", template_label(kind)}});
    e.icon = template_icon(kind);
    e.enabled = enabled;
    // The kind travels as a number in the entry's general mode field, so whoever runs NewTemplate
    // has to cast it back to TemplateKind.
    e.mode = static_cast<std::uint8_t>(kind);
    return e;
}

std::optional<TemplateKind> folder_template(FolderKind folder) {
    switch (folder) {
        case FolderKind::Views:
            return TemplateKind::View;
        case FolderKind::Functions:
            return TemplateKind::Function;
        case FolderKind::Procedures:
            return TemplateKind::Procedure;
        case FolderKind::Sequences:
            return TemplateKind::Sequence;
        case FolderKind::Types:
            return TemplateKind::Type;
        case FolderKind::Events:
            return TemplateKind::Event;
        // No template for these: Tables and Extensions get entries of their own in
        // folder_menu_entries, and Dictionaries gets none.
        case FolderKind::Tables:
        case FolderKind::Extensions:
        case FolderKind::Dictionaries:
            break;
    }
    return std::nullopt;
}

// Without a record the menus read as MySQL's, the family most engines here speak.
DbKind kind_or_mysql(const SidebarModel& model) {
    return model.kind().value_or(DbKind::MySql);
}

bool key_value(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey;
}

}  // namespace

std::vector<MenuEntry> folder_menu_entries(const SidebarModel& model, FolderKind folder) {
    std::vector<MenuEntry> out;
    if (!model.connection) return out;
    const bool writable = !model.read_only();
    const auto d = model.dialect();
    const auto kind = folder_template(folder);
    // A folder can map to a template kind for which the dialect has no text; the entry is then
    // left out, not disabled.
    if (kind && !model.is_mongo() && template_text(*kind, d))
        out.push_back(new_template(*kind, writable));
    if (folder == FolderKind::Extensions && d == 1)
        for (auto& e : object_ops::extensions_folder_entries(!writable)) out.push_back(e);
    // The dialect is looked up again here because model.dialect() turns "no dialect" into 0, which
    // could not be told apart from a real dialect 0.
    if (folder == FolderKind::Tables && !model.is_mongo() &&
        object_ops::dialect_of_kind(model.connection->kind)) {
        out.push_back(
            entry(EntryAction::NewTable, "shell.sidebar.new_table", "icons/table.svg", writable));
        out.push_back(import_new(model, writable));
    }
    if (folder == FolderKind::Tables && model.is_mongo()) {
        out.push_back(entry(EntryAction::NewCollection, "shell.sidebar.new_collection",
                            "icons/file-braces.svg", writable));
        out.push_back(import_new(model, writable));
    }
    return out;
}

std::vector<MenuEntry> database_menu_entries(const SidebarModel& model) {
    std::vector<MenuEntry> out;
    if (model.schemas.state != SchemaListState::State::Loaded) return out;
    const auto refresh =
        entry(EntryAction::RefreshTree, "shell.sidebar.refresh", "icons/refresh-cw.svg");
    // With no schema selected there is nothing to create in or to draw, so refreshing is all that
    // is offered.
    if (!model.selected_schema) return {refresh};
    const DbKind kind = kind_or_mysql(model);
    const bool writable = !model.read_only();
    const bool mongo = kind == DbKind::MongoDb;
    if (!mongo && !key_value(kind)) {
        out.push_back(
            entry(EntryAction::NewTable, "shell.sidebar.new_table", "icons/table.svg", writable));
        out.push_back(import_new(model, writable));
        if (kind != DbKind::ClickHouse)
            out.push_back(entry(EntryAction::SchemaErDiagram, "shell.sidebar.view_er_diagram",
                                "icons/network.svg"));
    } else if (mongo) {
        out.push_back(entry(EntryAction::NewCollection, "shell.sidebar.new_collection",
                            "icons/plus.svg", writable));
        out.push_back(import_new(model, writable));
    }
    out.push_back(separator());
    out.push_back(refresh);
    if (mongo) {
        out.push_back(separator());
        out.push_back(entry(EntryAction::DropDatabase, "shell.sidebar.drop_database",
                            "icons/trash.svg", writable));
    }
    return out;
}

std::vector<MenuEntry> new_menu_entries(const SidebarModel& model) {
    std::vector<MenuEntry> out;
    const DbKind kind = kind_or_mysql(model);
    const bool mongo = kind == DbKind::MongoDb;
    // Creating needs a schema (a database where schemas are databases) and a writable connection.
    const bool enabled = model.selected_schema && !model.read_only();
    if (!mongo && !key_value(kind)) {
        out.push_back(
            entry(EntryAction::NewTable, "shell.sidebar.new_table", "icons/table.svg", enabled));
        out.push_back(import_new(model, enabled));
        const auto d = model.dialect();
        // The capabilities read at connect time narrow the list further than the dialect alone, so
        // two servers of one dialect can offer different templates.
        for (const auto template_kind : new_menu_kinds(d, model.capabilities))
            out.push_back(new_template(template_kind, enabled));
    } else if (mongo) {
        out.push_back(entry(EntryAction::NewCollection, "shell.sidebar.new_collection",
                            "icons/file-braces.svg", enabled));
        out.push_back(import_new(model, enabled));
    }
    out.push_back(separator());
    // Takes the default enabled flag, so a query tab can be opened on a read-only connection or
    // with no schema selected, unlike the entries above.
    out.push_back(
        entry(EntryAction::NewQueryTab, "shell.sidebar.new_query", "icons/square-terminal.svg"));
    return out;
}

}  // namespace velmo::ui::sidebar
