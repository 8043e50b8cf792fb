#pragma once

// The New Table form without a window: the table name, the column rows, the foreign-key rows with
// their referenced tables and columns, the ClickHouse options and skip-index rows, all as plain
// values the form's widgets write into. `build` checks them in order and turns them into the
// dialect's CREATE TABLE statements, or answers the first message; it changes nothing and calls
// no database, so the preview can run it on every keystroke.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/new_name_check.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/create_table/clickhouse_create_table.h"
#include "db/sql/sql_literal.h"
#include "storage/driver_opening.h"

namespace velmo::ui::object_ops::create_table_form {

struct ColumnRow {
    std::string name;
    std::string type;
    std::string default_text;
    bool nullable = true;
    bool primary_key = false;
    bool auto_increment = false;

    // Ticking Primary Key clears Nullable; clearing it leaves Nullable as it is.
    void set_primary_key(bool on) {
        primary_key = on;
        if (on) nullable = false;
    }
};

// A select over texts with at most one chosen text (which may be missing from the items: a
// kept choice of a renamed column).
struct Select {
    std::vector<std::string> items;
    std::optional<std::string> chosen;
};

struct ForeignKeyRow {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;      // grows with every confirmed referenced table
    std::optional<std::string> error;  // the referenced columns failed to load
    Select column;
    Select ref_table;
    Select ref_column;
    Select on_update;
    Select on_delete;
};

struct SkipIndexRow {
    std::string name;
    std::string expression;
    std::string type = "minmax";
    std::string granularity;
};

struct CreateTableModel {
    std::string database;
    std::uint8_t dialect = 0;
    db::driver::DriverCapabilities capabilities = db::driver::kDefaultCapabilities;
    std::string table_name;
    std::string comment;
    std::string engine;
    std::string collation;
    std::string order_by = "id";
    std::string partition_by;
    std::string primary_key;
    std::string ttl;
    std::vector<ColumnRow> columns;
    std::vector<SkipIndexRow> skip_indexes;
    std::vector<std::string> tables;  // the database's tables, once loaded
    std::optional<std::string> tables_error;
    std::vector<ForeignKeyRow> foreign_keys;
    std::uint64_t next_foreign_key_id = 0;
    // How the connection's MySQL-family sessions read a quoted text, once read from the server.
    db::sql::MySqlEscapes escapes = db::sql::MySqlEscapes::Backslash;
    // The message of the last Create Table that could not build; the footer shows it.
    std::optional<std::string> submit_error;
    bool preview_open = false;
    bool foreign_keys_open = false;
};

// The parts of the form a dialect lays out.
struct FormParts {
    bool comment_beside_name = true;  // else ClickHouse's card holds it, or there is none
    bool table_options = false;       // MySQL's engine and collation
    bool clickhouse_options = false;  // engine, keys, TTL and skip indexes
    bool foreign_keys = true;
    bool key_columns = true;  // the Primary and Auto-increment check boxes of each column
    const char* engine_placeholder_key = "query.table_forms.engine_placeholder";
    bool operator==(const FormParts&) const = default;
};
FormParts form_parts(std::uint8_t dialect);

// A new form: one "id" row of the dialect's id type (primary key with auto-increment, except on
// ClickHouse), engine "MergeTree" on ClickHouse and "InnoDB" elsewhere, ORDER BY "id".
CreateTableModel new_model(std::string database, std::uint8_t dialect,
                           db::driver::DriverCapabilities capabilities);

struct CreateTablePlan {
    std::vector<db::driver::SqlWithParams> statements;
    std::string table_name;                             // trimmed
    std::vector<db::driver::NewName> typed_names = {};  // the table's and its columns'
};

std::expected<CreateTablePlan, std::string> build(const CreateTableModel& model);
// What the SQL preview lists: each statement with its terminator, or the first message.
std::expected<std::vector<std::string>, std::string> preview_statements(
    const CreateTableModel& model);
// Create Table: the plan, or none with the message kept in `submit_error`.
std::optional<CreateTablePlan> submit(CreateTableModel& model);

// --- Column rows.

// A blank row: empty texts, Nullable on.
void add_column(CreateTableModel& model);
// A blank row directly below `index`; nothing past the end.
void insert_column_after(CreateTableModel& model, std::size_t index);
// Removes the row and refreshes the foreign-key column choices; nothing past the end.
void remove_column(CreateTableModel& model, std::size_t index);

// --- Foreign-key rows.

struct NamedColumn {
    std::string name;
    bool allows_null = true;
};
// The rows with a name, trimmed, in order; duplicates kept.
std::vector<NamedColumn> column_name_list(const CreateTableModel& model);

inline constexpr std::string_view kReferentialActions[] = {"NO ACTION", "RESTRICT", "CASCADE",
                                                           "SET NULL", "SET DEFAULT"};

// "(this table)" in the current language.
std::string own_table_label();
// The own-table entry, then the tables in order.
std::vector<std::string> referenced_table_items(const std::vector<std::string>& tables);
bool references_own_table(const ForeignKeyRow& row);
// The chosen action, "NO ACTION" when none.
std::string chosen_action(const Select& select);
// "Foreign key %{index}: %{message}".
std::string foreign_key_row_error(std::size_t index, const std::string& message);

// Appends a row and returns its id; the section opens to show it.
std::uint64_t add_foreign_key_row(CreateTableModel& model);
void remove_foreign_key_row(CreateTableModel& model, std::uint64_t id);
ForeignKeyRow* find_foreign_key_row(CreateTableModel& model, std::uint64_t id);
// What the row shows under its selects: its load failure, else a missing local column, else a
// missing own-table referenced column.
std::optional<std::string> foreign_key_warning(const CreateTableModel& model,
                                               const ForeignKeyRow& row);

// A kept choice that is not among the texts goes to their end.
void set_choices_keep_choice(Select& select, std::vector<std::string> texts);
void set_choices_and_select(Select& select, std::vector<std::string> texts,
                            const std::optional<std::string>& choose);

using TableList = std::expected<std::vector<std::string>, std::string>;
struct ColumnList {
    std::vector<std::string> names;
    std::optional<std::string> default_column;  // the first primary-key column
};
using ColumnListResult = std::expected<ColumnList, std::string>;

void apply_referenced_tables(CreateTableModel& model, TableList result);

// The columns to load for a confirmed referenced table.
struct ColumnLoad {
    std::uint64_t row_id = 0;
    std::uint64_t generation = 0;
    std::string table;
};
// Records the choice; answers the load to start, or none (own table, no driver, no such row).
std::optional<ColumnLoad> on_referenced_table_changed(CreateTableModel& model, std::uint64_t id,
                                                      const std::string& table, bool has_driver);
// False when the row is gone or a newer choice was made: nothing changed.
bool apply_referenced_columns(CreateTableModel& model, ColumnListResult result, std::uint64_t id,
                              std::uint64_t generation);
// The local-column choices (and own-table referenced columns) follow the column names.
void refresh_foreign_key_columns(CreateTableModel& model);

// Background halves: each opens the driver through `opener` and makes one call.
TableList fetch_table_names(const storage::DriverOpener& opener, const std::string& database);
ColumnListResult fetch_column_names(const storage::DriverOpener& opener,
                                    const std::string& database, const std::string& table);
// The escape mode of the connection's sessions; none when it cannot be read.
std::optional<db::sql::MySqlEscapes> fetch_session_escapes(const storage::DriverOpener& opener,
                                                           const std::string& database);

// --- Skip indexes.

// Granularity: empty is 1, else an optional "+" and decimal digits of a positive 32-bit number.
std::expected<db::sql::create_table_form::SkipIndexDef, std::string> skip_index_from_row(
    const SkipIndexRow& row);

}  // namespace velmo::ui::object_ops::create_table_form
