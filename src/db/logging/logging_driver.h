/*
 * Declares a driver that stands in front of another one and shares a statement log with it. It is
 * itself a Driver, so callers need not know that it is there, and also a DelimitedTextExport, so
 * that the bulk export cannot slip past the log. Calls take one of two paths: some record and then
 * forward, the rest just forward. Sessions and snapshot streamers are handed out wrapped, because
 * statements run through them would otherwise bypass this object.
 */
#pragma once

// The statement-logging wrapper every SQL and MongoDB driver is handed out in: before an
// operation that reads or changes table data it records, in the connection's log, the statement
// the engine will run (for MongoDB the engine's own preview), then forwards the call with the
// same arguments and returns the wrapped driver's answer unchanged. Recording never stops a call:
// a refused builder, a missing preview or a text holding a secret only means no entry.

#include <memory>
#include <optional>

#include "db/driver/delimited_export.h"
#include "db/driver/driver.h"
#include "db/driver/statement_log.h"

namespace velmo::db::logging {

using driver::DbResult;

// Holds no state beyond its two pointers, and its operations are const. A new operation on Driver
// needs an override here that forwards it, with an entry first if it touches table data. The
// second base makes the address of the export part a matter for find_extension.
class LoggingDriver final : public driver::Driver, public driver::DelimitedTextExport {
  public:
    // Neither pointer may be null, as the methods use them without a test.
    LoggingDriver(std::shared_ptr<driver::Driver> inner, std::shared_ptr<driver::StatementLog> log);

    // The wrapped engine's extensions: the delimited export through this driver, which records it
    // as the row stream of the table; any other goes to the engine's own as it is.
    const void* find_extension(const std::type_info& type) const override;
    // Gives no value, and leaves no entry, when the wrapped engine has no such export.
    std::optional<DbResult<std::uint64_t>> export_delimited(
        const std::string& schema, const std::string& table, const driver::GridQuery& query,
        char delimiter, const driver::DelimitedTextSink& sink) const override;

    // The wrapped engine's dialect, which also steers the recording: kDialectNone means that no
    // SQL can be built, and the entry, if there is one, comes from the engine's preview.
    driver::SqlDialect dialect() const override;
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
    // Logged for engines with a SQL dialect only. The same holds for drop_object, reset_sequence,
    // refresh_materialized_view, install_extension, set_event_enabled and kill_process.
    DbResult<void> drop_routine(const std::string& schema,
                                const driver::RoutineInfo& routine) const override;
    // Logged with or without a dialect, as drop_table is.
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<std::vector<driver::SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
    // Logged for ClickHouse only.
    DbResult<void> reload_dictionary(const std::string& database,
                                     const std::string& dictionary) const override;
    DbResult<void> reset_sequence(const std::string& schema, const std::string& sequence,
                                  std::optional<std::int64_t> restart) const override;
    DbResult<void> refresh_materialized_view(const std::string& schema, const std::string& view,
                                             bool concurrently) const override;
    DbResult<std::vector<driver::ExtensionEntry>> list_available_extensions() const override;
    // Takes the extension before the schema, unlike the other operations here, where the schema
    // leads.
    DbResult<void> install_extension(const std::string& extension,
                                     const std::string& schema) const override;
    DbResult<void> set_event_enabled(const std::string& schema, const std::string& event,
                                     bool enabled) const override;
    DbResult<std::vector<std::string>> list_child_tables(const std::string& schema,
                                                         const std::string& table) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    // The entry asks for one row more than the page holds, unless the page has no row limit.
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
    // Leaves the same entry as stream_rows but runs the engine's separate method for scripts.
    DbResult<std::uint64_t> stream_rows_for_script(
        const std::string& schema, const std::string& table, const driver::GridQuery& query,
        std::uint64_t batch_size, const driver::RowBatchCallback& callback) const override;
    // The callback gets a recording streamer, or null where the engine passes null. The streamer
    // is valid only until the callback returns.
    DbResult<void> with_consistent_snapshot(
        const driver::SnapshotCallback& callback) const override;
    // Consumes the row source, which is moved into the engine's call. The log gets a summary by
    // column names, preceded by the emptying statement when the options ask for an empty table and
    // the engine has a dialect.
    DbResult<driver::ImportSummary> import_rows(const std::string& schema, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                driver::RowSource rows,
                                                const driver::ImportOptions& options,
                                                const driver::ImportProgress& progress,
                                                const std::atomic<bool>& cancel) const override;
    // Takes a bare filter, which is wrapped as a grid query for the entry.
    DbResult<std::uint64_t> count_rows(
        const std::string& schema, const std::string& table,
        const std::vector<driver::FilterCondition>& filter) const override;
    // The text is logged as given, for any engine, unless it holds a secret.
    DbResult<driver::QueryResult> execute(const std::optional<std::string>& schema,
                                          const std::string& sql,
                                          std::uint64_t max_rows) const override;
    // An opened session comes back in a logging wrapper on the same log; an error comes back
    // unchanged.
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
    // Gives the statement without logging it; kill_process asks the engine for the same one to
    // make its entry.
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    DbResult<driver::UserListing> list_users() const override;
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<driver::PrivilegeRow>> effective_privileges(
        const std::string& user, const driver::PrivilegeScope& scope) const override;
    // Each statement carries a masked preview, and that is the text apply_user_changes logs.
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    // Must receive the statements with their previews intact, since the previews are logged in
    // place of the texts that run.
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    // Answers a caller's question and makes no entry; recording goes to the wrapped driver's
    // preview directly.
    std::optional<std::string> operation_preview(
        const driver::OperationPreview& operation) const override;
    bool supports_transactions() const override;
    std::optional<driver::DbError> refuse_unreadable_texts(
        std::span<const driver::WrittenColumn> columns, std::size_t rows,
        const driver::WrittenCell& cell) const override;
    DbResult<std::vector<std::optional<std::uint64_t>>> estimate_affected_rows(
        const std::string& schema, const std::string& table,
        const std::vector<driver::RowEdit>& edits) const override;
    // Logs the engine's own texts when it supplies them, otherwise one text for each edit that the
    // shared builder can write. Engines without a dialect give one preview for the whole list.
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;

    // The record stream_rows makes; the snapshot streamer wrapper makes it for every table.
    void record_stream(const std::string& schema, const std::string& table,
                       const driver::GridQuery& query) const;

  private:
    // Goes by the dialect alone: true when the wrapped driver reports kDialectNone.
    bool is_mongo() const;
    // The preview text of the wrapped driver, recorded unless it holds a secret.
    void record_preview(const driver::OperationPreview& preview) const;
    // A built statement with its values written in; a refused build records nothing.
    void record_built(driver::SqlDialect dialect,
                      const std::expected<driver::SqlWithParams, driver::DbError>& built) const;
    // The common last step of the entries that still need the secret test; previews of account
    // changes are written past it.
    void record(std::string_view text) const;

    // Shared, so the engine's driver lives at least as long as this wrapper.
    std::shared_ptr<driver::Driver> inner_;
    // Shared with the creator and with the sessions opened here, so their entries land in one log.
    std::shared_ptr<driver::StatementLog> log_;
};

// Both arguments must be non-null; the wrapper keeps them for its whole life.
std::shared_ptr<driver::Driver> make_logging_driver(std::shared_ptr<driver::Driver> inner,
                                                    std::shared_ptr<driver::StatementLog> log);

}  // namespace velmo::db::logging
