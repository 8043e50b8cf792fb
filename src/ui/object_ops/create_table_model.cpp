/*
 * Turns the state of the New Table form into CREATE TABLE statements and keeps the choices in the
 * foreign-key rows in step with the columns, the tables and the loads. The preview and the submit
 * both go through build, which reads the model without changing it, so both get the same
 * statements and the same error messages. Choosing a referenced table goes in three steps:
 * on_referenced_table_changed marks the row and returns a load, fetch_column_names does the query,
 * and apply_referenced_columns writes the answer back by row id and generation. The fetch
 * functions take no model, so a caller can run them in the background and apply the result
 * afterwards.
 */
#include "ui/object_ops/create_table_model.h"

#include <algorithm>
#include <charconv>

#include "db/driver/table_definition.h"
#include "db/sql/create_table/dispatch/create_table_statements.h"
#include "db/sql/create_table/postgres_create_table.h"
#include "db/sql/create_table/type_presets.h"
#include "db/sql/mysql_connection.h"
#include "db/structure/draft.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::object_ops::create_table_form {
namespace {

using db::driver::ColumnDef;
using db::driver::ForeignKeyDef;
using db::driver::IndexDef;
using db::driver::TableOptions;

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// Text of nothing but white space counts as not given, so an option field left blank reaches the
// SQL builders as unset and not as an empty string.
std::optional<std::string> present(std::string_view text) {
    auto out = trimmed(text);
    if (out.empty()) return std::nullopt;
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::string> names_of(const std::vector<NamedColumn>& columns) {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const auto& column : columns) out.push_back(column.name);
    return out;
}

// Compares names exactly, case included. The pointer leads into the given vector and lasts only as
// long as that vector stays unchanged; null means no such column.
const NamedColumn* find_named(const std::vector<NamedColumn>& columns, const std::string& name) {
    for (const auto& column : columns)
        if (column.name == name) return &column;
    return nullptr;
}

// Starts on the first of the referential actions, so a new row has a chosen action without any
// input. The list must not be empty, as front() is taken unconditionally.
Select action_select() {
    Select select;
    for (auto action : kReferentialActions) select.items.emplace_back(action);
    select.chosen = select.items.front();
    return select;
}

// The checks of one foreign-key row, in order; the definition or the row's message.
std::expected<ForeignKeyDef, std::string> foreign_key_def(const CreateTableModel& model,
                                                          const ForeignKeyRow& row,
                                                          const std::vector<NamedColumn>& names,
                                                          const std::string& table) {
    if (!row.column.chosen) return std::unexpected(lib::i18n::t("query.table_forms.fk_no_column"));
    const auto& local = *row.column.chosen;
    // The chosen name is kept as text, so renaming or removing the column in the form leaves a
    // stale choice here; looking it up among the current names catches that before it reaches the
    // SQL.
    const auto* local_column = find_named(names, local);
    if (!local_column)
        return std::unexpected(
            lib::i18n::t("query.table_forms.fk_column_missing", {{"column", local}}));
    if (!row.ref_table.chosen)
        return std::unexpected(lib::i18n::t("query.table_forms.fk_no_ref_table"));
    // A failed column load also empties the referenced columns. Testing the load's error first
    // gives the reader the real cause and not the message about a missing referenced column.
    if (row.error) return std::unexpected(*row.error);
    const bool self = references_own_table(row);
    // The own-table entry holds a translated label, not a name. It is swapped for the table name
    // as typed now, so the reference follows when the table is renamed in the form.
    const std::string ref_table = self ? table : *row.ref_table.chosen;
    if (!row.ref_column.chosen)
        return std::unexpected(lib::i18n::t("query.table_forms.fk_no_ref_column"));
    const auto& ref_column = *row.ref_column.chosen;
    // Only a reference to the new table can be checked here, since its columns are in the form;
    // for another table the choice stands as loaded.
    if (self && !find_named(names, ref_column))
        return std::unexpected(
            lib::i18n::t("query.table_forms.fk_ref_column_missing", {{"column", ref_column}}));
    const auto on_update = chosen_action(row.on_update);
    const auto on_delete = chosen_action(row.on_delete);
    // SET NULL needs a local column that can hold null. allows_null is already false for a
    // primary-key column, even if its nullable box is ticked, so such a column is refused for both
    // UPDATE and DELETE.
    for (const auto& [choice, action] : {std::pair{on_update, "UPDATE"}, {on_delete, "DELETE"}})
        if (choice == "SET NULL" && !local_column->allows_null)
            return std::unexpected(
                lib::i18n::t("query.table_forms.fk_set_null_needs_nullable", {{"action", action}}));
    ForeignKeyDef key;
    // Built from the local side only: table orders with column user_id gives fk_orders_user_id.
    key.name = "fk_" + table + "_" + local;
    // PostgreSQL would cut a longer name, and two keys' names could then meet; left unnamed, it
    // picks a whole name of its own that no other of the table's takes.
    if (model.dialect == 1 &&
        !db::sql::create_table_form::postgres_keeps_whole_in_any_encoding(key.name))
        key.name.clear();
    key.columns = {local};
    // The referenced table is looked for in the form's own database, the one whose tables fill the
    // list.
    key.referenced_schema = model.database;
    key.referenced_table = ref_table;
    key.referenced_columns = {ref_column};
    key.on_update = on_update;
    key.on_delete = on_delete;
    return key;
}

}  // namespace

// The form opens with one ready column, id, in the dialect's default id type. On ClickHouse (4) it
// is a plain column that is not nullable; elsewhere it is also the auto-incrementing primary key.
// The engine text is set for every dialect, but build reads it only for dialects 0 and 4.
CreateTableModel new_model(std::string database, std::uint8_t dialect,
                           db::driver::DriverCapabilities capabilities) {
    CreateTableModel model;
    model.database = std::move(database);
    model.dialect = dialect;
    model.capabilities = capabilities;
    model.engine = dialect == 4 ? "MergeTree" : "InnoDB";
    ColumnRow id;
    id.name = "id";
    id.type = std::string(db::sql::create_table_form::default_id_type(dialect));
    id.nullable = false;
    id.primary_key = dialect != 4;
    id.auto_increment = dialect != 4;
    model.columns.push_back(std::move(id));
    return model;
}

// Checks the table name, then the columns, then the skip indexes or the foreign keys, and stops at
// the first problem with a message for the user. The result depends only on the model, so it can
// be called on every change.
std::expected<CreateTablePlan, std::string> build(const CreateTableModel& model) {
    const std::string table = trimmed(model.table_name);
    if (table.empty())
        return std::unexpected(lib::i18n::t("query.table_forms.table_name_required"));

    std::vector<ColumnDef> columns;
    IndexDef primary;
    primary.kind = db::driver::IndexKind::Primary;
    for (std::size_t i = 0; i < model.columns.size(); ++i) {
        const auto& row = model.columns[i];
        const std::string name = trimmed(row.name);
        const std::string type = trimmed(row.type);
        const std::string default_text = trimmed(row.default_text);
        // A row without a name, a default and a key tick counts as untouched and is passed over,
        // even if it has a type. Once one of the three is there, both name and type are required.
        // The number in the message counts passed-over rows too: with id, a blank row and a
        // nameless row with default 0, it names column 3.
        if (name.empty() && default_text.empty() && !row.primary_key) continue;
        if (name.empty() || type.empty())
            return std::unexpected(
                lib::i18n::t("query.table_forms.column_name_and_type_required", {{"n", i + 1}}));
        // Ticked rows join one primary key in row order, so ticking two rows gives a composite key
        // whose first column is the upper row.
        if (row.primary_key) primary.columns.push_back({name, std::nullopt, std::nullopt, false});
        ColumnDef column;
        column.name = name;
        column.data_type = type;
        // A key tick overrides the nullable tick; column_name_list applies the same rule, and the
        // two must agree for the SET NULL check to match the column that is created.
        column.nullable = row.nullable && !row.primary_key;
        column.default_value = db::structure::parse_default_text(default_text);
        column.auto_increment = row.auto_increment;
        columns.push_back(std::move(column));
    }
    if (columns.empty()) return std::unexpected(lib::i18n::t("query.table_forms.columns_required"));
    // The table and column names go along with the plan, each with a label, trimmed just as they
    // stand in the SQL.
    std::vector<db::driver::NewName> typed{{"Table name", table}};
    for (const auto& column : columns) typed.push_back({"Column name", column.name});
    std::vector<IndexDef> indexes;
    if (!primary.columns.empty()) indexes.push_back(std::move(primary));
    const std::optional<std::string> comment = present(model.comment);

    // ClickHouse leaves here with a single statement. Its primary key comes from the text field
    // and not from the row ticks gathered above, and foreign-key rows are not read.
    if (model.dialect == 4) {
        TableOptions options;
        options.engine = present(model.engine);
        options.comment = comment;
        options.order_by = present(model.order_by);
        options.partition_by = present(model.partition_by);
        options.primary_key = present(model.primary_key);
        options.ttl = present(model.ttl);
        std::vector<db::sql::create_table_form::SkipIndexDef> skip_indexes;
        for (const auto& row : model.skip_indexes) {
            // One bad skip index row fails the whole build, as a plan without it would differ from
            // what the form shows.
            auto index = skip_index_from_row(row);
            if (!index) return std::unexpected(index.error());
            skip_indexes.push_back(std::move(*index));
        }
        auto sql = db::sql::create_table_form::clickhouse_create_table_sql(
            model.database, table, columns, skip_indexes, options);
        if (!sql) return std::unexpected(sql.error().display());
        return CreateTablePlan{{{std::move(*sql), {}}}, table, std::move(typed)};
    }

    // By now each named row has passed the checks above, so this list and the column definitions
    // hold the same names in the same order.
    const auto names = column_name_list(model);
    std::vector<ForeignKeyDef> keys;
    for (std::size_t i = 0; i < model.foreign_keys.size(); ++i) {
        auto key = foreign_key_def(model, model.foreign_keys[i], names, table);
        // Rows are numbered from 1 for the reader, so a fault in the first row is reported as row
        // 1.
        if (!key) return std::unexpected(foreign_key_row_error(i + 1, key.error()));
        keys.push_back(std::move(*key));
    }

    // Only the options that apply to the dialect are copied. The model may hold more: with dialect
    // 1 it still has the InnoDB engine text from new_model, which must not get into the statement.
    TableOptions options;
    if (model.dialect == 0) {
        options.engine = present(model.engine);
        options.collation = present(model.collation);
        options.comment = comment;
    } else if (model.dialect == 1 || model.dialect == 5) {
        options.comment = comment;
    }
    auto statements =
        model.dialect == 1
            ? db::sql::create_table_form::postgres_create_table_sql(
                  model.database, table, columns, indexes, keys, options, model.capabilities)
            : db::sql::create_table_form::create_table_statements(model.dialect, model.database,
                                                                  table, columns, indexes, keys,
                                                                  options, model.escapes);
    if (!statements) return std::unexpected(statements.error().display());
    return CreateTablePlan{std::move(*statements), table, std::move(typed)};
}

void add_column(CreateTableModel& model) {
    model.columns.emplace_back();
}

// An index past the end does nothing. The foreign-key lists need no refresh, because the new row
// has no name yet and column_name_list passes nameless rows over.
void insert_column_after(CreateTableModel& model, std::size_t index) {
    if (index >= model.columns.size()) return;
    model.columns.insert(model.columns.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                         ColumnRow{});
}

void remove_column(CreateTableModel& model, std::size_t index) {
    if (index >= model.columns.size()) return;
    model.columns.erase(model.columns.begin() + static_cast<std::ptrdiff_t>(index));
    // The removed column must leave the lists of the foreign-key rows. A row that had chosen it
    // keeps the choice, and foreign_key_warning then reports the column as missing.
    refresh_foreign_key_columns(model);
}

// Names are trimmed and nameless rows left out, so positions here can differ from those in
// model.columns; look columns up by name, not by index. Duplicate names stay in.
std::vector<NamedColumn> column_name_list(const CreateTableModel& model) {
    std::vector<NamedColumn> out;
    for (const auto& row : model.columns) {
        auto name = trimmed(row.name);
        if (name.empty()) continue;
        out.push_back({std::move(name), row.nullable && !row.primary_key});
    }
    return out;
}

// This text is both what the reader sees and the mark by which references_own_table knows a
// self-reference, so both uses must go through this function.
std::string own_table_label() {
    return lib::i18n::t("query.table_forms.fk_self_table");
}

std::vector<std::string> referenced_table_items(const std::vector<std::string>& tables) {
    std::vector<std::string> out;
    out.reserve(tables.size() + 1);
    out.push_back(own_table_label());
    out.insert(out.end(), tables.begin(), tables.end());
    return out;
}

bool references_own_table(const ForeignKeyRow& row) {
    return row.ref_table.chosen && *row.ref_table.chosen == own_table_label();
}

// A select with no choice counts as NO ACTION, so the checks and the definition have an action to
// work with in any case.
std::string chosen_action(const Select& select) {
    return select.chosen.value_or("NO ACTION");
}

std::string foreign_key_row_error(std::size_t index, const std::string& message) {
    return lib::i18n::t("query.table_forms.fk_row_error", {{"index", index}, {"message", message}});
}

// Also opens the foreign-key section, so that the new row is seen. Ids come from a counter that is
// not wound back on removal: a late column load for a removed row finds no row and cannot land in
// a newer one. The referenced columns stay empty until a table is chosen.
std::uint64_t add_foreign_key_row(CreateTableModel& model) {
    model.foreign_keys_open = true;
    ForeignKeyRow row;
    row.id = model.next_foreign_key_id++;
    row.column.items = names_of(column_name_list(model));
    row.ref_table.items = referenced_table_items(model.tables);
    row.on_update = action_select();
    row.on_delete = action_select();
    model.foreign_keys.push_back(std::move(row));
    return model.foreign_keys.back().id;
}

void remove_foreign_key_row(CreateTableModel& model, std::uint64_t id) {
    std::erase_if(model.foreign_keys, [id](const ForeignKeyRow& row) { return row.id == id; });
}

// The pointer leads into model.foreign_keys and must not be kept across adding or removing a row.
// Null means the row is gone, which callers meet when a load outlives its row.
ForeignKeyRow* find_foreign_key_row(CreateTableModel& model, std::uint64_t id) {
    for (auto& row : model.foreign_keys)
        if (row.id == id) return &row;
    return nullptr;
}

// Covers a failed load and choices that no longer match the form's columns. A select still without
// a choice gives no warning here; build refuses it, so a row just added does not start out with a
// complaint.
std::optional<std::string> foreign_key_warning(const CreateTableModel& model,
                                               const ForeignKeyRow& row) {
    if (row.error) return row.error;
    const auto names = column_name_list(model);
    if (row.column.chosen && !find_named(names, *row.column.chosen))
        return lib::i18n::t("query.table_forms.fk_column_missing",
                            {{"column", *row.column.chosen}});
    if (references_own_table(row) && row.ref_column.chosen &&
        !find_named(names, *row.ref_column.chosen))
        return lib::i18n::t("query.table_forms.fk_ref_column_missing",
                            {{"column", *row.ref_column.chosen}});
    return std::nullopt;
}

// Keeps a choice that has dropped out of the list by adding it at the end. With id and email as
// the new texts and user_id chosen, the items become id, email, user_id, so the row still shows
// what the warning is about.
void set_choices_keep_choice(Select& select, std::vector<std::string> texts) {
    if (select.chosen && !contains(texts, *select.chosen)) texts.push_back(*select.chosen);
    select.items = std::move(texts);
}

// Unlike set_choices_keep_choice, this drops what is not in the list: the select ends up with no
// choice if the wanted text is absent. Do not pass the select's own chosen as the wanted text,
// since it is reset before it is read.
void set_choices_and_select(Select& select, std::vector<std::string> texts,
                            const std::optional<std::string>& choose) {
    select.items = std::move(texts);
    select.chosen.reset();
    if (choose && contains(select.items, *choose)) select.chosen = choose;
}

void apply_referenced_tables(CreateTableModel& model, TableList result) {
    if (!result)
        model.tables_error =
            lib::i18n::t("query.table_forms.fk_table_load_failed", {{"error", result.error()}});
    else
        model.tables = std::move(*result);
    // Runs after a failure too, with whatever tables the model already has, so the rows still
    // offer the own table.
    const auto items = referenced_table_items(model.tables);
    for (auto& row : model.foreign_keys) {
        // A copy is needed, because set_choices_and_select clears the select's choice before it
        // looks at the wanted one.
        auto chosen = row.ref_table.chosen;
        set_choices_and_select(row.ref_table, items, chosen);
    }
}

// Returns a load only if the columns must come from the server; a vanished row, the own table or a
// missing driver give none. For the own table the columns are filled in at once from the form.
std::optional<ColumnLoad> on_referenced_table_changed(CreateTableModel& model, std::uint64_t id,
                                                      const std::string& table, bool has_driver) {
    const auto names = column_name_list(model);
    std::optional<std::string> own_default;
    for (const auto& row : model.columns) {
        if (!row.primary_key) continue;
        auto name = trimmed(row.name);
        if (find_named(names, name)) own_default = std::move(name);
        // Only the first ticked row can supply the default. If it has no name yet, there is no
        // default, even if a later key column has one.
        break;
    }
    auto* row = find_foreign_key_row(model, id);
    if (!row) return std::nullopt;
    row->ref_table.chosen = table;
    // Makes any load still under way for this row stale. After users and then orders are chosen,
    // the answer for users carries a number one behind and is dropped. It is raised for the own
    // table too, so a late answer cannot overwrite the form's own columns.
    ++row->generation;
    row->error.reset();
    if (table == own_table_label()) {
        set_choices_and_select(row->ref_column, names_of(names), own_default);
        return std::nullopt;
    }
    if (!has_driver) return std::nullopt;
    return ColumnLoad{row->id, row->generation, table};
}

// False means the answer was out of date and nothing changed; true means the row changed, which
// includes a failed load.
bool apply_referenced_columns(CreateTableModel& model, ColumnListResult result, std::uint64_t id,
                              std::uint64_t generation) {
    auto* row = find_foreign_key_row(model, id);
    if (!row || row->generation != generation) return false;
    if (!result) {
        // Emptying the list keeps a column of the table chosen before from staying selected under
        // the new one. The error set next blocks the submit until a table is chosen again.
        set_choices_and_select(row->ref_column, {}, std::nullopt);
        row->error =
            lib::i18n::t("query.table_forms.fk_columns_load_failed", {{"error", result.error()}});
        return true;
    }
    set_choices_and_select(row->ref_column, std::move(result->names), result->default_column);
    return true;
}

void refresh_foreign_key_columns(CreateTableModel& model) {
    const auto names = names_of(column_name_list(model));
    for (auto& row : model.foreign_keys) {
        set_choices_keep_choice(row.column, names);
        // Only a self-reference takes its referenced columns from the form; the loaded columns of
        // other tables are left alone.
        if (references_own_table(row)) set_choices_keep_choice(row.ref_column, names);
    }
}

TableList fetch_table_names(const storage::DriverOpener& opener, const std::string& database) {
    auto driver = opener();
    if (!driver) return std::unexpected(driver.error());
    auto tables = (*driver)->list_tables(database);
    if (!tables) return std::unexpected(tables.error().display());
    return std::move(*tables);
}

ColumnListResult fetch_column_names(const storage::DriverOpener& opener,
                                    const std::string& database, const std::string& table) {
    auto driver = opener();
    if (!driver) return std::unexpected(driver.error());
    // The description carries the primary key, which the column listing does not.
    auto description = (*driver)->describe_table(database, table);
    if (!description) return std::unexpected(description.error().display());
    ColumnList out;
    for (const auto& column : description->columns.columns) out.names.push_back(column.name);
    // With a composite key only its first column is suggested; without a primary key the select
    // starts with no choice.
    if (!description->columns.primary_key.empty())
        out.default_column = description->columns.primary_key.front();
    return out;
}

// Gives no value both when the connection fails and when the query does; the error text is not
// passed on, so the caller can tell only that the session's escapes are unknown.
std::optional<db::sql::MySqlEscapes> fetch_session_escapes(const storage::DriverOpener& opener,
                                                           const std::string& database) {
    auto driver = opener();
    if (!driver) return std::nullopt;
    auto escapes = db::sql::mysql_session_escapes(**driver, database);
    if (!escapes) return std::nullopt;
    return *escapes;
}

// Only the granularity is checked here; name, expression and type are trimmed and handed on even
// if empty. A blank granularity leaves the definition's own default in place.
std::expected<db::sql::create_table_form::SkipIndexDef, std::string> skip_index_from_row(
    const SkipIndexRow& row) {
    db::sql::create_table_form::SkipIndexDef index;
    std::string_view granularity = lib::trim_white_space(row.granularity);
    if (!granularity.empty()) {
        if (granularity.front() == '+') granularity.remove_prefix(1);
        std::uint32_t value = 0;
        const char* begin = granularity.data();
        const char* end = begin + granularity.size();
        // from_chars stops at the first character it cannot use, so the digits are checked
        // separately. With one leading plus taken off, +8 gives 8, while a lone plus, ++8, 8x and
        // 0 are refused. 4294967296 is refused as well, since it does not fit in 32 bits.
        const bool digits =
            !granularity.empty() && std::all_of(granularity.begin(), granularity.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        if (!digits || ec != std::errc() || ptr != end || value == 0)
            return std::unexpected(lib::i18n::t("query.table_forms.granularity_positive_integer"));
        index.granularity = value;
    }
    index.name = trimmed(row.name);
    index.expression = trimmed(row.expression);
    index.index_type = trimmed(row.type);
    return index;
}

// Decides which parts of the form a dialect gets. ClickHouse swaps the key checkboxes and the
// foreign keys for its own options, in line with build, which reads neither for it.
FormParts form_parts(std::uint8_t dialect) {
    FormParts parts;
    parts.comment_beside_name = dialect != db::driver::kDialectSqlite &&
                                dialect != db::driver::kDialectDuckDb &&
                                dialect != db::driver::kDialectClickHouse;
    parts.table_options = dialect == db::driver::kDialectMySql;
    parts.clickhouse_options = dialect == db::driver::kDialectClickHouse;
    parts.foreign_keys = !parts.clickhouse_options;
    parts.key_columns = !parts.clickhouse_options;
    if (parts.clickhouse_options)
        parts.engine_placeholder_key = "query.table_forms.ch_engine_placeholder";
    return parts;
}

// Leaves submit_error alone, so a half-filled form can show its problem in the preview without
// counting as a failed submit.
std::expected<std::vector<std::string>, std::string> preview_statements(
    const CreateTableModel& model) {
    auto plan = build(model);
    if (!plan) return std::unexpected(plan.error());
    std::vector<std::string> out;
    // SQL Server's texts already end with their terminator.
    for (const auto& statement : plan->statements)
        out.push_back(statement.sql.ends_with(';') ? statement.sql : statement.sql + ";");
    return out;
}

// Writes only submit_error: a failure stores the message and gives no plan, a success clears the
// message of an earlier try.
std::optional<CreateTablePlan> submit(CreateTableModel& model) {
    auto plan = build(model);
    if (!plan) {
        model.submit_error = plan.error();
        return std::nullopt;
    }
    model.submit_error.reset();
    return std::move(*plan);
}

}  // namespace velmo::ui::object_ops::create_table_form
