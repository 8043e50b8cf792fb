#include "ui/export_dialog/table_export.h"

#include <optional>
#include <string>

#include "lib/i18n.h"

namespace velmo::ui::export_dialog {

namespace {

constexpr std::uint64_t kBatchRows = 1000;

// A stop for cancel is no failure.
ExportOutcome db_error_outcome(const db::driver::DbError& error) {
    if (error.is_cancelled()) return outcome::Cancelled{};
    return outcome::Failed{error.display()};
}

}  // namespace

ExportOutcome write_table_export(const TableSource& source, const ExportFormat& format, bool create_table,
                                 const std::filesystem::path& target, std::atomic<std::uint64_t>& progress,
                                 const std::atomic<bool>& cancel) {
    auto output = TempOutput::create(target);
    if (!output) return outcome::Failed{create_failed_text(output.error())};
    if (!source.driver_source) return outcome::Failed{lib::i18n::translate("admin.export_dialog.no_column_info")};
    auto driver = source.driver_source();
    if (!driver) return outcome::Failed{driver.error()};
    ExportFormat options = format;
    if (options.kind == FormatKind::Sql) {
        options.sql.overriding_system_value = (*driver)->capabilities().flag(4);
        auto described = (*driver)->describe_table(source.schema, source.table);
        if (!described) return db_error_outcome(described.error());
        for (const auto& column : described->columns.columns)
            if (is_generated_column(column)) options.sql.generated_columns.push_back(column.name);
        if (create_table && is_create_table(described->ddl)) options.sql.create_table = described->ddl;
    }

    std::optional<ExportWriter> writer;
    std::optional<std::string> write_error;
    bool stopped = false;
    const auto streamed = (*driver)->stream_rows(
        source.schema, source.table, source.filter.value_or(db::driver::GridQuery{}), kBatchRows,
        [&](const db::driver::ResultSet& batch) {
            if (cancel.load()) {
                stopped = true;
                return true;
            }
            if (!writer) writer.emplace(options, column_names(batch));
            writer->write_rows(batch, 0, batch.row_count());
            if (auto failed = output->write(writer->pending())) {
                write_error = std::move(failed);
                return true;
            }
            progress.store(writer->rows_written());
            return false;
        });
    if (write_error) return outcome::Failed{write_failed_text(*write_error)};
    if (!streamed) return db_error_outcome(streamed.error());
    // A stream that ends quietly after being told to stop has not delivered every row.
    if (stopped) return outcome::Cancelled{};
    if (!writer) return outcome::Failed{lib::i18n::translate("admin.export_dialog.no_column_info")};
    writer->finish();
    if (auto failed = output->write(writer->pending())) return outcome::Failed{write_failed_text(*failed)};
    if (auto failed = output->commit()) return outcome::Failed{write_failed_text(*failed)};
    return outcome::Done{writer->rows_written()};
}

}  // namespace velmo::ui::export_dialog
