/*
 * Decides for each installed query result whether the grid may edit it, and ends with either an
 * edit target or a stored reason. on_result clears the earlier state, finds the table from the
 * column origins, and takes its structure from the cache or a background read; apply_structure
 * then builds the column map and the target. Both endings pass through set_target, which also
 * gives the grid its copy settings, and then emit editability_changed. set_target reads driver_
 * and identity_, so they must be assigned before it is called.
 */
#include "ui/content/editing/result_editing.h"

#include "db/mongo/tree/cells.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "ui/content/editing/assigned_columns.h"
#include "ui/content/editing/read_only_reason.h"
#include "ui/content/grid/data_grid.h"

namespace velmo::ui::content::editing {

ResultEditing::ResultEditing(grid::DataGrid* grid)
    : QObject(grid), grid_(grid), editor_(new GridEditor(grid, "result")) {}

bool ResultEditing::on_result(const std::shared_ptr<const db::driver::Driver>& driver,
                              const std::string& statement, const result_edit::Origins& origins,
                              bool read_only_connection, const StructureStore& store) {
    // Asked before this object changes anything: on false the earlier target, reason and pending
    // structure read all stay.
    if (!editor_->result_installed()) return false;
    // A read still pending belongs to the earlier result; its callback would otherwise apply that
    // table's columns and key to the new rows.
    shape_task_.cancel();
    driver_ = driver;
    // Needs driver_ already replaced, since without a target the copy check is built from it. The
    // new result thus starts read-only, with cells that can be copied as literals while its
    // structure is being read.
    set_target(std::nullopt);
    reason_.reset();
    // Without a driver the result stays read-only with no reason, and no signal is emitted.
    if (!driver) return true;
    if (read_only_connection) {
        refuse({"query.editing.read_only_connection", {}});
        return true;
    }
    // MongoDB results are judged by their document origins alone; the statement text is shell.
    const bool mongo = driver->dialect() == db::driver::kDialectNone;
    auto target = mongo ? result_edit::mongo_target(origins)
                        : result_edit::sql_target(driver->dialect(), statement, origins);
    if (!target) {
        refuse(std::move(target.error()));
        return true;
    }
    // Stays empty without a cache; the read then uses ticket 0 and stores nothing.
    std::optional<SchemaKey> key;
    if (store.cache) {
        key = table_key(store.connection_id, store.database, target->schema, target->table);
        if (const auto cached = store.cache->get(*key)) {
            apply_structure(driver, origins, mongo, *target, *cached);
            return true;
        }
    }
    // The work captures copies, so it does not depend on the caller's arguments outliving this
    // call. The ticket is taken while the lambda is built, before the read starts, and goes to
    // insert with what was read. A failed read is not cached, so the next result on that table
    // reads again.
    shape_task_.run(
        this,
        [driver, target = *target, cache = store.cache, key,
         ticket = key ? store.cache->begin_read(*key) : 0] {
            auto described = driver->describe_table(target.schema, target.table);
            if (described && cache)
                cache->insert(*key, ticket,
                              std::make_shared<const db::driver::TableDescription>(*described));
            return described;
        },
        [this, driver, origins, mongo,
         target = *target](db::driver::DbResult<db::driver::TableDescription> described) {
            if (!described) {
                refuse({"query.editing.failed_read_table_structure",
                        {{"err", described.error().display()}}});
                return;
            }
            apply_structure(driver, origins, mongo, target, *described);
        });
    return true;
}

void ResultEditing::apply_structure(const std::shared_ptr<const db::driver::Driver>& driver,
                                    const result_edit::Origins& origins, bool mongo,
                                    const result_edit::ResultTarget& target,
                                    const db::driver::TableDescription& described) {
    result_edit::TableShape shape;
    for (const auto& column : described.columns.columns) shape.columns.push_back(column.name);
    shape.primary_key = described.columns.primary_key;
    auto map = mongo ? result_edit::mongo_column_map(origins, shape)
                     : result_edit::sql_column_map(origins, target, shape);
    if (!map) {
        refuse(std::move(map.error()));
        return;
    }
    EditTarget edit{driver,          target.schema,
                    target.table,    shape.primary_key,
                    std::move(*map), described.columns.read_only_columns};
    edit.generated_columns = described.columns.generated_columns;
    edit.typed_numbers = mongo;
    // key_map gets one entry per result column, so its positions match those of origins: "_id",
    // "name" and a column without an origin give "_id", nothing, nothing.
    if (mongo) {
        edit.stored_cell = db::mongo::tree::stored_cell;
        // The "_id" is never edited, yet it is what locates each document.
        for (const auto& origin : origins)
            edit.key_map.push_back(origin && origin->column == "_id"
                                       ? std::optional<std::string>("_id")
                                       : std::nullopt);
    }
    edit.read_only_described =
        read_only_described(described.columns.columns, described.columns.read_only_columns);
    edit.assigned_columns =
        server_assigned_columns(driver->dialect(), described.columns.columns,
                                described.columns.primary_key, described.columns.read_only_columns);
    // Must be set before set_target below, which copies it into the grid's copy table. After a
    // later refusal the old value remains but is not read, because there is no target.
    identity_ = grid::identity_copy(*driver, described.columns.columns);
    // Statements on such a table are kept as they run: a failure part-way is not undone.
    if (const auto& engine = described.columns.engine;
        !mongo && engine && lib::ascii_lower(*engine) != "innodb")
        edit.commit_warning =
            lib::i18n::t("query.editing.storage_engine_no_transactions", {{"p0", *engine}});
    set_target(std::move(edit));
    emit editability_changed(true, {});
}

void ResultEditing::refuse(result_edit::Refusal reason) {
    // Stored before the signal, so a listener calling read_only_reason already gets the new
    // reason.
    reason_ = std::move(reason);
    set_target(std::nullopt);
    emit editability_changed(false, QString::fromStdString(reason_->text()));
}

void ResultEditing::set_target(std::optional<EditTarget> target) {
    // An editable result's rows copy as INSERTs into its table, naming the columns it holds.
    // Any result's cell copies as a literal checked by the engine as those INSERTs are.
    grid::CopyTable copy;
    if (!target && driver_) copy.check = grid::engine_write_check(driver_);
    if (target)
        copy = {target->schema,
                target->table,
                grid::engine_write_check(target->driver),
                target->column_map,
                target->generated_columns,
                identity_};
    // Set after the branch above, because the assignment there replaces the whole CopyTable.
    copy.statement_limit = grid::engine_statement_limit(target ? target->driver : driver_);
    grid_->set_copy_table(std::move(copy));
    // Moved from last; the copy settings above still read the target.
    editor_->set_target(std::move(target));
}

}  // namespace velmo::ui::content::editing
