/*
 * Puts the text of an operation into the statement log, then hands the call to the wrapped driver
 * and returns its answer. The dialect picks the text: for kDialectNone the engine's own preview
 * where one is asked for, otherwise a statement from the shared SQL builders with its values
 * written in. Row streams, snapshot streams and delimited exports meet in record_stream, so a bulk
 * read is logged alike by each route. Entries are made before the engine runs, so they stand even
 * if it then fails; the delimited export records later, when its column names arrive.
 */
#include "db/logging/logging_driver.h"

#include <utility>

#include "db/driver/row_edit_log.h"
#include "db/logging/logging_session.h"
#include "db/logging/statement_texts.h"
#include "db/sql/grid_filter.h"
#include "db/sql/object_statements.h"
#include "db/sql/render.h"

namespace velmo::db::logging {

using driver::DbError;
using driver::OperationPreview;
using driver::SqlDialect;
using driver::SqlWithParams;
using Kind = driver::OperationPreview::Kind;

namespace {

// Fills in what the previews built here have in common; the callers add the query, page or edits
// where their kind needs them.
OperationPreview table_preview(Kind kind, const std::string& schema, const std::string& table) {
    OperationPreview preview;
    preview.kind = kind;
    preview.schema = schema;
    preview.table = table;
    return preview;
}

// Lends the snapshot's own streamer to the caller's callback, recording each table it streams.
class RecordingSnapshotStreamer final : public driver::SnapshotStreamer {
  public:
    // Both references must outlive the streamer. with_consistent_snapshot builds it on the stack
    // around one callback, where they do.
    RecordingSnapshotStreamer(const LoggingDriver& owner, driver::SnapshotStreamer& inner)
        : owner_(owner), inner_(inner) {}

    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) override {
        // The entry comes first and cannot hold back the rows, as record_stream reports no
        // failure. Batch size is no part of it: a table streamed in ten batches still gives one
        // entry.
        owner_.record_stream(schema, table, query);
        return inner_.stream_rows(schema, table, query, batch_size, callback);
    }

  private:
    // Needed for record_stream, which is public on the driver so that this class can call it.
    const LoggingDriver& owner_;
    driver::SnapshotStreamer& inner_;
};

}  // namespace

// Neither pointer is tested here or later, so both must be non-null: the methods go straight
// through inner_ and record through *log_.
LoggingDriver::LoggingDriver(std::shared_ptr<driver::Driver> inner,
                             std::shared_ptr<driver::StatementLog> log)
    : inner_(std::move(inner)), log_(std::move(log)) {}

// The delimited export is offered only when the engine has one, so a caller that finds null can
// turn to the row stream. The cast matters because the result is a void pointer: this class has
// two bases, and the address must be that of the DelimitedTextExport part, which need not equal
// the address of the whole object. Other types yield the engine's own pointer, and calls through
// that pass this wrapper by.
const void* LoggingDriver::find_extension(const std::type_info& type) const {
    if (type == typeid(driver::DelimitedTextExport))
        return inner_->extension<driver::DelimitedTextExport>()
                   ? static_cast<const driver::DelimitedTextExport*>(this)
                   : nullptr;
    return inner_->find_extension(type);
}

// No value means that the engine did not take the export on; a value holding an error means that
// it did and failed. Both reach the caller as the engine gave them.
std::optional<DbResult<std::uint64_t>> LoggingDriver::export_delimited(
    const std::string& schema, const std::string& table, const driver::GridQuery& query,
    char delimiter, const driver::DelimitedTextSink& sink) const {
    const auto* engine = inner_->extension<driver::DelimitedTextExport>();
    // Asked again although find_extension has tested it, because this method can also be called
    // directly on the driver.
    if (!engine) return std::nullopt;
    // Recorded once the engine has taken the export on, as the row stream's read would be.
    driver::DelimitedTextSink recording = sink;
    // Replaces the copy's column hook with one that records and then calls the caller's hook, if
    // there is one. The caller's sink itself stays unchanged.
    recording.columns = [&](const std::vector<std::string>& names) {
        record_stream(schema, table, query);
        if (sink.columns) sink.columns(names);
    };
    // The hook refers to this call's arguments, so it must not be used after the export returns.
    // An engine that declines before it names the columns leaves no entry, so a caller that then
    // falls back to stream_rows gets one entry for the read, not two.
    return engine->export_delimited(schema, table, query, delimiter, recording);
}

bool LoggingDriver::is_mongo() const {
    return inner_->dialect() == driver::kDialectNone;
}

// The way in for texts that may hold a secret, since record_text tests for one. The entries made
// in this class are marked as coming from the application by SqlLogSource::App.
void LoggingDriver::record(std::string_view text) const {
    driver::sql_log::record_text(*log_, driver::SqlLogSource::App, text);
}

// Asks the wrapped driver directly; an engine that has no preview for this kind gives no text, and
// nothing is logged.
void LoggingDriver::record_preview(const OperationPreview& preview) const {
    if (auto text = inner_->operation_preview(preview)) record(*text);
}

// The builder's error is dropped here on purpose of the call that follows: the caller gets the
// engine's own answer, not a complaint from the code that writes the log.
void LoggingDriver::record_built(SqlDialect dialect,
                                 const std::expected<SqlWithParams, DbError>& built) const {
    if (built) record(inlined_text(dialect, *built));
}

// Serves the two row streams, the snapshot streamer and the delimited export. The statement is
// made from the same schema, table and query that the engine receives, and a filter the builder
// refuses leaves the read unlogged but still running.
void LoggingDriver::record_stream(const std::string& schema, const std::string& table,
                                  const driver::GridQuery& query) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        auto preview = table_preview(Kind::StreamRows, schema, table);
        // The preview needs the filter and order of the read too, so the whole query goes in.
        preview.query = query;
        record_preview(preview);
        return;
    }
    auto select = sql::filtered_select(dialect, schema, table, query);
    if (select) record(inlined_text(dialect, sql::render_statement(dialect, *select)));
}

// An engine without a SQL dialect gets no entry here, as no preview is asked for; the call is
// forwarded all the same. The other methods with this form of test behave alike.
DbResult<void> LoggingDriver::drop_routine(const std::string& schema,
                                           const driver::RoutineInfo& routine) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        record_built(dialect, sql::drop_routine_statement(dialect, schema, routine));
    }
    return inner_->drop_routine(schema, routine);
}

// Logged for both families: from the engine's preview without a dialect, from the shared builder
// with one. This builder returns a plain statement, not an expected one, so record_built is not
// needed.
DbResult<void> LoggingDriver::truncate_table(const std::string& schema,
                                             const std::string& table) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        record_preview(table_preview(Kind::TruncateTable, schema, table));
    } else {
        record(inlined_text(dialect, sql::truncate_table_statement(dialect, schema, table)));
    }
    return inner_->truncate_table(schema, table);
}

DbResult<void> LoggingDriver::drop_object(const std::string& schema,
                                          const driver::SchemaObject& object) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        record_built(dialect, sql::drop_object_statement(dialect, schema, object));
    }
    return inner_->drop_object(schema, object);
}

DbResult<void> LoggingDriver::reload_dictionary(const std::string& database,
                                                const std::string& dictionary) const {
    // The statement is ClickHouse's own, so any other dialect is forwarded without an entry and
    // the engine decides how to answer.
    if (inner_->dialect() == driver::kDialectClickHouse) {
        record(sql::reload_dictionary_statement(database, dictionary).sql);
    }
    return inner_->reload_dictionary(database, dictionary);
}

// The restart value is optional and goes to the builder and the engine alike, so an absent one is
// left for each of them to interpret.
DbResult<void> LoggingDriver::reset_sequence(const std::string& schema, const std::string& sequence,
                                             std::optional<std::int64_t> restart) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        record_built(dialect, sql::reset_sequence_statement(dialect, schema, sequence, restart));
    }
    return inner_->reset_sequence(schema, sequence, restart);
}

DbResult<void> LoggingDriver::refresh_materialized_view(const std::string& schema,
                                                        const std::string& view,
                                                        bool concurrently) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        // The concurrently flag must reach the builder as well, or the entry would show a
        // different kind of refresh from the one asked for.
        record_built(dialect,
                     sql::refresh_materialized_view_statement(dialect, schema, view, concurrently));
    }
    return inner_->refresh_materialized_view(schema, view, concurrently);
}

DbResult<void> LoggingDriver::install_extension(const std::string& extension,
                                                const std::string& schema) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        // Mind the order: the builder takes the schema before the extension, the driver call below
        // takes the extension first. Both are strings, so a swap would compile.
        record_built(dialect, sql::install_extension_statement(dialect, schema, extension));
    }
    return inner_->install_extension(extension, schema);
}

DbResult<void> LoggingDriver::set_event_enabled(const std::string& schema, const std::string& event,
                                                bool enabled) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        record_built(dialect, sql::set_event_enabled_statement(dialect, schema, event, enabled));
    }
    return inner_->set_event_enabled(schema, event, enabled);
}

// Follows truncate_table: an entry for either family, made before the table is gone.
DbResult<void> LoggingDriver::drop_table(const std::string& schema,
                                         const std::string& table) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        record_preview(table_preview(Kind::DropTable, schema, table));
    } else {
        record(inlined_text(dialect, sql::drop_table_statement(dialect, schema, table)));
    }
    return inner_->drop_table(schema, table);
}

// The page the caller asked for goes to the engine as it is; the larger limit worked out below is
// for the entry alone.
DbResult<driver::QueryResult> LoggingDriver::fetch_rows(const std::string& schema,
                                                        const std::string& table,
                                                        const driver::PageRequest& page) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        auto preview = table_preview(Kind::FetchRows, schema, table);
        preview.page = page;
        record_preview(preview);
    } else {
        // One row past the page, as the drivers run it to learn whether more rows follow.
        const std::uint64_t limit =
            page.page_size == driver::RunOptions::kNoRowLimit ? page.page_size : page.page_size + 1;
        // With a page size of 50 the entry reads with a limit of 51, while kNoRowLimit is kept as
        // it is so that it still means no limit. The offset is taken from the page, so the extra
        // row does not shift it.
        record_built(dialect,
                     sql::build_page_sql(dialect, schema, table, page.query, limit, page.offset()));
    }
    return inner_->fetch_rows(schema, table, page);
}

DbResult<std::uint64_t> LoggingDriver::stream_rows(const std::string& schema,
                                                   const std::string& table,
                                                   const driver::GridQuery& query,
                                                   std::uint64_t batch_size,
                                                   const driver::RowBatchCallback& callback) const {
    record_stream(schema, table, query);
    return inner_->stream_rows(schema, table, query, batch_size, callback);
}

// Leaves the same entry as stream_rows; only the engine's method differs, and it must stay the
// matching one.
DbResult<std::uint64_t> LoggingDriver::stream_rows_for_script(
    const std::string& schema, const std::string& table, const driver::GridQuery& query,
    std::uint64_t batch_size, const driver::RowBatchCallback& callback) const {
    record_stream(schema, table, query);
    return inner_->stream_rows_for_script(schema, table, query, batch_size, callback);
}

// Opening the snapshot leaves no entry; the tables streamed inside it do, one for each stream_rows
// call.
DbResult<void> LoggingDriver::with_consistent_snapshot(
    const driver::SnapshotCallback& callback) const {
    return inner_->with_consistent_snapshot(
        [this, &callback](driver::SnapshotStreamer* snapshot) -> DbResult<void> {
            // A null streamer is passed on as null. Wrapping it would hide from the callback that
            // there is no snapshot to read from.
            if (snapshot == nullptr) return callback(nullptr);
            // Lives only for this callback, so the callback must not keep the pointer it is given.
            RecordingSnapshotStreamer recording(*this, *snapshot);
            return callback(&recording);
        });
}

// One summary stands for the whole import, however many rows follow. It is made from the column
// names, so the row source is not read for the log and reaches the engine untouched.
DbResult<driver::ImportSummary> LoggingDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        record_preview(table_preview(Kind::ImportRows, schema, table));
    } else {
        // Emptying the table is logged before the import, in the order the two happen: ClickHouse
        // gets a truncate, the other dialects a DELETE without a condition.
        if (options.empty_first) {
            if (dialect == driver::kDialectClickHouse) {
                record(
                    inlined_text(dialect, sql::truncate_table_statement(dialect, schema, table)));
            } else {
                record("DELETE FROM " + sql::qualified_name(dialect, schema, table));
            }
        }
        record(import_summary_text(dialect, schema, table, columns));
    }
    return inner_->import_rows(schema, table, columns, std::move(rows), options, progress, cancel);
}

// Only the previews, each secret as "********", are recorded; the texts that run never are.
DbResult<void> LoggingDriver::apply_user_changes(
    const std::vector<driver::AccountStatement>& statements) const {
    // A preview has its secrets masked already, so it goes in without the secret test.
    for (const driver::AccountStatement& statement : statements)
        driver::sql_log::record(*log_, driver::SqlLogSource::App, statement.preview);
    // Entries for all the statements are in the log by now, so a failure in the engine leaves them
    // there, including those of statements that did not run.
    return inner_->apply_user_changes(statements);
}

DbResult<std::uint64_t> LoggingDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    const SqlDialect dialect = inner_->dialect();
    // Wraps the bare filter, since the preview and the count builder take a grid query; the engine
    // is still given the filter itself.
    const driver::GridQuery query{filter, std::nullopt};
    if (dialect == driver::kDialectNone) {
        auto preview = table_preview(Kind::CountRows, schema, table);
        preview.query = query;
        record_preview(preview);
    } else {
        record_built(dialect, sql::build_count_sql(dialect, schema, table, query));
    }
    return inner_->count_rows(schema, table, filter);
}

DbResult<driver::QueryResult> LoggingDriver::execute(const std::optional<std::string>& schema,
                                                     const std::string& sql,
                                                     std::uint64_t max_rows) const {
    // Logged as the caller wrote it, whatever the dialect. The schema and the row limit are not
    // part of the entry.
    record(sql);
    return inner_->execute(schema, sql, max_rows);
}

DbResult<std::unique_ptr<driver::QuerySession>> LoggingDriver::open_session(
    const driver::SessionOptions& options) const {
    auto session = inner_->open_session(options);
    // A failed opening goes back as it is, with no session to wrap.
    if (!session) return session;
    // Statements run in a session do not pass through this driver, so the session is wrapped too
    // and given the same log.
    return make_logging_session(std::move(*session), log_);
}

DbResult<void> LoggingDriver::kill_process(const driver::ProcessTarget& target,
                                           bool terminate) const {
    if (const SqlDialect dialect = inner_->dialect(); dialect != driver::kDialectNone) {
        // The driver's own statement, guarded as it runs it.
        record_built(dialect, inner_->kill_statement(target, terminate));
    }
    return inner_->kill_process(target, terminate);
}

// Entries are made for the edits as requested, before the engine applies them, so they do not tell
// how many rows changed.
DbResult<std::uint64_t> LoggingDriver::apply_row_edits(const std::string& schema,
                                                       const std::string& table,
                                                       const std::vector<driver::RowEdit>& edits,
                                                       const driver::TableKeyInfo& key) const {
    const SqlDialect dialect = inner_->dialect();
    if (dialect == driver::kDialectNone) {
        auto preview = table_preview(Kind::ApplyRowEdits, schema, table);
        preview.edits = edits;
        record_preview(preview);
    } else {
        // An engine whose edits are not the shared builder's statements (ClickHouse's
        // mutations) writes the texts itself; without its table's columns the shared texts go in.
        std::optional<std::vector<std::string>> texts;
        if (const auto* own = inner_->extension<driver::RowEditLogTexts>())
            texts = own->row_edit_log_texts(schema, table, edits);
        // An empty list still counts as the engine's answer and records nothing; the shared texts
        // are used only when there is no list at all.
        if (texts) {
            for (const std::string& text : *texts) record(text);
        } else {
            for (const auto& edit : edits) {
                // Each edit stands alone: if the second of three has no text, the first and third
                // are still logged.
                if (auto text = row_edit_text(dialect, schema, table, edit, key)) record(*text);
            }
        }
    }
    return inner_->apply_row_edits(schema, table, edits, key);
}

// Returns the wrapper as a plain Driver, so callers use it in place of the engine's driver.
std::shared_ptr<driver::Driver> make_logging_driver(std::shared_ptr<driver::Driver> inner,
                                                    std::shared_ptr<driver::StatementLog> log) {
    return std::make_shared<LoggingDriver>(std::move(inner), std::move(log));
}

}  // namespace velmo::db::logging
