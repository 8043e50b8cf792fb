/*
 * Turns result rows into JSON, SQL or CSV text and puts such text on disk so that the target is
 * replaced only by a complete file. ExportWriter appends to one pending string: its constructor
 * writes the opening, write_rows the rows and finish the closing, while the caller drains the
 * string in between. TempOutput buffers the bytes into a hidden file beside the target, has a
 * background thread sync large files as they grow, and renames the file on commit. write_export
 * joins the two batch by batch, and leaving it early lets the destructor of TempOutput delete the
 * unfinished file.
 */
#include "transfer/export_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "db/sql/quoting.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "transfer/fields.h"

namespace velmo::transfer {

namespace {

// Also the grain of cancelling and of progress: write_export looks at the cancel flag and stores
// the row count once per batch.
constexpr std::size_t kBatchRows = 1000;

constexpr std::uint8_t kMySql = db::driver::kDialectMySql, kPostgres = db::driver::kDialectPostgres,
                       kSqlServer = db::driver::kDialectSqlServer;

// For MySQL the session's mode is kept in @OLD_SQL_MODE, which finish puts back at the end of the
// script. NO_AUTO_VALUE_ON_ZERO lets a stored 0 go into an AUTO_INCREMENT column as 0 instead of
// drawing the next number. For PostgreSQL, standard_conforming_strings keeps backslashes in plain
// literals as they are.
std::string_view sql_preamble(std::uint8_t dialect) {
    switch (dialect) {
        case kMySql:
            return "SET NAMES utf8mb4;\nSET @OLD_SQL_MODE=@@SQL_MODE, "
                   "SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n";
        case kPostgres:
            return "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
        case kSqlServer:
            return kSqlServerScriptSettings;
        default:
            return "";
    }
}

// The engine's name of the column's type, empty when it does not tell.
std::string_view column_type(const db::driver::ResultSet& rows, std::size_t column) {
    if (column >= rows.column_count()) return {};
    const auto& type_name = rows.columns()[column].type_name;
    if (!type_name) return {};
    return *type_name;
}

}  // namespace

std::string_view extension(const ExportFormat& format) {
    switch (format.kind) {
        case FormatKind::Json:
            return "json";
        case FormatKind::Sql:
            return "sql";
        case FormatKind::Csv:
            break;
    }
    return format.csv.delimiter == '\t' ? "tsv" : "csv";
}

std::string default_file_name(std::string_view name, const ExportFormat& format) {
    return fmt::format("{}.{}", name, extension(format));
}

// Looks for the whole phrases, in any letter case, because MySQL also reports DEFAULT_GENERATED
// for a column that merely has an expression default and must still be written.
bool is_generated_column(const db::driver::ColumnDescription& column) {
    const std::string extra = lib::ascii_upper(column.extra);
    return extra.contains("VIRTUAL GENERATED") || extra.contains("STORED GENERATED");
}

bool is_create_table(std::string_view definition) {
    const auto start = definition.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) return false;
    // "create table" has 12 characters, so the words must be parted by exactly one blank: "CREATE
    // TEMPORARY TABLE" or a comment before the statement gives false.
    const std::string_view head = definition.substr(start, 12);
    if (head.size() < 12) return false;
    constexpr std::string_view kCreateTable = "create table";
    for (std::size_t i = 0; i < kCreateTable.size(); ++i)
        if (lib::ascii_lower(head[i]) != kCreateTable[i]) return false;
    return true;
}

// Works only when the definition ends with all the triggers, each as a line feed, its text and a
// semicolon, in the order of the list. They are peeled off from the last to the first on a view,
// so a mismatch at any of them leaves both the definition and sql.triggers untouched. The triggers
// are then added in their original order, and finish writes them after the rows, so they do not
// fire on the INSERTs.
void move_triggers_after_rows(SqlOptions& sql,
                              const std::vector<db::driver::TriggerInfo>& triggers) {
    // SQL Server's follow GO lines, which the writer splits at.
    if (!sql.create_table || triggers.empty() || sql.dialect == kSqlServer) return;
    std::string_view rest = *sql.create_table;
    for (auto trigger = triggers.rbegin(); trigger != triggers.rend(); ++trigger) {
        const std::string piece = "\n" + trigger->definition + ";";
        if (!rest.ends_with(piece)) return;
        rest.remove_suffix(piece.size());
    }
    sql.create_table->resize(rest.size());
    for (const auto& trigger : triggers) sql.triggers.push_back(trigger.definition);
}

std::vector<std::string> column_names(const db::driver::ResultSet& rows) {
    std::vector<std::string> names;
    names.reserve(rows.column_count());
    for (const auto& column : rows.columns()) names.push_back(column.name);
    return names;
}

ExportWriter::ExportWriter(ExportFormat format, std::vector<std::string> columns)
    : format_(std::move(format)), columns_(std::move(columns)) {
    switch (format_.kind) {
        case FormatKind::Json:
            for (const auto& column : columns_) {
                // Each key is built once with its indentation, quotes and colon, since write_rows
                // repeats it for every row. json_keys_ keeps the order of columns_, which lets
                // both be indexed by the same column number.
                std::string key = "    ";
                // No row is written under a name the file cannot hold.
                if (!put_json_name(column, key) && !refusal_) refusal_ = json_name_refusal(column);
                key += ": ";
                json_keys_.push_back(std::move(key));
            }
            out_ += '[';
            return;
        case FormatKind::Sql:
            out_ += sql_preamble(format_.sql.dialect);
            out_ += '\n';
            // The batch gets all its settings before the first line is asked of it, because the
            // time zone and identity lines below come from it.
            batch_.emplace(format_.sql.dialect, format_.sql.table, columns_,
                           format_.sql.generated_columns, format_.sql.rows_per_insert);
            batch_->with_schema(format_.sql.schema, format_.sql.identity_columns);
            batch_->set_overriding_system_value(format_.sql.overriding_system_value);
            batch_->set_rows_for_script(format_.sql.rows_for_script);
            batch_->set_floats_as_bytes(format_.sql.floats_as_bytes);
            batch_->set_most_bytes(format_.sql.statement_bytes_most);
            // The definition's TIMESTAMP defaults are in the rows' zone too.
            if (auto zone = batch_->time_zone_line(true)) out_ += *zone;
            for (const std::string& setting : format_.sql.create_settings) out_ += setting + ";\n";
            if (format_.sql.drop_table) {
                // The table the INSERTs fill: a bare SQL Server name would drop the default
                // schema's table of that name.
                out_ += "DROP TABLE IF EXISTS ";
                out_ +=
                    script_table_name(format_.sql.dialect, format_.sql.schema, format_.sql.table);
                out_ += ";\n";
            }
            if (format_.sql.create_table) {
                std::string_view statement = lib::trim_white_space_end(*format_.sql.create_table);
                // A SQL Server definition gives each trigger a batch of its own after a GO line:
                // rows written after it would become the trigger's body, and a trigger made first
                // would fire on each row. The triggers follow the rows.
                if (format_.sql.dialect == kSqlServer) {
                    // The definition is cut at its first GO line. In "CREATE TABLE t
                    // (...);\nGO\nCREATE TRIGGER ..." find stops at the line feed before GO, so go
                    // + 1 makes triggers_ start with "GO" itself. A definition that starts with GO
                    // leaves the statement empty and goes to triggers_ whole.
                    const std::size_t go =
                        statement.starts_with("GO\n") ? 0 : statement.find("\nGO\n");
                    if (go != std::string_view::npos) {
                        triggers_ = statement.substr(go == 0 ? 0 : go + 1);
                        statement = lib::trim_white_space_end(statement.substr(0, go));
                    }
                }
                while (!statement.empty() && statement.back() == ';') statement.remove_suffix(1);
                // Closing semicolons were stripped above, so the statement ends with exactly one
                // whether or not the definition brought its own.
                out_ += statement;
                out_ += ";\n\n";
            }
            if (auto on = batch_->identity_line(true)) out_ += *on;
            return;
        case FormatKind::Csv:
            break;
    }
    // The three bytes are the UTF-8 byte order mark, which has to be the very first thing in the
    // file.
    if (format_.csv.bom) out_ += "\xEF\xBB\xBF";
    if (format_.csv.header) {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (c > 0) out_ += format_.csv.delimiter;
            // The import reads no header of a name that is not UTF-8 back: no row goes out.
            if (!lib::is_valid_utf8(columns_[c]) && !refusal_)
                refusal_ = csv_name_refusal(columns_[c]);
            // A lone empty name in quotes: a blank header line reads as no header.
            quote_delimited(columns_[c], format_.csv.delimiter, columns_.size() == 1, out_);
        }
        out_ += '\n';
    }
}

bool ExportWriter::write_rows(const db::driver::ResultSet& rows, std::size_t first,
                              std::size_t count) {
    db::driver::RangeReader reader(&rows);
    return write_rows(reader, first, count);
}

// Rows first to first + count must exist in the reader's result. A refusal is final: later calls
// return false at once and rows_ stays where it was. A refused JSON or CSV call takes back all the
// rows it had appended, whereas an SQL call may leave earlier statements in out_, so the caller
// must not go on to use the text after false.
bool ExportWriter::write_rows(db::driver::RangeReader& reader, std::size_t first,
                              std::size_t count) {
    if (refusal_) return false;
    const db::driver::ResultSet& rows = *reader.rows();
    if (format_.kind == FormatKind::Sql) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor makes an SQL batch
        InsertBatch& batch = *batch_;
        // The column types come from the first rows written and hold for the whole export, so
        // later calls must bring the same columns.
        if (rows_ == 0) batch.set_column_types(column_types(rows));
        for (std::size_t r = first; r < first + count; ++r) {
            // When add returns true the statement is due, and it goes to out_ before the next row
            // is added. Its refusal is looked at after each row, so no further row follows a
            // refused one.
            if (batch.add(reader.row(r))) batch.flush_to(out_);
            if (batch.refusal()) {
                refusal_ = batch.refusal();
                return false;
            }
        }
    } else if (format_.kind == FormatKind::Json) {
        // The form depends on the column's type and not on the cell, so it is worked out once per
        // call and shared by all its rows.
        forms_.clear();
        for (std::size_t c = 0; c < columns_.size(); ++c)
            forms_.push_back(csv_form(format_.csv.dialect, column_type(rows, c)));
        const std::size_t kept = out_.size();
        for (std::size_t r = first; r < first + count; ++r) {
            // rows_ grows only at the end of the call, so the position within this call is added
            // to it. The file's first row gives 0 and takes no comma; the first row of a second
            // call after 1000 rows gives 1000 and takes one.
            out_ += rows_ + (r - first) == 0 ? "\n" : ",\n";
            out_ += "  {\n";
            const auto row = reader.row(r);
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                out_ += json_keys_[c];
                // A row shorter than the column list passes a null pointer for each column it
                // lacks, so every object still has all the keys.
                if (!put_json_value(c < row.size() ? &row[c] : nullptr, forms_[c], out_)) {
                    out_.resize(kept);
                    refusal_ =
                        json_value_refusal(row[c], forms_[c], columns_[c], column_type(rows, c));
                    return false;
                }
                out_ += c + 1 < columns_.size() ? ",\n" : "\n";
            }
            out_ += "  }";
        }
    } else {
        const char separator = format_.csv.delimiter;
        const std::string_view null_text = format_.csv.null_as_text ? "NULL" : "";
        const auto type_of = [&rows](std::size_t c) { return column_type(rows, c); };
        forms_.clear();
        for (std::size_t c = 0; c < columns_.size(); ++c)
            forms_.push_back(csv_form(format_.csv.dialect, type_of(c)));
        TextCursor out(out_);
        // The length before this call's first row: a refused cell rewinds to it, so no
        // half-written line stays behind.
        const std::size_t kept = out.used();
        for (std::size_t r = first; r < first + count; ++r) {
            const auto row = reader.row(r);
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                if (c > 0) out.put(separator);
                const db::driver::CellValue* cell = c < row.size() ? &row[c] : nullptr;
                if (!put_csv_field(cell, forms_[c], separator, null_text, out)) {
                    out.rewind(kept);
                    refusal_ = export_field_refusal(cell, forms_[c], columns_[c], type_of(c));
                    return false;
                }
            }
            out.put('\n');
        }
    }
    // Reached only when each row of the call was accepted, so rows_ never counts rows that were
    // taken back.
    rows_ += count;
    return true;
}

// Call it once, after the last write_rows. The order matters for SQL: the rows still held in the
// batch go out first, then the settings switched on by the constructor are switched off, and the
// triggers come after every row. CSV needs no closing.
void ExportWriter::finish() {
    if (format_.kind == FormatKind::Json) {
        // The constructor wrote "[", so an export without rows becomes "[]" on one line.
        out_ += rows_ == 0 ? "]\n" : "\n]\n";
    } else if (format_.kind == FormatKind::Sql) {
        batch_->flush_to(out_);
        if (auto off = batch_->identity_line(false)) out_ += *off;
        if (auto zone = batch_->time_zone_line(false)) out_ += *zone;
        if (!triggers_.empty()) {
            // This text starts with its own GO line, which ends the batch of the INSERTs, and the
            // GO written after it ends the last trigger's batch.
            out_ += triggers_;
            out_ += "\nGO\n";
        }
        if (!format_.sql.triggers.empty()) out_ += '\n';
        for (const auto& trigger : format_.sql.triggers) {
            out_ += trigger;
            out_ += ";\n";
        }
        out_ += '\n';
        if (format_.sql.dialect == kMySql) out_ += "SET SQL_MODE=@OLD_SQL_MODE;\n";
    }
}

// Forces the file's data to disk whenever kSyncBytes more are written, one fdatasync at a time,
// until told to stop.
class TempOutput::DataSync {
  public:
    // The descriptor is borrowed: TempOutput must keep it open until this object has been finished
    // or destroyed.
    explicit DataSync(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~DataSync() { (void)finish(); }

    // Takes the running total, not the size of the last write. The thread is woken only when at
    // least kSyncBytes are not yet synced, and after the lock is released, so that it does not
    // wake just to wait for the mutex.
    void written(std::uint64_t total) {
        {
            std::lock_guard lock(mutex_);
            written_ = total;
            if (total - synced_ < kSyncBytes) return;
        }
        wake_.notify_one();
    }

    // Waits for the fdatasync under way; the error of one that failed, which the kernel reports
    // to one sync only.
    std::optional<std::string> finish() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_one();
        // The joinable test lets finish run a second time from the destructor. Once the thread is
        // joined nothing else writes error_, so it is read without the lock.
        if (thread_.joinable()) thread_.join();
        return error_;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return ended_ || written_ - synced_ >= kSyncBytes; });
            // Bytes not synced yet are left alone here, since commit runs an fsync of its own
            // after finish and a discarded file does not need them.
            if (ended_) return;
            // The lock is open during the sync so that the writer can go on. The total is
            // therefore copied first: bytes written meanwhile may not be covered, and counting
            // them as synced would put off their turn.
            const std::uint64_t upto = written_;
            lock.unlock();
            const int synced = ::fdatasync(fd_);
            // Saved before the mutex is taken again, as later calls may change errno.
            const int failure = errno;
            lock.lock();
            if (synced != 0) {
                error_ = std::string(std::strerror(failure));
                // The thread ends at the first error. Writing goes on without it, and commit
                // learns of the failure from finish.
                return;
            }
            synced_ = upto;
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t written_ = 0;
    std::uint64_t synced_ = 0;
    bool ended_ = false;
    std::optional<std::string> error_;
    std::thread thread_;  // last: starts once everything it uses is made
};

TempOutput::TempOutput(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {
    // write never lets the buffer grow past this size, so the string is not reallocated while it
    // fills.
    buffer_.reserve(kBufferBytes);
}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      written_(other.written_),
      buffer_(std::move(other.buffer_)),
      sync_(std::move(other.sync_)) {
    // Without a descriptor and a path the emptied object's destructor neither closes nor deletes
    // anything. A running DataSync moves along unharmed because it knows only the descriptor, not
    // the TempOutput.
    other.fd_ = -1;
    other.temporary_.clear();
}

std::expected<TempOutput, std::string> TempOutput::create(const std::filesystem::path& target) {
    std::random_device random;
    return create(target, [&random] { return static_cast<std::uint32_t>(random()); });
}

// The temporary file lies in the target's own folder, so commit can rename it within one file
// system. For "out/a.csv" and the number 0x1f the path is "out/.a.csv.0000001f.part".
std::expected<TempOutput, std::string> TempOutput::create(const std::filesystem::path& target,
                                                          const NameSource& names) {
    const std::string name =
        target.has_filename() ? target.filename().string() : std::string("export");
    // A clash means another writer owns that file: take another name, never its file.
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path temporary =
            target.parent_path() / fmt::format(".{}.{:08x}.part", name, names());
        // O_EXCL makes the open fail with EEXIST when the name is taken, which the loop answers
        // with another name; any other error would most likely repeat and is returned at once.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TempOutput(target, std::move(temporary), fd);
        if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    }
    return std::unexpected(std::string(std::strerror(EEXIST)));
}

TempOutput::~TempOutput() {
    discard();
}

// May be called again and again, and after a successful commit it finds nothing left to do. The
// sync thread is joined before the close, because a closed descriptor's number can be given to
// another file while fdatasync still uses it.
void TempOutput::discard() {
    sync_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

std::optional<std::string> TempOutput::write_out(std::string_view bytes) {
    // Kept from before the loop, which moves written_ on, because sync_file_range below needs the
    // start of the new range.
    const auto start = static_cast<off_t>(written_);
    const auto length = static_cast<off_t>(bytes.size());
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        // Without this a write that takes nothing would keep the loop going forever.
        if (written == 0) return std::string("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
    // The disk starts on what is written while the rest is read, so the fsync of the commit waits
    // only for the last of it. Only the new range: the file's earlier pages are on their way
    // already. Advice: a file system without it just writes later.
    (void)::sync_file_range(fd_, start, length, SYNC_FILE_RANGE_WRITE);
    // A file smaller than kSyncBytes never gets a thread. A new one starts with nothing synced, so
    // the total passed on the next line already sets off its first sync.
    if (!sync_ && written_ >= kSyncBytes) sync_ = std::make_unique<DataSync>(fd_);
    if (sync_) sync_->written(written_);
    return std::nullopt;
}

std::optional<std::string> TempOutput::flush_buffer() {
    auto failed = write_out(buffer_);
    // The buffer is emptied after a failure too: those bytes are not tried again, so the caller
    // must give up the file.
    buffer_.clear();
    return failed;
}

std::optional<std::string> TempOutput::write(std::string_view bytes) {
    if (fd_ < 0) return std::string("not committed");
    // The buffer never holds more than kBufferBytes, so the subtraction cannot wrap around.
    if (bytes.size() <= kBufferBytes - buffer_.size()) {
        buffer_ += bytes;
        return std::nullopt;
    }
    // The buffer goes out before the new bytes, or they would overtake it in the file. A piece at
    // least as large as the buffer is then written directly, without being copied.
    if (auto failed = flush_buffer()) return failed;
    if (bytes.size() >= kBufferBytes) return write_out(bytes);
    buffer_ += bytes;
    return std::nullopt;
}

// Empties the caller's string even when the write failed, so a string that is filled again for
// each batch does not send earlier rows twice.
std::optional<std::string> TempOutput::write(std::string& text) {
    auto failed = write(std::string_view(text));
    text.clear();
    return failed;
}

namespace {

// Closes `fd` on a thread of its own, here when no thread can be made.
void close_aside(int fd) {
    try {
        // Detached, as nobody waits for the close or asks for its result.
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

void sync_folder(const std::filesystem::path& target) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

// The steps build on each other: all bytes reach the file, the background sync ends, fsync and
// close confirm the data, and only then does the rename make it visible. A failure before the
// rename leaves the old target in place. Either way the descriptor is gone afterwards, so the
// object cannot be written to or committed again.
std::optional<std::string> TempOutput::commit() {
    if (fd_ < 0) return std::string("writer taken only here");
    std::optional<std::string> failed = flush_buffer();
    if (sync_) {
        // The thread's error has to be taken over here, since the fsync below may succeed after
        // the kernel has already reported it once.
        if (auto background = sync_->finish(); background && !failed)
            failed = std::move(background);
        sync_.reset();
    }
    if (!failed && ::fsync(fd_) != 0) failed = std::string(std::strerror(errno));
    // Some file systems, NFS among them, report a failed write only at close, so its result counts
    // as well.
    if (::close(fd_) != 0 && !failed) failed = std::string(std::strerror(errno));
    // Set whether or not close succeeded, so that discard does not close the same number a second
    // time.
    fd_ = -1;
    if (!failed) {
        // A file the target replaces is held past the rename: freeing its blocks (tens of ms
        // for a large file on a disk that discards them) then happens on a thread of its own
        // once the folder is synced, not in that sync nor before the commit answers.
        const int replaced = ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        std::error_code moved;
        std::filesystem::rename(temporary_, target_, moved);
        if (moved) {
            failed = moved.message();
        } else {
            // The temporary name no longer exists, and with the path empty discard has nothing to
            // remove.
            temporary_.clear();
            // The rename itself lives in the folder: forced to disk too, or a crash right after
            // the commit may bring back the old target. The file is in place either way, so a
            // folder that cannot be synced (some file systems refuse) fails nothing.
            sync_folder(target_);
        }
        if (replaced >= 0) close_aside(replaced);
    }
    discard();
    return failed;
}

std::string export_text(const db::driver::ResultSet& rows, const ExportFormat& format) {
    ExportWriter writer(format, column_names(rows));
    writer.write_rows(rows, 0, rows.row_count());
    writer.finish();
    return std::move(writer.pending());
}

std::string write_failed_text(const std::string& reason) {
    return lib::i18n::translate("admin.export_dialog.failed_write_file", {{"e", reason}});
}

std::string create_failed_text(const std::string& reason) {
    return lib::i18n::translate("admin.export_dialog.failed_create_file", {{"e", reason}});
}

std::string write_error_text(const std::string& reason) {
    return lib::i18n::translate("transfer.job.failed_write_file", {{"err", reason}});
}

// Returns an empty function for JSON or without a driver, and write_export tests for that before
// calling it. The returned check shares ownership of the driver, so it may outlive the caller's
// pointer.
RowsCheck engine_rows_check(std::shared_ptr<const db::driver::Driver> driver,
                            const ExportFormat& format) {
    if (!driver || format.kind == FormatKind::Json) return {};
    const bool as_text = format.kind == FormatKind::Csv;
    return [driver = std::move(driver), as_text](db::driver::RangeReader& reader, std::size_t first,
                                                 std::size_t count) -> std::optional<std::string> {
        const db::driver::ResultSet& rows = *reader.rows();
        std::vector<db::driver::WrittenColumn> columns;
        for (const auto& column : rows.columns())
            columns.push_back({column.name, column.type_name.value_or(""), as_text});
        const auto refused = driver->refuse_unreadable_texts(
            columns, count,
            [&](std::size_t row, std::size_t column) -> const db::driver::CellValue* {
                // The driver counts rows from the start of the batch, the reader from the start of
                // the result: with first at 2000, row 5 is the reader's row 2005.
                return column < rows.column_count() ? &reader.row(first + row)[column] : nullptr;
            });
        if (refused) return refused->display();
        return std::nullopt;
    };
}

// Every return before the commit succeeds lets output's destructor delete the temporary file, so
// neither a cancelled nor a failed export touches the target. Without rows the loop is skipped,
// and the file holds just the opening and the closing.
ExportOutcome write_export(const db::driver::ResultSet& rows, const ExportFormat& format,
                           const std::filesystem::path& target,
                           std::atomic<std::uint64_t>& progress, const std::atomic<bool>& cancel,
                           const RowsCheck& check) {
    auto output = TempOutput::create(target);
    if (!output) return outcome::Failed{create_failed_text(output.error())};
    ExportWriter writer(format, column_names(rows));
    const std::size_t count = rows.row_count();
    // One reader for the check and the writer: each lazy range is decoded once, none filled.
    db::driver::RangeReader reader(&rows);
    for (std::size_t first = 0; first < count; first += kBatchRows) {
        if (cancel.load()) return outcome::Cancelled{};
        // The last batch takes what is left: 2500 rows go out as 1000, 1000 and 500.
        const std::size_t batch = std::min(kBatchRows, count - first);
        if (check)
            if (auto refused = check(reader, first, batch))
                return outcome::Failed{std::move(*refused)};
        if (!writer.write_rows(reader, first, batch))
            return outcome::Failed{writer.refusal().value_or(std::string())};
        if (auto failed = output->write(writer.pending()))
            return outcome::Failed{write_failed_text(*failed)};
        // Counts the rows handed to the output, some of which may still lie in its buffer; only
        // the commit makes them durable.
        progress.store(writer.rows_written());
    }
    writer.finish();
    if (auto failed = output->write(writer.pending()))
        return outcome::Failed{write_failed_text(*failed)};
    // The cancel flag is not read after the loop, so a cancel that comes during the last batch no
    // longer stops the export.
    if (auto failed = output->commit()) return outcome::Failed{write_failed_text(*failed)};
    return outcome::Done{writer.rows_written()};
}

}  // namespace velmo::transfer
