// Reading a table's rows (pages, counts, export streams), emptying and dropping objects, the
// grid's row edits and CSV imports.

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "db/driver/row_edit.h"
#include "db/import/import_loop.h"
#include "db/import/key_pieces.h"
#include "db/sql/grid_filter.h"
#include "db/sql/import_statement.h"
#include "db/sql/object_statements.h"
#include "db/sql/param_binding.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sqlserver_import.h"
#include "db/sql/sqlserver_table_select.h"
#include "db/sql/sqlserver_text.h"
#include "db/sql/table_copy.h"
#include "db/sql_split/white_space_trim.h"
#include "db/sqlserver/driver.h"
#include "db/sqlserver/runner.h"
#include "db/sqlserver/structure.h"
#include "db/sqlserver/values.h"
#include "lib/ascii_case.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

constexpr driver::SqlDialect kMs = driver::kDialectSqlServer;
// With XACT_ABORT on, a run-time error inside the transaction rolls all of it back instead of only
// the failed statement, so a half-applied set of edits cannot be committed by mistake. The option
// belongs to the session, so commit and rollback both turn it off again before the connection
// serves other work.
constexpr std::string_view kBegin = "SET XACT_ABORT ON; BEGIN TRANSACTION;";
constexpr std::string_view kCommit = "COMMIT TRANSACTION; SET XACT_ABORT OFF;";
// The server may have ended the transaction itself after an error under XACT_ABORT, and a ROLLBACK
// with none open is an error of its own. The @@TRANCOUNT test lets callers send this text without
// knowing which case they are in.
constexpr std::string_view kRollback =
    "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF;";

std::string q(std::string_view name) {
    return sql::quote_ident(kMs, name);
}

// Compares without case, because some callers pass type names already lowered by select_text and
// others pass them as the table's columns report them.
bool is_variant(std::string_view type) {
    return lib::ascii_lower(type) == "sql_variant";
}

bool is_spatial(std::string_view type) {
    return sql::tsql_default_srid(type).has_value();
}

// Spatial columns are read as their SRID and text: each cell becomes the text carrying its SRID.
void read_spatial_cells(driver::ResultSet& rows,
                        const std::vector<sql::SqlServerColumn>& declared) {
    // Cells are matched to declared types by position, so `declared` must be in select order, as
    // select_text fills it. The loop stops at the shorter of the two lists, and NULL cells stay
    // NULL.
    for (std::size_t c = 0; c < declared.size() && c < rows.column_count(); ++c) {
        if (!is_spatial(declared[c].data_type)) continue;
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            CellValue& cell = rows.row(r)[c];
            if (!cell.is_null()) cell = sql::tsql_spatial_cell(cell);
        }
    }
}

// A sql_variant is read as its base type's value, which written back as a literal or a parameter
// loses that type (an int goes back as a bigint, a datetime as an nvarchar): no write takes one.
DbError variant_refusal(std::string_view column) {
    return DbError::invalid_data(fmt::format(
        "Column {} holds sql_variant values, which cannot be written back with their base types",
        q(column)));
}

// The table's SELECT with its filter, rendered with @Pn placeholders.
// `declared`, when given, receives the columns and their declared types in select order.
DbResult<driver::SqlWithParams> select_text(SqlServerConnection& c, const std::string& schema,
                                            const std::string& table,
                                            const std::vector<driver::FilterCondition>& filter,
                                            bool for_script = false,
                                            std::vector<sql::SqlServerColumn>* declared = nullptr) {
    // The columns are read on each call because the SELECT names them one by one. Their types are
    // lowered only in `declared`, whose readers compare with lower-case names; the statement
    // builder gets them as read.
    auto columns = read_columns(c, schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    std::vector<sql::SqlServerColumn> select_columns;
    for (const auto& col : *columns) {
        select_columns.push_back({col.info.name, col.info.data_type});
        if (declared) declared->push_back({col.info.name, lib::ascii_lower(col.info.data_type)});
    }
    auto select = sql::sqlserver_table_select(schema, table, select_columns, filter, for_script);
    if (!select) return std::unexpected(std::move(select.error()));
    return sql::render_statement(kMs, sql::Statement{std::move(*select)});
}

// A column as an ORDER BY item. A bare name binds to the select list's item of that name: a
// geometry or geography sorts by its shown text, not its "SRID;WKT" item; a money, smallmoney or
// hierarchyid, read as text, is named with its table (the FROM's exposed name, two parts, as
// more is deprecated) so it sorts by its value.
std::string sort_term(const std::string& table, const std::string& column,
                      const std::vector<sql::SqlServerColumn>& declared) {
    // A sort column that is not among the table's columns gets an empty type and falls through to
    // its plain quoted name, leaving it to the server to accept or refuse it. The comparisons
    // below are exact, so they rely on the types having been lowered by select_text.
    const auto it = std::ranges::find(declared, column, &sql::SqlServerColumn::name);
    const std::string type = it == declared.end() ? std::string() : it->data_type;
    if (is_spatial(type)) return q(column) + ".ToString()";
    if (type == "money" || type == "smallmoney" || type == "hierarchyid")
        return q(table) + "." + q(column);
    return q(column);
}

// The sort column first, then the row key's other columns: pages stay stable between requests.
std::string row_order(const std::string& table, const std::optional<driver::SortSpec>& sort,
                      const std::vector<std::string>& key,
                      const std::vector<sql::SqlServerColumn>& declared) {
    // With a descending sort on price and a row key of (id, price), both plain int columns, the
    // items are price DESC, then id ASC. The key's own price is left out because SQL Server
    // refuses a column named twice in ORDER BY.
    std::vector<std::string> items;
    if (sort)
        items.push_back(sort_term(table, sort->column, declared) +
                        (sort->direction == driver::SortDirection::Descending ? " DESC" : " ASC"));
    for (const auto& k : key)
        if (!sort || k != sort->column) items.push_back(sort_term(table, k, declared) + " ASC");
    // Without a sort or a key there is no clause at all: stream_table runs the statement
    // unordered, while fetch_rows has to put in a clause of its own.
    if (items.empty()) return {};
    std::string out = " ORDER BY ";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// Reads the count from the first cell of the first row. No rows, a cell that is not an integer and
// a negative value all give 0, the last two through cell_count.
std::uint64_t first_count(const QueryRows& rows) {
    if (rows.rows.empty()) return 0;
    return cell_count(rows.rows.front(), 0);
}

}  // namespace

// Reads one page: the filtered SELECT, an order from the sort and the row key, then OFFSET and
// FETCH. The columns, the key and the page itself are read one after another on the same pooled
// connection.
DbResult<driver::QueryResult> SqlServerDriver::fetch_rows(const std::string& schema,
                                                          const std::string& table,
                                                          const driver::PageRequest& page) const {
    constexpr auto kSignedMax =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t offset = page.offset();
    // OFFSET takes a bigint, so a start beyond 9223372036854775807 cannot be sent. The test stands
    // before pooled(), so such a request takes no connection.
    if (offset > kSignedMax)
        return std::unexpected(DbError::query(fmt::format("Offset is too large: {}", offset)));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    std::vector<sql::SqlServerColumn> declared;
    auto statement = select_text(c, schema, table, page.query.conditions, false, &declared);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto key = read_row_key(c, schema, table);
    if (!key) return std::unexpected(std::move(key.error()));
    std::string order = row_order(table, page.query.sort, *key, declared);
    // T-SQL allows OFFSET and FETCH only after an ORDER BY. Ordering by a constant subquery
    // satisfies the syntax without sorting anything, so for a table with neither sort nor key the
    // server does not promise the same row order from one page to the next.
    if (order.empty()) order = " ORDER BY (SELECT NULL) ASC";
    // One row more than the page is asked for, to learn whether more follow: a page size of 100
    // fetches 101. At the signed maximum the size is used as it is, since adding one would leave
    // the bigint range.
    const std::uint64_t fetch = page.page_size >= kSignedMax ? kSignedMax : page.page_size + 1;
    const std::size_t n = statement->params.size();
    // The new placeholders go on from the filter's: with 3 filter parameters the offset is @P4 and
    // the row count @P5. The two push_back calls below must keep this order, because parameters
    // bind by position.
    statement->sql +=
        order + fmt::format(" OFFSET @P{} ROWS FETCH NEXT @P{} ROWS ONLY", n + 1, n + 2);
    statement->params.push_back(CellValue::from_uint(offset));
    statement->params.push_back(CellValue::from_uint(fetch));
    CancelState none;
    auto run = run_cancellable(c, statement->sql, statement->params, false,
                               driver::RunOptions::kNoRowLimit, none);
    if (!run) return std::unexpected(std::move(run.error()));
    driver::QueryResult result;
    result.statements = std::move(run->results);
    // The extra row only sets `truncated` and is then cut off: 101 rows for a page size of 100
    // become 100 with the flag set, while exactly 100 leave it unset. Cutting comes first, so the
    // spatial cells of the dropped row are not converted.
    if (auto* rows = std::get_if<driver::ResultSet>(&result.statements.front())) {
        rows->truncated = rows->row_count() > page.page_size;
        if (rows->truncated) rows->truncate_rows(page.page_size);
        read_spatial_cells(*rows, declared);
    }
    return result;
}

DbResult<std::uint64_t> SqlServerDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    // The filter is built before a connection is taken, so a condition that cannot be rendered is
    // refused without using the pool.
    auto where = sql::build_filter(kMs, filter);
    if (!where) return std::unexpected(std::move(where.error()));
    sql::SelectStatement select;
    // COUNT_BIG returns a bigint; plain COUNT returns an int and fails with an overflow above
    // 2147483647 rows.
    select.columns.push_back(sql::SqlExpr{}.sql("COUNT_BIG(*)"));
    select.from = sql::TableRef{schema, table};
    select.where = std::move(*where);
    const auto statement = sql::render_statement(kMs, sql::Statement{std::move(select)});
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto rows = query(**connection, statement.sql, statement.params);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return first_count(*rows);
}

DbResult<std::uint64_t> SqlServerDriver::stream_rows(
    const std::string& schema, const std::string& table, const driver::GridQuery& grid,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    return stream_table(schema, table, grid, batch_size, callback, false);
}

DbResult<std::uint64_t> SqlServerDriver::stream_rows_for_script(
    const std::string& schema, const std::string& table, const driver::GridQuery& grid,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    return stream_table(schema, table, grid, batch_size, callback, true);
}

// For a script, spatial columns come as their binary form, which the script's INSERTs cast back,
// elsewhere as texts carrying their SRIDs, under their declared type either way; for a script a
// sql_variant value is refused, as no literal keeps its base type.
DbResult<std::uint64_t> SqlServerDriver::stream_table(
    const std::string& schema, const std::string& table, const driver::GridQuery& grid,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback, bool for_script) const {
    // A connection of its own: a long export must not hold one of the pool's.
    auto opened = pool_->open_dedicated();
    if (!opened) return std::unexpected(std::move(opened.error()));
    SqlServerConnection& c = **opened;
    std::vector<sql::SqlServerColumn> declared;
    auto statement = select_text(c, schema, table, grid.conditions, for_script, &declared);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // An empty key is passed, so only the grid's own sort applies. The whole result comes from one
    // statement, and no later request has to continue from the same order.
    statement->sql += row_order(table, grid.sort, {}, declared);
    // The client's stream is read here directly instead of through query(), which collects the
    // entire result set in memory; this way no more than one batch of rows is held at a time.
    auto stream = c.client->query(statement->sql, to_tds_params(statement->params));
    if (!stream) return std::unexpected(fail_call(c, stream.error()));
    // A batch size of 0 counts as 1, which means one callback per row.
    const std::uint64_t size = batch_size == 0 ? 1 : batch_size;
    // `batch` stays empty until the first column metadata arrives, and rows before that are
    // skipped. `columns` outlives the batches so that each new one starts with the same headings.
    std::optional<driver::ResultSet> batch;
    std::vector<driver::ResultColumn> columns;
    std::uint64_t total = 0;
    // Remembers whether the callback has run, so that a table without rows still delivers one
    // empty batch carrying its columns. With a size of 1000, 2500 rows give batches of 1000, 1000
    // and 500, while 2000 rows give two and no empty third.
    bool delivered = false;
    for (;;) {
        auto item = stream->next_item();
        if (!item) return std::unexpected(fail_call(c, item.error()));
        const auto& entry = *item;
        if (!entry) break;
        if (const auto* meta = std::get_if<pernock::ResultMetadata>(&entry->item)) {
            if (batch) continue;  // later result sets go on under the first one's columns
            for (const auto& col : *meta->columns)
                columns.push_back({col.name, column_type_name(col.column_type)});
            // Spatial values come as bytes or texts, sql_variant ones as their base types: their
            // columns keep the declared type, so an export can tell what it would write back.
            for (std::size_t i = 0; i < columns.size() && i < declared.size(); ++i)
                if (is_spatial(declared[i].data_type) || is_variant(declared[i].data_type))
                    columns[i].type_name = declared[i].data_type;
            batch.emplace(columns);
            continue;
        }
        if (!batch) continue;
        auto cells = row_to_cells(std::get<pernock::Row>(entry->item));
        for (std::size_t i = 0; i < cells.size() && i < declared.size(); ++i) {
            // A NULL sql_variant passes, as it has no base type to lose. The check runs row by
            // row, so batches delivered before the first refused value have already reached the
            // callback when the stream ends with the error.
            if (for_script && is_variant(declared[i].data_type) && !cells[i].is_null())
                return std::unexpected(variant_refusal(columns[i].name));
            if (!for_script && is_spatial(declared[i].data_type) && !cells[i].is_null())
                cells[i] = sql::tsql_spatial_cell(cells[i]);
        }
        batch->append_row(std::move(cells));
        if (batch->row_count() >= size) {
            total += batch->row_count();
            delivered = true;
            // A callback that returns true asks to stop, and the stream then ends with the
            // cancelled error rather than a partial total.
            if (callback(*batch)) return std::unexpected(DbError::cancelled());  // closed unread
            batch.emplace(columns);
        }
    }
    // If the response held no result set, the batch made here has no columns, and the callback
    // still gets it once.
    if (!batch) batch.emplace(columns);
    if (batch->row_count() > 0 || !delivered) {
        total += batch->row_count();
        if (callback(*batch)) return std::unexpected(DbError::cancelled());
    }
    return total;
}

DbResult<void> SqlServerDriver::drop_table(const std::string& schema,
                                           const std::string& table) const {
    return run_plain(sql::drop_table_statement(kMs, schema, table));
}

DbResult<void> SqlServerDriver::truncate_table(const std::string& schema,
                                               const std::string& table) const {
    return run_plain(sql::truncate_table_statement(kMs, schema, table));
}

DbResult<void> SqlServerDriver::drop_routine(const std::string& schema,
                                             const driver::RoutineInfo& routine) const {
    auto statement = sql::drop_routine_statement(kMs, schema, routine);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return run_plain(*statement);
}

// Sequences are the one kind of schema object this driver lists.
DbResult<void> SqlServerDriver::drop_object(const std::string& schema,
                                            const driver::SchemaObject& object) const {
    if (object.kind != driver::SchemaObjectKind::Sequence)
        return std::unexpected(DbError::unsupported("Drop object"));
    // IF EXISTS makes dropping a sequence that is already gone succeed.
    return run_plain({"DROP SEQUENCE IF EXISTS " + qualified_name(schema, object.name), {}});
}

namespace {

// A row edit as it runs: the edit (a real key widened) and its statement, a geometry or
// geography written with its SRID. A sql_variant value is refused.
struct EditRun {
    driver::RowEdit edit;
    driver::SqlWithParams statement;
};

std::vector<std::pair<std::string, std::string>> column_types(const driver::TableColumns& info) {
    std::vector<std::pair<std::string, std::string>> types;
    types.reserve(info.columns.size());
    for (const auto& column : info.columns) types.emplace_back(column.name, column.data_type);
    return types;
}

// Builds one edit without sending anything to the server, so apply_row_edit can run the statement
// and row_edit_log_texts can show it, both from the same text. `info` must be the columns and keys
// of the table being edited.
DbResult<EditRun> edit_run(const std::string& schema, const std::string& table,
                           const driver::TableColumns& info, const driver::RowEdit& given) {
    const bool keyless = info.primary_key.empty();
    // Stays null for an edit that is neither an insert nor an update, since it writes no values
    // and the sql_variant check has nothing to look at.
    const std::vector<driver::ColumnValue>* written = nullptr;
    if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&given.value))
        written = &insert->values;
    else if (const auto* update = std::get_if<driver::RowEdit::Update>(&given.value))
        written = &update->changes;
    // Only written values are checked here, not the key. A NULL may be written into a sql_variant
    // column, because it has no base type that could be lost.
    if (written)
        for (const auto& value : *written)
            for (const auto& column : info.columns)
                if (column.name == value.column && is_variant(column.data_type) &&
                    !value.value.is_null())
                    return std::unexpected(variant_refusal(value.column));
    const auto types = column_types(info);
    // apply_row_edits has already made this check for the whole set before its transaction; it is
    // repeated here because row_edit_log_texts comes in without it.
    if (auto refused = sql::tsql_uncomparable_key_refusal(given, types))
        return std::unexpected(std::move(*refused));
    // A real column meets the bound float of the count below widened to a float.
    driver::RowEdit edit = driver::with_single_precision_key(given, info.columns, "real");
    auto statement = sql::row_edit_statement(kMs, schema, table, edit,
                                             keyless && edit.key() != nullptr, std::nullopt);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // Changes the finished statement in place, so it has to follow row_edit_statement and be given
    // the same widened edit the statement was built from.
    sql::tsql_keep_spatial_srids(*statement, edit, types);
    return EditRun{std::move(edit), std::move(*statement)};
}

DbResult<std::uint64_t> apply_row_edit(SqlServerConnection& c, const std::string& schema,
                                       const std::string& table, const driver::TableColumns& info,
                                       const driver::RowEdit& given) {
    auto run = edit_run(schema, table, info, given);
    if (!run) return std::unexpected(std::move(run.error()));
    // An edit with a key first counts the rows that key matches, and row_count_error decides
    // whether that number is acceptable before anything is changed. The count runs on the same
    // connection, inside the caller's transaction, so it sees the effect of earlier edits in the
    // set. An edit without a key goes straight to execution.
    if (const auto* key = run->edit.key()) {
        const auto count = sql::count_key_matches_statement(kMs, schema, table, *key);
        auto rows = query(c, count.sql, count.params);
        if (!rows) return std::unexpected(std::move(rows.error()));
        const auto matches = first_count(*rows);
        if (auto error = driver::row_count_error(table, matches)) return std::unexpected(*error);
    }
    return execute_count(c, run->statement.sql, run->statement.params);
}

}  // namespace

// Applies the edits in order in one transaction: either all of them are committed, or the first
// failure rolls back those before it. The result is the sum of the rows changed by the statements
// themselves, without what triggers changed.
DbResult<std::uint64_t> SqlServerDriver::apply_row_edits(const std::string& schema,
                                                         const std::string& table,
                                                         const std::vector<driver::RowEdit>& edits,
                                                         const driver::TableKeyInfo& key) const {
    (void)key;  // the table's own keys decide, read below
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    // Read once, before BEGIN, and shared by all edits, so a failure here leaves no transaction to
    // undo.
    auto info = read_table_edit_info(c, schema, table);
    if (!info) return std::unexpected(std::move(info.error()));
    // Refused before the transaction starts, so nothing of the commit reaches the server.
    const auto types = column_types(*info);
    // The index goes into the error so the caller can point at the edit concerned: if edits[2] is
    // refused, edits[0] and edits[1] have not been run either.
    for (std::size_t i = 0; i < edits.size(); ++i)
        if (auto refused = sql::tsql_uncomparable_key_refusal(edits[i], types))
            return std::unexpected(DbError::change(i, std::move(*refused)));
    if (auto begun = simple_batch(c, kBegin); !begun)
        return std::unexpected(std::move(begun.error()));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto applied = apply_row_edit(c, schema, table, *info, edits[i]);
        if (!applied) {
            (void)simple_batch(c, kRollback);  // if it fails, the reset on reuse rolls back
            return std::unexpected(DbError::change(i, std::move(applied.error())));
        }
        total += *applied;
    }
    // After a failed COMMIT it is not known here whether the transaction is still open; the
    // rollback text tests that on the server. The error returned is the commit's, whatever the
    // rollback gives.
    if (auto committed = simple_batch(c, kCommit); !committed) {
        (void)simple_batch(c, kRollback);
        return std::unexpected(std::move(committed.error()));
    }
    return total;
}

// The cast to the requested base comes before the conversion to void*, because with several bases
// each may lie at a different address within the object. The caller must cast the pointer back to
// exactly the type it asked for; an unknown type gives null.
const void* SqlServerDriver::find_extension(const std::type_info& type) const {
    if (type == typeid(driver::RowEditLogTexts))
        return static_cast<const driver::RowEditLogTexts*>(this);
    if (type == typeid(driver::TableDescriptions))
        return static_cast<const driver::TableDescriptions*>(this);
    return nullptr;
}

// Gives one text per edit, in the order of the edits, without running any of them. Having no
// connection or no column information gives nullopt for the whole set, whereas a single refused
// edit gets a text describing its refusal, so that positions still match.
std::optional<std::vector<std::string>> SqlServerDriver::row_edit_log_texts(
    const std::string& schema, const std::string& table,
    const std::vector<driver::RowEdit>& edits) const {
    auto connection = pooled();
    if (!connection) return std::nullopt;
    auto info = read_table_edit_info(**connection, schema, table);
    if (!info) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(edits.size());
    for (const driver::RowEdit& edit : edits) {
        auto run = edit_run(schema, table, *info, edit);
        texts.push_back(run ? sql_params::inline_params(kMs, run->statement)
                            : driver::refused_edit_log_text(run.error()));
    }
    return texts;
}

std::optional<DbError> SqlServerDriver::refuse_unreadable_texts(
    std::span<const driver::WrittenColumn> columns, std::size_t rows,
    const driver::WrittenCell& cell) const {
    // Cells are looked up only in sql_variant columns. A null pointer from `cell` and a NULL value
    // both pass, and the first real value found ends the search with a refusal naming its column.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!is_variant(columns[c].type)) continue;
        for (std::size_t r = 0; r < rows; ++r)
            if (const CellValue* value = cell(r, c); value && !value->is_null())
                return variant_refusal(columns[c].name);
    }
    return std::nullopt;
}

// The steps are: read the column types, begin, turn on IDENTITY_INSERT, empty the table, write the
// batches, turn IDENTITY_INSERT off, commit. The transaction, the identity and the emptying steps
// each depend on the options or the columns, and failures after BEGIN must undo what has been set
// up so far.
DbResult<driver::ImportSummary> SqlServerDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    if (columns.empty())
        return std::unexpected(DbError::invalid_data("No columns selected for import"));
    // Refused before anything is written or emptied, not batch by batch.
    if (const auto* keys = options.conflict.key_columns())
        if (auto imported = sql::check_keys_imported(columns, *keys); !imported)
            return std::unexpected(std::move(imported.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    auto table_columns = read_columns(c, schema, table);
    if (!table_columns) return std::unexpected(std::move(table_columns.error()));
    bool identity_insert = false;
    std::vector<sql::sqlserver::ImportColumn> typed;
    for (const auto& name : columns) {
        // A name the table does not have keeps an empty type and is still passed on.
        sql::sqlserver::ImportColumn column{name, {}};
        for (const auto& col : *table_columns)
            if (col.info.name == name) {
                column.type = col.info.column_type;
                // Set only when an identity column is among the imported ones. SQL Server refuses
                // explicit values for such a column unless IDENTITY_INSERT is on, and while it is
                // on demands a value for it in each insert.
                identity_insert = identity_insert || col.is_identity;
            }
        typed.push_back(std::move(column));
    }
    const std::string target = qualified_name(schema, table);
    const std::string identity_on = sql::sqlserver_identity_insert(schema, table, true);
    const std::string identity_off = sql::sqlserver_identity_insert(schema, table, false);
    // When failed rows are to be skipped there is no surrounding transaction, since under
    // XACT_ABORT the first failed row would also roll back the good ones written before it.
    const bool in_transaction = !options.skip_failed_rows;

    // Rolling back does not reset IDENTITY_INSERT, which is a session setting that can be on for
    // just one table at a time, so it is turned off separately. The results are ignored so that
    // the caller gets the error that led here.
    auto undo = [&] {
        if (in_transaction) (void)simple_batch(c, kRollback);
        if (identity_insert) (void)simple_batch(c, identity_off);
    };
    if (in_transaction)
        if (auto begun = simple_batch(c, kBegin); !begun)
            return std::unexpected(std::move(begun.error()));
    if (identity_insert)
        if (auto on = simple_batch(c, identity_on); !on) {
            undo();
            return std::unexpected(std::move(on.error()));
        }
    // Emptying comes after BEGIN, so in a transaction undo() also brings the old rows back.
    if (options.empty_first)
        if (auto emptied = execute_count(c, "DELETE FROM " + target); !emptied) {
            undo();
            return std::unexpected(std::move(emptied.error()));
        }
    import::ImportBatchLimits<import::Row> limits;
    // Keeps rows times columns at 2000 or less: 3 columns give 666 rows, and 1 column gives 2000,
    // capped to 1000. Above 2000 columns the division would yield 0, hence the fixed single row.
    // SQL Server accepts at most 2100 parameters per request and 1000 rows in one INSERT ...
    // VALUES list.
    limits.max_items =
        columns.size() > 2000 ? 1 : std::min<std::size_t>(2000 / columns.size(), 1000);
    const std::vector<std::size_t> keys = import::updated_key_positions(columns, options.conflict);
    auto summary = import::import_source(
        options.skip_failed_rows, limits, rows, progress, cancel,
        [&](std::span<const import::Row> batch) {
            // A MERGE refuses a target row its source names twice: a repeated key's lines go in
            // pieces, in the file's order.
            return import::write_in_key_pieces(
                batch, keys,
                [&](std::span<const import::Row> piece)
                    -> std::expected<std::vector<import::ItemFailure>, DbError> {
                    // A plain insert needs only names and values, while any other conflict choice
                    // becomes a MERGE that is also given the column types collected above.
                    auto statement =
                        options.conflict.is_plain_insert()
                            ? sql::import_insert_statement(driver::kDialectSqlServer, schema, table,
                                                           columns, options.conflict, piece)
                            : sql::sqlserver::merge_rows_statement(
                                  schema, table, typed, options.conflict,
                                  std::vector<import::Row>(piece.begin(), piece.end()));
                    if (!statement) return std::unexpected(std::move(statement.error()));
                    // query() reads the response to its end even though the rows are not used, so
                    // an error the server reports late still fails this piece.
                    auto written = query(c, statement->sql, statement->params);
                    if (!written) return std::unexpected(std::move(written.error()));
                    // The empty list says no single row failed: a refused statement is returned as
                    // an error for the whole piece, and import_source, which was given the skip
                    // option, decides what follows.
                    return std::vector<import::ItemFailure>{};
                });
        });
    if (!summary) {
        undo();
        return std::unexpected(std::move(summary.error()));
    }
    // Turned off before the commit, so that if this fails the imported rows can still be rolled
    // back.
    if (identity_insert)
        if (auto off = simple_batch(c, identity_off); !off) {
            undo();
            return std::unexpected(std::move(off.error()));
        }
    // IDENTITY_INSERT is already off at this point, so a failed commit needs the rollback alone
    // and not undo().
    if (in_transaction)
        if (auto committed = simple_batch(c, kCommit); !committed) {
            (void)simple_batch(c, kRollback);
            return std::unexpected(std::move(committed.error()));
        }
    return summary;
}

// Only reads the source table and returns the statements in the order they must run, the table
// first and then its rows; running them is left to the caller.
DbResult<std::vector<driver::SqlWithParams>> SqlServerDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    // Trimming serves this test only: a name of blanks is refused, while any other name is used
    // exactly as given, outer spaces included.
    if (sql_split::trim_white_space(new_table).empty())
        return std::unexpected(DbError::invalid_data("New table name cannot be empty"));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    auto objects = read_table_objects(c, schema, source);
    if (!objects) return std::unexpected(std::move(objects.error()));
    // Foreign keys and triggers are removed before the script is built, so the copy gets neither.
    objects->foreign_keys.clear();
    objects->triggers.clear();
    auto script = create_table_statements(c, schema, source, *objects, false, new_table);
    if (!script) return std::unexpected(std::move(script.error()));
    std::vector<driver::SqlWithParams> out;
    for (auto& statement : *script) out.push_back({std::move(statement), {}});
    if (copy_rows) {
        auto columns = read_columns(c, schema, source);
        if (!columns) return std::unexpected(std::move(columns.error()));
        std::vector<std::string> names;
        bool identity = false;
        for (const auto& col : *columns) {
            // SQL Server fills computed and timestamp columns itself and refuses explicit values
            // for them, so the row copy leaves them out and the new table produces its own.
            if (col.is_computed || col.info.data_type == "timestamp") continue;
            names.push_back(col.info.name);
            identity = identity || col.is_identity;
        }
        auto rows = sql::copy_rows_statement(kMs, schema, source, new_table, names);
        if (!rows) return std::unexpected(std::move(rows.error()));
        // Copying an identity column's values needs IDENTITY_INSERT on for the new table. The
        // wrapped form is used only when such a column is among the copied names, because the
        // setting is an error on a table without one.
        out.push_back(identity
                          ? sql::sqlserver_identity_insert_wrap(std::move(*rows), schema, new_table)
                          : std::move(*rows));
    }
    return out;
}

}  // namespace velmo::db::sqlserver
