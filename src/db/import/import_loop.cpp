/*
 * Connects a driver's row source, progress callback and cancel flag to the header's batching loop,
 * and supplies decisions that loop relies on. import_source wraps the three as function objects
 * and runs the loop through import_rows, which fixes the item type to Row. In skip mode
 * is_connection_level separates errors that end the import from those that may cost single rows,
 * and record_failure adds the latter to the shared summary.
 */
#include "db/import/import_loop.h"

namespace velmo::db::import {

bool is_connection_level(const DbError& error) {
    using driver::MySqlError;
    switch (error.kind()) {
        case driver::DbErrorKind::Connection:
        case driver::DbErrorKind::SessionLost:
            return true;
        case driver::DbErrorKind::MySql: {
            // Server reports are about the row; the client's own connect and I/O failures are not.
            const auto cls = error.as<DbError::MySql>()->error.error_class;
            return cls == MySqlError::Class::ConnectFailed || cls == MySqlError::Class::Driver;
        }
        case driver::DbErrorKind::Postgres: {
            // Without a server report the client failed on its own: the connection is closed.
            // SQLSTATE class 08 is the server's word for the same.
            const auto& report = error.as<DbError::Postgres>()->error.report;
            // The null test has to come first, since the report is read right after it. State
            // "08006" ends the import, "23505" does not.
            return !report || report->sqlstate.starts_with("08");
        }
        case driver::DbErrorKind::WriteRows:
            // Recurses until it reaches an error that is not a wrapper, so a lost connection is
            // still recognised after the loop has put line numbers around it.
            return is_connection_level(*error.as<DbError::WriteRows>()->error);
        case driver::DbErrorKind::Change:
            return is_connection_level(*error.as<DbError::Change>()->error);
        default:
            return false;
    }
}

void record_failure(ImportSummary& summary, std::uint64_t line, const DbError& error) {
    ++summary.skipped;
    // The count above has no cap, only the texts do, so `skipped` can be larger than the number of
    // failures listed.
    if (summary.failures.size() < ImportSummary::kMaxFailureTexts)
        summary.failures.push_back(ImportFailure{error.display(), line});
}

std::expected<ImportSummary, DbError> cancelled_before_writing(bool skip_errors) {
    if (!skip_errors) return std::unexpected(DbError::cancelled());
    ImportSummary summary;
    summary.cancelled = true;
    return summary;
}

std::expected<ImportSummary, DbError> import_rows(bool skip_errors,
                                                  const ImportBatchLimits<Row>& limits,
                                                  const ItemSource<Row>& next,
                                                  const ImportProgressCheck& progress,
                                                  const BatchWriter<Row>& write,
                                                  const SpentItems<Row>& spent) {
    return run_import<Row>(skip_errors, limits, next, progress, write, spent);
}

std::expected<ImportSummary, DbError> import_source(
    bool skip_errors, const ImportBatchLimits<Row>& limits, driver::RowSource& rows,
    const std::function<void(std::uint64_t processed)>& progress, const std::atomic<bool>& cancel,
    const BatchWriter<Row>& write) {
    const ItemSource<Row> source = [&rows]() { return rows(); };
    const ImportProgressCheck check = [&](std::uint64_t processed) {
        // Progress is told before the flag is read, so the count of the last batch is reported
        // even when the import then stops. An empty callback is passed over, as calling it would
        // throw.
        if (progress) progress(processed);
        return cancel.load();
    };
    // Checked before the first read, so an import cancelled early takes no row from the source.
    if (cancel.load()) return cancelled_before_writing(skip_errors);
    const SpentItems<Row> spent = [&rows](std::vector<Row>&& done) {
        rows.give_back(std::move(done));
    };
    return import_rows(skip_errors, limits, source, check, write, spent);
}

std::size_t estimated_row_bytes(const Row& row) {
    std::size_t bytes = 0;
    for (const driver::CellValue& cell : row) {
        const auto kind = cell.kind();
        const bool sized = kind == driver::CellKind::Text || kind == driver::CellKind::Bytes ||
                           kind == driver::CellKind::DateTime;
        // A row of the text "abc", an integer and a null counts 3 + 8 + 8 = 19.
        bytes += sized ? cell.payload().size() : 8;
    }
    return bytes;
}

}  // namespace velmo::db::import
