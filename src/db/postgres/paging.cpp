#include "db/postgres/paging.h"

#include <libpq-fe.h>

#include <algorithm>

#include "db/import/import_loop.h"
#include "db/import/key_pieces.h"
#include "db/postgres/copy_in.h"
#include "db/postgres/driver.h"
#include "db/postgres/query.h"
#include "db/postgres/row_stream.h"
#include "db/postgres/value.h"
#include "db/sql/grid_filter.h"
#include "db/sql/import_statement.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"

namespace velmo::db::postgres {

namespace {

constexpr std::size_t kMaxRowsPerInsert = 500;
constexpr std::size_t kMaxBoundValues = 65535;
constexpr std::size_t kImportByteBudget = std::size_t{4} * 1024 * 1024;
// A COPY batch binds nothing, so only its size bounds it.
constexpr std::size_t kCopyRowsPerBatch = 10'000;
// The batches go on in one COPY up to about this much text: the server parses them while the
// next are read, and a refused row is told this far after it at most.
constexpr std::size_t kCopyBytes = std::size_t{32} * 1024 * 1024;

}  // namespace

driver::DbResult<std::uint64_t> stream_in_transaction(pg_conn* connection,
                                                      const driver::SqlWithParams& statement,
                                                      std::uint64_t batch_size,
                                                      const driver::RowBatchCallback& callback) {
    // The user types of the result's columns are looked up once, with the first batch.
    value::TypeMap types;
    PostgresStreamCodec codec;
    codec.param_text = [](const driver::CellValue& cell) { return value::param_text(cell); };
    codec.columns = [connection, &types](const pg_result* result) {
        std::vector<value::Oid> oids;
        oids.reserve(static_cast<std::size_t>(PQnfields(result)));
        for (int c = 0; c < PQnfields(result); ++c) oids.push_back(PQftype(result, c));
        if (!types.unknown(oids).empty()) resolve_types(connection, types, oids);
        return result_columns(result, types);
    };
    // The batch is decoded straight into its arena, as the grid's reads are.
    codec.append = [&types](const pg_result* result, driver::ResultSet& batch) {
        return append_rows(result, types, batch);
    };
    return stream_query_batches(connection, statement, batch_size, codec, callback);
}

std::size_t import_rows_per_batch(std::size_t column_count) {
    if (column_count == 0 || column_count > kMaxBoundValues) return 1;
    return std::min(kMaxRowsPerInsert, kMaxBoundValues / column_count);
}

std::uint64_t count_of(const driver::QueryResult& result) {
    const driver::CellValue* cell = result.first_cell();
    if (cell == nullptr || cell->kind() != driver::CellKind::Int || cell->as_int() < 0) return 0;
    return static_cast<std::uint64_t>(cell->as_int());
}

DbResult<driver::QueryResult> PostgresDriver::fetch_rows(const std::string& schema,
                                                         const std::string& table,
                                                         const driver::PageRequest& page) const {
    auto statement = sql::build_page_sql(driver::kDialectPostgres, schema, table, page.query,
                                         page.page_size + 1, page.offset());
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto client = pool_->take();
    if (!client) return std::unexpected(std::move(client.error()));
    auto result = query_rows(client->get(), *statement);
    if (!result) return result;
    if (auto* rows = std::get_if<driver::ResultSet>(&result->statements.front())) {
        if (rows->row_count() > page.page_size) {
            rows->truncate_rows(page.page_size);
            rows->truncated = true;
        }
    }
    return result;
}

DbResult<std::uint64_t> PostgresDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    driver::GridQuery query;
    query.conditions = filter;
    auto statement = sql::build_count_sql(driver::kDialectPostgres, schema, table, query);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto client = pool_->take();
    if (!client) return std::unexpected(std::move(client.error()));
    auto result = query_rows(client->get(), *statement);
    if (!result) return std::unexpected(std::move(result.error()));
    return count_of(*result);
}

DbResult<std::uint64_t> PostgresDriver::stream_rows(
    const std::string& schema, const std::string& table, const driver::GridQuery& query,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    auto select = sql::filtered_select(driver::kDialectPostgres, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    const driver::SqlWithParams statement =
        sql::render_statement(driver::kDialectPostgres, *select);
    // A connection of its own, so a long export holds no pooled client; closing it ends the
    // transaction, which is never committed.
    auto client = connect_client(pool_->settings());
    if (!client) return std::unexpected(std::move(client.error()));
    if (auto begun = run_simple(client->get(), "BEGIN"); !begun)
        return std::unexpected(std::move(begun.error()));
    return stream_in_transaction(client->get(), statement, batch_size, callback);
}

DbResult<driver::ImportSummary> PostgresDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    if (columns.empty())
        return std::unexpected(driver::DbError::invalid_data("No columns selected for import"));
    if (auto checked =
            sql::check_import_policy(driver::kDialectPostgres, columns, options.conflict);
        !checked)
        return std::unexpected(std::move(checked.error()));
    auto client = connect_client(pool_->settings());
    if (!client) return std::unexpected(std::move(client.error()));
    pg_conn* raw = client->get();
    const bool in_transaction = !options.skip_failed_rows;
    // A plain import that stops at the first failure goes through COPY where COPY does what the
    // INSERTs would; skipping failed rows needs them one by one, and the conflict policies an ON
    // CONFLICT clause, so those stay INSERTs, as does CockroachDB, whose COPY differs.
    const bool copy = in_transaction && options.conflict.is_plain_insert() && !is_cockroach_ &&
                      copy_acts_as_insert(raw, schema, table, columns);
    // Stop mode is all or nothing, the emptying included; closing the connection without COMMIT
    // rolls it back.
    if (in_transaction) {
        if (auto begun = run_simple(raw, "BEGIN"); !begun)
            return std::unexpected(std::move(begun.error()));
    }
    if (options.empty_first) {
        if (auto emptied = run_simple(
                raw, "DELETE FROM " + sql::qualified_name(driver::kDialectPostgres, schema, table));
            !emptied)
            return std::unexpected(std::move(emptied.error()));
    }
    import::ImportBatchLimits<import::Row> limits;
    limits.max_bytes = kImportByteBudget;
    limits.size_of = import::estimated_row_bytes;
    limits.max_items = copy ? kCopyRowsPerBatch : import_rows_per_batch(columns.size());
    const std::vector<std::size_t> keys = import::updated_key_positions(columns, options.conflict);
    std::optional<CopyStream> stream;
    if (copy) stream.emplace(raw, schema, table, columns);
    // Rows in the COPYs already ended; in stop mode each row's number is its line.
    std::uint64_t copied = 0;
    const auto end_copy = [&]() -> std::expected<void, import::ItemFailure> {
        const std::uint64_t last = copied + stream->rows();
        auto ended = stream->finish();
        if (ended) {
            copied = last;
            return {};
        }
        const auto line = ended.error().line;
        return std::unexpected(import::ItemFailure{
            0, std::move(ended.error().error),
            line && *line <= last - copied ? std::optional(copied + *line) : std::nullopt});
    };
    auto summary = import::import_source(
        options.skip_failed_rows, limits, rows, progress, cancel,
        [&](std::span<const import::Row> batch)
            -> std::expected<std::vector<import::ItemFailure>, driver::DbError> {
            if (copy) {
                if (auto sent = stream->send(batch); !sent)
                    return std::unexpected(std::move(sent.error().error));
                if (stream->bytes() < kCopyBytes) return std::vector<import::ItemFailure>{};
                auto ended = end_copy();
                if (ended) return std::vector<import::ItemFailure>{};
                if (!ended.error().item) return std::unexpected(std::move(ended.error().error));
                return std::vector<import::ItemFailure>{std::move(ended.error())};
            }
            // ON CONFLICT DO UPDATE refuses a key repeated within one statement: the lines of a
            // key go in pieces, in the file's order.
            return import::write_in_key_pieces(
                batch, keys,
                [&](std::span<const import::Row> piece)
                    -> std::expected<std::vector<import::ItemFailure>, driver::DbError> {
                    auto statement = sql::import_insert_statement(
                        driver::kDialectPostgres, schema, table, columns, options.conflict, piece);
                    if (!statement) return std::unexpected(std::move(statement.error()));
                    // Each row in skip mode commits alone: one a trigger moved the encoding
                    // after stands, and the next goes in UTF-8 again.
                    auto inserted = in_transaction ? execute_statement(raw, *statement)
                                                   : execute_committed(raw, *statement);
                    if (!inserted) return std::unexpected(std::move(inserted.error()));
                    return std::vector<import::ItemFailure>{};
                });
        });
    // The last COPY ends once every row is sent; a refused row is named by its line.
    if (summary && stream) {
        const std::uint64_t first = copied + 1;
        const std::uint64_t last = copied + stream->rows();
        if (auto ended = end_copy(); !ended) {
            const std::uint64_t line_first = ended.error().item.value_or(first);
            const std::uint64_t line_last = ended.error().item.value_or(last);
            summary = std::unexpected(
                driver::DbError::write_rows(std::move(ended.error().error), line_first, line_last));
        }
    }
    if (!summary) return std::unexpected(std::move(summary.error()));
    if (in_transaction) {
        if (auto committed = run_simple(raw, "COMMIT"); !committed)
            return std::unexpected(std::move(committed.error()));
    }
    return summary;
}

}  // namespace velmo::db::postgres
