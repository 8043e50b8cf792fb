#pragma once

// The SQL backup script of one database: every chosen table with its rows as multi-row INSERT
// statements, and the views, routines, triggers, events and sequences around them, in an order
// that a restore can play back statement by statement. Two paths: the MySQL family reads each
// object's definition with SHOW CREATE on a session of its own; the other engines hand over the
// whole definition of each schema at once (Driver::database_ddl). The script is streamed to the
// sink and never held; the first failure ends the writer, leaving a partial script for the
// caller to discard.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/query_session.h"
#include "transfer/backup/backup_records.h"

namespace velmo::transfer::backup {

using RowsWritten = std::expected<std::uint64_t, BackupError>;

// The writer inside the driver's consistent snapshot; rows are read through the snapshot where
// the engine has one. Returns the rows written.
RowsWritten write_sql_backup_in_snapshot(const db::driver::Driver& driver,
                                         const std::string& database, const BackupOptions& options,
                                         const ScriptSink& sink, const ProgressCallback& progress);

// The writer itself, given the snapshot's streamer (or null).
RowsWritten write_sql_backup(const db::driver::Driver& driver, const std::string& database,
                             const BackupOptions& options, const ScriptSink& sink,
                             const ProgressCallback& progress,
                             db::driver::SnapshotStreamer* snapshot);

// A script this writer finishes starts with kCompleteAnnouncement, a space and a token made for
// this backup, and ends with kCompleteLine, a space and the same token: a restore refuses a script
// that announces its last line and lacks it, which was cut short. A text value is written as raw
// lines and may hold any line, but not a token drawn after its rows were read. Scripts announcing
// the line without a token keep their own check; older scripts announce nothing and run as they
// are.
inline constexpr std::string_view kCompleteAnnouncement =
    "-- Complete only when its last line is: -- End of Velmo backup";
inline constexpr std::string_view kCompleteLine = "-- End of Velmo backup";
// The first line of a script whose last line holds `token`, and that last line.
std::string announcement_line(std::string_view token);
std::string end_line_of(std::string_view token);
// The end line a script starting with `head` (its first bytes) promises, when it promises one.
std::optional<std::string> promised_end_line(std::string_view head);
// Whether the script starting with `head` and ending with `tail` (its last bytes before any
// trailing white space) announces its last line and lacks it. Text after the end line counts as
// lacking it, and so does a file cut inside the announcement itself.
bool lacks_end_line(std::string_view head, std::string_view tail);

// Pieces with rules of their own.
std::string create_schema_statement(std::string_view schema);
// Drops every foreign key on these SQL Server tables, so the tables drop in any order.
std::string drop_foreign_keys_statement(std::string_view schema,
                                        const std::vector<std::string>& tables);
std::string object_id_expression(std::string_view schema, std::string_view table);
// The schema switch of a script of several PostgreSQL schemas: the schema alone on the path, so
// an unqualified name never lands in (or drops from) another schema.
std::string switch_schema_statement(std::string_view schema);
// Event names of the session's database.
db::driver::DbResult<std::vector<std::string>> list_events(db::driver::QuerySession& session);
// MySQL views in writing order: each after the views whose quoted name its definition holds.
struct MysqlView {
    std::string name;
    std::string definition;
};
std::vector<MysqlView> order_views(std::vector<MysqlView> views);

}  // namespace velmo::transfer::backup
