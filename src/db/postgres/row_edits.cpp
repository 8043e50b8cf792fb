/*
 * Writes a list of row edits to one table as a single transaction and returns the summed
 * affected-row count. The driver method takes a pooled connection, checks that the table can be
 * read, then hands the work to a helper through the CockroachDB retry wrapper. The helper sends
 * the edits in list order and stops at the first failure.
 */
#include "db/postgres/row_edits.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include "db/postgres/cockroach_retry.h"
#include "db/postgres/driver.h"
#include "db/postgres/errors.h"
#include "db/postgres/paging.h"
#include "db/postgres/query.h"
#include "db/postgres/table_info_columns.h"
#include "db/sql/row_edit_statements.h"

namespace velmo::db::postgres {

namespace {

// Keeps no state between calls: each one opens its own transaction and counts from 0, so it can be
// run again from the start. An empty list sends just BEGIN and COMMIT and returns 0.
DbResult<std::uint64_t> apply_once(pg_conn* connection, const std::string& schema,
                                   const std::string& table,
                                   const std::vector<driver::RowEdit>& edits) {
    if (auto begun = run_simple(connection, "BEGIN"); !begun)
        return std::unexpected(std::move(begun.error()));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const driver::RowEdit& edit = edits[i];
        // The ROLLBACK's own result is dropped so that the caller sees the error that caused it,
        // tagged with the edit's index from 0: a failure in the third edit carries 2.
        auto fail = [&](driver::DbError error) -> DbResult<std::uint64_t> {
            (void)run_simple(connection, "ROLLBACK");
            return std::unexpected(driver::DbError::change(i, std::move(error)));
        };
        // An edit without a key skips this count and the check after the statement.
        if (const auto* key = edit.key()) {
            auto counted = query_rows(
                connection,
                sql::count_key_matches_statement(driver::kDialectPostgres, schema, table, *key));
            if (!counted) return fail(std::move(counted.error()));
            if (auto error = row_count_error(table, count_of(*counted))) return fail(*error);
        }
        // The key alone, checked to match one row above and by the row count below: a row
        // identity such as ctid is not unique across partitions and inheritance children.
        auto statement = sql::row_edit_statement(driver::kDialectPostgres, schema, table, edit,
                                                 false, std::nullopt);
        if (!statement) return fail(std::move(statement.error()));
        auto affected = execute_statement(connection, *statement);
        if (!affected) return fail(std::move(affected.error()));
        if (edit.key() != nullptr) {
            if (auto error = row_count_error(table, *affected)) return fail(*error);
        }
        total += *affected;
    }
    // A COMMIT failure carries no edit index, since it belongs to no single edit.
    if (auto committed = run_simple(connection, "COMMIT"); !committed)
        return std::unexpected(std::move(committed.error()));
    return total;
}

}  // namespace

DbResult<std::uint64_t> PostgresDriver::apply_row_edits(const std::string& schema,
                                                        const std::string& table,
                                                        const std::vector<driver::RowEdit>& edits,
                                                        const driver::TableKeyInfo&) const {
    auto client = pool_->take();
    if (!client) return std::unexpected(std::move(client.error()));
    // Fails with a clear error when the table is gone, before anything is written.
    if (auto info = catalog::table_edit_info(client->get(), schema, table); !info)
        return std::unexpected(std::move(info.error()));
    // The lambda borrows the client, so every attempt runs on the one connection held here until
    // the method returns.
    return with_cockroach_retries(is_cockroach_,
                                  [&] { return apply_once(client->get(), schema, table, edits); });
}

}  // namespace velmo::db::postgres
