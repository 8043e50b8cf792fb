#pragma once

// What the sections of the backup writer share: the script being written with its line rules,
// schema switching and the object step that reports progress and hears a stop. Internal to
// transfer/backup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/driver.h"
#include "transfer/backup/backup_records.h"

namespace velmo::transfer::backup {

// Nothing on success, else the error that ends the writer.
using Step = std::optional<BackupError>;

class Script {
  public:
    Script(const ScriptSink& sink, std::uint8_t dialect, const ProgressCallback& progress,
           std::string end_token)
        : sink_(sink), progress_(progress), dialect_(dialect), end_token_(std::move(end_token)) {}

    std::uint8_t dialect() const { return dialect_; }
    // The first line, and the last line it promises.
    std::string announcement() const;
    std::string end_line() const;
    Step raw(std::string_view text);
    // A statement of a definition: ";" after it, or a "GO" line on SQL Server.
    Step statement(std::string_view text);
    // "-- text", and a "GO" line on SQL Server.
    Step comment(std::string_view text);
    // Reports the object and counts it; a stop answer is Cancelled.
    Step object_step(const std::string& name);
    bool report(const BackupEvent& event) const { return progress_ && progress_(event); }

    // Off unless several PostgreSQL schemas share the script.
    void enable_switching(bool on) { switching_ = on; }
    void set_several_schemas(bool on) { several_ = on; }
    void set_total(std::uint64_t total) { total_ = total; }
    std::uint64_t total() const { return total_; }
    Step switch_schema(const std::string& schema);
    // The quoted name, or quoted schema "." quoted name when the script holds several schemas.
    std::string object_name(std::string_view schema, std::string_view name) const;

  private:
    const ScriptSink& sink_;
    const ProgressCallback& progress_;
    std::uint8_t dialect_;
    std::string end_token_;
    bool switching_ = false;
    bool several_ = false;
    std::optional<std::string> current_schema_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
};

// The rows of one table as INSERT statements (SQL Server: with its schema and IDENTITY_INSERT),
// read through the snapshot when there is one, followed by one empty line. Returns the rows.
std::expected<std::uint64_t, BackupError> write_table_rows(
    const db::driver::Driver& driver, db::driver::SnapshotStreamer* snapshot,
    const std::string& schema, const std::string& table, const std::vector<std::string>& generated,
    const BackupOptions& options, Script& script, const db::driver::GridQuery& query = {});

// The MySQL-family path.
std::expected<std::uint64_t, BackupError> write_mysql_script(
    const db::driver::Driver& driver, const std::string& database, const BackupOptions& options,
    Script& script, db::driver::SnapshotStreamer* snapshot);

// TiDB's NEXT_ROW_ID answer: the value of the first row whose id_type is SEQUENCE, when it is a
// signed 64-bit integer (a decimal text with one sign at most).
std::optional<std::int64_t> tidb_next_row_id(const db::driver::QueryResult& result);

// Whether the text ends inside a line comment ("--", or "#" in the MySQL family), where a
// terminator after it would be comment too.
bool ends_in_line_comment(std::uint8_t dialect, std::string_view text);
// What closes the block comment the text ends inside ("*/"), empty when it ends outside one.
std::string block_comment_closing(std::uint8_t dialect, std::string_view text);
// SQLite keeps a view or index ended inside an open comment, which no script can give back as it
// was, as a terminator after it is comment too: the statement writer closes it and says so in a
// comment line before it.
// The text and its terminator, on a line of its own when the text ends in a line comment, after
// the closing of a block comment it ends inside: the stored SQL of a view, trigger or index keeps
// the comment its author ended it with.
std::string with_terminator(std::uint8_t dialect, std::string_view text,
                            std::string_view terminator);

// Trailing white space off, then every trailing ";".
std::string trim_definition_end(std::string_view text);

}  // namespace velmo::transfer::backup
