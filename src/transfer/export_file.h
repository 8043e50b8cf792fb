#pragma once

// Writing exported rows to a file: CSV (comma, semicolon, or tab for a TSV file, with an optional
// byte-order mark, header line and NULL text) or a JSON array of objects keyed by column name.
// The rows go to a temporary file beside the target, which replaces the target only when every
// row is written; a failed or cancelled export leaves the target as it was.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/query_result.h"
#include "db/driver/range_reader.h"
#include "db/driver/table_catalog.h"
#include "transfer/fields.h"
#include "transfer/insert_batch.h"

namespace velmo::transfer {

enum class FormatKind : std::uint8_t { Csv = 0, Json = 1, Sql = 2 };

struct CsvOptions {
    char delimiter = ',';  // ',', '\t' or ';'
    bool header = true;
    bool null_as_text = false;  // NULL written as the text NULL, else as an empty field
    bool bom = false;           // EF BB BF first
    // The engine the rows came from: the forms of its values that read back as they were.
    std::uint8_t dialect = db::driver::kDialectNone;
};

// A script of multi-row INSERT statements for the engine the rows came from.
struct SqlOptions {
    std::string table;  // the INSERT target; unqualified but for SQL Server with a schema
    std::uint64_t rows_per_insert = 100;   // 0 counts as 1; SQL Server takes at most 1000
    bool drop_table = false;               // DROP TABLE IF EXISTS first
    bool overriding_system_value = false;  // PostgreSQL family: INSERT ... OVERRIDING SYSTEM VALUE
    std::uint8_t dialect = 0;
    std::vector<std::string> generated_columns;  // left out of every INSERT
    std::optional<std::string> create_table;     // written before the rows, when present
    // SQL Server only: the INSERTs name [schema].[table], and explicit values of these columns are
    // wrapped in SET IDENTITY_INSERT ON/OFF.
    std::optional<std::string> schema;
    std::vector<std::string> identity_columns;
    // The rows were read by Driver::stream_rows_for_script: the script sets the zone they were
    // read in. A grid's rows were read in its session's zone and get no zone lines.
    bool rows_for_script = false;
    // A ClickHouse server that reads float text inexactly: the floats go as their bytes.
    bool floats_as_bytes = false;
    // The most bytes the source's server takes in one statement (0: no limit).
    std::size_t statement_bytes_most = 0;
    // The table's triggers, made after the rows so that no row fires them.
    std::vector<std::string> triggers = {};
    // What the server must have on to run the definition, set before the DROP so that a script
    // the server cannot run drops nothing.
    std::vector<std::string> create_settings = {};
};

struct ExportFormat {
    FormatKind kind = FormatKind::Csv;
    CsvOptions csv;
    SqlOptions sql;
};

// "csv", "tsv" (tab as delimiter) or "json".
std::string_view extension(const ExportFormat& format);
// The source's name, a dot and the extension: "query_result.tsv".
std::string default_file_name(std::string_view name, const ExportFormat& format);

// Writes the file's text piece by piece: what comes before the rows when it is made, each batch
// of rows as it arrives, and the closing part at finish. The text waits in `pending()` until the
// caller takes it, so a table streamed in batches never sits in memory whole.
class ExportWriter {
  public:
    ExportWriter(ExportFormat format, std::vector<std::string> columns);

    // False, with nothing of the batch written, once a value has no form that reads back as it
    // was: `refusal()` says which column and type.
    bool write_rows(const db::driver::ResultSet& rows, std::size_t first, std::size_t count);
    // The same, the rows read through `rows`: a held result written batch after batch through
    // one reader has each lazy range decoded once and none filled.
    bool write_rows(db::driver::RangeReader& rows, std::size_t first, std::size_t count);
    void finish();
    std::uint64_t rows_written() const { return rows_; }
    std::string& pending() { return out_; }
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    ExportFormat format_;
    std::vector<std::string> columns_;
    std::vector<std::string> json_keys_;  // JSON: each column's '    "name": '
    std::vector<CsvForm> forms_;          // CSV and JSON: each column's, from the batch's types
    std::optional<InsertBatch> batch_;    // SQL: the statement being filled
    // SQL Server: the definition's triggers, from its first GO line on, written after the rows.
    std::string triggers_;
    std::uint64_t rows_ = 0;
    std::string out_;
    std::optional<std::string> refusal_;
};

// Asks the engine whether the texts of rows [first, first + count) read back as the values they
// are: the refusal to report, or none. It may wait on the server.
using RowsCheck = std::function<std::optional<std::string>(db::driver::RangeReader& rows,
                                                           std::size_t first, std::size_t count)>;
// The engine's check of what an export in `format` writes: CSV and SQL files, which are read
// back; none for JSON.
RowsCheck engine_rows_check(std::shared_ptr<const db::driver::Driver> driver,
                            const ExportFormat& format);

std::vector<std::string> column_names(const db::driver::ResultSet& rows);
// The engine computes the column (its extra text says VIRTUAL or STORED GENERATED).
bool is_generated_column(const db::driver::ColumnDescription& column);
// The definition starts, after white space, with CREATE TABLE in any letter case.
bool is_create_table(std::string_view definition);
// Moves the triggers that end the definition in `sql.create_table` (one line each, closed by ";",
// in `triggers` order) to `sql.triggers`. A definition that does not end in them stays whole.
void move_triggers_after_rows(SqlOptions& sql,
                              const std::vector<db::driver::TriggerInfo>& triggers);

// A temporary file beside the target; only commit moves it over the target, and one dropped
// before that is deleted, so the target keeps its old contents. The file is created exclusively
// under a name with a random part (another name on a clash), so two exports to one path, or an
// export and a backup, never write into each other's file, and a link placed at the name is
// never followed. Writes go through a 256 KiB buffer; commit forces the data to disk before the
// rename.
class TempOutput {
  public:
    static constexpr std::size_t kBufferBytes = 262144;
    // The random part of the temporary file's name.
    using NameSource = std::function<std::uint32_t()>;

    // Answers the system's error text when the file cannot be made.
    static std::expected<TempOutput, std::string> create(const std::filesystem::path& target);
    static std::expected<TempOutput, std::string> create(const std::filesystem::path& target,
                                                         const NameSource& names);
    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&&) = delete;
    ~TempOutput();

    // Writes and empties `text`; answers the error text of a failed write.
    std::optional<std::string> write(std::string& text);
    std::optional<std::string> write(std::string_view bytes);
    std::optional<std::string> commit();
    const std::filesystem::path& temporary_path() const { return temporary_; }

    // Past this many bytes not yet forced to disk, a thread of the file's own forces them while
    // the rest is written, so the commit's fsync waits for the last of them only.
    static constexpr std::uint64_t kSyncBytes = 8 << 20;

  private:
    class DataSync;
    TempOutput(std::filesystem::path target, std::filesystem::path temporary, int fd);
    std::optional<std::string> write_out(std::string_view bytes);
    std::optional<std::string> flush_buffer();
    void discard();
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t written_ = 0;  // bytes in the file
    std::string buffer_;
    std::unique_ptr<DataSync> sync_;  // made once kSyncBytes are written
};

// The whole file's text (small results, tests).
std::string export_text(const db::driver::ResultSet& rows, const ExportFormat& format);

namespace outcome {
struct Done {
    std::uint64_t rows = 0;
};
struct Cancelled {};
struct Failed {
    std::string message;
};
}  // namespace outcome
using ExportOutcome = std::variant<outcome::Done, outcome::Cancelled, outcome::Failed>;

// "Failed to write file: …" and "Cannot create file: …" in the active language.
std::string write_failed_text(const std::string& reason);
std::string create_failed_text(const std::string& reason);
// "Failed to write file: …" of a transfer job's output (its creation, a write, the commit).
std::string write_error_text(const std::string& reason);

// Writes the rows to `target` 1000 at a time; `progress` counts rows written, `cancel` stops at
// the next batch, and a `check` that refuses a batch fails the export with its text.
ExportOutcome write_export(const db::driver::ResultSet& rows, const ExportFormat& format,
                           const std::filesystem::path& target,
                           std::atomic<std::uint64_t>& progress, const std::atomic<bool>& cancel,
                           const RowsCheck& check = {});

}  // namespace velmo::transfer
