/*
 * Declares the SQLite form of the general driver interface, plus a statement count that callers
 * reach through find_extension. An instance is made by create and shared by pointer. The
 * operations are const but still lock and use the shared connection, so calls from several threads
 * take turns on it, while work that opens its own connection needs only the path.
 */
#pragma once

// The SQLite Driver: one per connection record, on a database file that must already exist. Its
// own operations run on one connection behind its lock; each query session, stream and import
// opens a connection of its own to the same file.

#include <memory>
#include <mutex>
#include <string>

#include "db/driver/driver.h"
#include "db/driver/statement_count.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

// StatementCount is a second base class, so a pointer to that part must be obtained by a cast, as
// find_extension does.
class SqliteDriver final : public driver::Driver, public driver::StatementCount {
  public:
    // The only way to get an instance, since the constructor is private. It returns an error
    // rather than a driver when the file cannot be opened or fails the check.
    static DbResult<std::shared_ptr<SqliteDriver>> create(const std::string& path);

    // The reference is valid only as long as the driver lives.
    const std::string& path() const { return path_; }

    driver::SqlDialect dialect() const override { return driver::kDialectSqlite; }
    DbResult<std::string> server_version() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    // Returns an unsupported error for any routine, without reading the database.
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const driver::RoutineInfo& routine) const override;
    DbResult<void> drop_routine(const std::string& schema,
                                const driver::RoutineInfo& routine) const override;
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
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
    // The caller owns the session. It holds its own connection and no pointer to this driver, so
    // it may outlive it.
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
    // Always an error, whatever the target.
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    // Gives the same names as list_schemas.
    DbResult<std::vector<std::string>> list_databases() const override;
    // Reads the source's definitions under the lock but changes nothing; a blank new name is
    // refused before any read.
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;

    // Its statement count, on a connection of its own that is closed at once (preparing a flag
    // PRAGMA changes the connection).
    const void* find_extension(const std::type_info& type) const override;
    // Empty when the file cannot be opened.
    std::optional<std::size_t> count_statements(const std::string& text) const override;

    // The table columns with their primary key, as the row edits read them.
    DbResult<driver::TableColumns> read_table_columns(const std::string& table) const;

  private:
    // Expects a connection that create has already opened on this same path and checked; it does
    // no checking of its own.
    SqliteDriver(std::string path, Connection connection);

    // Not changed after construction, which is why methods can read it without the lock.
    std::string path_;
    // Mutable so that const methods can lock it. It must be held through the whole use of
    // connection_, including reading errors and change counts: SQLite keeps those per connection,
    // and another call in between would replace them.
    mutable std::mutex mutex_;
    // Used only under mutex_ once the driver is built.
    Connection connection_;
};

}  // namespace velmo::db::sqlite
