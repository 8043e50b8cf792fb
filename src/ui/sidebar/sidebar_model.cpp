/*
 * Holds the state of one connection's object tree and turns it into rows, with no I/O of its own.
 * Loads come in pairs: a begin or toggle method marks the state and tells the caller whether to
 * start a job, and an apply method stores the answer. Answers carry the generation they were
 * started under and are dropped once a newer load has raised the counter. The usual path is a full
 * load, then a selected schema, then its objects, then the columns of expanded tables.
 * build_tree_items reads all of this and also replaces the map from row id to what the row stands
 * for.
 */
#include "ui/sidebar/sidebar_model.h"

#include <fmt/format.h>

#include <QString>
#include <algorithm>

#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "storage/engine_options.h"
#include "storage/text_trim.h"
#include "ui/app_state/last_database_choice.h"
#include "ui/object_ops/dialect_of_kind.h"
#include "ui/object_ops/object_actions.h"
#include "ui/object_ops/table_actions.h"
#include "ui/sidebar/engine_groups.h"

namespace velmo::ui::sidebar {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;

bool is_mysql_family(DbKind kind) {
    return kind == DbKind::MySql || kind == DbKind::MariaDb || kind == DbKind::TiDb;
}

// Goes into the row id, so that a sequence and a type of the same name in one schema still get
// different ids.
std::string_view object_key(SchemaObjectKind kind) {
    switch (kind) {
        case SchemaObjectKind::Sequence:
            return "seq";
        case SchemaObjectKind::Type:
            return "type";
        case SchemaObjectKind::Extension:
            return "ext";
        case SchemaObjectKind::Event:
            return "event";
        case SchemaObjectKind::MaterializedView:
            return "mv";
        case SchemaObjectKind::Dictionary:
            return "dict";
    }
    return "seq";
}

std::optional<FolderKind> folder_of(SchemaObjectKind kind) {
    switch (kind) {
        case SchemaObjectKind::Sequence:
            return FolderKind::Sequences;
        case SchemaObjectKind::Type:
            return FolderKind::Types;
        case SchemaObjectKind::Extension:
            return FolderKind::Extensions;
        case SchemaObjectKind::Event:
            return FolderKind::Events;
        case SchemaObjectKind::Dictionary:
            return FolderKind::Dictionaries;
        // Materialized views get no row from the object list, since their names are also kept
        // among the views; a folder here would show them twice.
        case SchemaObjectKind::MaterializedView:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string folder_label(FolderKind kind, bool mongo) {
    switch (kind) {
        case FolderKind::Tables:
            return i18n::t(mongo ? "shell.sidebar.folder_collections"
                                 : "shell.sidebar.folder_tables");
        case FolderKind::Views:
            return i18n::t("shell.sidebar.folder_views");
        case FolderKind::Functions:
            return i18n::t("shell.sidebar.folder_functions");
        case FolderKind::Procedures:
            return i18n::t("shell.sidebar.folder_procedures");
        case FolderKind::Sequences:
            return i18n::t("shell.sidebar.folder_sequences");
        case FolderKind::Types:
            return i18n::t("shell.sidebar.folder_types");
        case FolderKind::Extensions:
            return i18n::t("shell.sidebar.folder_extensions");
        case FolderKind::Events:
            return i18n::t("shell.sidebar.folder_events");
        case FolderKind::Dictionaries:
            return i18n::t("shell.sidebar.folder_dictionaries");
    }
    return {};
}

RowRef make_ref(RowRef::Type type, std::string name = {}, std::string table = {}) {
    RowRef ref;
    ref.type = type;
    ref.name = std::move(name);
    ref.table = std::move(table);
    return ref;
}

RowRef column_ref(const Column& column, const std::string& table) {
    RowRef ref = make_ref(RowRef::Type::Column, column.name, table);
    ref.data_type = column.data_type;
    return ref;
}

RowRef object_ref(const SchemaObject& object) {
    RowRef ref = make_ref(RowRef::Type::SchemaObject, object.name);
    ref.detail = object.detail;
    ref.object_kind = object.kind;
    return ref;
}

// The look and the suffix of a row, from what it stands for.
void describe(TreeRow& row, const RowRef& ref) {
    switch (ref.type) {
        case RowRef::Type::Folder:
            row.look = RowLook::Folder;
            row.suffix = std::to_string(ref.count);
            return;
        case RowRef::Type::Column:
            row.look = RowLook::Column;
            row.suffix = ref.data_type;
            return;
        case RowRef::Type::Routine:
            row.look = RowLook::Object;
            // Overloads differ only by their arguments.
            if (ref.overloaded) row.suffix = "(" + ref.detail.value_or("") + ")";
            return;
        case RowRef::Type::SchemaObject:
            row.look = RowLook::Object;
            row.suffix = ref.detail.value_or("");
            return;
        case RowRef::Type::Table:
        case RowRef::Type::View:
        case RowRef::Type::ChildTable:
            row.look = RowLook::Object;
            return;
        case RowRef::Type::Retry:
            row.look = RowLook::Alert;
            return;
        case RowRef::Type::Loading:
        case RowRef::Type::Message:
            row.look = RowLook::Muted;
            return;
    }
}

void describe_all(std::vector<TreeRow>& rows, const std::map<std::string, RowRef>& refs) {
    for (auto& row : rows) {
        // A row whose id has no reference keeps its default look. Children are visited either way,
        // so rows inside folders are described too.
        if (const auto it = refs.find(row.id); it != refs.end()) describe(row, it->second);
        describe_all(row.children, refs);
    }
}

RowRef folder_ref(FolderKind kind, std::size_t count) {
    RowRef ref = make_ref(RowRef::Type::Folder);
    ref.folder = kind;
    ref.count = count;
    return ref;
}

}  // namespace

std::string_view folder_key(FolderKind kind) {
    // Indexed by the enum's numeric value, so the order here must follow the declaration of
    // FolderKind; a new kind needs its key at the matching position.
    static constexpr std::string_view keys[] = {"tables",     "views",     "functions",
                                                "procedures", "sequences", "types",
                                                "extensions", "events",    "dictionaries"};
    return keys[static_cast<std::size_t>(kind)];
}

// Joins the parts with the control character 0x1F, which ordinary names do not contain. With a
// dot, schema "a.b" with table "c" and schema "a" with table "b.c" would both give "a.b.c"; here
// the two ids differ.
std::string tree_row_id(std::string_view prefix, const std::vector<std::string>& parts) {
    std::string id(prefix);
    for (const auto& part : parts) {
        id += '\x1f';
        id += part;
    }
    return id;
}

SidebarModel::SidebarModel(std::string id, ModelServices services)
    : connection_id(std::move(id)), services_(std::move(services)) {}

std::optional<DbKind> SidebarModel::kind() const {
    if (!connection) return std::nullopt;
    return connection->kind;
}

bool SidebarModel::is_mongo() const {
    return connection && connection->kind == DbKind::MongoDb;
}

bool SidebarModel::read_only() const {
    return connection && connection->write_protection == storage::WriteProtection::ReadOnly;
}

std::uint8_t SidebarModel::dialect() const {
    if (!connection) return 0;
    // 0 is returned both without a record and for an engine that has no dialect, so callers who
    // must know the difference ask dialect_of_kind themselves.
    return object_ops::dialect_of_kind(connection->kind).value_or(0);
}

bool SidebarModel::can_create_database() const {
    return connection && !is_file_kind(connection->kind) && connection->kind != DbKind::MongoDb &&
           connection->kind != DbKind::Redis && connection->kind != DbKind::Valkey;
}

// The pointer leads into schemas.entries and is good only until that vector grows or is replaced.
// Null means the name is not in the list.
const SchemaEntry* SidebarModel::entry(const std::string& name) const {
    for (const auto& e : schemas.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Gives the lists for editing in place, and null unless both the schema list and this schema's
// objects are loaded. An edit made while the objects are being read therefore skips the lists, and
// the answer to that read fills them.
ObjectsState* SidebarModel::loaded_objects(const std::string& schema) {
    if (schemas.state != SchemaListState::State::Loaded) return nullptr;
    for (auto& e : schemas.entries)
        if (e.name == schema)
            return e.objects.state == ObjectsState::State::Loaded ? &e.objects : nullptr;
    return nullptr;
}

void SidebarModel::forget_object(const std::string& schema, const std::string& name, bool view) {
    if (auto* state = loaded_objects(schema)) {
        object_ops::remove_from_list(view ? state->objects.views : state->objects.tables, name);
        // A materialized view is held twice, as a name among the views and as a schema object, so
        // both must go or is_materialized_view would still find it.
        if (view)
            std::erase_if(state->objects.objects, [&](const SchemaObject& o) {
                return o.kind == SchemaObjectKind::MaterializedView && o.name == name;
            });
    }
    // This part runs even when the lists are not loaded, because columns, expansion and selection
    // are kept apart from them and would otherwise pass to a later table of the same name.
    const TableKey key{schema, name};
    table_columns.erase(key);
    expanded_tables.erase(key);
    if (selected_table == key) selected_table.reset();
}

void SidebarModel::rename_object(const std::string& schema, const std::string& old_name,
                                 const std::string& new_name, bool view) {
    if (auto* state = loaded_objects(schema)) {
        object_ops::rename_in_list(view ? state->objects.views : state->objects.tables, old_name,
                                   new_name);
        // A renamed materialized view stays one: its menu keeps Refresh and drops it as such.
        if (view)
            for (auto& o : state->objects.objects)
                if (o.kind == SchemaObjectKind::MaterializedView && o.name == old_name)
                    o.name = new_name;
    }
    // The columns read and the expansion go with the table: none stays for a later one of the name.
    const TableKey from{schema, old_name};
    const TableKey to{schema, new_name};
    // The target is cleared first because inserting a node under a key that already exists leaves
    // the old value in place, and the new name would show another table's columns.
    table_columns.erase(to);
    // Moves the map node itself, so the columns are neither copied nor read again after a rename.
    if (auto columns = table_columns.extract(from)) {
        columns.key() = to;
        table_columns.insert(std::move(columns));
    }
    expanded_tables.erase(to);
    if (expanded_tables.erase(from) > 0) expanded_tables.insert(to);
    if (selected_table == from) selected_table = to;
}

void SidebarModel::forget_routine(const std::string& schema, const RoutineInfo& routine) {
    if (auto* state = loaded_objects(schema))
        object_ops::forget_routine(state->objects.routines, routine);
}

void SidebarModel::replace_schema_objects(const std::string& schema,
                                          std::vector<SchemaObject> objects) {
    if (auto* state = loaded_objects(schema)) state->objects.objects = std::move(objects);
}

bool SidebarModel::is_materialized_view(const std::string& schema, const std::string& name) const {
    const auto* e = entry(schema);
    if (schemas.state != SchemaListState::State::Loaded || !e ||
        e->objects.state != ObjectsState::State::Loaded)
        return false;
    return std::ranges::any_of(e->objects.objects.objects, [&](const SchemaObject& o) {
        return o.kind == SchemaObjectKind::MaterializedView && o.name == name;
    });
}

// Starts a new session of the tree. Raising load_generation makes late answers for objects and
// columns stale, and raising the other counter does the same for database list reloads: if it goes
// from 4 to 5, an answer tagged 4 is ignored. The selected schema is left alone so that
// apply_full_load can try to keep it.
std::uint64_t SidebarModel::begin_full_load() {
    ++load_generation;
    ++database_list_generation;
    schemas = SchemaListState{};
    return load_generation;
}

AfterFullLoad SidebarModel::apply_full_load(std::uint64_t generation,
                                            std::expected<FullLoad, std::string> result) {
    if (generation != load_generation) return {};
    // On failure only the list's state and error change; the record and the server facts of an
    // earlier load stay as they were.
    if (!result) {
        schemas.state = SchemaListState::State::Failed;
        schemas.error = result.error();
        return {AfterFullLoad::Step::Rebuild, {}};
    }
    auto& load = *result;
    server_version = load.server_version;
    security = load.security;
    roundtrip = load.latency;
    capabilities = load.capabilities;
    database_list_error = load.database_list_error;
    schema_infos = load.schemas;
    database_catalog = load.catalog;
    // The record comes from the job, which read it afresh, so the kind and the database used below
    // match the server that was really reached.
    connection = load.record;
    const DbKind kind = connection->kind;

    std::vector<std::string> names;
    names.reserve(schema_infos.size());
    for (const auto& info : schema_infos) names.push_back(info.name);
    std::optional<std::string> chosen;
    // Only a database the server still lists counts as kept: one dropped meanwhile, or missing
    // on the server an edited connection now reaches, is not selected again on its own.
    const bool kept =
        selected_schema && std::find(names.begin(), names.end(), *selected_schema) != names.end();
    // In the MySQL family the selection is kept even when the list does not name it, though `kept`
    // is then false. Other engines fall through to the schema marked as default, and then to
    // default_schema.
    if (selected_schema && (is_mysql_family(kind) || kept)) chosen = selected_schema;
    if (!chosen)
        for (const auto& info : schema_infos)
            if (info.is_default) {
                chosen = info.name;
                break;
            }
    if (!chosen) chosen = app_state::default_schema(kind, connection->database, names);

    schemas.state = SchemaListState::State::Loaded;
    schemas.entries.clear();
    // Each entry starts without objects, so nothing read in the earlier session is shown under the
    // new one.
    for (const auto& info : schema_infos) schemas.entries.push_back({info.name, {}});
    // The choice is returned as a step, not set here. select_schema answers false for a name that
    // is already selected, so with the old value left in place choosing the same schema again
    // would look like no change.
    selected_schema.reset();

    if (restore_last_database) {
        // Cleared before the lookup, so the remembered database is tried once and a later refresh
        // does not pull the user away from what they have since chosen.
        restore_last_database = false;
        std::optional<std::string> target;
        const auto last =
            services_.last_database ? services_.last_database(connection_id) : std::nullopt;
        // Without a database list there is nothing to check the remembered name against, so target
        // stays empty and `chosen` decides.
        if (!database_list_error) {
            if (schema_is_database(kind))
                target =
                    app_state::pick_remembered_database(connection->database, last, chosen, names);
            else if (has_catalog_kind(kind) && database_catalog)
                target = app_state::pick_remembered_database(connection->database, last,
                                                             database_catalog->current,
                                                             database_catalog->databases);
        }
        // The remembered target outranks `chosen`. Where databases are catalogs above the schemas
        // the database itself has to change; elsewhere picking the schema is enough.
        if (target) {
            if (has_catalog_kind(kind)) return {AfterFullLoad::Step::SetDatabase, *target};
            return {AfterFullLoad::Step::SelectSchema, *target};
        }
    }
    if (chosen) return {AfterFullLoad::Step::SelectSchema, *chosen, kept};
    return {AfterFullLoad::Step::Rebuild, {}};
}

// Raises only the database list's own counter, so loads of objects and columns under way remain
// valid. Of two reloads started in a row, only the second one's answer is applied.
std::optional<std::uint64_t> SidebarModel::begin_database_reload() {
    if (!connection) return std::nullopt;
    return ++database_list_generation;
}

bool SidebarModel::apply_database_reload(std::uint64_t generation, DatabaseListReload result) {
    if (generation != database_list_generation) return false;
    switch (result.databases_state) {
        case DatabaseListReload::Databases::NotAttempted:
            break;
        // A failed read keeps the databases listed before and records the error beside them; the
        // schemas below are still updated if the job brought any.
        case DatabaseListReload::Databases::Failed:
            database_list_error = result.databases_error;
            break;
        case DatabaseListReload::Databases::Listed:
            if (database_catalog) database_catalog->databases = result.databases;
            database_list_error.reset();
            break;
    }
    if (result.schemas && schemas.state == SchemaListState::State::Loaded) {
        std::vector<SchemaEntry> next;
        for (const auto& info : *result.schemas) {
            SchemaEntry e{info.name, {}};
            // Schemas that are still listed keep their objects, so refreshing the list neither
            // empties the open tree nor forces another read.
            if (const auto* old = entry(info.name)) e.objects = old->objects;
            next.push_back(std::move(e));
        }
        // The selected schema stays even when the server no longer lists it, so the tree does not
        // vanish under the user. With "logs" selected and a new list of "app" and "shop", the
        // entries become app, shop, logs, while schema_infos holds only the two.
        if (selected_schema) {
            const bool listed = std::any_of(next.begin(), next.end(), [&](const SchemaEntry& e) {
                return e.name == *selected_schema;
            });
            if (!listed)
                if (const auto* old = entry(*selected_schema)) next.push_back(*old);
        }
        schemas.entries = std::move(next);
        schema_infos = std::move(*result.schemas);
    }
    return true;
}

// True means the schema is now marked as loading and the caller must start the job. A load already
// running is never doubled, not even with `force`, which matters only for objects already loaded;
// a failed load may be repeated without it.
bool SidebarModel::begin_objects_load(const std::string& schema, bool force) {
    if (!connection || schemas.state != SchemaListState::State::Loaded) return false;
    for (auto& e : schemas.entries) {
        if (e.name != schema) continue;
        using S = ObjectsState::State;
        if (e.objects.state == S::Loading) return false;
        if (e.objects.state == S::Loaded && !force) return false;
        e.objects.state = S::Loading;
        return true;
    }
    return false;
}

bool SidebarModel::apply_objects(std::uint64_t generation, const std::string& schema,
                                 std::expected<SchemaObjects, std::string> result) {
    // A load started before the last full load belongs to another database or session.
    if (generation != load_generation) return false;
    // Columns of this schema go even when the load failed, since they belong to the older reading.
    // The expanded tables stay noted, so reload_expanded_columns can ask for theirs again.
    for (auto it = table_columns.begin(); it != table_columns.end();)
        it = it->first.first == schema ? table_columns.erase(it) : std::next(it);
    for (auto& e : schemas.entries) {
        if (e.name != schema) continue;
        if (result) {
            e.objects.state = ObjectsState::State::Loaded;
            e.objects.objects = std::move(*result);
        } else {
            e.objects.state = ObjectsState::State::Failed;
            e.objects.error = result.error();
        }
        return true;
    }
    return true;
}

// Meant to follow a successful apply_objects: it returns nothing unless the objects are loaded.
// Expanded tables that the new list lacks are forgotten, and for the rest the columns are reset
// and the keys returned for the caller to load.
std::vector<TableKey> SidebarModel::reload_expanded_columns(const std::string& schema) {
    std::vector<TableKey> keys;
    const SchemaEntry* e = entry(schema);
    if (!e || e->objects.state != ObjectsState::State::Loaded) return keys;
    const auto& tables = e->objects.objects.tables;
    for (auto it = expanded_tables.begin(); it != expanded_tables.end();) {
        if (it->first != schema) {
            ++it;
            continue;
        }
        if (std::find(tables.begin(), tables.end(), it->second) == tables.end()) {
            it = expanded_tables.erase(it);
            continue;
        }
        table_columns[*it] = ColumnsState{};
        keys.push_back(*it);
        ++it;
    }
    return keys;
}

// True asks the caller to read the columns again, which is needed only while the table is open;
// for a closed one they are read when it is next expanded.
bool SidebarModel::forget_columns(const TableKey& key) {
    table_columns.erase(key);
    if (!expanded_tables.contains(key) || !connection) return false;
    table_columns[key] = ColumnsState{};
    return true;
}

bool SidebarModel::toggle_table(const std::string& table) {
    if (!selected_schema) return false;
    TableKey key{*selected_schema, table};
    // erase reports whether the table was open, so a single call both closes it and tells the two
    // cases apart. The columns stay cached for the next time.
    if (expanded_tables.erase(key)) return false;
    expanded_tables.insert(key);
    const auto it = table_columns.find(key);
    // Columns loaded or still being loaded are not asked for twice, but a failed read is: closing
    // and opening the table is a retry.
    if (it != table_columns.end() && it->second.state != ColumnsState::State::Failed) return false;
    if (!connection) return false;
    table_columns[key] = ColumnsState{};
    return true;
}

bool SidebarModel::apply_columns(
    std::uint64_t generation, const TableKey& key,
    std::expected<std::pair<std::vector<Column>, std::vector<std::string>>, std::string> result) {
    if (generation != load_generation) return false;
    ColumnsState state;
    if (result) {
        state.state = ColumnsState::State::Loaded;
        state.columns = std::move(result->first);
        state.child_tables = std::move(result->second);
    } else {
        state.state = ColumnsState::State::Failed;
        state.error = result.error();
    }
    // Stored even if the table was closed meanwhile, so opening it again needs no read.
    table_columns[key] = std::move(state);
    return true;
}

bool SidebarModel::select_schema(const std::string& name) {
    if (selected_schema == name) return false;
    // A name the server did not list gets an entry of its own, because begin_objects_load looks
    // for the schema among the entries and would refuse one it cannot find.
    if (schemas.state == SchemaListState::State::Loaded && !entry(name))
        schemas.entries.push_back({name, {}});
    selected_schema = name;
    return true;
}

bool SidebarModel::set_database(const std::string& name) {
    // Comes before the check for the same name: an explicit choice ends the restoring of the last
    // database even when nothing has to change.
    restore_last_database = false;
    if (database_catalog && database_catalog->current == name) return false;
    selected_schema.reset();
    table_columns.clear();
    expanded_tables.clear();
    return true;
}

bool SidebarModel::apply_connection_update(const storage::StoredConnectionConfig& record) {
    if (record.id != connection_id) return false;
    connection = record;
    // The edited record may reach another server, so the columns are dropped, while the set of
    // expanded tables is kept.
    table_columns.clear();
    return true;
}

void SidebarModel::set_filter(std::string_view text) {
    // Trimmed and folded once here, because the rows are matched against the folded form. A filter
    // of blanks becomes empty and so hides nothing.
    filter_text = lib::search_fold(storage::trim_white_space(text));
}

void SidebarModel::toggle_folder(FolderKind kind, bool expanded) {
    // Only closed folders are remembered, so one that was never touched is open.
    if (expanded)
        collapsed_folders.erase(kind);
    else
        collapsed_folders.insert(kind);
}

std::optional<std::string> SidebarModel::selected_row_id() const {
    if (!selected_table) return std::nullopt;
    // Must be put together just as build_tree_items does for table rows, or the selected row is
    // not found.
    return tree_row_id("tbl", {selected_table->first, selected_table->second});
}

// Builds the whole tree anew and replaces row_refs_ with it, so ids from an earlier build can be
// looked up only if the same row still exists. Every state short of loaded objects ends early with
// a single status row.
std::vector<TreeRow> SidebarModel::build_tree_items() {
    std::map<std::string, RowRef> refs;
    std::vector<TreeRow> top;
    auto reg = [&refs](std::string_view prefix, const std::vector<std::string>& parts, RowRef ref) {
        auto id = tree_row_id(prefix, parts);
        refs[id] = std::move(ref);
        return id;
    };
    auto status = [&](std::string_view part, RowRef::Type type, std::string label, bool disabled) {
        TreeRow row;
        row.id = reg("status", {std::string(part)}, make_ref(type));
        row.label = std::move(label);
        row.disabled = disabled;
        top.push_back(std::move(row));
    };
    // The looks are filled in before refs is moved away. The explicit move is needed since top is
    // captured by reference and a plain return would copy it.
    auto finish = [&] {
        describe_all(top, refs);
        row_refs_ = std::move(refs);
        return std::move(top);
    };

    switch (schemas.state) {
        case SchemaListState::State::Connecting:
            status("connecting", RowRef::Type::Loading,
                   i18n::t("shell.sidebar.connecting_sidebar_state"), true);
            return finish();
        case SchemaListState::State::Failed:
            status("failed", RowRef::Type::Retry,
                   i18n::t("shell.sidebar.connection_failed_retry", {{"err", schemas.error}}),
                   false);
            return finish();
        case SchemaListState::State::Loaded:
            break;
    }
    if (!selected_schema) {
        status("no-db", RowRef::Type::Message, i18n::t("shell.sidebar.no_database_selected_prompt"),
               true);
        return finish();
    }
    const SchemaEntry* e = entry(*selected_schema);
    // A selected schema that has no entry, or whose read has not begun, shows as loading too, so
    // the tree is never blank.
    if (!e || e->objects.state == ObjectsState::State::NotLoaded ||
        e->objects.state == ObjectsState::State::Loading) {
        status("loading", RowRef::Type::Loading, i18n::t("shell.sidebar.loading_sidebar_objects"),
               true);
        return finish();
    }
    if (e->objects.state == ObjectsState::State::Failed) {
        status("load-failed", RowRef::Type::Retry,
               i18n::t("shell.sidebar.load_failed_retry", {{"err", e->objects.error}}), false);
        return finish();
    }

    const std::string& schema = *selected_schema;
    const auto& objects = e->objects.objects;
    auto passes = [this](const std::string& name) {
        return filter_text.empty() || lib::search_holds(name, filter_text);
    };
    std::map<FolderKind, std::vector<TreeRow>> lists;
    auto leaf = [](std::string id, std::string label, bool disabled = false) {
        TreeRow row;
        row.id = std::move(id);
        row.label = std::move(label);
        row.disabled = disabled;
        return row;
    };

    for (const auto& table : objects.tables) {
        if (!passes(table)) continue;
        auto& list = lists[FolderKind::Tables];
        list.push_back(
            leaf(reg("tbl", {schema, table}, make_ref(RowRef::Type::Table, table)), table));
        const TableKey key{schema, table};
        list.back().expanded = expanded_tables.contains(key);
        // Partitions and columns follow their table in the same flat list, not as its children,
        // which is why the folder's count has to leave them out further down.
        if (!list.back().expanded) continue;
        const auto it = table_columns.find(key);
        // An open table with no column state at all reads as loading, as happens after
        // apply_objects or a changed record has dropped it.
        if (it == table_columns.end() || it->second.state == ColumnsState::State::Loading) {
            list.push_back(
                leaf(reg("col-loading", {schema, table}, make_ref(RowRef::Type::Loading)),
                     i18n::t("shell.sidebar.loading_sidebar_objects"), true));
        } else if (it->second.state == ColumnsState::State::Failed) {
            list.push_back(leaf(reg("col-error", {schema, table}, make_ref(RowRef::Type::Message)),
                                it->second.error, true));
        } else {
            for (const auto& child : it->second.child_tables)
                list.push_back(leaf(reg("part", {schema, table, child},
                                        make_ref(RowRef::Type::ChildTable, child, table)),
                                    child));
            for (const auto& column : it->second.columns)
                list.push_back(
                    leaf(reg("col", {schema, table, column.name}, column_ref(column, table)),
                         column.name));
        }
    }
    for (const auto& view : objects.views)
        if (passes(view))
            lists[FolderKind::Views].push_back(
                leaf(reg("view", {schema, view}, make_ref(RowRef::Type::View, view)), view));
    for (const auto kind : {RoutineKind::Function, RoutineKind::Procedure}) {
        for (const auto& routine : objects.routines) {
            if (routine.kind != kind || !passes(routine.name)) continue;
            // Counted over the whole list and not just the rows that pass the filter, so the
            // suffix does not come and go while typing. f(int) and f(text) give 2 and both show
            // their arguments; a function and a procedure that share a name give 1 each.
            const auto same = std::count_if(
                objects.routines.begin(), objects.routines.end(),
                [&](const RoutineInfo& r) { return r.kind == kind && r.name == routine.name; });
            RowRef ref = make_ref(RowRef::Type::Routine, routine.name);
            ref.detail = routine.arguments;
            ref.routine_kind = kind;
            ref.overloaded = same >= 2;
            const auto folder =
                kind == RoutineKind::Function ? FolderKind::Functions : FolderKind::Procedures;
            // The arguments are part of the id, since overloads would otherwise share one id and
            // the last would overwrite the others' reference.
            lists[folder].push_back(
                leaf(reg("routine",
                         {schema, kind == RoutineKind::Function ? "FUNCTION" : "PROCEDURE",
                          routine.name, routine.arguments.value_or("")},
                         std::move(ref)),
                     routine.name));
        }
    }
    for (const auto& object : objects.objects) {
        const auto folder = folder_of(object.kind);
        if (!folder || !passes(object.name)) continue;
        lists[*folder].push_back(
            leaf(reg("object", {schema, std::string(object_key(object.kind)), object.name},
                     object_ref(object)),
                 object.name));
    }

    // Extensions do not count as content: a schema that holds nothing else shows the "empty"
    // message and, below it, the Extensions folder.
    bool all_empty = true;
    for (const auto& [kind, list] : lists)
        if (kind != FolderKind::Extensions && !list.empty()) all_empty = false;
    if (all_empty) {
        // With a filter on, an empty tree says only that nothing matched, which is not the same as
        // a database without tables.
        const std::string label = !filter_text.empty() ? i18n::t("shell.sidebar.no_matches")
                                  : is_mongo() ? i18n::t("shell.sidebar.no_collections_in_database")
                                               : i18n::t("shell.sidebar.no_tables_in_database");
        status("empty", RowRef::Type::Message, label, true);
    }
    for (const auto kind : kFolderOrder) {
        auto it = lists.find(kind);
        if (it == lists.end() || it->second.empty()) continue;
        // Counts objects, not rows. The prefix "col" covers columns as well as their loading and
        // error rows, so one open table with a partition and four columns is six rows but counts
        // as 1.
        const auto count = static_cast<std::size_t>(
            std::count_if(it->second.begin(), it->second.end(), [](const TreeRow& row) {
                return !row.id.starts_with("col") && !row.id.starts_with("part");
            }));
        TreeRow folder;
        folder.id = reg("folder", {std::string(folder_key(kind))}, folder_ref(kind, count));
        folder.label = folder_label(kind, is_mongo());
        // A filter opens every folder so that matches are not hidden. The closed folders stay
        // remembered and close again once the filter is cleared.
        folder.expanded = !(filter_text.empty() && collapsed_folders.contains(kind));
        folder.children = std::move(it->second);
        top.push_back(std::move(folder));
    }
    return finish();
}

std::string SidebarModel::card_details() const {
    if (!connection) return {};
    std::vector<std::string> parts;
    std::string engine(storage::engine_display_name(connection->kind));
    if (server_version) engine += " " + *server_version;
    parts.push_back(std::move(engine));
    // A file-based connection shows its path in place of host and port, which would read like
    // "localhost:3306".
    if (connection->path)
        parts.push_back(connection->path->string());
    else
        parts.push_back(fmt::format("{}:{}", connection->host, connection->port));
    if (auto badge = connection_status::security_badge_text(security, connection->ssh.has_value()))
        parts.push_back(badge->label);
    if (roundtrip)
        parts.push_back(
            i18n::t("shell.sidebar.roundtrip", {{"time", sidebar::latency_text(*roundtrip)}}));
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += " \u00b7 ";
        out += part;
    }
    return out;
}

std::optional<std::string> SidebarModel::latency_text() const {
    if (!roundtrip) return std::nullopt;
    // Qualified with the namespace because inside the class the plain name finds this method,
    // which takes no argument, and hides the free function.
    return sidebar::latency_text(*roundtrip);
}

std::optional<std::string> SidebarModel::card_database() const {
    if (!connection || schemas.state != SchemaListState::State::Loaded) return std::nullopt;
    // These two have a fixed label, whatever schema is selected.
    if (connection->kind == DbKind::Sqlite || connection->kind == DbKind::DuckDb) return "main";
    if (!selected_schema) return i18n::t("shell.sidebar.no_database_selected_label");
    if (!database_catalog) return selected_schema;
    return database_catalog->current + " \u00b7 " + *selected_schema;
}

}  // namespace velmo::ui::sidebar
