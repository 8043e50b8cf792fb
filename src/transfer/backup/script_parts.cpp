/*
 * Turns stored definitions and table rows into script text and sends it through one sink, where
 * each step answers nothing on success or the error that ends the writer. Outside SQL Server a
 * statement is run through the lexer first, so that its terminator does not land in a comment its
 * text leaves open. Rows flow from a stream callback into one batch per table and on to the sink;
 * the callback can only answer stop or go on, so the reason is kept in locals and sorted out after
 * the stream returns. The script object carries the current schema and the object count from call
 * to call.
 */
#include "transfer/backup/script_parts.h"

#include <optional>
#include <utility>

#include "db/driver/statement_bytes.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/quoting.h"
#include "db/sql_split/lexer.h"
#include "lib/i18n.h"
#include "transfer/backup/script_writer.h"
#include "transfer/export_file.h"
#include "transfer/insert_batch.h"

namespace velmo::transfer::backup {

using db::driver::kDialectPostgres;
using db::driver::kDialectSqlServer;

// A cancelled query arrives as a database error too, so it is sorted out first; otherwise a stop
// by the user would be shown as a failure.
BackupError from_db_error(db::driver::DbError error) {
    if (error.is_cancelled()) return error::Cancelled{};
    return error::Db{std::move(error)};
}

std::string backup_error_text(const BackupError& error) {
    if (std::holds_alternative<error::Cancelled>(error))
        return lib::i18n::translate("transfer.backup.cancelled");
    if (const auto* write = std::get_if<error::Write>(&error))
        return lib::i18n::translate("transfer.backup.failed_write_file", {{"e", write->message}});
    // Holds only because the two returns above took the other alternatives: a new kind of error
    // needs its own test before this line, or std::get throws.
    std::string text = std::get<error::Db>(error).error.display();
    // TiDB and CockroachDB drop the old row versions a long snapshot still reads.
    if (text.find("GC life time is shorter than transaction duration") != std::string::npos ||
        text.find("GC threshold") != std::string::npos)
        return lib::i18n::translate("transfer.backup.snapshot_expired", {{"e", text}});
    return text;
}

void BackupProgress::begin_object(std::uint64_t index, std::uint64_t total, std::string name,
                                  std::chrono::steady_clock::time_point now) {
    // An object gets its entry only when the next one begins, so the one still running is in the
    // current fields and not yet in the finished list.
    if (current_started) {
        // A time that is not later counts as zero: begun at 10 s, the next at 12 s gives 2 s, and
        // at 9 s gives 0 instead of a negative duration.
        const auto elapsed =
            now > *current_started ? now - *current_started : std::chrono::steady_clock::duration{};
        finished.push_back({std::move(current_object),
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                            current_rows});
    }
    current_object = std::move(name);
    current_index = index;
    total_objects = total;
    current_rows = 0;
    current_started = now;
}

// White space goes once, before the semicolons: "A;; \n" becomes "A", while "A ;" keeps the space
// and becomes "A ". A blank text becomes empty.
std::string trim_definition_end(std::string_view text) {
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return std::string(text);
}

namespace {

// Where the comment the text ends inside starts, when it ends inside one.
std::optional<std::size_t> open_comment_at(std::uint8_t dialect, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto token = db::sql_split::next_token(dialect, text, i, 0);
        if (token.kind == db::sql_split::TokenKind::Other) {
            ++i;
            continue;
        }
        if (token.end >= text.size()) {
            if (token.kind != db::sql_split::TokenKind::Comment) return std::nullopt;
            // A block comment closed at the very end stops before a byte put after it.
            const std::string probe = std::string(text.substr(i)) + " ";
            if (text[i] == '/' &&
                db::sql_split::next_token(dialect, probe, 0, 0).end < probe.size())
                return std::nullopt;
            return i;
        }
        i = token.end;
    }
    return std::nullopt;
}

}  // namespace

bool ends_in_line_comment(std::uint8_t dialect, std::string_view text) {
    const auto at = open_comment_at(dialect, text);
    // The first byte tells the two kinds apart: a block comment starts with a slash, and what is
    // left is a line comment.
    return at && text[*at] != '/';
}

std::string block_comment_closing(std::uint8_t dialect, std::string_view text) {
    const auto at = open_comment_at(dialect, text);
    if (!at || text[*at] != '/') return {};
    // One mark per level where comments nest; a comment that never closes gets none.
    std::string comment(text.substr(*at));
    std::string closing;
    for (std::size_t level = 0; level <= comment.size(); ++level) {
        const std::string probe = comment + closing + " ";
        if (db::sql_split::next_token(dialect, probe, 0, 0).end < probe.size()) return closing;
        closing += "*/";
    }
    return {};
}

std::string with_terminator(std::uint8_t dialect, std::string_view text,
                            std::string_view terminator) {
    std::string out(text);
    if (ends_in_line_comment(dialect, text)) out += '\n';
    out += block_comment_closing(dialect, text);
    out += terminator;
    return out;
}

std::string Script::announcement() const {
    return announcement_line(end_token_);
}

std::string Script::end_line() const {
    return end_line_of(end_token_);
}

Step Script::raw(std::string_view text) {
    // The sink answers a failure text or nothing, and this is the one place it is called, so a
    // write error is the only error this step can give.
    if (auto failed = sink_(text)) return error::Write{std::move(*failed)};
    return std::nullopt;
}

Step Script::statement(std::string_view text) {
    // GO counts only on a line of its own, and the line feed before it also ends a line comment
    // the text may finish in.
    if (dialect_ == kDialectSqlServer) return raw(std::string(text) + "\nGO\n");
    if (const std::string closing = block_comment_closing(dialect_, text); !closing.empty())
        if (auto failed =
                comment("The statement below ended inside an open comment, closed here "
                        "with " +
                        closing + ": its stored definition ends with them after a restore"))
            return failed;
    return raw(with_terminator(dialect_, text, ";\n"));
}

Step Script::comment(std::string_view text) {
    std::string line = db::sql::line_comment(text);
    // Appended directly, so the comment line has to end in its line feed already.
    if (dialect_ == kDialectSqlServer) line += "GO\n";
    return raw(line);
}

Step Script::object_step(const std::string& name) {
    // Reports the count before raising it: three objects are told as 0, 1 and 2. After a stop
    // answer the count stays where it was.
    if (report(event::ObjectStarted{done_, total_, name})) return error::Cancelled{};
    ++done_;
    return std::nullopt;
}

std::string switch_schema_statement(std::string_view schema) {
    return "SET search_path TO " + db::sql::quote_ident(kDialectPostgres, schema);
}

Step Script::switch_schema(const std::string& schema) {
    // No schema is remembered at first, so the first call with switching on does write its SET;
    // repeats for the same schema write nothing.
    if (!switching_ || current_schema_ == schema) return std::nullopt;
    current_schema_ = schema;
    return raw(switch_schema_statement(schema) + ";\n");
}

std::string Script::object_name(std::string_view schema, std::string_view name) const {
    if (!several_) return db::sql::quote_ident(dialect_, name);
    return db::sql::quote_ident(dialect_, schema) + "." + db::sql::quote_ident(dialect_, name);
}

std::expected<std::uint64_t, BackupError> write_table_rows(
    const db::driver::Driver& driver, db::driver::SnapshotStreamer* snapshot,
    const std::string& schema, const std::string& table, const std::vector<std::string>& generated,
    const BackupOptions& options, Script& script, const db::driver::GridQuery& query) {
    const std::uint8_t dialect = script.dialect();
    std::vector<std::string> identity;
    if (dialect == kDialectSqlServer) {
        // The identity columns are needed before the first INSERT, so the table is described ahead
        // of the stream and a failure here writes nothing of its rows.
        auto described = driver.describe_table(schema, table);
        if (!described) return std::unexpected(from_db_error(std::move(described.error())));
        identity = identity_column_names(described->columns.columns);
    }
    const bool overriding =
        dialect == kDialectPostgres && driver.capabilities().overriding_system_value();

    // Made at the first call of the callback, as the column names and types come with the rows. If
    // the callback is not called, no identity or time zone line is written either.
    std::optional<InsertBatch> batch;
    std::optional<std::string> write_failure;
    std::optional<std::string> refusal;
    bool stopped = false;
    std::uint64_t table_rows = 0;
    std::string text;
    const auto on_batch = [&](const db::driver::ResultSet& rows) {
        text.clear();
        if (!batch) {
            batch.emplace(dialect, table, column_names(rows), generated, options.rows_per_insert);
            if (dialect == kDialectSqlServer) batch->with_schema(schema, identity);
            batch->set_overriding_system_value(overriding);
            batch->set_rows_for_script(true);
            batch->set_floats_as_bytes(db::sql::clickhouse_floats_as_bytes(driver));
            batch->set_column_types(column_types(rows));
            batch->set_most_bytes(db::driver::statement_bytes_most(driver));
            if (auto zone = batch->time_zone_line(true)) text += *zone;
            if (auto line = batch->identity_line(true)) text += *line;
        }
        table_rows += rows.row_count();
        for (std::size_t i = 0; i < rows.row_count(); ++i) {
            const bool due = batch->add(rows.row(i));
            // Checked before the due flag, so that no text is flushed from a batch that has
            // refused a row.
            if (batch->refusal()) {
                refusal = batch->refusal();
                return true;
            }
            if (!due) continue;
            batch->flush_to(text);
            // A restore sends SQL Server one GO batch at a time: one INSERT each, not the table.
            if (dialect == kDialectSqlServer && !text.empty()) text += "GO\n";
        }
        // Empty while the rows read so far still wait in the batch for a full statement.
        if (!text.empty()) {
            if (auto failed = script.raw(text)) {
                write_failure = std::get<error::Write>(*failed).message;
                return true;
            }
        }
        // Counts the rows read, some of which may still be waiting in the batch.
        stopped = script.report(event::RowsWritten{table_rows});
        return stopped;
    };
    auto streamed = snapshot ? snapshot->stream_rows(schema, table, query, 1000, on_batch)
                             : driver.stream_rows_for_script(schema, table, query, 1000, on_batch);
    // The callback's own reasons come before the stream's result, which by itself cannot tell a
    // full disk from a refusal or a stop.
    if (write_failure) return std::unexpected(error::Write{std::move(*write_failure)});
    if (refusal) return std::unexpected(error::Db{db::driver::DbError::query(std::move(*refusal))});
    if (stopped) return std::unexpected(error::Cancelled{});
    if (!streamed) return std::unexpected(from_db_error(std::move(streamed.error())));
    text.clear();
    if (batch) {
        // Writes the rows that did not fill a last statement, then turns the two settings off in
        // the reverse of the order they were turned on.
        batch->flush_to(text);
        if (auto line = batch->identity_line(false)) text += *line;
        if (auto zone = batch->time_zone_line(false)) text += *zone;
        if (dialect == kDialectSqlServer && !text.empty()) text += "GO\n";
    }
    text += "\n";
    if (auto failed = script.raw(text)) return std::unexpected(std::move(*failed));
    return *streamed;
}

}  // namespace velmo::transfer::backup
