/*
 * Stands in for a database engine by answering from plain public fields and keeping a log of the
 * calls made. A test fills the fields, hands the driver to the code it examines, then compares the
 * log with the calls it expects. Listings and descriptions log themselves before they answer, so a
 * failing call leaves its entry too. The remaining operations, apart from the dialect and the
 * version, share one helper that logs a fixed text and returns an error. The lock covers only the
 * log, so the fields must be set before workers start.
 */
#pragma once

// A driver that answers only its listings and table descriptions, from fields a test fills, and
// records the calls that reach it; every other operation fails. For tests of what is built on the
// listings (the driver defaults, completion) where no engine is needed.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::driver::test_support {

// Overrides only what has no default; its listings come from the fields below, so the building
// defaults can be watched calling the driver's own operations.
class ListingDriver final : public Driver {
  public:
    SqlDialect engine = kDialectDuckDb;
    std::vector<std::string> schemas{"main"};
    std::vector<std::string> tables;
    std::vector<std::string> views;
    // Keyed by the bare table name, so tables of the same name in two schemas share one
    // description.
    std::map<std::string, TableDescription> descriptions;
    // While set, listing tables fails whatever the table list holds; schemas and views are still
    // listed.
    std::optional<DbError> tables_error;
    // Names the one table whose description fails, in whichever schema it is asked for.
    std::optional<std::string> failing_description;
    // Completion asks from several workers at once, so calls are recorded under a lock.
    mutable std::vector<std::string> calls;

    SqlDialect dialect() const override { return engine; }
    DbResult<std::string> server_version() const override { return "1.0"; }
    DbResult<std::vector<std::string>> list_schemas() const override {
        record("list_schemas");
        return schemas;
    }
    // The schema goes into the log but does not select anything: with two schemas, both list the
    // same tables. A call for "main" is logged as "list_tables main".
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override {
        record("list_tables " + schema);
        if (tables_error) return std::unexpected(*tables_error);
        return tables;
    }
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override {
        record("list_views " + schema);
        return views;
    }
    DbResult<TableDescription> describe_table(const std::string& schema,
                                              const std::string& table) const override {
        record("describe_table " + schema + "." + table);
        // Tested before the lookup, so the failure wins even when the table has a description. An
        // unset optional equals no name, so by default nothing fails here.
        if (failing_description == table)
            return std::unexpected(DbError::query("no such table: " + table));
        auto found = descriptions.find(table);
        // A table without an entry gets an empty description and not an error, so a test need only
        // describe the tables whose details matter to it.
        return found == descriptions.end() ? TableDescription{} : found->second;
    }

    DbResult<std::string> routine_definition(const std::string&,
                                             const RoutineInfo&) const override {
        return unused<std::string>();
    }
    DbResult<void> drop_routine(const std::string&, const RoutineInfo&) const override {
        return unused<void>();
    }
    DbResult<void> truncate_table(const std::string&, const std::string&) const override {
        return unused<void>();
    }
    DbResult<void> drop_table(const std::string&, const std::string&) const override {
        return unused<void>();
    }
    DbResult<QueryResult> fetch_rows(const std::string&, const std::string&,
                                     const PageRequest&) const override {
        return unused<QueryResult>();
    }
    // The callback is never called, so a caller sees the error without having received a batch.
    DbResult<std::uint64_t> stream_rows(const std::string&, const std::string&, const GridQuery&,
                                        std::uint64_t, const RowBatchCallback&) const override {
        return unused<std::uint64_t>();
    }
    DbResult<driver::ImportSummary> import_rows(const std::string&, const std::string&,
                                                const std::vector<std::string>&, driver::RowSource,
                                                const driver::ImportOptions&, const ImportProgress&,
                                                const std::atomic<bool>&) const override {
        return unused<driver::ImportSummary>();
    }
    DbResult<std::uint64_t> count_rows(const std::string&, const std::string&,
                                       const std::vector<FilterCondition>&) const override {
        return unused<std::uint64_t>();
    }
    // The statement is not looked at or logged: code that falls back to running SQL for a listing
    // shows up only as the helper's fixed entry.
    DbResult<QueryResult> execute(const std::optional<std::string>&, const std::string&,
                                  std::uint64_t) const override {
        return unused<QueryResult>();
    }
    DbResult<std::unique_ptr<QuerySession>> open_session(const SessionOptions&) const override {
        return unused<std::unique_ptr<QuerySession>>();
    }
    DbResult<TableInfo> table_info(const std::string&, const std::string&) const override {
        return unused<TableInfo>();
    }
    // An error and not an empty list, which a caller could take for a schema without tables.
    DbResult<std::vector<TableSizeRow>> table_sizes(const std::string&) const override {
        return unused<std::vector<TableSizeRow>>();
    }
    DbResult<std::vector<ColumnDescription>> table_columns(const std::string&,
                                                           const std::string&) const override {
        return unused<std::vector<ColumnDescription>>();
    }
    DbResult<std::vector<SqlWithParams>> copy_table_statements(const std::string&,
                                                               const std::string&,
                                                               const std::string&,
                                                               bool) const override {
        return unused<std::vector<SqlWithParams>>();
    }
    DbResult<std::uint64_t> apply_row_edits(const std::string&, const std::string&,
                                            const std::vector<RowEdit>&,
                                            const TableKeyInfo&) const override {
        return unused<std::uint64_t>();
    }

  private:
    // The defaults under test must never reach these.
    template <typename T>
    DbResult<T> unused() const {
        // Logged as well as returned, so a caller that swallows the error still leaves a trace in
        // the list of calls. The entry does not tell which operation was reached.
        record("unexpected engine call");
        return std::unexpected(DbError::other("unexpected engine call"));
    }
    void record(std::string call) const {
        // Held just for the append. Tests read the list directly, without this lock, so they must
        // wait until the workers have finished.
        std::lock_guard lock(calls_mutex_);
        calls.push_back(std::move(call));
    }
    // Mutable, like the log itself, because the driver's operations are const and still have to
    // record.
    mutable std::mutex calls_mutex_;
};

}  // namespace velmo::db::driver::test_support
