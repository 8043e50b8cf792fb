#pragma once

// The DuckDB driver: one database instance per connection record, opened in place; every
// operation clones the primary connection and closes the clone when it returns.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "db/driver/driver.h"
#include "db/driver/loaded_code_check.h"
#include "db/driver/statement_count.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

using driver::CancelHandle;
using driver::CellKind;
using driver::CellValue;
using driver::ColumnDescription;
using driver::ColumnValue;
using driver::ConflictPolicy;
using driver::Driver;
using driver::FilterCondition;
using driver::GridQuery;
using driver::ImportOptions;
using driver::ImportProgress;
using driver::kDialectDuckDb;
using driver::PageRequest;
using driver::QueryResult;
using driver::QuerySession;
using driver::Relation;
using driver::RelationList;
using driver::ResetColumn;
using driver::ResultColumn;
using driver::ResultSet;
using driver::RoutineInfo;
using driver::RowBatchCallback;
using driver::RowEdit;
using driver::RunOptions;
using driver::SchemaObject;
using driver::SchemaObjectKind;
using driver::SessionOptions;
using driver::SqlDialect;
using driver::SqlWithParams;
using driver::TableDescription;
using driver::TableInfo;
using driver::TableKeyInfo;
using driver::TableSizeRow;

// Shared by a session and every cancel handle it hands out.
struct CancelState {
    std::shared_ptr<InterruptHandle> interrupt;
    std::atomic<bool> interrupted{false};
    // Held around a cancel's mark and interrupt, and around a statement's clearing of the mark:
    // an interrupt never lands on a statement without its mark, which would read as a failure.
    std::mutex order;
};

class DuckDbSession final : public QuerySession {
  public:
    // `rows_only`: the caller only reads rows, so the text must be one query.
    // `single_statement`: the text must be one statement of any kind.
    DuckDbSession(std::unique_ptr<Connection> connection, bool read_only, bool rows_only = false,
                  bool single_statement = false);

    DbResult<QueryResult> execute(const std::string& sql, const RunOptions& options) override;
    DbResult<QueryResult> execute_with_params(const std::string& sql,
                                              const std::vector<CellValue>& params,
                                              const RunOptions& options) override;
    std::shared_ptr<CancelHandle> cancel_handle() override;

  private:
    DbResult<QueryResult> run_interruptible(const std::string& sql,
                                            const std::vector<CellValue>& params,
                                            std::uint64_t row_limit);

    std::unique_ptr<Connection> connection_;
    std::shared_ptr<CancelState> cancel_;
    bool read_only_;
    bool rows_only_;
    bool single_statement_;
};

// Sets the flag, then interrupts the session's connection (nothing once it is closed).
void cancel(CancelState& state);

class DuckDbDriver final : public Driver,
                           public driver::StatementCount,
                           public driver::LoadedCodeCheck {
  public:
    // The file must exist; it is never created. `read_only` opens it with access_mode READ_ONLY.
    static DbResult<std::shared_ptr<DuckDbDriver>> create(const std::filesystem::path& path,
                                                          bool read_only);

    DuckDbDriver(std::filesystem::path path, std::unique_ptr<Database> database,
                 std::unique_ptr<Connection> primary, bool read_only);
    ~DuckDbDriver() override;

    // A fresh connection to the same instance for one operation.
    DbResult<std::unique_ptr<Connection>> connection() const;
    bool read_only() const { return read_only_; }
    const std::filesystem::path& path() const { return path_; }

    // Itself, for the folder backup and restore that work on the instance directly, its
    // statement count and its check of what a read would load.
    const void* find_extension(const std::type_info& type) const override;
    std::optional<std::size_t> count_statements(const std::string& text) const override;
    std::optional<std::string> refuse_unloaded_code(const std::string& query) const override;
    SqlDialect dialect() const override { return kDialectDuckDb; }
    DbResult<std::string> server_version() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const RoutineInfo& routine) const override;
    DbResult<void> drop_routine(const std::string& schema,
                                const RoutineInfo& routine) const override;
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<std::vector<SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<SchemaObjectKind> kind) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const SchemaObject& object) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                     const PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const GridQuery& query, std::uint64_t batch_size,
                                        const RowBatchCallback& callback) const override;
    DbResult<driver::ImportSummary> import_rows(const std::string& schema, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                driver::RowSource rows,
                                                const ImportOptions& options,
                                                const ImportProgress& progress,
                                                const std::atomic<bool>& cancel) const override;
    DbResult<std::uint64_t> count_rows(const std::string& schema, const std::string& table,
                                       const std::vector<FilterCondition>& filter) const override;
    DbResult<QueryResult> execute(const std::optional<std::string>& schema, const std::string& sql,
                                  std::uint64_t max_rows) const override;
    // A read-only session runs each statement in a read-only transaction that is rolled back
    // (unless the whole database is already read-only).
    DbResult<std::unique_ptr<QuerySession>> open_session(
        const SessionOptions& options) const override;
    DbResult<TableInfo> table_info(const std::string& schema,
                                   const std::string& table) const override;
    DbResult<std::vector<TableSizeRow>> table_sizes(const std::string& schema) const override;
    DbResult<std::vector<ColumnDescription>> table_columns(const std::string& schema,
                                                           const std::string& table) const override;
    DbResult<TableDescription> describe_table(const std::string& schema,
                                              const std::string& table) const override;
    DbResult<SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                           bool terminate) const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<SqlWithParams>> copy_table_statements(const std::string& schema,
                                                               const std::string& source,
                                                               const std::string& new_table,
                                                               bool copy_rows) const override;
    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    DbResult<RelationList> list_relations(const std::string& schema) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<RowEdit>& edits,
                                            const TableKeyInfo& key) const override;
    // A UNION value whose literal would not go back into the member it came from.
    std::optional<DbError> refuse_unreadable_texts(std::span<const driver::WrittenColumn> columns,
                                                   std::size_t rows,
                                                   const driver::WrittenCell& cell) const override;

  private:
    // The refusal of a union value the edit writes whose literal would land in another member.
    std::optional<DbError> refuse_union_literals(
        const RowEdit& edit, const std::vector<driver::ColumnDescription>& columns) const;
    // The refusal of an update whose literal would move a union cell of the keyed row out of the
    // member it holds.
    static std::optional<DbError> refuse_member_moves(
        duckdb_connection raw, const std::string& schema, const std::string& table,
        const RowEdit& edit, const std::vector<driver::ColumnDescription>& columns);

    std::filesystem::path path_;
    std::unique_ptr<Database> database_;
    mutable std::mutex primary_lock_;
    std::unique_ptr<Connection> primary_;
    bool read_only_;
};

// Makes the database current ("main" for an empty name).
DbResult<void> use_database(duckdb_connection connection, const std::string& name);

}  // namespace velmo::db::duckdb
