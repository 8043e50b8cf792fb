/*
 * Puts a recording layer around a driver and the sessions it opens. Statement text passed to the
 * driver's execute is logged with the source App, and text run through a session with the source
 * User; the other operations go to the inner object without an entry from this layer. Sessions
 * opened through the wrapper share its log, so both kinds of entry end up in one place. An entry
 * is written before the inner call, and results and errors come back unchanged. The layer adds no
 * locking of its own.
 */
#include "db/driver/logging_driver.h"

namespace velmo::db::driver {

namespace {

// Stands in for the session it owns: callers hold this object, and each call ends in the same call
// on the inner session.
class LoggingSession final : public QuerySession {
  public:
    // Takes the session over and shares the log. Neither pointer may be null, since the methods
    // dereference both without a check.
    LoggingSession(std::unique_ptr<QuerySession> inner, std::shared_ptr<StatementLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    std::expected<QueryResult, DbError> execute(const std::string& sql,
                                                const RunOptions& options) override {
        // Recorded before the run, so a statement that fails, or is cancelled while running, still
        // has its entry. The run options are not part of what is recorded.
        sql_log::record_text(*log_, SqlLogSource::User, sql);
        return inner_->execute(sql, options);
    }
    // The text with its placeholders only: the values are never recorded.
    std::expected<QueryResult, DbError> execute_with_params(const std::string& sql,
                                                            const std::vector<CellValue>& params,
                                                            const RunOptions& options) override {
        // For "UPDATE t SET a = ?" with the value 5, the log receives the text with its question
        // mark; the 5 goes only to the inner session in the next call.
        sql_log::record_text(*log_, SqlLogSource::User, sql);
        return inner_->execute_with_params(sql, params, options);
    }
    // The handle is the inner session's own, so a cancel through it acts on the statement actually
    // running and does not pass through this wrapper.
    std::shared_ptr<CancelHandle> cancel_handle() override { return inner_->cancel_handle(); }

  private:
    // Sole owner: destroying the wrapper destroys the wrapped session with it.
    std::unique_ptr<QuerySession> inner_;
    // Shared with the driver wrapper that opened the session, so the log stays alive even if that
    // driver is released first.
    std::shared_ptr<StatementLog> log_;
};

// Records the statement texts it is handed and forwards every operation unchanged.
class LoggingDriver final : public Driver {
  public:
    // Both pointers must be non-null: every forwarded call dereferences the driver, and execute
    // dereferences the log.
    LoggingDriver(std::shared_ptr<Driver> inner, std::shared_ptr<StatementLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    SqlDialect dialect() const override { return inner_->dialect(); }
    // Dialect and capabilities are the inner driver's answers, so code that branches on them
    // behaves the same with or without the wrapper.
    DriverCapabilities capabilities() const override { return inner_->capabilities(); }
    DbResult<std::string> server_version() const override { return inner_->server_version(); }
    std::optional<std::string> session_tls() const override { return inner_->session_tls(); }
    DbResult<std::vector<std::string>> list_schemas() const override {
        return inner_->list_schemas();
    }
    DbResult<std::vector<SchemaEntry>> list_schemas_detailed() const override {
        return inner_->list_schemas_detailed();
    }
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override {
        return inner_->list_tables(schema);
    }
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override {
        return inner_->list_views(schema);
    }
    DbResult<std::vector<RoutineInfo>> list_routines(const std::string& schema) const override {
        return inner_->list_routines(schema);
    }
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const RoutineInfo& routine) const override {
        return inner_->routine_definition(schema, routine);
    }
    DbResult<void> drop_routine(const std::string& schema,
                                const RoutineInfo& routine) const override {
        return inner_->drop_routine(schema, routine);
    }
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override {
        return inner_->truncate_table(schema, table);
    }
    // An empty kind is passed on as empty; the inner driver decides what leaving it out selects.
    DbResult<std::vector<SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<SchemaObjectKind> kind) const override {
        return inner_->list_schema_objects(schema, kind);
    }
    DbResult<std::string> object_definition(const std::string& schema,
                                            const SchemaObject& object) const override {
        return inner_->object_definition(schema, object);
    }
    DbResult<void> drop_object(const std::string& schema,
                               const SchemaObject& object) const override {
        return inner_->drop_object(schema, object);
    }
    DbResult<void> reload_dictionary(const std::string& database,
                                     const std::string& dictionary) const override {
        return inner_->reload_dictionary(database, dictionary);
    }
    // An empty restart reaches the inner driver as empty and stays distinct from a restart value
    // of 0.
    DbResult<void> reset_sequence(const std::string& schema, const std::string& sequence,
                                  std::optional<std::int64_t> restart) const override {
        return inner_->reset_sequence(schema, sequence, restart);
    }
    DbResult<void> refresh_materialized_view(const std::string& schema, const std::string& view,
                                             bool concurrently) const override {
        return inner_->refresh_materialized_view(schema, view, concurrently);
    }
    DbResult<std::vector<ExtensionEntry>> list_available_extensions() const override {
        return inner_->list_available_extensions();
    }
    DbResult<void> install_extension(const std::string& extension,
                                     const std::string& schema) const override {
        return inner_->install_extension(extension, schema);
    }
    DbResult<void> set_event_enabled(const std::string& schema, const std::string& event,
                                     bool enabled) const override {
        return inner_->set_event_enabled(schema, event, enabled);
    }
    DbResult<std::vector<std::string>> list_child_tables(const std::string& schema,
                                                         const std::string& table) const override {
        return inner_->list_child_tables(schema, table);
    }
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override {
        return inner_->drop_table(schema, table);
    }
    DbResult<QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                     const PageRequest& page) const override {
        return inner_->fetch_rows(schema, table, page);
    }
    // The callback goes straight to the inner driver, so batches reach the caller without being
    // buffered or counted here; the returned number is the inner driver's.
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const GridQuery& query, std::uint64_t batch_size,
                                        const RowBatchCallback& callback) const override {
        return inner_->stream_rows(schema, table, query, batch_size, callback);
    }
    // What the callback is called with comes from the inner driver and is not wrapped by this
    // method.
    DbResult<void> with_consistent_snapshot(const SnapshotCallback& callback) const override {
        return inner_->with_consistent_snapshot(callback);
    }
    // The rows are a non-owning view, so the caller must keep them alive until the call returns.
    // The cancel flag is passed by reference, not read here, so a change made by another thread
    // during the import is visible to the inner driver.
    DbResult<std::uint64_t> import_rows(const std::string& schema, const std::string& table,
                                        const std::vector<std::string>& columns,
                                        std::span<const std::vector<CellValue>> rows,
                                        const ConflictPolicy& conflict,
                                        const ImportProgress& progress,
                                        const std::atomic<bool>& cancel) const override {
        return inner_->import_rows(schema, table, columns, rows, conflict, progress, cancel);
    }
    DbResult<std::uint64_t> count_rows(const std::string& schema, const std::string& table,
                                       const std::vector<FilterCondition>& filter) const override {
        return inner_->count_rows(schema, table, filter);
    }
    // The one method of this class that writes to the log itself; open_session adds the recording
    // for sessions.
    DbResult<QueryResult> execute(const std::optional<std::string>& schema, const std::string& sql,
                                  std::uint64_t max_rows) const override {
        // The entry holds the text alone: a call with "SELECT 1" and max_rows 100 records "SELECT
        // 1" with the source App, without the schema or the row limit.
        sql_log::record_text(*log_, SqlLogSource::App, sql);
        return inner_->execute(schema, sql, max_rows);
    }
    DbResult<std::unique_ptr<QuerySession>> open_session(
        const SessionOptions& options) const override {
        // The inner driver opens the session, so the options take effect there; this method only
        // decides whether there is something to wrap.
        auto session = inner_->open_session(options);
        // A failed open is returned with its error as it is. This must come before the dereference
        // below, which is valid only on success.
        if (!session) return session;
        // The session is moved out of the result and into the wrapper, while the log pointer is
        // copied so that both objects write to the same log. Returning the inner session directly
        // would leave the user's statements without entries from this layer.
        return make_logging_session(std::move(*session), log_);
    }
    DbResult<TableInfo> table_info(const std::string& schema,
                                   const std::string& table) const override {
        return inner_->table_info(schema, table);
    }
    DbResult<std::vector<TableSizeRow>> table_sizes(const std::string& schema) const override {
        return inner_->table_sizes(schema);
    }
    DbResult<std::vector<ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const override {
        return inner_->table_columns(schema, table);
    }
    DbResult<TableDescription> describe_table(const std::string& schema,
                                              const std::string& table) const override {
        return inner_->describe_table(schema, table);
    }
    DbResult<std::vector<ProcessRow>> process_list() const override {
        return inner_->process_list();
    }
    // Hands back a statement as data, so there is nothing to record at this point; its text is
    // logged here only if it is later run through execute or a wrapped session.
    DbResult<SqlWithParams> kill_statement(std::uint64_t process_id,
                                           bool terminate) const override {
        return inner_->kill_statement(process_id, terminate);
    }
    DbResult<void> kill_process(std::uint64_t process_id, bool terminate) const override {
        return inner_->kill_process(process_id, terminate);
    }
    DbResult<std::vector<UserEntry>> list_users() const override { return inner_->list_users(); }
    DbResult<UserDetails> user_details(const std::string& user) const override {
        return inner_->user_details(user);
    }
    DbResult<std::vector<std::string>> list_databases() const override {
        return inner_->list_databases();
    }
    DbResult<std::vector<PrivilegeRow>> effective_privileges(
        const std::string& user, const std::string& object_filter) const override {
        return inner_->effective_privileges(user, object_filter);
    }
    DbResult<void> drop_user(const UserEntry& user) const override {
        return inner_->drop_user(user);
    }
    DbResult<void> apply_user_changes(const std::vector<UserChange>& changes) const override {
        return inner_->apply_user_changes(changes);
    }
    // As with kill_statement, the statements are returned to the caller and no entry is made for
    // them.
    DbResult<std::vector<SqlWithParams>> copy_table_statements(const std::string& schema,
                                                               const std::string& source,
                                                               const std::string& new_table,
                                                               bool copy_rows) const override {
        return inner_->copy_table_statements(schema, source, new_table, copy_rows);
    }
    DbResult<std::string> database_ddl(const std::string& schema) const override {
        return inner_->database_ddl(schema);
    }
    DbResult<RelationList> list_relations(const std::string& schema) const override {
        return inner_->list_relations(schema);
    }
    std::optional<std::string> operation_preview(const OperationPreview& operation) const override {
        return inner_->operation_preview(operation);
    }
    bool supports_transactions() const override { return inner_->supports_transactions(); }
    // The statements are input for an estimate, and this method records none of them.
    DbResult<std::vector<std::optional<std::uint64_t>>> estimate_affected_rows(
        const std::string& schema, const std::string& table,
        const std::vector<std::string>& statements) const override {
        return inner_->estimate_affected_rows(schema, table, statements);
    }
    // The edits and the key description go on untouched, so turning them into statements is left
    // to the inner driver, as is the count returned.
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<RowEdit>& edits,
                                            const TableKeyInfo& key) const override {
        return inner_->apply_row_edits(schema, table, edits, key);
    }

  private:
    // Shared ownership: the wrapped driver lives at least as long as this wrapper, and other
    // holders may keep using it directly, without this layer's entries.
    std::shared_ptr<Driver> inner_;
    // The methods are const, yet they can write entries, because constness covers the pointer and
    // not the log it points to.
    std::shared_ptr<StatementLog> log_;
};

}  // namespace

// Wrapping a driver that is already wrapped would record each execute twice, since the outer and
// the inner layer both write an entry before forwarding.
std::shared_ptr<Driver> make_logging_driver(std::shared_ptr<Driver> inner,
                                            std::shared_ptr<StatementLog> log) {
    return std::make_shared<LoggingDriver>(std::move(inner), std::move(log));
}

// Consumes the session: the caller's pointer is empty afterwards, and the returned one is the only
// owner. open_session calls this with a session that is not yet wrapped by this class's driver.
std::unique_ptr<QuerySession> make_logging_session(std::unique_ptr<QuerySession> inner,
                                                   std::shared_ptr<StatementLog> log) {
    return std::make_unique<LoggingSession>(std::move(inner), std::move(log));
}

}  // namespace velmo::db::driver
