#pragma once

// The Driver of SQL Server and Azure SQL connections, on our own TDS client. Each operation takes
// a pooled connection for its run; sessions and streams open connections of their own.

#include <memory>
#include <string>

#include "db/driver/driver.h"
#include "db/driver/row_edit_log.h"
#include "db/driver/table_descriptions.h"
#include "db/sqlserver/pool.h"

namespace velmo::db::sqlserver {

class SqlServerDriver final : public driver::Driver,
                              public driver::RowEditLogTexts,
                              public driver::TableDescriptions {
  public:
    // Opens the first connection, which goes into the pool.
    static DbResult<std::shared_ptr<SqlServerDriver>> connect(ConnectParams params);
    explicit SqlServerDriver(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

    const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }

    driver::SqlDialect dialect() const override { return driver::kDialectSqlServer; }
    DbResult<std::string> server_version() const override;
    DbResult<std::optional<std::string>> session_tls() const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<driver::SchemaEntry>> list_schemas_detailed() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    DbResult<std::vector<driver::RoutineInfo>> list_routines(
        const std::string& schema) const override;
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const driver::RoutineInfo& routine) const override;
    DbResult<std::vector<driver::SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<std::vector<driver::TableSizeRow>> table_sizes(
        const std::string& schema) const override;

    DbResult<driver::TableInfo> table_info(const std::string& schema,
                                           const std::string& table) const override;
    DbResult<std::vector<driver::ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const override;
    DbResult<driver::TableDescription> describe_table(const std::string& schema,
                                                      const std::string& table) const override;
    // Every name in one request (up to a thousand names to a request).
    DbResult<std::vector<DbResult<driver::TableDescription>>> describe_tables(
        const std::string& schema, const std::vector<std::string>& names) const override;

    DbResult<void> drop_routine(const std::string& schema,
                                const driver::RoutineInfo& routine) const override;
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> count_rows(
        const std::string& schema, const std::string& table,
        const std::vector<driver::FilterCondition>& filter) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
    DbResult<std::uint64_t> stream_rows_for_script(
        const std::string& schema, const std::string& table, const driver::GridQuery& query,
        std::uint64_t batch_size, const driver::RowBatchCallback& callback) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;
    // Each edit as the statement it runs, its geometry and geography named with their SRIDs,
    // for the statement log; the table's columns are read once per call.
    std::optional<std::vector<std::string>> row_edit_log_texts(
        const std::string& schema, const std::string& table,
        const std::vector<driver::RowEdit>& edits) const override;
    const void* find_extension(const std::type_info& type) const override;
    std::optional<driver::DbError> refuse_unreadable_texts(
        std::span<const driver::WrittenColumn> columns, std::size_t rows,
        const driver::WrittenCell& cell) const override;
    DbResult<driver::ImportSummary> import_rows(const std::string& schema, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                driver::RowSource rows,
                                                const driver::ImportOptions& options,
                                                const driver::ImportProgress& progress,
                                                const std::atomic<bool>& cancel) const override;
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;

    DbResult<driver::QueryResult> execute(const std::optional<std::string>& schema,
                                          const std::string& sql,
                                          std::uint64_t max_rows) const override;
    DbResult<std::unique_ptr<driver::QuerySession>> open_session(
        const driver::SessionOptions& options) const override;

    DbResult<std::vector<driver::ProcessRow>> process_list() const override;
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    DbResult<driver::UserListing> list_users() const override;
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;

    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    // Columns carry their full type text (nvarchar(100), not nvarchar).
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;

    bool supports_transactions() const override { return true; }

  private:
    DbResult<std::uint64_t> stream_table(const std::string& schema, const std::string& table,
                                         const driver::GridQuery& query, std::uint64_t batch_size,
                                         const driver::RowBatchCallback& callback,
                                         bool for_script) const;
    DbResult<PooledConnection> pooled() const { return pool_->take(); }
    // The first column of every row, as text (empty for other kinds); no row is dropped.
    DbResult<std::vector<std::string>> first_column(
        std::string_view sql, const std::vector<driver::CellValue>& params = {}) const;
    DbResult<QueryRows> rows_of(std::string_view sql,
                                const std::vector<driver::CellValue>& params = {}) const;
    DbResult<void> run_plain(const driver::SqlWithParams& statement) const;

    std::shared_ptr<ConnectionPool> pool_;
};

// "[schema].[name]", each part with "]" doubled.
std::string qualified_name(std::string_view schema, std::string_view name);

// Views after the views they read; the listed order where nothing decides, and in a cycle.
std::vector<std::string> order_views(
    const std::vector<std::string>& views,
    const std::vector<std::pair<std::string, std::string>>& depends_on);

// One session of the process list; cells of other kinds than expected read as empty or 0.
driver::ProcessRow process_row(const std::vector<driver::CellValue>& row);

// A size-listing row (name, rows, data KB, index KB); none without a name.
std::optional<driver::TableSizeRow> table_size_row(const std::vector<driver::CellValue>& row);

}  // namespace velmo::db::sqlserver
