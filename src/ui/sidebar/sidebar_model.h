#pragma once

// The object tree of one connection without a window: the schema list with its lazily loaded
// objects, the database catalog, the choices, the filter and the rows built from all of it.
// Background loads hand their results to the `apply_*` functions together with the generation
// they were started under; a result from an older generation is dropped, so a late answer for
// an old database never lands in the new one (schemas of two databases often share names).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/schema_objects.h"
#include "lib/latency_text.h"
#include "storage/connection_record.h"
#include "ui/connection_status/connection_security.h"

namespace velmo::ui::sidebar {

using db::driver::RoutineInfo;
using db::driver::RoutineKind;
using db::driver::SchemaObject;
using db::driver::SchemaObjectKind;

enum class FolderKind : std::uint8_t {
    Tables,
    Views,
    Functions,
    Procedures,
    Sequences,
    Types,
    Extensions,
    Events,
    Dictionaries,
};
inline constexpr FolderKind kFolderOrder[] = {
    FolderKind::Tables,     FolderKind::Views,     FolderKind::Functions,
    FolderKind::Procedures, FolderKind::Sequences, FolderKind::Types,
    FolderKind::Extensions, FolderKind::Events,    FolderKind::Dictionaries,
};
std::string_view folder_key(FolderKind kind);

struct SchemaObjects {
    std::vector<std::string> tables;
    std::vector<std::string> views;
    std::vector<RoutineInfo> routines;
    std::vector<SchemaObject> objects;
    bool operator==(const SchemaObjects&) const = default;
};

struct ObjectsState {
    enum class State : std::uint8_t { NotLoaded, Loading, Loaded, Failed };
    State state = State::NotLoaded;
    SchemaObjects objects;
    std::string error;
};

struct SchemaEntry {
    std::string name;
    ObjectsState objects;
};

struct SchemaListState {
    enum class State : std::uint8_t { Connecting, Loaded, Failed };
    State state = State::Connecting;
    std::vector<SchemaEntry> entries;
    std::string error;
};

struct SchemaInfo {
    std::string name;
    bool is_system = false;
    bool is_default = false;
    std::optional<std::uint64_t> object_count;  // where the engine's listing counts them
};

struct DatabaseCatalog {
    std::string current;
    std::vector<std::string> databases;
};

struct Column {
    std::string name;
    std::string data_type;
};

struct ColumnsState {
    enum class State : std::uint8_t { Loading, Loaded, Failed };
    State state = State::Loading;
    std::vector<Column> columns;
    std::vector<std::string> child_tables;
    std::string error;
};

using TableKey = std::pair<std::string, std::string>;  // schema, table

// What one row stands for.
struct RowRef {
    enum class Type : std::uint8_t {
        Folder,
        Table,
        View,
        Routine,
        SchemaObject,
        ChildTable,
        Column,
        Retry,
        Loading,
        Message
    };
    Type type = Type::Message;
    FolderKind folder = FolderKind::Tables;
    std::size_t count = 0;
    std::string name;
    std::optional<std::string> detail;  // routine identity arguments or object detail
    RoutineKind routine_kind = RoutineKind::Function;
    SchemaObjectKind object_kind = SchemaObjectKind::Sequence;
    bool overloaded = false;
    std::string data_type;
    std::string table;  // the table of a column or child-table row
};

// How a row's texts are drawn: objects plainly, a folder as a small heading, a column with its
// type in the monospace font, a retry row in the alert colour, status rows muted.
enum class RowLook : std::uint8_t { Object, Folder, Column, Alert, Muted };

struct TreeRow {
    std::string id;
    std::string label;
    // Drawn after the label in muted text: a folder's count, a column's type, an overload's
    // arguments, an object's detail.
    std::string suffix;
    RowLook look = RowLook::Muted;
    std::vector<TreeRow> children;
    bool expanded = false;
    bool disabled = false;
};

// The prefix and each part, every part after U+001F.
std::string tree_row_id(std::string_view prefix, const std::vector<std::string>& parts);

// The answer of a full load.
struct FullLoad {
    storage::StoredConnectionConfig record;
    std::vector<SchemaInfo> schemas;
    std::optional<std::string> server_version;
    std::optional<DatabaseCatalog> catalog;
    std::optional<connection_status::ConnectionSecurity> security;
    std::optional<std::chrono::nanoseconds> latency;
    db::driver::DriverCapabilities capabilities;
    std::optional<std::string> database_list_error;
};

// The answer of a database-list reload.
struct DatabaseListReload {
    std::optional<std::vector<SchemaInfo>> schemas;  // none when it failed
    enum class Databases : std::uint8_t { NotAttempted, Listed, Failed };
    Databases databases_state = Databases::NotAttempted;
    std::vector<std::string> databases;
    std::string databases_error;
};

// What the view must do after a full load was applied.
struct AfterFullLoad {
    enum class Step : std::uint8_t { Nothing, SelectSchema, SetDatabase, Rebuild };
    Step step = Step::Nothing;
    std::string name;
    // The schema to select is the one selected before the load, and the server still lists it.
    bool kept = false;
};

// Where the view finds the remembered database and the defaults.
struct ModelServices {
    std::function<std::optional<std::string>(const std::string& connection_id)> last_database;
};

class SidebarModel {
  public:
    explicit SidebarModel(std::string connection_id, ModelServices services = {});

    // Full load: raises both generations and shows the connecting state; the value to carry.
    std::uint64_t begin_full_load();
    // Applies a full load of `generation`; nothing happens for an old one.
    AfterFullLoad apply_full_load(std::uint64_t generation,
                                  std::expected<FullLoad, std::string> result);

    // Database-list reload; none while there is no record.
    std::optional<std::uint64_t> begin_database_reload();
    bool apply_database_reload(std::uint64_t generation, DatabaseListReload result);

    // Objects load of one schema: true when a job must start (the entry is then Loading).
    bool begin_objects_load(const std::string& schema, bool force);
    // Dropped when a full load started since (`generation` is the load generation at the start).
    bool apply_objects(std::uint64_t generation, const std::string& schema,
                       std::expected<SchemaObjects, std::string> result);

    // After a schema's objects came in again: its expanded tables that still exist are Loading
    // (their columns must be read again), the ones that went are collapsed.
    std::vector<TableKey> reload_expanded_columns(const std::string& schema);

    // The table's columns changed on the server: the read ones are dropped; true when the table
    // is expanded and they must be read again.
    bool forget_columns(const TableKey& key);
    // Expands or collapses a table; true when its columns must be loaded.
    bool toggle_table(const std::string& table);
    bool apply_columns(
        std::uint64_t generation, const TableKey& key,
        std::expected<std::pair<std::vector<Column>, std::vector<std::string>>, std::string>
            result);

    // Choosing a schema: false when it already was the selected one.
    bool select_schema(const std::string& name);
    // Switching database: false when nothing changes (the current database already).
    bool set_database(const std::string& name);
    // An edited record of this connection (false for another id).
    bool apply_connection_update(const storage::StoredConnectionConfig& record);

    void set_filter(std::string_view text);
    void toggle_folder(FolderKind kind, bool expanded);

    // The rows and what each stands for.
    std::vector<TreeRow> build_tree_items();
    const std::map<std::string, RowRef>& row_refs() const { return row_refs_; }
    std::optional<std::string> selected_row_id() const;

    // The card's detail line and database line.
    std::string card_details() const;
    std::optional<std::string> card_database() const;
    std::optional<std::string> latency_text() const;

    // Edits of the cached objects after an operation succeeded; a schema whose objects are not
    // loaded keeps its state. A dropped or renamed object that is the selected one is cleared or
    // follows the new name.
    void forget_object(const std::string& schema, const std::string& name, bool view);
    void rename_object(const std::string& schema, const std::string& old_name,
                       const std::string& new_name, bool view);
    void forget_routine(const std::string& schema, const RoutineInfo& routine);
    void replace_schema_objects(const std::string& schema, std::vector<SchemaObject> objects);
    // Whether the schema's loaded objects list a materialized view of that name.
    bool is_materialized_view(const std::string& schema, const std::string& name) const;

    bool is_mongo() const;
    std::optional<storage::DbKind> kind() const;
    bool read_only() const;
    // The templates and starter queries of kinds without a dialect fall back to MySQL's.
    std::uint8_t dialect() const;
    // SQLite and DuckDB databases are files; MongoDB creates databases through its own operations.
    bool can_create_database() const;
    const SchemaEntry* entry(const std::string& name) const;

    // State, read by the view and the tests.
    std::string connection_id;
    SchemaListState schemas;
    std::vector<SchemaInfo> schema_infos;
    std::string filter_text;
    std::optional<storage::StoredConnectionConfig> connection;
    std::optional<std::string> selected_schema;
    std::optional<std::string> server_version;
    std::optional<DatabaseCatalog> database_catalog;
    std::optional<std::string> database_list_error;
    std::optional<TableKey> selected_table;
    // The row whose context menu is open, drawn highlighted.
    std::optional<std::string> active_row_id;
    std::optional<connection_status::ConnectionSecurity> security;
    std::optional<std::chrono::nanoseconds> roundtrip;
    std::map<TableKey, ColumnsState> table_columns;
    std::set<TableKey> expanded_tables;
    std::set<FolderKind> collapsed_folders;
    std::uint64_t load_generation = 0;
    std::uint64_t database_list_generation = 0;
    db::driver::DriverCapabilities capabilities;
    bool restore_last_database = true;

  private:
    ObjectsState* loaded_objects(const std::string& schema);

    ModelServices services_;
    std::map<std::string, RowRef> row_refs_;
};

using lib::latency_text;

}  // namespace velmo::ui::sidebar
