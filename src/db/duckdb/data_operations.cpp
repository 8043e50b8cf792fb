// Counting, paging, streaming, importing, row edits and table copies of the DuckDB driver.

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/row_edit.h"
#include "db/duckdb/csv_file_import.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/duckdb/import_appender.h"
#include "db/duckdb/statement_runner.h"
#include "db/duckdb/table_description.h"
#include "db/import/import_loop.h"
#include "db/import/key_pieces.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/duckdb/table_copy_text.h"
#include "db/sql/duckdb_types.h"
#include "db/sql/grid_filter.h"
#include "db/sql/import_statement.h"
#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/table_copy.h"
#include "db/sql/table_copy_ddl.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::duckdb {

namespace {

// An import batch: four engine vectors of rows (each batch is one query, whose start-up on the
// engine's threads costs more than its rows below that), and never more than 16 MiB of values,
// so memory stays that of one batch and a failed batch names a short range of lines.
constexpr std::size_t kImportBatchRows = 8192;
constexpr std::size_t kImportBatchBytes = std::size_t{16} << 20;

// For each column, the type its imported text is read as first where its own type would read it
// otherwise (see duckdb_text_read_type). None where the table cannot be described: the insert
// then tells why.
std::vector<std::optional<std::string>> column_read_types(duckdb_connection connection,
                                                          const std::string& schema,
                                                          const std::string& table,
                                                          const std::vector<std::string>& columns) {
    // A table that cannot be described gives an empty list and no error. import_csv_file reads an
    // index past the end of the list as no cast, so an empty list leaves its fields as plain
    // texts.
    auto described = read_table_columns(connection, schema, table);
    if (!described) return {};
    std::vector<std::optional<std::string>> types;
    for (const std::string& name : columns) {
        // The match is by exact name. A name that is not found still pushes an empty entry,
        // because the result is read by position and must stay in step with the columns list.
        const auto column =
            std::ranges::find(described->columns, name, &driver::ColumnDescription::name);
        types.push_back(column == described->columns.end()
                            ? std::nullopt
                            : sql::duckdb_text_read_type(column->column_type));
    }
    return types;
}

}  // namespace

// The statement is built before a connection is taken, so a filter that cannot be rendered fails
// without touching the database.
DbResult<std::uint64_t> DuckDbDriver::count_rows(const std::string& schema,
                                                 const std::string& table,
                                                 const std::vector<FilterCondition>& filter) const {
    GridQuery query;
    query.conditions = filter;
    auto statement = sql::build_count_sql(kDialectDuckDb, schema, table, query);
    if (!statement) return std::unexpected(statement.error());
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    return query_scalar((*connection)->get(), *statement);
}

DbResult<QueryResult> DuckDbDriver::fetch_rows(const std::string& schema, const std::string& table,
                                               const PageRequest& page) const {
    // A page size of 100 asks the engine for 101 rows. The largest 64-bit value is passed on as it
    // is, because adding one would wrap it to a limit of 0.
    const std::uint64_t limit = page.page_size == std::numeric_limits<std::uint64_t>::max()
                                    ? page.page_size
                                    : page.page_size + 1;
    auto statement =
        sql::build_page_sql(kDialectDuckDb, schema, table, page.query, limit, page.offset());
    if (!statement) return std::unexpected(statement.error());
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto prepared = prepare((*connection)->get(), statement->sql);
    if (!prepared) return std::unexpected(prepared.error());
    // Declared after the connection and the prepared statement, so it is destroyed before both of
    // them.
    ResultHandle result;
    // Nothing interrupts this connection.
    if (auto done = bind_and_execute(prepared->get(), statement->params, result); !done)
        return std::unexpected(unasked_interrupt_failure(done.error()));
    // One row past the page tells whether more rows exist (the truncated flag).
    auto rows = collect_rows(result.get(), page.page_size);
    if (!rows) return std::unexpected(unasked_interrupt_failure(rows.error()));
    return QueryResult::of_rows(std::move(*rows));
}

// Reads the result through a cursor and hands it over in batches, so only one batch of rows is
// gathered here at a time. The callback returning true stops the reading, and the call then ends
// as cancelled without a row count.
DbResult<std::uint64_t> DuckDbDriver::stream_rows(const std::string& schema,
                                                  const std::string& table, const GridQuery& query,
                                                  std::uint64_t batch_size,
                                                  const RowBatchCallback& callback) const {
    auto select = sql::filtered_select(kDialectDuckDb, schema, table, query);
    if (!select) return std::unexpected(select.error());
    const SqlWithParams statement = sql::render_statement(kDialectDuckDb, *select);
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    auto prepared = prepare((*connection)->get(), statement.sql);
    if (!prepared) return std::unexpected(prepared.error());
    // Nothing interrupts this connection: a stop is the callback's.
    ResultHandle result;
    if (auto started = bind_and_stream(prepared->get(), statement.params, result); !started)
        return std::unexpected(unasked_interrupt_failure(started.error()));
    auto cursor = RowCursor::open(result.get());
    if (!cursor) return std::unexpected(cursor.error());
    // A batch size of 0 is taken as 1, so the rows go out one by one.
    const std::uint64_t size = batch_size == 0 ? 1 : batch_size;
    // A copy kept for the whole loop: every new batch is built from it after the one before was
    // delivered.
    const std::vector<ResultColumn> columns = cursor->columns();
    const std::size_t width = columns.size();
    ResultSet batch(columns);
    std::uint64_t delivered = 0;
    bool sent_any = false;
    for (;;) {
        // Three outcomes: an error ends the call, false is the end of the rows, and true means
        // that the cursor stands on a row whose cells can be read.
        auto more = cursor->next();
        if (!more) return std::unexpected(unasked_interrupt_failure(more.error()));
        if (!*more) break;
        std::span<CellValue> row = batch.append_empty_row();
        for (std::size_t c = 0; c < width; ++c) row[c] = cursor->cell(c);
        // Checked after the append, so a batch goes out as soon as it is full. With a size of 2,
        // five rows leave here as 2 and 2, and the fifth waits for the delivery after the loop.
        if (batch.row_count() >= size) {
            delivered += batch.row_count();
            sent_any = true;
            if (callback(batch)) return std::unexpected(DbError::cancelled());
            batch = ResultSet(columns);
        }
    }
    // Delivers what the loop left over. An empty result still sends one empty batch, so the
    // callback learns the columns. Four rows at a size of 2 send nothing more here, since both
    // batches went out full.
    if (!sent_any || !batch.empty()) {
        delivered += batch.row_count();
        if (callback(batch)) return std::unexpected(DbError::cancelled());
    }
    return delivered;
}

// Tries the engine's own file reader first and falls back to writing batches through the appender.
// In stop mode the batches share one transaction with the emptying of the table; in skip mode no
// transaction is opened here.
DbResult<driver::ImportSummary> DuckDbDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const ImportOptions& options, const ImportProgress& progress,
    const std::atomic<bool>& cancel) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    if (columns.empty())
        return std::unexpected(DbError::invalid_data("No columns selected for import"));
    if (auto checked = sql::check_import_policy(kDialectDuckDb, columns, options.conflict);
        !checked)
        return std::unexpected(checked.error());
    const duckdb_connection raw = (*connection)->get();
    // Needed by both ways of importing: the file reader only borrows the list, and the batch
    // insert below takes it by move, so the file reader has to be tried first.
    auto read_types = column_read_types(raw, schema, table, columns);
    // Must come before BEGIN TRANSACTION, because import_csv_file opens and ends a transaction of
    // its own. An empty answer means that it kept nothing and the batches take over; a summary or
    // a cancel is final.
    if (const auto& origin = rows.origin()) {
        if (auto read = import_csv_file(raw, schema, table, columns, read_types, *origin, options,
                                        progress, cancel))
            return std::move(*read);
    }
    const bool in_transaction = !options.skip_failed_rows;
    if (in_transaction) {
        if (auto begun = run_batch(raw, "BEGIN TRANSACTION"); !begun)
            return std::unexpected(begun.error());
    }
    // Stop mode undoes everything, the emptying included, unless COMMIT went through.
    const auto finish = [&](DbResult<driver::ImportSummary> outcome) {
        // Runs on success too. After a COMMIT that went through there is no transaction left to
        // undo, so the outcome of this ROLLBACK is ignored and the given outcome is returned
        // unchanged.
        if (in_transaction) (void)run_batch(raw, "ROLLBACK");
        return outcome;
    };
    // Comes after BEGIN TRANSACTION, so that in stop mode a later failure brings the old rows
    // back. In skip mode the DELETE stands on its own and is not undone by later failures.
    if (options.empty_first) {
        if (auto emptied = execute_stmt(
                raw, {"DELETE FROM " + sql::qualified_name(kDialectDuckDb, schema, table), {}});
            !emptied)
            return finish(std::unexpected(emptied.error()));
    }
    auto insert =
        sql::import_insert_from_statement(kDialectDuckDb, schema, table, columns, options.conflict,
                                          "appended_data", std::move(read_types));
    if (!insert) return finish(std::unexpected(insert.error()));
    import::ImportBatchLimits<import::Row> limits;
    limits.max_items = kImportBatchRows;
    limits.max_bytes = kImportBatchBytes;
    limits.size_of = import::estimated_row_bytes;
    // Lines updating by key go in the file's order: a key repeated within one statement would
    // keep only one of its lines.
    const std::vector<std::size_t> keys = import::updated_key_positions(columns, options.conflict);
    // The appender goes before COMMIT or ROLLBACK, with nothing left staged.
    auto summary = [&] {
        // Takes the SQL text out of the insert statement, which must not be used again after this
        // point.
        ImportAppender appender(raw, std::move(insert->sql), columns);
        return import::import_source(
            options.skip_failed_rows, limits, rows, progress, cancel,
            [&](std::span<const import::Row> batch)
                -> std::expected<std::vector<import::ItemFailure>, DbError> {
                return import::write_in_key_pieces(
                    batch, keys,
                    [&](std::span<const import::Row> piece)
                        -> std::expected<std::vector<import::ItemFailure>, DbError> {
                        // In skip mode the failures come back as a list and the import goes on. In
                        // stop mode the first failed piece becomes an error.
                        if (options.skip_failed_rows) return appender.write_each(piece);
                        if (auto written = appender.write(piece); !written)
                            return std::unexpected(written.error());
                        // An empty list says that no row of this piece failed.
                        return std::vector<import::ItemFailure>{};
                    });
            });
    }();
    // Covers a stop as well as a failure: in stop mode finish rolls the transaction back before
    // the error is returned.
    if (!summary) return finish(std::move(summary));
    if (in_transaction) {
        // A COMMIT that fails is reported as the import's failure, even though the batches were
        // written without one.
        if (auto committed = run_batch(raw, "COMMIT"); !committed)
            return finish(std::unexpected(committed.error()));
    }
    return finish(std::move(summary));
}

namespace {

// Tells whether an edit must be written with literals instead of bound parameters. The test is on
// the start of the type's text: UNION(i INTEGER, s VARCHAR) counts, INTEGER does not.
bool touches_union_column(const RowEdit& edit,
                          const std::vector<driver::ColumnDescription>& columns) {
    const auto is_union = [&](const std::string& name) {
        for (const auto& column : columns)
            if (column.name == name) return column.column_type.starts_with("UNION(");
        // A name that the table does not have counts as no union, and the edit goes on with bound
        // parameters.
        return false;
    };
    const auto any = [&](const std::vector<driver::ColumnValue>& values) {
        return std::any_of(values.begin(), values.end(), [&](const driver::ColumnValue& value) {
            return is_union(value.column);
        });
    };
    if (const auto* insert = std::get_if<RowEdit::Insert>(&edit.value)) return any(insert->values);
    // The key counts along with the changes, because the whole statement is inlined at once and
    // the key's values stand in it too.
    if (const auto* update = std::get_if<RowEdit::Update>(&edit.value))
        return any(update->changes) || any(update->key);
    // Reached only when the edit is neither an insert nor an update; std::get throws if it is not
    // a delete either.
    return any(std::get<RowEdit::Delete>(edit.value).key);
}

}  // namespace

// Checks only the values that an edit writes, not its key. A delete writes none, so it passes an
// empty list of columns.
std::optional<DbError> DuckDbDriver::refuse_union_literals(
    const RowEdit& edit, const std::vector<driver::ColumnDescription>& columns) const {
    std::vector<driver::WrittenColumn> written;
    std::vector<const CellValue*> values;
    const auto add = [&](const std::vector<driver::ColumnValue>& changed) {
        for (const auto& value : changed)
            for (const auto& column : columns)
                if (column.name == value.column) {
                    // The two lists grow together, so the position of a column is also the
                    // position of its value. The pointers refer into the edit, which outlives the
                    // check.
                    written.push_back({column.name, column.column_type});
                    values.push_back(&value.value);
                }
    };
    if (const auto* insert = std::get_if<RowEdit::Insert>(&edit.value)) add(insert->values);
    if (const auto* update = std::get_if<RowEdit::Update>(&edit.value)) add(update->changes);
    // The edit is passed as a single row, which is why the callback ignores its row index and
    // looks up the value by column alone.
    return refuse_unreadable_texts(written, 1,
                                   [&](std::size_t, std::size_t column) { return values[column]; });
}

// Applies the edits in order inside one transaction: either all of them are committed, or the
// first failure rolls back those before it. The result is the sum of the changed rows.
DbResult<std::uint64_t> DuckDbDriver::apply_row_edits(const std::string& schema,
                                                      const std::string& table,
                                                      const std::vector<RowEdit>& edits,
                                                      const TableKeyInfo& key) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    const duckdb_connection raw = (*connection)->get();
    // Read before the transaction begins, so a failure here can return directly with nothing to
    // roll back.
    auto columns = read_table_columns(raw, schema, table);
    if (!columns) return std::unexpected(columns.error());
    std::vector<std::pair<std::string, std::string>> column_types;
    for (const auto& column : columns->columns)
        column_types.emplace_back(column.name, column.column_type);
    if (auto begun = run_batch(raw, "BEGIN TRANSACTION"); !begun)
        return std::unexpected(begun.error());
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < edits.size(); ++index) {
        const RowEdit& edit = edits[index];
        const auto fail = [&](DbError inner) {
            (void)run_batch(raw, "ROLLBACK");
            // The position is counted from zero: if the third edit fails, the error carries index
            // 2 around the inner failure.
            return std::unexpected(DbError::change(index, std::move(inner)));
        };
        // The lookup and the statement below both use this adjusted edit, so the row that was
        // counted is the row that is changed.
        const RowEdit keyed = driver::with_single_precision_key(edit, columns->columns, "float");
        // An edit without a key has no row to look up and goes straight to its statement.
        if (const auto* row_key = keyed.key()) {
            // The key is wrapped as a removal only to give duckdb_edit_read_types an edit that
            // holds the key's columns and nothing else; no row is deleted here.
            auto matches = query_scalar(
                raw, sql::duckdb_edit_read_types(
                         sql::count_key_matches_statement(kDialectDuckDb, schema, table, *row_key),
                         RowEdit::remove(*row_key), column_types));
            if (!matches) return fail(matches.error());
            // The count sees the edits already made in this transaction. If edit 0 deletes a row
            // and edit 1 updates the same key, the second lookup finds 0 rows and the whole set is
            // rolled back.
            if (auto error = driver::row_count_error(table, *matches)) return fail(*error);
        }
        // The lookup above has pinned exactly one row inside this transaction.
        auto statement =
            sql::row_edit_statement(kDialectDuckDb, schema, table, keyed, false, key.row_id_column);
        if (!statement) return fail(statement.error());
        statement = sql::duckdb_edit_read_types(*statement, keyed, column_types);
        // A bound number is a BIGINT, which no union member of a narrower type takes; a literal
        // picks its member as the value's own type does, where that member is the value's own.
        if (touches_union_column(edit, columns->columns)) {
            // Both checks have to pass before the parameters are inlined, and a refusal by either
            // one undoes the earlier edits too.
            if (auto refused = refuse_union_literals(edit, columns->columns)) return fail(*refused);
            if (auto moved = refuse_member_moves(raw, schema, table, keyed, columns->columns))
                return fail(*moved);
            // The values now stand in the SQL text, so the parameter list is left empty and
            // nothing is bound on execution.
            statement = SqlWithParams{sql_params::inline_params(kDialectDuckDb, *statement), {}};
        }
        auto changed = execute_stmt(raw, *statement);
        if (!changed) return fail(changed.error());
        total += *changed;
    }
    // The outcome is kept before the ROLLBACK that follows, so a failed COMMIT is reported with
    // its own error while its transaction is still ended.
    auto committed = run_batch(raw, "COMMIT");
    (void)run_batch(raw, "ROLLBACK");
    if (!committed) return std::unexpected(committed.error());
    return total;
}

// Builds the statements of a copy without running them; it only reads the catalog. Their order
// matters to whoever runs them: the table first, then its indexes, then the rows.
DbResult<std::vector<SqlWithParams>> DuckDbDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    const duckdb_connection raw = (*connection)->get();
    const std::string new_name(sql_split::trim_white_space(new_table));
    if (new_name.empty())
        return std::unexpected(DbError::invalid_data("New table name cannot be empty"));
    auto meta = read_relation_meta(raw, schema, source);
    if (!meta) return std::unexpected(meta.error());
    // Two levels: the read itself may fail, or it may succeed and find no such relation. A view is
    // answered like a missing table, since only tables are copied.
    const auto& relation = *meta;
    if (!relation || relation->is_view)
        return std::unexpected(DbError::query("Table " + source + " does not exist"));
    auto create = sql::duckdb::rewrite_create_table(strip_trailing_semicolons(relation->sql),
                                                    schema, source, new_name);
    if (!create) return std::unexpected(create.error());
    std::vector<SqlWithParams> statements{{std::move(*create), {}}};

    // Asks for the index names of the whole schema, not just those of the source table, because a
    // copy's name must not meet an index of another table. The database is named because
    // duckdb_indexes() also lists attached ones.
    auto names = query_values(raw, {"SELECT index_name FROM duckdb_indexes() WHERE database_name "
                                    "= current_database() AND schema_name = ?",
                                    {CellValue::from_text(schema)}});
    if (!names) return std::unexpected(names.error());
    std::vector<std::string> taken;
    for (const auto& row : *names)
        if (const auto* text = std::get_if<TextValue>(&row[0].value)) taken.push_back(text->text);
    // The new table's own name is reserved as well, so no index copy is given it.
    taken.push_back(new_name);
    auto indexes = read_indexes(raw, schema, source);
    if (!indexes) return std::unexpected(indexes.error());
    for (const DuckDbIndexRow& index : *indexes) {
        std::string copy_name =
            sql::copy_index_name(index.name, source, new_name, sql::no_length_limit, taken);
        auto rewritten = sql::duckdb::rewrite_create_index(strip_trailing_semicolons(index.sql),
                                                           copy_name, schema, new_name);
        if (!rewritten) return std::unexpected(rewritten.error());
        statements.push_back({std::move(*rewritten), {}});
        // Each chosen name is reserved for the rounds that follow, so two indexes of the source
        // cannot end up with the same copy name.
        taken.push_back(std::move(copy_name));
    }
    if (copy_rows) {
        auto columns = read_table_columns(raw, schema, source);
        if (!columns) return std::unexpected(columns.error());
        // Generated columns compute their values and refuse given ones.
        const std::vector<std::string>& generated = columns->generated_columns;
        // The insert names its columns, in the table's order. For a table with a, b and a
        // generated c, the list is a and b.
        std::vector<std::string> column_names;
        for (const auto& column : columns->columns)
            if (std::find(generated.begin(), generated.end(), column.name) == generated.end())
                column_names.push_back(column.name);
        auto insert =
            sql::copy_rows_statement(kDialectDuckDb, schema, source, new_name, column_names);
        if (!insert) return std::unexpected(insert.error());
        statements.push_back(std::move(*insert));
    }
    return statements;
}

}  // namespace velmo::db::duckdb
