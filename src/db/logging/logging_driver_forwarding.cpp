// The operations that neither read nor change table data: forwarded without an entry.

#include "db/logging/logging_driver.h"

namespace velmo::db::logging {

// The recording methods read the dialect from inner_ for each call and do not go through this
// override, but both give the same answer.
driver::SqlDialect LoggingDriver::dialect() const {
    return inner_->dialect();
}
// Passed on without additions: the wrapper neither adds a feature nor takes one away, so what the
// engine reports holds for callers of the wrapper too.
driver::DriverCapabilities LoggingDriver::capabilities() const {
    return inner_->capabilities();
}
DbResult<std::string> LoggingDriver::server_version() const {
    return inner_->server_version();
}
DbResult<std::optional<std::string>> LoggingDriver::session_tls() const {
    return inner_->session_tls();
}

// Catalogue reads such as this one and those below leave no entry. The log is kept for work on
// table data, and browsing a schema would bury that under lookups.
DbResult<std::vector<std::string>> LoggingDriver::list_schemas() const {
    return inner_->list_schemas();
}
DbResult<std::vector<driver::SchemaEntry>> LoggingDriver::list_schemas_detailed() const {
    return inner_->list_schemas_detailed();
}
DbResult<std::vector<std::string>> LoggingDriver::list_tables(const std::string& schema) const {
    return inner_->list_tables(schema);
}
DbResult<std::vector<std::string>> LoggingDriver::list_views(const std::string& schema) const {
    return inner_->list_views(schema);
}
DbResult<std::vector<driver::RoutineInfo>> LoggingDriver::list_routines(
    const std::string& schema) const {
    return inner_->list_routines(schema);
}
// Reads the routine's text only; its counterpart drop_routine is the one that is logged.
DbResult<std::string> LoggingDriver::routine_definition(const std::string& schema,
                                                        const driver::RoutineInfo& routine) const {
    return inner_->routine_definition(schema, routine);
}
DbResult<std::vector<driver::SchemaObject>> LoggingDriver::list_schema_objects(
    const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const {
    return inner_->list_schema_objects(schema, kind);
}
DbResult<std::string> LoggingDriver::object_definition(const std::string& schema,
                                                       const driver::SchemaObject& object) const {
    return inner_->object_definition(schema, object);
}
DbResult<std::vector<driver::ExtensionEntry>> LoggingDriver::list_available_extensions() const {
    return inner_->list_available_extensions();
}
// Takes a table name but reads the table's structure, not its rows, so it counts as a catalogue
// read.
DbResult<std::vector<std::string>> LoggingDriver::list_child_tables(
    const std::string& schema, const std::string& table) const {
    return inner_->list_child_tables(schema, table);
}
DbResult<driver::TableInfo> LoggingDriver::table_info(const std::string& schema,
                                                      const std::string& table) const {
    return inner_->table_info(schema, table);
}
DbResult<std::vector<driver::TableSizeRow>> LoggingDriver::table_sizes(
    const std::string& schema) const {
    return inner_->table_sizes(schema);
}
DbResult<std::vector<driver::ColumnDescription>> LoggingDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    return inner_->table_columns(schema, table);
}
DbResult<driver::TableDescription> LoggingDriver::describe_table(const std::string& schema,
                                                                 const std::string& table) const {
    return inner_->describe_table(schema, table);
}
DbResult<std::vector<driver::ProcessRow>> LoggingDriver::process_list() const {
    return inner_->process_list();
}
// The caller gets the statement to look at, and nothing is logged until kill_process is called.
// That method asks the engine for its statement again, so for the same target and flag both come
// from one builder.
DbResult<driver::SqlWithParams> LoggingDriver::kill_statement(const driver::ProcessTarget& target,
                                                              bool terminate) const {
    return inner_->kill_statement(target, terminate);
}
DbResult<driver::UserListing> LoggingDriver::list_users() const {
    return inner_->list_users();
}
DbResult<driver::UserDetails> LoggingDriver::user_details(
    const std::string& user, const std::optional<std::string>& host) const {
    return inner_->user_details(user, host);
}
DbResult<std::vector<std::string>> LoggingDriver::list_databases() const {
    return inner_->list_databases();
}
DbResult<std::vector<driver::PrivilegeRow>> LoggingDriver::effective_privileges(
    const std::string& user, const driver::PrivilegeScope& scope) const {
    return inner_->effective_privileges(user, scope);
}
// Nothing is logged for statements that may never be applied; the entries follow when the list is
// given to apply_user_changes. Each item must come back as the engine built it, because its
// preview is what that method puts in the log.
DbResult<std::vector<driver::AccountStatement>> LoggingDriver::account_change_statements(
    const driver::UserChange& change) const {
    return inner_->account_change_statements(change);
}
// Hands the statements back for the caller to run. One that is then passed to execute is logged
// there, so an entry here would show it twice.
DbResult<std::vector<driver::SqlWithParams>> LoggingDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    return inner_->copy_table_statements(schema, source, new_table, copy_rows);
}
DbResult<driver::DatabaseDdl> LoggingDriver::database_ddl(const std::string& schema) const {
    return inner_->database_ddl(schema);
}
DbResult<driver::RelationList> LoggingDriver::list_relations(const std::string& schema) const {
    return inner_->list_relations(schema);
}
// Looking at a preview is not running it, so no entry is made. record_preview calls the wrapped
// driver itself and does not pass through here.
std::optional<std::string> LoggingDriver::operation_preview(
    const driver::OperationPreview& operation) const {
    return inner_->operation_preview(operation);
}
// The cells are reached through the caller's function, which goes on as it is; a value in the
// result is the engine's refusal, and none means that it did not refuse.
std::optional<driver::DbError> LoggingDriver::refuse_unreadable_texts(
    std::span<const driver::WrittenColumn> columns, std::size_t rows,
    const driver::WrittenCell& cell) const {
    return inner_->refuse_unreadable_texts(columns, rows, cell);
}
// The engine's own answer, since the wrapper does not change how its calls are run.
bool LoggingDriver::supports_transactions() const {
    return inner_->supports_transactions();
}
// An estimate changes nothing, so it is not logged; the same edits are logged once they reach
// apply_row_edits. The inner optionals stay as they are, so an edit without an estimate remains
// distinct from one estimated at zero rows.
DbResult<std::vector<std::optional<std::uint64_t>>> LoggingDriver::estimate_affected_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::RowEdit>& edits) const {
    return inner_->estimate_affected_rows(schema, table, edits);
}

}  // namespace velmo::db::logging
