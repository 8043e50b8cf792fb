#pragma once

// The Driver of MySQL, MariaDB and TiDB connections. Each operation takes a pooled connection for
// its run (or opens one of its own for streams, imports, snapshots and sessions).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/driver.h"
#include "db/driver/statement_bytes.h"
#include "db/mysql/pool.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

using driver::DbResult;

// The flavour the version a sign-in read tells; none where it read no version, which is then
// read apart.
std::optional<sql::MySqlFlavor> sign_in_flavor(std::string_view version);

class MysqlDriver final : public driver::Driver, public driver::StatementBytesLimit {
  public:
    // Opens the first connection (which goes into the pool) and builds the driver with the
    // flavour of the version its sign-in read (else read apart, or left to the next caller).
    static DbResult<std::shared_ptr<MysqlDriver>> connect(ConnectOptions options);
    // Its flavour is the one the version of the pool's sign-in read gives, where it read one.
    explicit MysqlDriver(std::shared_ptr<ConnectionPool> pool);

    // Reads SELECT VERSION() once; later calls answer from the cache.
    DbResult<sql::MySqlFlavor> detect_flavor() const;
    std::optional<sql::MySqlFlavor> cached_flavor() const;
    const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }
    // A MySqlConnection bound to a pooled connection, for the account and sequence builders.
    sql::MySqlConnection bound_connection(PooledConnection& connection) const;
    // The same over the text protocol, for reads of text only: one round trip where a prepare
    // and an execute are two, and several statements in one text are one.
    sql::MySqlConnection text_bound_connection(PooledConnection& connection) const;

    driver::SqlDialect dialect() const override { return driver::kDialectMySql; }
    driver::DriverCapabilities capabilities() const override;
    DbResult<std::string> server_version() const override;
    DbResult<std::optional<std::string>> session_tls() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    DbResult<std::vector<driver::RoutineInfo>> list_routines(
        const std::string& schema) const override;
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const driver::RoutineInfo& routine) const override;
    DbResult<void> drop_routine(const std::string& schema,
                                const driver::RoutineInfo& routine) const override;
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<std::vector<driver::SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
    DbResult<void> reset_sequence(const std::string& schema, const std::string& sequence,
                                  std::optional<std::int64_t> restart) const override;
    DbResult<void> set_event_enabled(const std::string& schema, const std::string& event,
                                     bool enabled) const override;
    DbResult<driver::UserListing> list_users() const override;
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
    DbResult<std::uint64_t> stream_rows_for_script(
        const std::string& schema, const std::string& table, const driver::GridQuery& query,
        std::uint64_t batch_size, const driver::RowBatchCallback& callback) const override;
    DbResult<void> with_consistent_snapshot(
        const driver::SnapshotCallback& callback) const override;
    DbResult<driver::ImportSummary> import_rows(const std::string& schema, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                driver::RowSource rows,
                                                const driver::ImportOptions& options,
                                                const driver::ImportProgress& progress,
                                                const std::atomic<bool>& cancel) const override;
    DbResult<std::uint64_t> count_rows(
        const std::string& schema, const std::string& table,
        const std::vector<driver::FilterCondition>& filter) const override;
    DbResult<driver::QueryResult> execute(const std::optional<std::string>& schema,
                                          const std::string& sql,
                                          std::uint64_t max_rows) const override;
    DbResult<std::unique_ptr<driver::QuerySession>> open_session(
        const driver::SessionOptions& options) const override;
    DbResult<driver::TableInfo> table_info(const std::string& schema,
                                           const std::string& table) const override;
    DbResult<std::vector<driver::TableSizeRow>> table_sizes(
        const std::string& schema) const override;
    DbResult<std::vector<driver::ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const override;
    DbResult<driver::TableDescription> describe_table(const std::string& schema,
                                                      const std::string& table) const override;
    DbResult<std::vector<driver::ProcessRow>> process_list() const override;
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;
    const void* find_extension(const std::type_info& type) const override;
    // The server's max_allowed_packet less the command's own bytes, read once.
    std::size_t statement_bytes_most() const override;

  private:
    DbResult<PooledConnection> pooled() const { return pool_->acquire(); }
    DbResult<void> run_built(const DbResult<driver::SqlWithParams>& statement) const;

    std::shared_ptr<ConnectionPool> pool_;
    mutable std::mutex flavor_mutex_;
    mutable std::optional<sql::MySqlFlavor> flavor_;
    mutable std::optional<std::size_t> statement_bytes_most_;  // under flavor_mutex_
};

// Runs a statement on a connection and keeps every row (catalogue queries).
DbResult<driver::QueryResult> query_rows(Connection& connection, std::string_view sql,
                                         const std::vector<driver::CellValue>* params = nullptr);

// The rows of the first result set; an empty set when the statement gave none.
const driver::ResultSet& first_rows_or_empty(const driver::QueryResult& result);

// KILL CONNECTION / KILL QUERY with the id.
driver::SqlWithParams kill_session_statement(std::uint64_t id, bool terminate);
// The same, but a cancel with the row's query id (MariaDB lists one) is KILL QUERY ID, which
// stops that statement alone.
driver::SqlWithParams kill_session_statement(const driver::ProcessTarget& target, bool terminate);

}  // namespace velmo::db::mysql
