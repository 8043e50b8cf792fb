/*
 * Exports a DuckDB database into a folder and imports such a folder back, repairing the exported
 * schema.sql so that the import accepts it. A backup first checks the folder and the stored
 * values, then runs the export, and then passes schema.sql through reordering, requoting and
 * framing before comments.sql is written beside it. These passes share no state but the file: each
 * reads it whole and replaces it whole. Framing has to follow the reordering, which appends to the
 * end of the file. A restore demands an empty database, runs the import and then replays the
 * comments. Failures travel as DbResult values, and once the export stage is reached they lead to
 * a clean-up of the folder.
 */
#include "db/duckdb/backup_folder.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "db/duckdb/view_order.h"
#include "db/sql/comments_script.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/quoting.h"
#include "lib/file_io.h"

namespace velmo::db::duckdb {

namespace {

namespace fs = std::filesystem;

// All three branches yield the same five columns, read by position in write_duckdb_comments:
// schema, object, column, kind, comment. Tables and columns share the kind 'TABLE', so the NULL in
// the third column is what marks a comment on the table itself.
constexpr std::string_view kCommentsSql =
    "SELECT schema_name, table_name, NULL, 'TABLE', comment FROM duckdb_tables() WHERE "
    "database_name = current_database() AND NOT internal AND comment IS NOT NULL UNION ALL SELECT "
    "schema_name, table_name, column_name, 'TABLE', comment FROM duckdb_columns() WHERE "
    "database_name = current_database() AND comment IS NOT NULL UNION ALL SELECT schema_name, "
    "view_name, NULL, 'VIEW', comment FROM duckdb_views() WHERE database_name = current_database() "
    "AND NOT internal AND comment IS NOT NULL";
// Gives the number that both write_backup and restore_duckdb_folder return, so views and sequences
// do not count in it.
constexpr std::string_view kTableCountSql =
    "SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() AND NOT "
    "internal";
// Decides whether a database is empty enough to restore into. Two tables, one view and no sequence
// give 3, and a lone sequence is already enough to refuse.
constexpr std::string_view kObjectCountSql =
    "SELECT (SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() AND "
    "NOT internal) + (SELECT count(*) FROM duckdb_views() WHERE database_name = "
    "current_database() AND NOT internal) + (SELECT count(*) FROM duckdb_sequences() WHERE "
    "database_name = current_database())";
constexpr std::string_view kCommentsFile = "comments.sql";

// The list queries pass kNoRowLimit, since a list cut short would leave views, labels or comments
// unhandled. count_query needs one row, and statements run just for their effect pass 0.
RunOptions row_limit(std::uint64_t rows) {
    RunOptions options;
    options.max_rows = rows;
    return options;
}

// Unusable covers whatever is neither absent nor an empty directory: a file, a link, a directory
// with entries, or a path that cannot be read.
enum class FolderState : std::uint8_t { Absent, Empty, Unusable };

// Only a folder known to be absent or known to be empty may be used: a path whose state cannot be
// read is refused, since a later clean-up could otherwise remove what was there.
FolderState folder_state(const fs::path& folder) {
    std::error_code ec;
    // The link itself is examined, not its target, so a symbolic link to an empty directory has
    // the type symlink and ends up Unusable.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec)
        return ec == std::errc::no_such_file_or_directory ? FolderState::Absent
                                                          : FolderState::Unusable;
    // Absence can be reported as an error code or as a file type, so both are mapped to Absent.
    if (status.type() == fs::file_type::not_found) return FolderState::Absent;
    if (status.type() != fs::file_type::directory) return FolderState::Unusable;
    fs::directory_iterator entries(folder, ec);
    if (ec) return FolderState::Unusable;
    // A default-constructed iterator is the end, so a freshly opened one that equals it has found
    // no entry.
    return entries == fs::directory_iterator() ? FolderState::Empty : FolderState::Unusable;
}

// Puts the folder back as it was: removed when the backup created it, emptied when it was empty.
void clean_up(const fs::path& folder, bool existed_before) {
    // Errors collected here are dropped on purpose of the signature: the function returns nothing,
    // and write_backup goes on to report the failure that led to the clean-up.
    std::error_code ec;
    if (!existed_before) {
        fs::remove_all(folder, ec);
        return;
    }
    // The paths are gathered before anything is removed, because it is unspecified whether a
    // directory iterator notices entries that disappear while it runs.
    std::vector<fs::path> created;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        created.push_back(it->path());
    // The loop does not look at ec, so an entry that cannot be removed does not keep the later
    // ones from being tried.
    for (const fs::path& entry : created) fs::remove_all(entry, ec);
}

// Each pass over schema.sql starts with this call instead of sharing a string, so it sees what the
// pass before it has written.
DbResult<std::string> read_schema_file(const fs::path& folder) {
    const fs::path schema_file = folder / "schema.sql";
    auto read = lib::read_existing_file(schema_file);
    if (!read)
        return std::unexpected(DbError::invalid_data(fmt::format(
            "failed to read {}: {}", "schema.sql", read.error().describe(schema_file))));
    return std::move(*read);
}

// Replaced whole: a failed write must not leave a backup with half its schema.
DbResult<void> write_schema_file(const fs::path& folder, const std::string& schema) {
    if (auto written = lib::write_file_atomic(folder / "schema.sql", schema); !written)
        return std::unexpected(DbError::invalid_data(
            fmt::format("failed to write {}: {}", "schema.sql", written.error().message())));
    return {};
}

// DuckDB's export writes views in name order, so a view reading a later-named view cannot be
// imported. Moves the views' statements of schema.sql to its end in dependency order; the file is
// left as DuckDB wrote it when a view's statement cannot be found in it verbatim.
DbResult<void> order_exported_views(QuerySession& session, const fs::path& folder) {
    auto result = session.execute(
        "SELECT view_name, sql FROM duckdb_views() WHERE database_name = current_database() AND "
        "NOT internal ORDER BY schema_name, view_name",
        row_limit(RunOptions::kNoRowLimit));
    if (!result) return std::unexpected(result.error());
    const ResultSet* rows = result->first_rows();
    // With fewer than two views no view can stand before another one it reads, so the file is not
    // even opened.
    if (!rows || rows->row_count() < 2) return {};
    std::vector<std::string> names;
    std::vector<std::string> statements;
    for (std::size_t r = 0; r < rows->row_count(); ++r) {
        if (!rows->cell(r, 0).holds_text() || !rows->cell(r, 1).holds_text()) return {};
        names.emplace_back(rows->cell(r, 0).payload());
        statements.emplace_back(rows->cell(r, 1).payload());
    }
    auto read = read_schema_file(folder);
    if (!read) return std::unexpected(read.error());
    std::string schema = std::move(*read);
    // Keeps the same index as names and statements, because the positions from view_creation_order
    // are used to pick from it.
    std::vector<std::string> lines;
    for (const std::string& statement : statements) {
        std::string line = statement;
        // The text searched for ends in two semicolons and a newline whether or not the
        // catalogue's statement has its own. Both "CREATE VIEW a AS SELECT 1" and the same text
        // with a semicolon become "CREATE VIEW a AS SELECT 1;;\n".
        if (line.empty() || line.back() != ';') line += ';';
        line += ";\n";
        const std::size_t at = schema.find(line);
        // Earlier statements may already be erased at this point, but only from the string in
        // memory. Returning before the write is what leaves the file untouched.
        if (at == std::string::npos) return {};
        // Only the view's own text is cut out, so tables, types and other statements keep their
        // relative order ahead of the views.
        schema.erase(at, line.size());
        lines.push_back(std::move(line));
    }
    // Each position is an index into lines. If view 0 reads view 1, the order 1, 0 appends the
    // line of view 1 first.
    for (std::size_t position : view_creation_order(names, statements)) schema += lines[position];
    return write_schema_file(folder, schema);
}

// DuckDB's export writes an enum type's labels between quotes as they are, so a label holding a
// quote ends its literal early and the import fails. Each such list is written again with its
// quotes doubled; a list not found as the export writes it refuses the backup.
DbResult<void> quote_exported_enum_labels(QuerySession& session, const fs::path& folder) {
    // Selects the enum types with at least one label holding a quote, but returns all labels of
    // such a type, as the whole list has to be rebuilt. Ordering by type and then subscript keeps
    // a type's labels together and in their declared order, which the loop below depends on.
    auto result = session.execute(
        "SELECT type_oid, generate_subscripts(labels, 1) AS n, unnest(labels) FROM duckdb_types() "
        "WHERE database_name = current_database() AND logical_type = 'ENUM' AND NOT internal AND "
        "len(list_filter(labels, l -> contains(l, ''''))) > 0 ORDER BY type_oid, n",
        row_limit(RunOptions::kNoRowLimit));
    if (!result) return std::unexpected(result.error());
    const ResultSet* rows = result->first_rows();
    if (!rows || rows->row_count() == 0) return {};
    auto read = read_schema_file(folder);
    if (!read) return std::unexpected(read.error());
    std::string schema = std::move(*read);
    // The header has no increment because the inner loop advances r. It takes at least one row
    // each time, since type is read from row r itself, so the outer loop ends.
    for (std::size_t r = 0; r < rows->row_count();) {
        // Two versions of one list are built side by side, the text to find and its replacement.
        // For the labels a and it's they are AS ENUM ( 'a', 'it's' ) and AS ENUM ( 'a', 'it''s' ).
        // Spaces and commas must match the export exactly or the search fails.
        std::string as_exported = "AS ENUM ( ";
        std::string quoted = as_exported;
        const CellValue type = rows->cell(r, 0);
        for (bool first = true; r < rows->row_count() && rows->cell(r, 0) == type;
             ++r, first = false) {
            const std::string_view label = rows->cell(r, 2).payload();
            if (!first) {
                as_exported += ", ";
                quoted += ", ";
            }
            as_exported += '\'';
            as_exported += label;
            as_exported += '\'';
            quoted += sql::quote_string_literal(label);
        }
        as_exported += " )";
        quoted += " )";
        // Two types with identical labels are both handled: once the first list is rewritten it no
        // longer matches, so the next search reaches the second.
        const std::size_t at = schema.find(as_exported);
        if (at == std::string::npos)
            return std::unexpected(DbError::invalid_data(
                "An enum type has a label holding a quote, which the backup folder cannot keep"));
        schema.replace(at, as_exported.size(), quoted);
    }
    return write_schema_file(folder, schema);
}

// Its tables come first, so a cut after them leaves the counts of CREATE TABLE and COPY equal;
// its own first and last lines (comments, which the import skips) let a restore tell the cut.
DbResult<void> frame_schema_file(const fs::path& folder, const ScriptFrame& frame) {
    // An empty first line means no frame at all, and last_line is then ignored too.
    if (frame.first_line.empty()) return {};
    auto read = read_schema_file(folder);
    if (!read) return std::unexpected(read.error());
    std::string schema = frame.first_line + "\n" + *read;
    // Without this newline the closing line would be joined to the last statement instead of
    // standing on a line of its own.
    if (!schema.ends_with('\n')) schema += '\n';
    return write_schema_file(folder, schema + frame.last_line + "\n");
}

// The Parquet files of a folder keep an interval to the millisecond and a time with time zone as
// its UTC time without the offset. A backup that would lose a value that way is refused, naming
// the column; one nested in a list, struct or map is refused when it holds any value.
DbResult<void> refuse_values_parquet_loses(QuerySession& session) {
    // The join drops the columns of views, which duckdb_columns() lists as well. The patterns are
    // open at both ends to catch nested types such as INTERVAL[]. TIMESTAMP WITH TIME ZONE does
    // not match, because STAMP stands between TIME and WITH.
    auto result = session.execute(
        "SELECT c.schema_name, c.table_name, c.column_name, c.data_type FROM duckdb_columns() c "
        "JOIN duckdb_tables() t ON t.database_name = c.database_name "
        "AND t.schema_name = c.schema_name AND t.table_name = c.table_name "
        "WHERE c.database_name = current_database() AND NOT t.internal "
        "AND (c.data_type LIKE '%INTERVAL%' OR c.data_type LIKE '%TIME WITH TIME ZONE%') "
        "ORDER BY c.schema_name, c.table_name, c.column_index",
        row_limit(RunOptions::kNoRowLimit));
    if (!result) return std::unexpected(result.error());
    const ResultSet* rows = result->first_rows();
    for (std::size_t r = 0; rows && r < rows->row_count(); ++r) {
        if (!rows->cell(r, 0).holds_text() || !rows->cell(r, 1).holds_text() ||
            !rows->cell(r, 2).holds_text() || !rows->cell(r, 3).holds_text())
            continue;
        const std::string_view table = rows->cell(r, 1).payload();
        const std::string_view column = rows->cell(r, 2).payload();
        const std::string_view type = rows->cell(r, 3).payload();
        const std::string name = sql::quote_ident(driver::kDialectDuckDb, column);
        // This is the condition for nested types. The two exact type names below replace it with a
        // test of the value itself.
        std::string lost = name + " IS NOT NULL";
        // An interval of 1.234567 seconds gives 1234567, whose remainder 567 refuses the backup,
        // while 1.234 seconds gives 1234000 and passes.
        if (type == "INTERVAL") lost = "datepart('microseconds', " + name + ") % 1000 <> 0";
        // The offset is in seconds, so a time at +02 gives 7200 and is refused, while one at +00
        // passes.
        if (type == "TIME WITH TIME ZONE") lost = "datepart('timezone', " + name + ") <> 0";
        // The inner LIMIT 1 lets the scan stop at the first value that would be lost, so the count
        // is either 0 or 1.
        auto count = count_query(
            session,
            "SELECT count(*) FROM (SELECT 1 FROM " +
                sql::qualified_name(driver::kDialectDuckDb, rows->cell(r, 0).payload(), table) +
                " WHERE " + lost + " LIMIT 1)");
        if (!count) return std::unexpected(count.error());
        if (*count > 0)
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Column {} of table {} ({}) holds a value the backup folder's Parquet files cannot "
                "keep exactly: an interval finer than a millisecond or the offset of a time with "
                "time zone",
                column, table, type)));
    }
    return {};
}

}  // namespace

// Wraps one statement so that another thread can stop it. The flag is tested before the run and
// again after it, and the published handle covers the time between. An empty publish is allowed,
// in which case a stop is seen only at the two tests.
DbResult<QueryResult> run_cancellable(QuerySession& session, const std::string& sql,
                                      const std::atomic<bool>& cancel,
                                      const CancelPublisher& publish) {
    if (publish) publish(session.cancel_handle());
    // After publishing: a stop from now on reaches the handle, one before it is seen here.
    DbResult<QueryResult> outcome = std::unexpected(DbError::cancelled());
    // If the flag is already set, outcome keeps its initial cancelled error and the statement is
    // not sent.
    if (!cancel.load()) outcome = session.execute(sql, row_limit(0));
    // Withdrawn whether the statement succeeded or failed, so that the caller does not hold on to
    // the handle of a finished statement.
    if (publish) publish(nullptr);
    // A stop that came while it ran counts even when the statement beat its cancel.
    if (cancel.load()) return std::unexpected(DbError::cancelled());
    return outcome;
}

// Accepts a signed or an unsigned integer cell. A negative count becomes 0 instead of wrapping to
// a huge unsigned number, and a missing row, a NULL or another kind of value is an error.
DbResult<std::uint64_t> count_query(QuerySession& session, const std::string& sql) {
    auto result = session.execute(sql, row_limit(1));
    if (!result) return std::unexpected(result.error());
    const CellValue* cell = result->first_cell();
    if (cell && cell->kind() == CellKind::Int)
        return cell->as_int() < 0 ? 0 : static_cast<std::uint64_t>(cell->as_int());
    if (cell && cell->kind() == CellKind::UInt) return cell->as_uint();
    return std::unexpected(DbError::query("expected a count result"));
}

DbResult<void> write_duckdb_comments(QuerySession& session, const fs::path& folder,
                                     const ScriptFrame& frame) {
    auto result = session.execute(std::string(kCommentsSql), row_limit(RunOptions::kNoRowLimit));
    if (!result) return std::unexpected(result.error());
    std::string text;
    if (const ResultSet* rows = result->first_rows()) {
        for (std::size_t r = 0; r < rows->row_count(); ++r) {
            const auto row = rows->row(r);
            // The column name in row[2] is left out of this test because NULL is a valid value
            // there.
            if (!row[0].holds_text() || !row[1].holds_text() || !row[3].holds_text() ||
                !row[4].holds_text())
                continue;
            const std::string schema(row[0].payload());
            const std::string name(row[1].payload());
            const std::string comment(row[4].payload());
            if (row[3].payload() == "TABLE" && row[2].is_null())
                text += sql::duckdb::comment_on_table(schema, name, comment);
            else if (row[3].payload() == "TABLE")
                text += sql::duckdb::comment_on_column(schema, name, row[2].payload(), comment);
            else
                text += sql::duckdb::comment_on_view(schema, name, comment);
            text += ";\n";
        }
    }
    // A database without comments gets no comments.sql, not even one holding just the frame.
    if (text.empty()) return {};
    if (!frame.first_line.empty()) text = frame.first_line + "\n" + text + frame.last_line + "\n";
    if (auto written = lib::write_file_atomic(folder / kCommentsFile, text); !written)
        return std::unexpected(DbError::invalid_data(
            fmt::format("failed to write {}: {}", kCommentsFile, written.error().message())));
    return {};
}

DbResult<void> restore_duckdb_comments(QuerySession& session, const fs::path& folder) {
    return restore::run_comments_script(folder,
                                        [&](const std::string& statement) -> DbResult<void> {
                                            // Just success or failure matters to the script
                                            // runner, so the result of each statement is
                                            // discarded.
                                            auto result = session.execute(statement, row_limit(0));
                                            if (!result) return std::unexpected(result.error());
                                            return {};
                                        });
}

DbResult<std::uint64_t> write_backup(const DuckDbDriver& driver, const fs::path& folder,
                                     const std::atomic<bool>& cancel,
                                     const CancelPublisher& publish, const ScriptFrame& frame) {
    const FolderState state = folder_state(folder);
    if (state == FolderState::Unusable)
        return std::unexpected(DbError::invalid_data(
            "The backup folder must not exist or must be empty: " + folder.string()));
    // Built before a session is opened, so a folder the statement cannot express is refused with
    // nothing touched. The returns up to the export need no clean-up for the same reason.
    auto statement = sql::duckdb::export_database_statement(folder);
    if (!statement) return std::unexpected(statement.error());
    const bool existed_before = state == FolderState::Empty;
    // The export only reads the database, so the session is opened without the right to change it.
    SessionOptions read_only;
    read_only.read_only = true;
    auto session = driver.open_session(read_only);
    if (!session) return std::unexpected(session.error());

    DbResult<void> written = {};
    // Runs before the export, so a refusal leaves no files behind and can return directly.
    if (auto refused = refuse_values_parquet_loses(**session); !refused)
        return std::unexpected(refused.error());
    // The value checks may have scanned whole tables, so a stop made meanwhile is picked up here.
    if (cancel.load()) {
        written = std::unexpected(DbError::cancelled());
    } else {
        auto exported = run_cancellable(**session, *statement, cancel, publish);
        if (!exported)
            written = std::unexpected(exported.error());
        else
            written = order_exported_views(**session, folder);
        // Each step runs only if the one before it succeeded, so written holds the first error.
        // The frame comes after the view pass, since views appended later would end up below the
        // closing line.
        if (written) written = quote_exported_enum_labels(**session, folder);
        if (written) written = frame_schema_file(folder, frame);
        if (written) written = write_duckdb_comments(**session, folder, frame);
    }
    // Failures and stops from the export onwards meet here, so the folder is restored in one place
    // whichever step ended the backup.
    if (!written) {
        clean_up(folder, existed_before);
        return std::unexpected(written.error());
    }
    return count_query(**session, std::string(kTableCountSql));
}

DbResult<std::uint64_t> restore_duckdb_folder(const DuckDbDriver& driver, const fs::path& folder,
                                              const std::atomic<bool>& cancel,
                                              const CancelPublisher& publish) {
    std::error_code ec;
    // The error_code overloads make an unreadable path count as not being an export folder, where
    // the plain ones would throw.
    if (!fs::is_regular_file(folder / "schema.sql", ec) ||
        !fs::is_regular_file(folder / "load.sql", ec))
        return std::unexpected(
            DbError::invalid_data("not a DuckDB export folder: " + folder.string()));
    auto statement = sql::duckdb::import_database_statement(folder);
    if (!statement) return std::unexpected(statement.error());
    auto session = driver.open_session({});
    if (!session) return std::unexpected(session.error());
    // Checked before the import, so that the folder's objects are not mixed with existing ones.
    auto objects = count_query(**session, std::string(kObjectCountSql));
    if (!objects) return std::unexpected(objects.error());
    if (*objects != 0)
        return std::unexpected(DbError::invalid_data(
            "Restore into an empty DuckDB file; the current file already contains objects"));
    if (cancel.load()) return std::unexpected(DbError::cancelled());
    if (auto imported = run_cancellable(**session, *statement, cancel, publish); !imported)
        return std::unexpected(imported.error());
    // Has to follow the import, because a comment can be set only on a table, column or view that
    // exists.
    if (auto comments = restore_duckdb_comments(**session, folder); !comments)
        return std::unexpected(comments.error());
    return count_query(**session, std::string(kTableCountSql));
}

}  // namespace velmo::db::duckdb
