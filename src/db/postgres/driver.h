/*
 * Declares the driver object through which the rest of the program reaches a PostgreSQL or
 * CockroachDB server, with the functions that create it and run a simple list query. connect is
 * the usual way in: it returns a driver that already holds a pool, the server's version text and
 * the CockroachDB flag. The methods are const and keep no per-call state in the object; what
 * changes over time lives in the shared pool. The flag is passed to those catalogue readers whose
 * work depends on the kind of server.
 */
#pragma once

// The Driver of PostgreSQL servers and CockroachDB clusters. Copies share one pool; every
// operation checks a client out and always gives it back. The catalogue operations are written
// in driver_catalogue.cpp on top of the catalogue readers.

#include <memory>
#include <string>

#include "db/driver/delimited_export.h"
#include "db/driver/driver.h"
#include "db/driver/new_name_check.h"
#include "db/driver/version_at_connect.h"
#include "db/postgres/connection.h"

namespace velmo::db::postgres {

using driver::DbResult;

// True when the version text starts with "CockroachDB" (byte comparison, case-sensitive).
bool is_cockroach_version(std::string_view version);

// The extra bases are optional abilities that callers ask for through find_extension. That method
// answers with a const void*, and the bases sit at different addresses inside the object, so a
// pointer must be converted to the exact base asked for before its type is dropped.
class PostgresDriver final : public driver::Driver,
                             public driver::DelimitedTextExport,
                             public driver::VersionAtConnect,
                             public driver::NewNameCheck {
  public:
    // `version_text`: what `SELECT version()` answered at connect; empty when not read.
    PostgresDriver(std::shared_ptr<PostgresPool> pool, bool is_cockroach,
                   std::string version_text = {})
        : pool_(std::move(pool)),
          is_cockroach_(is_cockroach),
          version_text_(std::move(version_text)) {}

    // Returned by reference, so it is valid only as long as this driver; copy the shared_ptr to
    // keep the pool alive longer.
    const std::shared_ptr<PostgresPool>& pool() const { return pool_; }
    bool is_cockroach() const { return is_cockroach_; }
    // A pooled client; give it back by releasing it.
    DbResult<PooledClient> take_client() const { return pool_->take(); }

    // The same dialect is reported for CockroachDB, so code that must tell the two apart has to
    // ask is_cockroach.
    driver::SqlDialect dialect() const override { return driver::kDialectPostgres; }
    driver::DriverCapabilities capabilities() const override;
    DbResult<std::string> server_version() const override;
    DbResult<std::optional<std::string>> session_tls() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<driver::SchemaEntry>> list_schemas_detailed() const override;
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
    // With a kind, one catalogue read answers. Without one, the base class's version of the
    // listing takes over.
    DbResult<std::vector<driver::SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
    // restart stays optional all the way to the catalogue call, so no value and an explicit 0
    // remain different requests.
    DbResult<void> reset_sequence(const std::string& schema, const std::string& sequence,
                                  std::optional<std::int64_t> restart) const override;
    DbResult<void> refresh_materialized_view(const std::string& schema, const std::string& view,
                                             bool concurrently) const override;
    DbResult<std::vector<driver::ExtensionEntry>> list_available_extensions() const override;
    // The extension comes first here, while the catalogue function takes the schema first. Both
    // are strings, so a swap would compile without complaint.
    DbResult<void> install_extension(const std::string& extension,
                                     const std::string& schema) const override;
    DbResult<void> set_event_enabled(const std::string& schema, const std::string& event,
                                     bool enabled) const override;
    DbResult<std::vector<std::string>> list_child_tables(const std::string& schema,
                                                         const std::string& table) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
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
    // The statement runs on whichever client the pool hands out, and two calls may get different
    // ones, so do not count on session settings or an open transaction lasting from one call to
    // the next. The result can carry an extra message and no rows when the statement changed the
    // client's encoding.
    DbResult<driver::QueryResult> execute(const std::optional<std::string>& schema,
                                          const std::string& sql,
                                          std::uint64_t max_rows) const override;
    // The caller owns the returned session, and errors from opening it come back in place of the
    // pointer.
    DbResult<std::unique_ptr<driver::QuerySession>> open_session(
        const driver::SessionOptions& options) const override;
    DbResult<driver::TableInfo> table_info(const std::string& schema,
                                           const std::string& table) const override;
    // Answers only for PostgreSQL. On CockroachDB it returns an error before any client is taken,
    // so callers need a path for that.
    DbResult<std::vector<driver::TableSizeRow>> table_sizes(
        const std::string& schema) const override;
    // Reads the same information that table editing uses and keeps just its columns, so an error
    // in that wider read fails this call too.
    DbResult<std::vector<driver::ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const override;
    // The read runs in its own transaction, on a client taken for this call alone.
    DbResult<driver::TableDescription> describe_table(const std::string& schema,
                                                      const std::string& table) const override;
    DbResult<std::vector<driver::ProcessRow>> process_list() const override;
    // Builds the statement without sending it or using a connection, so it works even when the
    // pool has no client to give.
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    // Does the work on a pooled client, which is not the connection of the process it targets.
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    // A PostgreSQL listing reports itself as unrestricted, and carries the server details that
    // later account statements depend on.
    DbResult<driver::UserListing> list_users() const override;
    // host is accepted for the shared interface and ignored, so the same user with two different
    // hosts gives the same answer.
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<driver::PrivilegeRow>> effective_privileges(
        const std::string& user, const driver::PrivilegeScope& scope) const override;
    // Works out the statements for a change with the help of a connection. apply_user_changes
    // takes a client of its own, so nothing holds the server's roles still between the two calls.
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    // Takes the statements as given; it does not work them out again from the change.
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    // The schema script is read first and turned into the shared DDL form afterwards, once the
    // client is no longer needed.
    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;

    // The server's own CSV of a table (copy_out.h).
    const void* find_extension(const std::type_info& type) const override;
    // Three outcomes are possible: no value, an error, or a count. Test the outer optional before
    // looking at the result inside it.
    std::optional<DbResult<std::uint64_t>> export_delimited(
        const std::string& schema, const std::string& table, const driver::GridQuery& query,
        char delimiter, const driver::DelimitedTextSink& sink) const override;

    // The text stays as it was at connect and is not read again. The reference is valid as long as
    // the driver.
    const std::string& version_at_connect() const override { return version_text_; }
    // Names the server would cut are refused (new_names.h).
    DbResult<void> check_new_names(std::span<const driver::NewName> names) const override;

  private:
    // Const methods can still check clients out, because const covers the pointer and not the pool
    // behind it.
    std::shared_ptr<PostgresPool> pool_;
    // Set once at construction. A wrong value would send CockroachDB down PostgreSQL's catalogue
    // paths, or the reverse.
    bool is_cockroach_ = false;
    // Empty when the driver was built without a version text, so an empty value means not read.
    std::string version_text_;
};

// Opens the pool with one client, reads the version to tell CockroachDB apart and keeps the
// client idle. A failed sign-in stays the Postgres kind with its SQLSTATE (28P01).
DbResult<std::shared_ptr<PostgresDriver>> connect(const ConnectSettings& settings);

// Column 1 of every row as text, on a pooled client; `parameter` is bound as $1.
DbResult<std::vector<std::string>> query_text_list(
    const PostgresDriver& driver, const std::string& sql,
    const std::optional<std::string>& parameter = {});

}  // namespace velmo::db::postgres
