#pragma once

// The ClickHouse driver: every operation is one or a few HTTP requests through the shared client;
// query sessions keep a server-side session id across their statements.

#include <memory>
#include <optional>
#include <string>

#include "db/clickhouse/admin.h"
#include "db/clickhouse/database_definition.h"
#include "db/clickhouse/http_client.h"
#include "db/clickhouse/repeated_times.h"
#include "db/clickhouse/statements.h"
#include "db/clickhouse/value_check.h"
#include "db/driver/create_settings.h"
#include "db/driver/driver.h"
#include "db/driver/row_edit_log.h"
#include "db/driver/version_at_connect.h"

namespace velmo::db::clickhouse {

using driver::DbResult;

// One row of system.tables for a table.
struct ClickHouseTableInfo {
    std::string engine;
    std::string sorting_key;
    std::string partition_key;
    std::string primary_key;
    std::string sampling_key;
    std::optional<std::uint64_t> total_rows;
    std::optional<std::uint64_t> total_bytes;
    std::string comment;
};

// One row of system.columns.
struct SystemColumn {
    std::string name;
    std::string type;
    std::string default_kind;  // "", "DEFAULT", "MATERIALIZED", "ALIAS", "EPHEMERAL"
    std::string default_expression;
    std::string comment;
    bool in_partition_key = false;
    bool in_sorting_key = false;
    bool in_primary_key = false;
};

// The users tab's account list: users, then roles.
struct ClickHouseUserList {
    std::vector<driver::UserEntry> accounts;
    // The user tables could not be read: only the signed-in user is listed.
    bool limited = false;
};

// The create_query of the function of exactly this name in the functions statement's rows.
std::optional<std::string> function_body(const driver::ResultSet& rows, const std::string& name);

// One row of the skip-index statement (name, type_full, expr, granularity) as an index; missing
// cells read as empty text.
driver::IndexInfo skip_index_from_row(const driver::ResultSet& rows, std::size_t row);

// The request that runs a statement: its parameters inlined for a server before 20.1 (`legacy`),
// bound otherwise, and the input setting it asks for.
ClickHouseRequest statement_request(const Statement& statement, bool legacy);

class ClickHouseDriver final : public driver::Driver,
                               public driver::RowEditLogTexts,
                               public driver::VersionAtConnect,
                               public driver::CreateSettings {
  public:
    // Opens the driver; asking the server's version proves the server answers and the login holds.
    static DbResult<std::shared_ptr<ClickHouseDriver>> connect(HttpClientSettings settings,
                                                               std::optional<std::string> database);

    driver::SqlDialect dialect() const override { return driver::kDialectClickHouse; }
    // Encrypted with the version unknown over https, asking nothing of the server; none over
    // plain http.
    DbResult<std::optional<std::string>> session_tls() const override;
    // Every statement commits on its own: there is nothing to begin or roll back.
    bool supports_transactions() const override { return false; }
    DbResult<void> reload_dictionary(const std::string& database,
                                     const std::string& dictionary) const override;
    DbResult<std::string> server_version() const override;
    // The version the server gave when asked at connect.
    const std::string& version_at_connect() const override { return version_text_; }
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    // User-defined functions, which ClickHouse keeps outside any database.
    DbResult<std::vector<driver::RoutineInfo>> list_routines(
        const std::string& schema) const override;
    // Materialized views and dictionaries; other kinds have none.
    DbResult<std::vector<driver::SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const override;
    // A dictionary's CREATE text.
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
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
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    // Row edits run as the statements `row_edit_statements` writes (a mutation for a change):
    // the preview and the statement log show those, with their values inline.
    std::optional<std::string> operation_preview(
        const driver::OperationPreview& operation) const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;
    // Each edit's statement as `row_edit_statements` writes it from the table's columns and
    // engine, for the statement log and the preview ("-- " and the reason for an edit it
    // refuses); the table's columns and engine are read once per call.
    std::optional<std::vector<std::string>> row_edit_log_texts(
        const std::string& schema, const std::string& table,
        const std::vector<driver::RowEdit>& edits) const override;
    const void* find_extension(const std::type_info& type) const override;

    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    // Each column with its full type, wrappers and arguments included (Nullable(String)).
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    DbResult<std::vector<driver::ProcessRow>> process_list() const override;
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    DbResult<driver::UserListing> list_users() const override;
    DbResult<ClickHouseUserList> read_user_list() const;
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;
    DbResult<DatabaseDefinition> database_definition(const std::string& database) const;
    // What an old server needs on before it creates this table again, for its export script.
    DbResult<std::vector<std::string>> settings_before_create(
        const std::string& schema, const std::string& table) const override;

    // The rows each staged change would touch, in order: none for an insert; the first failure
    // ends the estimate.
    DbResult<std::vector<std::optional<std::uint64_t>>> estimate_affected_rows(
        const std::string& database, const std::string& table,
        const std::vector<driver::RowEdit>& edits) const override;

    // The catalogue reads the operations share.
    DbResult<std::optional<ClickHouseTableInfo>> fetch_table_info(const std::string& database,
                                                                  const std::string& table) const;
    // The refusal of an edit that writes a local time naming two instants in its column's zone.
    std::optional<driver::DbError> refuse_repeated_local_times(
        const std::vector<SystemColumn>& columns, const std::vector<driver::RowEdit>& edits) const;
    // The same for a copy or export of the cells' texts, asking the server per column.
    std::optional<driver::DbError> refuse_unreadable_texts(
        std::span<const driver::WrittenColumn> columns, std::size_t rows,
        const driver::WrittenCell& cell) const override;
    DbResult<std::vector<SystemColumn>> fetch_columns(const std::string& database,
                                                      const std::string& table) const;
    // What row edits are written from: the columns and the engine; "Table t does not exist" when
    // the server lists no such table.
    struct EditMetadata {
        std::vector<SystemColumn> columns;
        std::string engine;
    };
    DbResult<EditMetadata> edit_metadata(const std::string& database,
                                         const std::string& table) const;

  private:
    // The rows of a read in the Native format, in batches; none when it must be read as text,
    // before any batch was handed on.
    DbResult<std::optional<std::uint64_t>> stream_native_rows(
        const ClickHouseRequest& request, std::uint64_t batch_size,
        const driver::RowBatchCallback& callback) const;
    // The first written time that names two instants; with `unchecked_refused`, a column the
    // server gave no answer for is refused too.
    std::optional<driver::DbError> refuse_repeated_times(const std::vector<WrittenTimes>& times,
                                                         bool unchecked_refused) const;
    // Asks the server, one statement per type, which of the near-end times not yet answered it
    // writes back as given; what it does not answer stays unknown.
    void ask_near_end_times(const std::vector<NearEndTime>& times, NearEndAnswers& answers) const;
    // The calendar for writing the edits' values, their near-end times asked of the server.
    DateLimits edit_date_limits(const std::vector<SystemColumn>& columns,
                                const std::vector<driver::RowEdit>& edits,
                                NearEndAnswers& answers) const;
    // True once the server lists no unfinished mutation of the table; false when it still does
    // at the deadline.
    DbResult<bool> wait_for_mutations(const std::string& database, const std::string& table) const;
    ClickHouseDriver(std::shared_ptr<HttpClient> client, std::optional<std::string> database)
        : client_(std::move(client)), database_(std::move(database)) {}

    ClickHouseRequest request_for(const Statement& statement,
                                  const std::optional<std::string>& database,
                                  std::string_view prefix) const;
    // One statement outside any session, with its bound parameters.
    DbResult<driver::QueryResult> query(const Statement& statement,
                                        const std::optional<std::string>& database,
                                        std::uint64_t max_rows, std::string_view prefix) const;
    // One statement without rows (no parameters, no database), its answer drained.
    DbResult<void> exec(std::string sql) const;
    // The same for a read of the user's rows, which may come in the binary format.
    DbResult<driver::QueryResult> read_rows(const Statement& statement,
                                            const std::optional<std::string>& database,
                                            std::uint64_t max_rows) const;
    struct TablesAndViews {
        std::vector<std::string> tables;
        std::vector<std::string> views;
    };
    DbResult<TablesAndViews> tables_and_views(const std::string& schema) const;
    // A read of system.tables, made again when a table dropped meanwhile failed it.
    DbResult<driver::QueryResult> catalogue_query(const Statement& statement) const;
    // The rows of a catalogue statement run outside any database.
    DbResult<driver::QueryResult> catalogue_rows(const Statement& statement) const;
    DbResult<std::vector<driver::IndexInfo>> skip_indexes(const std::string& database,
                                                          const std::string& table) const;
    DbResult<const driver::ResultSet*> rows_of(const driver::QueryResult& result) const;
    DbResult<ColumnTypes> filter_column_types(
        const std::string& database, const std::string& table,
        const std::vector<driver::FilterCondition>& conditions) const;
    DbResult<std::string> order_key(const std::string& database, const std::string& table) const;
    // SHOW CREATE of the kind ("TABLE", "DICTIONARY") as the server writes it; empty without a row.
    DbResult<std::string> show_create(std::string_view kind, const std::string& database,
                                      const std::string& name) const;
    // The SET this server needs before it creates a relation of these columns, empty when none;
    // `needs_setting` keeps the server's answer for the next call.
    DbResult<std::string> create_setting(const std::vector<SystemColumn>& columns,
                                         std::optional<bool>& needs_setting) const;
    // SHOW CREATE of the kind ("TABLE", "DICTIONARY"), the database taken off the object's name.
    DbResult<std::string> object_create_statement(const std::string& database,
                                                  std::string_view kind,
                                                  const std::string& name) const;

    std::shared_ptr<HttpClient> client_;
    std::optional<std::string> database_;
    mutable ProcessNumbers processes_;
    std::string version_text_;
    bool legacy_ = false;  // a server before 20.1: no query parameters, fewer system columns
    bool omitted_fields_defaults_ = true;       // see EditTarget
    std::string_view last_day_ = kLastDateDay;  // the last day a Date holds on this server
    // The server's calendar as the value checks need it.
    DateLimits date_limits() const;
};

}  // namespace velmo::db::clickhouse
