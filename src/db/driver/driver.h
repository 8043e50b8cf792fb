#pragma once

// The interface every SQL engine (and MongoDB) implements. One driver is shared by every view,
// job and AI tool of a connection, so every operation is const and may run concurrently. An
// engine overrides what it has; the other defaults answer an empty list, no value,
// DbError::Unsupported carrying the operation's display name, or an answer built only from the
// same driver's own operations (never by asking the engine directly).

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/cell_value.h"
#include "db/driver/database_ddl.h"
#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"
#include "db/driver/import_request.h"
#include "db/driver/operation_preview.h"
#include "db/driver/query_result.h"
#include "db/driver/query_session.h"
#include "db/driver/row_edit.h"
#include "db/driver/schema_objects.h"
#include "db/driver/server_admin.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::driver {

template <typename T>
using DbResult = std::expected<T, DbError>;

// Receives one batch of rows (with the result columns); answers true to stop the stream.
using RowBatchCallback = std::function<bool(const ResultSet& batch)>;

// Streams a table inside a consistent read snapshot (handed to with_consistent_snapshot's
// callback by the engines that have snapshots).
class SnapshotStreamer {
  public:
    virtual ~SnapshotStreamer() = default;
    virtual DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                                const GridQuery& query, std::uint64_t batch_size,
                                                const RowBatchCallback& callback) = 0;
};

// Runs once; gets the snapshot's streamer, or null where the engine has no snapshot.
using SnapshotCallback = std::function<DbResult<void>(SnapshotStreamer* snapshot)>;

// A column a copy or an export writes values into: its name and the engine's type name.
struct WrittenColumn {
    std::string name;
    std::string type;
    bool as_text = false;  // written as its shown text (a CSV field), not as a SQL literal
};
// The cell of a written row and column (by position in the columns); null where there is none.
using WrittenCell = std::function<const CellValue*(std::size_t row, std::size_t column)>;

// Told the number of rows written so far.
using ImportProgress = std::function<void(std::uint64_t rows_written)>;

class Driver {
  public:
    virtual ~Driver() = default;

    // --- The engine: its SQL dialect, features, version and the session's TLS.
    /* 0 */ virtual SqlDialect dialect() const = 0;
    /* 1 */ virtual DriverCapabilities capabilities() const;
    /* 2 */ virtual DbResult<std::string> server_version() const = 0;
    // No value when the session is not encrypted; else the TLS version, or the empty text when
    // the session does not say which. A failed look-up is an error, never "not encrypted".
    /* 3 */ virtual DbResult<std::optional<std::string>> session_tls() const;

    // --- Catalogue: what the database holds, and the text that defines it.
    /* 4 */ virtual DbResult<std::vector<std::string>> list_schemas() const = 0;
    /* 5 */ virtual DbResult<std::vector<SchemaEntry>> list_schemas_detailed() const;
    /* 6 */ virtual DbResult<std::vector<std::string>> list_tables(
        const std::string& schema) const = 0;
    /* 7 */ virtual DbResult<std::vector<std::string>> list_views(
        const std::string& schema) const = 0;
    /* 8 */ virtual DbResult<std::vector<RoutineInfo>> list_routines(
        const std::string& schema) const;
    /* 9 */ virtual DbResult<std::string> routine_definition(const std::string& schema,
                                                             const RoutineInfo& routine) const = 0;
    // A filter of none lists every kind the engine has.
    /* 12 */ virtual DbResult<std::vector<SchemaObject>> list_schema_objects(
        const std::string& schema, std::optional<SchemaObjectKind> kind) const;
    /* 13 */ virtual DbResult<std::string> object_definition(const std::string& schema,
                                                             const SchemaObject& object) const;
    /* 18 */ virtual DbResult<std::vector<ExtensionEntry>> list_available_extensions() const;
    /* 21 */ virtual DbResult<std::vector<std::string>> list_child_tables(
        const std::string& schema, const std::string& table) const;
    /* 30 */ virtual DbResult<TableInfo> table_info(const std::string& schema,
                                                    const std::string& table) const = 0;
    /* 31 */ virtual DbResult<std::vector<TableSizeRow>> table_sizes(
        const std::string& schema) const = 0;
    /* 32 */ virtual DbResult<std::vector<ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const = 0;
    /* 33 */ virtual DbResult<TableDescription> describe_table(const std::string& schema,
                                                               const std::string& table) const = 0;
    /* 39 */ virtual DbResult<std::vector<std::string>> list_databases() const;
    /* 44 */ virtual DbResult<DatabaseDdl> database_ddl(const std::string& schema) const;
    // Built from the engine's own listings and one describe_table per relation.
    /* 45 */ virtual DbResult<RelationList> list_relations(const std::string& schema) const;

    // --- Object changes.
    /* 10 */ virtual DbResult<void> drop_routine(const std::string& schema,
                                                 const RoutineInfo& routine) const = 0;
    /* 11 */ virtual DbResult<void> truncate_table(const std::string& schema,
                                                   const std::string& table) const = 0;
    /* 14 */ virtual DbResult<void> drop_object(const std::string& schema,
                                                const SchemaObject& object) const;
    /* 15 */ virtual DbResult<void> reload_dictionary(const std::string& database,
                                                      const std::string& dictionary) const;
    /* 16 */ virtual DbResult<void> reset_sequence(const std::string& schema,
                                                   const std::string& sequence,
                                                   std::optional<std::int64_t> restart) const;
    /* 17 */ virtual DbResult<void> refresh_materialized_view(const std::string& schema,
                                                              const std::string& view,
                                                              bool concurrently) const;
    /* 19 */ virtual DbResult<void> install_extension(const std::string& extension,
                                                      const std::string& schema) const;
    /* 20 */ virtual DbResult<void> set_event_enabled(const std::string& schema,
                                                      const std::string& event, bool enabled) const;
    /* 22 */ virtual DbResult<void> drop_table(const std::string& schema,
                                               const std::string& table) const = 0;
    /* 43 */ virtual DbResult<std::vector<SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const = 0;

    // --- Rows and transfer: pages, counts, edits, streams inside a snapshot, imports.
    /* 23 */ virtual DbResult<QueryResult> fetch_rows(const std::string& schema,
                                                      const std::string& table,
                                                      const PageRequest& page) const = 0;
    /* 27 */ virtual DbResult<std::uint64_t> count_rows(
        const std::string& schema, const std::string& table,
        const std::vector<FilterCondition>& filter) const = 0;
    /* 49 */ virtual DbResult<std::uint64_t> apply_row_edits(const std::string& schema,
                                                             const std::string& table,
                                                             const std::vector<RowEdit>& edits,
                                                             const TableKeyInfo& key) const = 0;
    // The rows each edit would touch, in order; absent where the engine cannot tell.
    /* 48 */ virtual DbResult<std::vector<std::optional<std::uint64_t>>> estimate_affected_rows(
        const std::string& schema, const std::string& table,
        const std::vector<RowEdit>& edits) const;
    /* 24 */ virtual DbResult<std::uint64_t> stream_rows(
        const std::string& schema, const std::string& table, const GridQuery& query,
        std::uint64_t batch_size, const RowBatchCallback& callback) const = 0;
    // The rows in the form a script writes back: the MySQL family reads TIMESTAMP values in a UTC
    // session, the zone its scripts set before their INSERTs (the snapshot of
    // with_consistent_snapshot reads that way too).
    virtual DbResult<std::uint64_t> stream_rows_for_script(const std::string& schema,
                                                           const std::string& table,
                                                           const GridQuery& query,
                                                           std::uint64_t batch_size,
                                                           const RowBatchCallback& callback) const;
    /* 25 */ virtual DbResult<void> with_consistent_snapshot(
        const SnapshotCallback& callback) const;
    // Values a copy or an export is about to write as their text: the refusal, naming column and
    // type, of one whose text reads back as another value (a local time that names two
    // instants), or of any when the engine cannot tell. None when every value reads back. May ask
    // the server: run it off the UI thread.
    /* 50 */ virtual std::optional<DbError> refuse_unreadable_texts(
        std::span<const WrittenColumn> columns, std::size_t rows, const WrittenCell& cell) const;
    /* 26 */ virtual DbResult<ImportSummary> import_rows(const std::string& schema,
                                                         const std::string& table,
                                                         const std::vector<std::string>& columns,
                                                         driver::RowSource rows,
                                                         const ImportOptions& options,
                                                         const ImportProgress& progress,
                                                         const std::atomic<bool>& cancel) const = 0;

    // --- Sessions and statements: one-off statements, dedicated sessions, the server's processes.
    /* 28 */ virtual DbResult<QueryResult> execute(const std::optional<std::string>& schema,
                                                   const std::string& sql,
                                                   std::uint64_t max_rows) const = 0;
    /* 29 */ virtual DbResult<std::unique_ptr<QuerySession>> open_session(
        const SessionOptions& options) const = 0;
    /* 47 */ virtual bool supports_transactions() const;
    /* 46 */ virtual std::optional<std::string> operation_preview(
        const OperationPreview& operation) const;
    /* 34 */ virtual DbResult<std::vector<ProcessRow>> process_list() const;
    /* 35 */ virtual DbResult<SqlWithParams> kill_statement(const ProcessTarget& target,
                                                            bool terminate) const;
    /* 36 */ virtual DbResult<void> kill_process(const ProcessTarget& target, bool terminate) const;

    // --- Accounts: users and roles, their privileges, and the statements of a change.
    /* 37 */ virtual DbResult<UserListing> list_users() const;
    // An absent host means any host ("%") where the engine keys accounts by host.
    /* 38 */ virtual DbResult<UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const;
    // Every privilege the scope's kind offers, in grid order, each with whether it is held.
    /* 40 */ virtual DbResult<std::vector<PrivilegeRow>> effective_privileges(
        const std::string& user, const PrivilegeScope& scope) const;
    // Builds the statements of any account change (a drop or a save) and runs nothing: the
    // caller shows their previews and hands them to apply_user_changes.
    /* 41 */ virtual DbResult<std::vector<AccountStatement>> account_change_statements(
        const UserChange& change) const;
    /* 42 */ virtual DbResult<void> apply_user_changes(
        const std::vector<AccountStatement>& statements) const;

    // --- Extensions: what an engine offers beyond the operations above, looked up by type (an
    // interface such as DelimitedTextExport, or the engine's own driver class); null where the
    // engine has none. The statement-logging driver logs DelimitedTextExport alone and hands any
    // other type on: what the engine's own class (MongoDriver, DuckDbDriver) runs is not logged.
    template <typename Extension>
    const Extension* extension() const {
        return static_cast<const Extension*>(find_extension(typeid(Extension)));
    }
    // The object of type `type` (pointing at that type, not at a base), or null.
    virtual const void* find_extension(const std::type_info& type) const;
};

// The server's version text cut at the first white space or "-", after trimming.
std::string short_server_version(std::string_view version);

// The leading "major.minor" of a server's version text ("24.3.1.2672" gives 24.3), ordered as
// versions are; none where the text does not begin so.
struct VersionNumbers {
    int major = 0;
    int minor = 0;
    auto operator<=>(const VersionNumbers&) const = default;
};
std::optional<VersionNumbers> leading_version(std::string_view version);
// Whether a version text beginning "major.minor" is before major.minor; an unreadable one is not.
bool version_before(std::string_view version, int major, int minor);

// The single-quoted values between the first "(" and the last ")" of a column type
// (ENUM('a','b')); none when there are no parentheses or no values.
std::optional<std::vector<std::string>> type_arguments(std::string_view type_text);

}  // namespace velmo::db::driver
