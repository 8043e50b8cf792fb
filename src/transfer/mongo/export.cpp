/*
 * Streams one collection into an output file, as Extended JSON or as CSV. Both exports set an
 * estimated total, then let the driver push data through a callback that writes it and can stop
 * the stream; the reason for stopping is worked out after the stream returns. export_json borrows
 * its output and leaves the commit to the caller, while export_csv owns its output and commits it
 * as the last step.
 */
#include "transfer/mongo/export.h"

#include <optional>

#include "transfer/mongo/mongo_ops.h"

namespace velmo::transfer::mongo {

TransferBodyOutcome export_json(const db::mongo::MongoDriver& driver, const std::string& database,
                                const std::string& collection, const JsonExportOptions& options,
                                TempOutput& output, TransferProgress& progress,
                                const std::atomic<bool>& cancel) {
    if (cancel.load()) return body::Cancelled{};
    // The count ignores options.filter, so a filtered export can finish well below the total. A
    // failed count gives 0 and does not end the export.
    progress.total.store(driver.count_rows(database, collection, {}).value_or(0));
    if (!options.json_lines) {
        if (auto failed = output.write(std::string_view("[\n")))
            return body::Failed{write_error_text(*failed)};
    }
    DocumentWriter writer(output, progress, cancel);
    std::string piece;
    auto streamed = stream_documents(driver, database, collection, options.filter,
                                     options.canonical, [&](std::string_view text) {
                                         if (options.json_lines) {
                                             piece.assign(text);
                                             piece += '\n';
                                         } else {
                                             // The separator goes before each document, since the
                                             // callback cannot know whether another follows. Two
                                             // documents A and B give "[\n  A,\n  B\n]\n".
                                             piece.assign(writer.count() == 0 ? "  " : ",\n  ");
                                             piece += text;
                                         }
                                         return writer.write(piece);
                                     });
    // Has to come before the closing bracket, so that a cancelled or failed stream is not finished
    // off as a complete array.
    if (auto ended = writer.outcome(streamed)) return std::move(*ended);
    const std::uint64_t count = writer.count();
    if (!options.json_lines) {
        // The last document has no line feed after it, so one is added here. With no documents the
        // opening "[\n" already ended its line, and the result is "[\n]\n".
        if (auto failed = output.write(std::string_view(count > 0 ? "\n]\n" : "]\n")))
            return body::Failed{write_error_text(*failed)};
    }
    return body::Done{count};
}

// Takes the output by value, so each return before the commit drops it uncommitted.
TransferBodyOutcome export_csv(const db::driver::Driver& driver, const std::string& database,
                               const std::string& collection, TempOutput output,
                               TransferProgress& progress, const std::atomic<bool>& cancel) {
    if (cancel.load()) return body::Cancelled{};
    progress.total.store(driver.count_rows(database, collection, {}).value_or(0));
    ExportFormat format;
    format.kind = FormatKind::Csv;
    format.csv = CsvOptions{',', true, false, false};
    // Empty until the first batch arrives, because the column names come from it. If no batch
    // comes, nothing is written and an empty file is committed.
    std::optional<ExportWriter> writer;
    std::optional<std::string> write_failure;
    bool stopped = false;
    // The driver's columns are every top-level field of the collection, not only a first batch's.
    auto streamed =
        driver.stream_rows(database, collection, {}, 1000, [&](const db::driver::ResultSet& batch) {
            if (cancel.load()) {
                // Returning true stops the stream; the flag keeps the cause for the check after
                // it.
                stopped = true;
                return true;
            }
            if (!writer) writer.emplace(format, column_names(batch));
            writer->write_rows(batch, 0, batch.row_count());
            if (auto failed = output.write(writer->pending())) {
                write_failure = std::move(failed);
                return true;
            }
            progress.done.store(writer->rows_written());
            return false;
        });
    // The callback's own reasons are looked at before the stream's result, so a stop it asked for
    // is not reported as something else. A cancel after the last batch also counts, and the file
    // is then not committed.
    if (stopped || cancel.load()) return body::Cancelled{};
    if (write_failure) return body::Failed{write_error_text(*write_failure)};
    if (!streamed) return body::Failed{streamed.error().display()};
    if (writer) {
        // What finish leaves pending has to be written before the commit.
        writer->finish();
        if (auto failed = output.write(writer->pending()))
            return body::Failed{write_error_text(*failed)};
    }
    if (auto failed = output.commit()) return body::Failed{write_error_text(*failed)};
    return body::Done{*streamed};
}

}  // namespace velmo::transfer::mongo
