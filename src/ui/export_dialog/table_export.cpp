#include "ui/export_dialog/table_export.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/driver/create_settings.h"
#include "db/driver/delimited_export.h"
#include "db/driver/statement_bytes.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/definition_qualifiers.h"
#include "lib/i18n.h"
#include "transfer/script_definition.h"

namespace velmo::ui::export_dialog {

namespace {

constexpr std::uint64_t kBatchRows = 1000;

// SQL Server gives a rowversion its value itself and refuses one in an INSERT.
bool server_fills(std::uint8_t dialect, const db::driver::ColumnDescription& column) {
    return dialect == db::driver::kDialectSqlServer && column.data_type == "timestamp";
}

// A stop for cancel is no failure.
transfer::ExportOutcome db_error_outcome(const db::driver::DbError& error) {
    if (error.is_cancelled()) return transfer::outcome::Cancelled{};
    return transfer::outcome::Failed{error.display()};
}

// Writes batches on a thread of its own, so the driver reads and decodes the next batch while one
// is written. A batch is copied and formatted here, or, where `formats_where_read`, formatted on
// the driver's thread and only its text handed over: ClickHouse receives its answer on a thread
// of its own and its batches cost as much to copy as to format. At most `kQueued` pieces wait,
// so the table never sits in memory.
class BatchWriter {
  public:
    static constexpr std::size_t kQueued = 4;

    BatchWriter(const transfer::ExportFormat& format, transfer::TempOutput& output,
                std::atomic<std::uint64_t>& progress, bool formats_where_read)
        : format_(format),
          output_(output),
          progress_(progress),
          formats_where_read_(formats_where_read),
          thread_([this] { run(); }) {}
    ~BatchWriter() { end(); }

    // False once writing failed: the stream stops.
    bool push(const db::driver::ResultSet& batch) {
        Piece piece;
        if (formats_where_read_) {
            if (!writer_) writer_.emplace(format_, transfer::column_names(batch));
            transfer::ExportWriter& writer = *writer_;
            if (!writer.write_rows(batch, 0, batch.row_count())) {
                std::lock_guard lock(mutex_);
                // A refused batch always names its refusal.
                error_ = writer.refusal().value_or(std::string());
                refused_ = true;
                return false;
            }
            piece.text.swap(writer_->pending());
            piece.rows = writer_->rows_written();
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kQueued || error_; });
        if (error_) return false;
        if (!formats_where_read_) {
            piece.batch.emplace(batch);
        } else if (!spare_.empty()) {
            writer_->pending().swap(spare_.back());
            spare_.pop_back();
        }
        queue_.push_back(std::move(piece));
        lock.unlock();
        work_.notify_one();
        return true;
    }

    // Waits for every queued batch to be written; the writer, when any batch came.
    std::optional<transfer::ExportWriter>& end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        work_.notify_one();
        if (thread_.joinable()) thread_.join();
        return writer_;
    }

    // Why writing stopped: a failed write, or a value with no form in the file.
    std::optional<transfer::ExportOutcome> failure() {
        std::lock_guard lock(mutex_);
        if (!error_) return std::nullopt;
        return transfer::outcome::Failed{refused_ ? *error_ : transfer::write_failed_text(*error_)};
    }

  private:
    struct Piece {
        std::optional<db::driver::ResultSet> batch;  // rows to format here
        std::string text;                            // else the rows' text
        std::uint64_t rows = 0;                      // written with the text
    };

    void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return !queue_.empty() || ended_; });
            if (queue_.empty()) return;
            Piece piece = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            room_.notify_one();
            bool written = true;
            if (piece.batch) {
                const auto& batch = *piece.batch;
                if (!writer_) writer_.emplace(format_, transfer::column_names(batch));
                written = writer_->write_rows(batch, 0, batch.row_count());
                piece.text.swap(writer_->pending());
                piece.rows = writer_->rows_written();
            }
            auto failed = written ? output_.write(piece.text)
                                  : std::optional<std::string>(writer_->refusal());
            lock.lock();
            if (failed) {
                if (!written) refused_ = true;
                error_ = std::move(failed);
                queue_.clear();
                lock.unlock();
                room_.notify_one();
                return;
            }
            if (piece.batch)
                writer_->pending().swap(piece.text);
            else
                spare_.push_back(std::move(piece.text));
            lock.unlock();
            progress_.store(piece.rows);
        }
    }

    const transfer::ExportFormat& format_;
    transfer::TempOutput& output_;
    std::atomic<std::uint64_t>& progress_;
    const bool formats_where_read_;
    // Used by one thread only: the driver's where it formats, else this one's.
    std::optional<transfer::ExportWriter> writer_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Piece> queue_;
    std::vector<std::string> spare_;  // written texts, for their room
    bool ended_ = false;
    std::optional<std::string> error_;
    bool refused_ = false;
    std::thread thread_;  // last: starts once everything it uses is made
};

// CSV the engine writes itself, when it can for this table: the header and byte-order mark
// come from the export writer, the rows straight from the server. None when the engine declines.
std::optional<transfer::ExportOutcome> write_engine_csv(const db::driver::Driver& driver,
                                                        const TableSource& source,
                                                        const transfer::ExportFormat& format,
                                                        transfer::TempOutput& output,
                                                        std::atomic<std::uint64_t>& progress,
                                                        const std::atomic<bool>& cancel) {
    // The engine writes NULL as an empty field only.
    if (format.kind != transfer::FormatKind::Csv || format.csv.null_as_text) return std::nullopt;
    const auto* engine = driver.extension<db::driver::DelimitedTextExport>();
    if (engine == nullptr) return std::nullopt;
    std::optional<std::string> write_error;
    bool stopped = false;
    const db::driver::GridQuery query = source.filter.value_or(db::driver::GridQuery{});
    db::driver::DelimitedTextSink sink;
    sink.columns = [&](const std::vector<std::string>& names) {
        transfer::ExportWriter head(format, names);
        write_error = output.write(head.pending());
    };
    sink.text = [&](std::string_view text, std::uint64_t rows) {
        if (write_error) return true;
        if (cancel.load()) {
            stopped = true;
            return true;
        }
        write_error = output.write(text);
        progress.fetch_add(rows);
        return write_error.has_value();
    };
    auto streamed =
        engine->export_delimited(source.schema, source.table, query, format.csv.delimiter, sink);
    if (!streamed) return std::nullopt;
    if (write_error) return transfer::outcome::Failed{transfer::write_failed_text(*write_error)};
    if (stopped) return transfer::outcome::Cancelled{};
    if (!*streamed) return db_error_outcome(streamed->error());
    if (auto failed = output.commit())
        return transfer::outcome::Failed{transfer::write_failed_text(*failed)};
    return transfer::outcome::Done{**streamed};
}

}  // namespace

transfer::ExportOutcome write_table_export(const TableSource& source,
                                           const transfer::ExportFormat& format, bool create_table,
                                           const std::filesystem::path& target,
                                           std::atomic<std::uint64_t>& progress,
                                           const std::atomic<bool>& cancel) {
    auto output = transfer::TempOutput::create(target);
    if (!output) return transfer::outcome::Failed{transfer::create_failed_text(output.error())};
    if (!source.driver_source)
        return transfer::outcome::Failed{
            lib::i18n::translate("admin.export_dialog.no_column_info")};
    auto driver = source.driver_source();
    if (!driver) return transfer::outcome::Failed{driver.error()};
    transfer::ExportFormat options = format;
    if (options.kind == transfer::FormatKind::Sql) {
        options.sql.overriding_system_value = (*driver)->capabilities().overriding_system_value();
        options.sql.rows_for_script = true;
        options.sql.floats_as_bytes = db::sql::clickhouse_floats_as_bytes(**driver);
        options.sql.statement_bytes_most = db::driver::statement_bytes_most(**driver);
        auto described = (*driver)->describe_table(source.schema, source.table);
        if (!described) return db_error_outcome(described.error());
        for (const auto& column : described->columns.columns)
            if (transfer::is_generated_column(column) || server_fills(options.sql.dialect, column))
                options.sql.generated_columns.push_back(column.name);
        // SQL Server names the table with its schema and wraps explicit identity values.
        if (options.sql.dialect == db::driver::kDialectSqlServer) {
            options.sql.schema = source.schema;
            options.sql.identity_columns =
                transfer::identity_column_names(described->columns.columns);
        }
        if (create_table && transfer::is_create_table(described->ddl)) {
            // ClickHouse names the table with its database, and the script's DROP and INSERT do
            // not: the table must come back where the script is run.
            options.sql.create_table =
                options.sql.dialect == db::driver::kDialectClickHouse
                    ? db::sql::without_own_database(described->ddl, source.schema)
                    : described->ddl;
            // The script sets UTC before the definition: its TIMESTAMP defaults are read so.
            if ((*driver)->dialect() == db::driver::kDialectMySql &&
                options.sql.dialect == db::driver::kDialectMySql) {
                auto utc = transfer::utc_create_table(**driver, source.schema, source.table);
                if (!utc) return db_error_outcome(utc.error());
                options.sql.create_table = std::move(*utc);
            }
            transfer::move_triggers_after_rows(options.sql, described->triggers);
            const auto* settings = (*driver)->extension<db::driver::CreateSettings>();
            if (settings && options.sql.dialect == (*driver)->dialect()) {
                auto needed = settings->settings_before_create(source.schema, source.table);
                if (!needed) return db_error_outcome(needed.error());
                options.sql.create_settings = std::move(*needed);
            }
        }
    }

    if (auto written = write_engine_csv(**driver, source, options, *output, progress, cancel))
        return *written;

    BatchWriter batches(options, *output, progress,
                        (*driver)->dialect() == db::driver::kDialectClickHouse);
    bool stopped = false;
    std::optional<std::string> refused;
    const transfer::RowsCheck check = transfer::engine_rows_check(*driver, options);
    const auto on_batch = [&](const db::driver::ResultSet& batch) {
        if (cancel.load()) {
            stopped = true;
            return true;
        }
        if (check) {
            db::driver::RangeReader reader(&batch);
            refused = check(reader, 0, batch.row_count());
            if (refused) return true;
        }
        return !batches.push(batch);
    };
    const db::driver::GridQuery query = source.filter.value_or(db::driver::GridQuery{});
    // A script's rows are read in the zone it sets for them; the other formats show the session's.
    const auto streamed =
        options.kind == transfer::FormatKind::Sql
            ? (*driver)->stream_rows_for_script(source.schema, source.table, query, kBatchRows,
                                                on_batch)
            : (*driver)->stream_rows(source.schema, source.table, query, kBatchRows, on_batch);
    auto& writer = batches.end();
    if (auto failure = batches.failure()) return *failure;
    if (refused) return transfer::outcome::Failed{std::move(*refused)};
    if (!streamed) return db_error_outcome(streamed.error());
    // A stream that ends quietly after being told to stop has not delivered every row.
    if (stopped) return transfer::outcome::Cancelled{};
    if (!writer)
        return transfer::outcome::Failed{
            lib::i18n::translate("admin.export_dialog.no_column_info")};
    writer->finish();
    if (auto failed = output->write(writer->pending()))
        return transfer::outcome::Failed{transfer::write_failed_text(*failed)};
    if (auto failed = output->commit())
        return transfer::outcome::Failed{transfer::write_failed_text(*failed)};
    return transfer::outcome::Done{writer->rows_written()};
}

}  // namespace velmo::ui::export_dialog
